#line 1 "zem.pl"
# The bootstrap script of the runtime main executable, which runs it with
# "-e" at every start, compiled after trailing_archive.pl (ZEM::Archive,
# the archive format and the one way a file is written into the cache
# directory). It reads the trailing archive of the program file,
# makes the modules of its FILE records loadable, opens its zip part and
# hands over to ZEM.pm, which runs the entry script. A program file without
# a zip part, or a first argument "--zem-options", brings the runtime's own
# options: a script or archive to run, or packing mode, which writes a new
# program file. All of it happens inside BEGIN: the application runs while
# this script is being compiled.
#
# No module can be loaded before the records are read, strict.pm included,
# so its three checks (refs, subs, vars) are switched on by their hint bits.
BEGIN { $^H |= 0x00000602 }

package ZEM::Boot;

our ($progname, $temp, $quiet, $clean, $program_fh, %modules);
# The cache directory as it is reached: through the folder the launcher (or
# the start-up hook) opened and checked, so that no folder renamed on the
# path of $temp can put other files in its place. $temp is its name for
# people and for the application.
our $cache;
# Where the trailing archive begins (undef without one), and the log file of
# the option -L.
our ($data_start, $log);
# Set once IO::File has been loaded: a clean run then serves module texts
# from unnamed temporary files.
our $have_io_file;

# Compiled before anything else, so it runs after every other END block,
# ZEM.pm's included: in clean mode the private cache directory goes.
END { clean_up() if $clean }

sub progress {
    return if $quiet;
    print { $log // \*STDOUT } @_, "\n";
}

sub is_true {
    my ($value) = @_;
    return defined $value && $value ne '' && $value ne '0';
}

# The program file: its path in $progname, $0 and ZEM_PROGNAME, the one
# place the runtime publishes it.
sub set_program_file {
    ($progname) = @_;
    $0 = $progname;
    $ENV{ZEM_PROGNAME} = $progname;
}

sub parent_of {
    my ($path) = @_;
    $path =~ s{/+\z}{};
    $path =~ s{/+[^/]*\z}{};
    return $path;
}

# The program file whose trailing archive is read.
sub find_program_file {
    my $name = is_set($ENV{ZEM_PROGNAME}) ? $ENV{ZEM_PROGNAME} : $0;
    my $cache = $ENV{ZEM_TEMP};
    # The runtime main executable in the cache directory carries the
    # program's base name; the program itself is found on PATH.
    $name =~ s{.*/}{} if is_set($cache) && index($name, $cache) >= 0;
    if (!defined $ENV{ZEM_PROGNAME} || $name =~ m{/}) {
        return $name if -f $name && -s _;
    }
    for my $dir (split /:/, $ENV{PATH} // '') {
        next if !length $dir || (defined $cache && $dir eq $cache);
        $dir =~ s{/\z}{};
        my $candidate = "$dir/$name";
        return $candidate if -f $candidate && -s _;
    }
    return $name;
}

sub is_set {
    my ($value) = @_;
    return defined $value && length $value;
}

# Reads the trailing archive, handling its FILE records; returns what
# ZEM::Archive::read_trailing_archive found, or nothing when the program
# file has no trailing archive. Module records stay in the program file
# until something asks for them.
sub read_trailing_archive {
    # Without its program file the runtime has nothing to run: it never
    # falls back to the interpreter's library folders.
    open($program_fh, '<:raw', $progname)
      or fail("$progname: the program file cannot be read: $!\n");
    return ZEM::Archive::read_trailing_archive($program_fh, $progname, \&handle_record);
}

# The line that reports a failure found inside a nested require: the one
# line printed, without the interpreter's lines about the requires.
our $failure;
sub fail {
    my ($line) = @_;
    $failure //= $line;
    die $failure;
}

# True when the open file $fh is a 64-bit little-endian ELF executable with
# bytes beyond its image (the end of its section header table or of its
# last segment, whichever is later): something was appended to it. Other
# formats give false.
sub data_after_image {
    my ($fh) = @_;
    my $size = -s $fh;
    my $header = '';
    return 0 unless seek($fh, 0, 0) && read($fh, $header, 64) == 64;
    return 0 unless substr($header, 0, 6) eq "\x7fELF\x02\x01";
    my ($phoff, $shoff) = unpack 'Q<Q<', substr($header, 0x20, 16);
    my ($phentsize, $phnum, $shentsize, $shnum) = unpack 'v4', substr($header, 0x36, 8);
    my $end = $shoff + $shentsize * $shnum;
    for my $i (0 .. $phnum - 1) {
        my $entry = '';
        return 0 unless seek($fh, $phoff + $i * $phentsize, 0) && read($fh, $entry, 56) == 56;
        my ($offset, undef, undef, $filesz) = unpack 'Q<4', substr($entry, 8, 32);
        $end = $offset + $filesz if $offset + $filesz > $end;
    }
    return $size > $end;
}

# A path inside the cache directory under the directory's published name,
# not the way to it through the folder held open.
sub shown_path {
    my ($path) = @_;
    return $path unless is_set($cache) && is_set($temp) && index($path, "$cache/") == 0;
    return $temp . substr($path, length $cache);
}

# One line with the program's name when a file of the cache directory
# cannot be written (a full disk, a folder made read-only), however deep
# in the loading of modules it happens.
sub cache_write_failed {
    my ($path, $error) = @_;
    $error =~ s/\n\z//;
    fail("$progname: cannot write " . shown_path($path) . " in the cache folder $temp: $error\n");
}

# One line, and nothing of it runs: a program file whose trailing archive
# is there but broken.
sub damaged {
    my ($reason) = @_;
    $reason =~ s/\n\z//;
    fail("$progname: the program file is damaged ($reason); it cannot run\n");
}

# The content of a FILE record, checked against the CRC in its name.
sub record_content {
    my ($record) = @_;
    my $content = ZEM::Archive::read_record_content($program_fh, $progname,
        @$record{qw(length offset)});
    damaged(qq(FILE record "$record->{crc}/$record->{name}" does not match its CRC))
      if sprintf('%08x', ZEM::Archive::crc32($content)) ne $record->{crc};
    return $content;
}

# A file of the cache directory taken from a record: used as it is when its
# content has the record's CRC, written (again) from the checked record
# otherwise, so that a file emptied, cut short or replaced is mended before
# it is used; $again writes it whatever it holds. Returns a handle on the
# file at its start.
sub cache_record {
    my ($file, $record, $mode, $again) = @_;
    if (!$again) {
        my $fh = ZEM::Archive::open_cached_file($file, hex $record->{crc});
        return $fh if $fh;
    }
    my $content = record_content($record);
    my $error = ZEM::Archive::write_via_temp($file, $mode, sub { print {$_[0]} $content });
    cache_write_failed($file, $error) if defined $error;
    open(my $fh, '<:raw', $file) or die "can't read $file: $!\n";
    return $fh;
}

sub handle_record {
    my ($crc, $path, $length, $offset) = @_;
    progress(qq(Unpacking file "$crc/$path"...));
    my ($last) = $path =~ m{([^/]+)\z};
    my ($base, $ext) = $last =~ /\A(.*)\.([^.]*)\z/s ? ($1, $2) : ($last, undef);
    my $is_module = defined $ext && $ext =~ /\A(?:pm|pl|ix|al)\z/i;
    my $record = { crc => $crc, name => $path, length => $length, offset => $offset };

    if ($path =~ m{\Ashlib/} && (!defined $ext || $is_module)) {
        # A shared library that others load by its own name.
        my $file = "$cache/$last";
        cache_record($file, $record, 0755);
        progress("SHLIB: $file\n");
    } elsif (!$is_module) {
        my $file = "$cache/$crc" . (defined $ext ? ".$ext" : '');
        cache_record($file, $record, 0755);
        $ZEM::Heavy::FullCache{$path} = $file;
        $ZEM::Heavy::FullCache{$file} = $path;
        $ZEM::Heavy::Source{$file} = sub { cache_record($file, $record, 0755, 1) };
    } else {
        $modules{$path} = $record;
        $ZEM::Heavy::ModuleCache{$path} = $record;
    }
}

# Every record's content against its CRC: a program file without a zip
# part runs what its command line names, so it must be whole.
sub check_records {
    for my $record (sort { $a->{offset} <=> $b->{offset} } values %ZEM::Heavy::ModuleCache) {
        record_content($record);
    }
}

# In @INC from the start: serves a module of the module list on demand,
# registered under a pseudo-path that names its record.
sub record_hook {
    my (undef, $name) = @_;
    return if !defined $name || ref $name || !length $name || !%modules;
    my $key = $name;
    unless (exists $modules{$key}) {
        ($key) = grep { length($_) >= length($name) && substr($_, -length $name) eq $name }
          sort keys %modules;
        return unless defined $key;
    }
    my $record = delete $modules{$key};
    $INC{$name} = "/loader/$record->{crc}/$name";

    if ($clean && $have_io_file) {
        # Nothing of a clean run stays on disk: the system deletes this
        # file when it is closed.
        my $content = record_content($record);
        my $fh = IO::File->new_tmpfile or die "can't create a temporary file: $!\n";
        print {$fh} $content or die "can't write a temporary file: $!\n";
        seek($fh, 0, 0) or die "can't read a temporary file: $!\n";
        return $fh;
    }
    return cache_record("$cache/$record->{crc}.pm", $record, 0644);
}

# What must be in place before anything else loads: ZEM::Heavy's hooks
# before any extension library, and in clean mode the file-handle module
# that keeps module texts off the disk.
sub load_start_modules {
    require XSLoader;
    require ZEM::Heavy;
    ZEM::Heavy::_init_dynaloader();
    return unless $clean;
    require IO::File;
    $have_io_file = 1;
}

# Compiles the module records nothing has asked for yet, in the order of
# their names: a program file packed from this one carries them all.
sub load_all_modules {
    local $SIG{__WARN__} = sub { };
    for my $name (sort keys %modules) {
        next unless exists $modules{$name};
        if (!$INC{$name} && $name !~ /BSDPAN/) {
            if ($name =~ /\.pmc?\z/i) {
                require $name;
            } elsif ($name !~ /sitecustomize\.pl\z/) {
                do $name;
                die $@ if $@;
            }
        }
        delete $modules{$name};
    }
}

sub usage {
    print STDERR "Usage: $0 [ -Alib.zem ] [ -Idir ] [ -Mmodule ] [ src.zem ] [ program.pl ]\n",
      "$0 [ -B|-b ] [-Ooutfile] src.zem\n";
    exit 1;
}

# The commands that work on distribution archives need modules this
# program does not carry.
sub DISTRIBUTION_COMMANDS () {
    (   p => 'building a distribution archive',
        i => 'installing a distribution archive',
        u => 'removing an installed distribution',
        s => 'signing a distribution archive',
        v => 'verifying the signature of a distribution archive',
    );
}

# "Module" or "Module=a,b", loaded and imported into main as a use
# statement would; a module that fails to load is ignored.
sub use_module {
    my ($argument) = @_;
    my ($module, $list) = split /=/, $argument, 2;
    return unless $module =~ /\A\w+(?:::\w+)*\z/;
    my $file = module_file($module);
    my @imports = defined $list ? split(/,/, $list) : ();
    eval {
        package main;
        require $file;
        $module->import(@imports);
        1;
    };
}

# The runtime's own options, after "--zem-options" or whenever the program
# file has no zip part. Returns the archives given with -A. Packing mode
# ends the process here. Without a zip part the first remaining argument
# names the program to run.
sub runtime_options {
    my ($has_zip) = @_;
    my (@archives, @folders, @modules, $output, $bundle, $cache_name);
    $quiet = 0;
    if (@ARGV && $ARGV[0] eq '--reuse') {
        shift @ARGV;
        $ENV{ZEM_APP_REUSE} = shift(@ARGV) // '';
    } else {
        while (@ARGV && $ARGV[0] =~ /\A-([AIMOBLbqpiusTv])(.*)\z/s) {
            my ($letter, $value) = ($1, $2);
            shift @ARGV;
            if    ($letter eq 'A') { unshift @archives, $value }
            elsif ($letter eq 'I') { push @folders, $value }
            elsif ($letter eq 'M') { push @modules, $value }
            elsif ($letter eq 'O') { $output = $value }
            elsif ($letter eq 'b') { $bundle = 'site' }
            elsif ($letter eq 'B') { $bundle = 'all' }
            elsif ($letter eq 'q') { $quiet = 1 }
            elsif ($letter eq 'T') { $cache_name = $value }
            elsif ($letter eq 'L') {
                open($log, '>>', $value) or die "XXX: Cannot open log: $!\n";
                select((select($log), $| = 1)[0]);
            } else {
                my %commands = DISTRIBUTION_COMMANDS;
                print STDERR "$0: -$letter ($commands{$letter}) is not available in this build\n";
                exit 1;
            }
        }
        unshift @INC, @folders;
        # After the folders, so that -Idir -Mmodule finds the module there.
        use_module($_) for @modules;
    }

    # "-O" with its value as a separate argument is an empty -O. Packing
    # with a runtime that carries no modules collects them from the
    # interpreter's library: the one case its folders are searched.
    if (defined $output && length $output) {
        push @INC, @ZEM::Archive::interpreter_inc unless defined $data_start;
        pack_program_file($output, $bundle, $cache_name);
    }
    return @archives if $has_zip;
    usage() unless @ARGV;
    set_program_file(shift @ARGV);
    return @archives;
}

# --- Packing mode ---------------------------------------------------------

# What every program file needs at start: loaded before the FILE records
# are collected, so that a bundle carries them whatever the packing run
# itself happened to load. File::Find is what the bootstrap loaded on its
# way to the zip part; Digest::SHA names the builds that packing mode
# writes, since no module of the machine's Perl is ever loaded.
sub START_UP_MODULES () {
    qw(strict warnings vars integer lib Carp Exporter Errno Fcntl File::Temp
      File::Spec DynaLoader Config IO::File Compress::Raw::Zlib Archive::Zip
      ZEM ZEM::Heavy ZEM::Filter::PodStrip ZEM::Filter::PatchContent
      attributes File::Find Digest::SHA);
}
# The same, where the machine has them.
sub OPTIONAL_START_UP_MODULES () {
    qw(Cwd Win32 Scalar::Util Archive::Unzip::Burst Tie::Hash::NamedCapture
      PerlIO::scalar utf8);
}

sub module_file {
    my ($module) = @_;
    (my $file = "$module.pm") =~ s{::}{/}g;
    return $file;
}

sub slurp {
    my ($file) = @_;
    open(my $in, '<:raw', $file) or die "can't read $file: $!\n";
    local $/;
    my $content = <$in>;
    die "can't read $file: $!\n" unless defined $content || eof $in;
    return $content // '';
}

# Writes a new program file: the running program file's loader bytes with
# the source archive's settings in its built-in fields, FILE records for the
# loaded modules (with a bundle kind), the source archive's zip with its
# offsets moved, the cache-id record, length field and end marker. The file
# is written under a temporary name and moved into place, so that the
# running program file or the source archive may be the output too.
sub pack_program_file {
    my ($output, $bundle, $cache_name) = @_;
    require IO::File;
    require Archive::Zip;
    require File::Path;

    my ($source_zip, %settings);
    if (@ARGV) {
        my $source = shift @ARGV;
        ($source_zip, %settings) = read_source_archive($source);
    }

    my $loader = loader_bytes();
    if (!$ENV{ZEM_VERBATIM} && $loader =~ /\A(?:#!|\@rem)/) {
        require ZEM::Filter::PodStrip;
        $loader = ZEM::Filter::PodStrip::filter($loader);
    }
    for my $key (sort keys %settings) {
        ZEM::Archive::write_builtin_setting(\$loader, $key, $settings{$key})
          if is_true($settings{$key});
    }

    my ($folder) = $output =~ m{\A(.*[^/])/+[^/]*\z}s;
    File::Path::mkpath($folder) if defined $folder && !-d $folder;
    # Written beside the output and moved into place, so that the running
    # program file or the source archive may be the output too.
    my $tmp = "$output.$$";
    my $error = ZEM::Archive::write_via_temp($output, 0755, sub {
        my ($out) = @_;
        my $emit = sub {
            print {$out} $_[0] or die "write failed on $tmp: $!\n";
        };
        $emit->($loader);
        my $after_loader = 0;
        if ($bundle) {
            for my $record (bundle_records($bundle)) {
                my ($name, $content) = @$record;
                my $bytes = ZEM::Archive::file_record($name, $content,
                    Compress::Raw::Zlib::crc32($content));
                $emit->($bytes);
                $after_loader += length $bytes;
            }
        }
        if (defined $source_zip) {
            ZEM::Archive::move_zip_offsets(\$source_zip, length($loader) + $after_loader);
            $emit->($source_zip);
            $after_loader += length $source_zip;
        }
        $out->flush or die "write failed on $tmp: $!\n";
        $emit->(ZEM::Archive::archive_end(cache_id($cache_name, $tmp), $after_loader));
        1;
    });
    die "$error\n" if defined $error;
    exit 0;
}

# The source archive: its bytes and the settings of its META.yml.
sub read_source_archive {
    my ($name) = @_;
    open(my $fh, '<:raw', $name) or die "Cannot find '$name': $!\n";
    my $reader_error = '';
    my $previous = Archive::Zip::setErrorHandler(sub { $reader_error = join '', @_ });
    Archive::Zip::setChunkSize(131072);
    my $zip = Archive::Zip::Archive->new;
    my $status = $zip->readFromFileHandle($fh, $name);
    my $system_error = "$!";
    Archive::Zip::setErrorHandler($previous);
    $reader_error =~ s/\s+\z//;
    die "Read '$name' error: ", (length $reader_error ? $reader_error : $system_error), "\n"
      unless $status == Archive::Zip::AZ_OK();
    my %settings = archive_settings($zip, $name);

    seek($fh, 0, 0) or die "Read '$name' error: $!\n";
    my $bytes = do { local $/; <$fh> };
    die "Read '$name' error: $!\n" unless defined $bytes;
    die "$name is not a ZEM file\n" unless substr($bytes, 0, 4) eq "PK\003\004";
    return ($bytes, %settings);
}

# The lines "  key: value" of the "zem:" block of META.yml, values unquoted.
sub archive_settings {
    my ($zip, $name) = @_;
    my $meta = $zip->memberNamed('META.yml') or return;
    my ($text, $status) = $meta->contents;
    die "Read '$name' error: can't read META.yml\n" unless $status == Archive::Zip::AZ_OK();
    my (%settings, $in_block);
    for my $line (split /\r?\n/, $text) {
        if (!$in_block) {
            $in_block = $line eq 'zem:';
            next;
        }
        last unless $line =~ /\A /;
        my ($key, $value) = $line =~ /\A  ([^:\s]+): ?(.*?)\s*\z/ or next;
        $value =~ s/\A'(.*)'\z/$1/s or $value =~ s/\A"(.*)"\z/$1/s;
        $settings{$key} = $value;
    }
    return %settings;
}

# The running program file's bytes before its trailing archive, or all of
# them when it has none.
sub loader_bytes {
    open(my $in, '<:raw', $progname) or die "can't read $progname: $!\n";
    my $size = defined $data_start ? $data_start : -s $in;
    my $loader = '';
    my $n = read($in, $loader, $size);
    die qq(read failed on "$progname": ), (defined $n ? 'unexpected end of file' : $!), "\n"
      unless defined $n && $n == $size;
    return $loader;
}

# FILE records for every module and extension library loaded now (after
# the start-up modules), as [name, content] sorted by name: the files are
# looked at in their sorted order, but where they lie (the cache directory
# of this run, a Perl library folder) must not change the program file.
# Bundle "site" leaves out the interpreter's core library folders.
sub bundle_records {
    my ($bundle) = @_;
    require Config;
    require ZEM::Heavy;
    ZEM::Heavy::_init_dynaloader();
    load_all_modules();
    my %present = map { $_ => 1 } grep { !ref $_ } @INC;
    push @INC, grep { defined $_ && length $_ && !$present{$_}++ }
      @Config::Config{qw(archlibexp privlibexp sitearchexp sitelibexp)};
    require(module_file($_)) for START_UP_MODULES;
    eval { require(module_file($_)) } for OPTIONAL_START_UP_MODULES;

    my %core = $bundle eq 'site'
      ? map { $_ => 1 } grep { defined $_ } @Config::Config{qw(archlibexp privlibexp)}
      : ();
    my @folders = grep { !$core{$_} } map { s{/+\z}{}r } grep { !ref $_ && !/BSDPAN/ } @INC;

    my %files = map { $_ => 1 } grep { defined $_ && !ref $_ }
      @DynaLoader::dl_shared_objects, values %INC;
    my (%written, @records);
    for my $file (sort keys %files) {
        my ($name, $label, $content) = record_source($file, \@folders) or next;
        next if $written{$name}++;
        ZEM::Archive::is_safe_path($name)
          or die qq(refusing to write FILE record "$name": )
          . qq(an absolute path or one with "..", "." or empty parts\n);
        progress(qq(Packing "$label"...));
        $content = module_file_content($label, $name) unless defined $content;
        progress(qq(Written as "$name"));
        push @records, [$name, $content];
    }
    return sort { $a->[0] cmp $b->[0] } @records;
}

# The record name of a loaded file, the file or record it comes from, and
# the content of a module record of the running program.
sub record_source {
    my ($file, $folders) = @_;
    return unless @$folders;
    if (defined(my $path = $ZEM::Heavy::FullCache{$file})) {
        return ($path, $file);
    }
    if ($file =~ m{\A/loader/[^/]+/(.+)\z}s) {
        my $name = $1;
        if (my $record = $ZEM::Heavy::ModuleCache{$name}) {
            return ($name, $name, record_content($record));
        }
        for my $folder (@$folders) {
            return ($name, "$folder/$name") if -f "$folder/$name";
        }
        return;
    }
    return if $file =~ /c\z/i;
    for my $folder (@$folders) {
        my $prefix = "$folder/";
        return (substr($file, length $prefix), $file)
          if lc(substr($file, 0, length $prefix)) eq lc($prefix);
    }
    return;
}

# A file's bytes as a record holds them: module texts without their
# documentation and with their patches.
sub module_file_content {
    my ($file, $name) = @_;
    my $content = slurp($file);
    return $content unless $name =~ /\.(?:pm|pl|ix|al)\z/i;
    $content = ZEM::Filter::PodStrip::filter($content, $file)
      if $name =~ /\.(?:pm|ix|al)\z/i && !$ENV{ZEM_VERBATIM};
    return ZEM::Filter::PatchContent::filter($content, $file, $name);
}

# The cache id: the name given with -T, or the SHA-1 of the file written so
# far (MD5 where no SHA-1 is available). Without a digest there is no id
# that tells this build from another: the launcher would run two different
# program files packed in the same second from one cache directory.
sub cache_id {
    my ($name, $file) = @_;
    return $name if defined $name && length $name;
    return Digest::SHA->new(1)->addfile($file, 'b')->hexdigest
      if eval { require Digest::SHA; 1 };
    if (eval { require Digest::MD5; 1 }) {
        open(my $in, '<:raw', $file) or die "can't read $file: $!\n";
        return Digest::MD5->new->addfile($in)->hexdigest;
    }
    die "no SHA-1 or MD5 digest is available to name this build: give its cache name with -T\n";
}

# An absolute path of this platform: C:\x.pl and \\server\share\x.pl too
# under Windows.
sub is_absolute_path {
    my ($path) = @_;
    require File::Spec;
    return File::Spec->file_name_is_absolute($path);
}

# The zip part, from its central directory: the members' contents are
# read only when the cache lacks them.
sub open_program_zip {
    my ($archive) = @_;
    my $absolute = $progname =~ m{/} || is_absolute_path($progname) ? $progname : "./$progname";
    if ($absolute =~ m{\A\.\.?/}) {
        require Cwd;
        $absolute = Cwd::getcwd() . "/$absolute";
    }
    set_program_file($absolute);

    require ZEM;
    my $zip = eval {
        ZEM::Archive::read_zip_directory($program_fh, $progname, @$archive{qw(zip end)},
            \&damaged);
    } or damaged($@);
    push @ZEM::LibCache, $zip;
    $ZEM::LibCache{$progname} = $zip;

    $quiet = !$ENV{ZEM_DEBUG};
    progress(qq(\$ENV{ZEM_TEMP} = "$temp"));
    extract_shlib_members($zip);
}

# Shared libraries in the zip part that others load by their own names go
# into the cache directory.
sub extract_shlib_members {
    my ($zip) = @_;
    my @shlibs = grep { $_->fileName =~ m{\A/?shlib/} } $zip->members or return;
    require Config;
    my ($version, $archname) = @Config::Config{qw(version archname)};
    for my $member (@shlibs) {
        my $name = $member->fileName;
        my ($file) = $name =~ m{\A/?shlib/(?:\Q$version\E/)?(?:\Q$archname\E/)?([^/]+)\z}
          or next;
        my $path = "$cache/$file";
        if (ZEM::Archive::open_cached_file($path, $member->crc32)) {
            progress(qq(Skipping "$name" since it already exists at "$path"));
            next;
        }
        progress(qq(Extracting "$name" to "$path"));
        my $error = ZEM::Archive::write_via_temp($path, 0755,
            sub { print {$_[0]} scalar $member->contents });
        cache_write_failed($path, $error) if defined $error;
    }
}

# Runs the program: the archive's entry script through ZEM's import, or a
# script file named on the command line.
sub run_program {
    my @archives = @_;
    # A runtime without a trailing archive (started from the cache folder by
    # hand) has no module of its own; nothing else is looked for.
    fail("$progname: this runtime carries no program: start the program file instead\n")
      unless defined $data_start || grep { !ref $_ && -f "$_/ZEM.pm" } @INC;
    {
        package main;
        require ZEM;
        # find_zem serves the module records from here on.
        @INC = grep { !ZEM::_is_hook($_, \&ZEM::Boot::record_hook) } @INC;
        unshift @INC, \&ZEM::find_zem;
        ZEM->import(@archives);
    }
    # A relative name is taken from the current folder, never from @INC.
    my $script = is_absolute_path($progname) || $progname =~ m{\A\.{0,2}/} ? $progname : "./$progname";
    # `do` tells of a script it cannot read only in $!, which a script that
    # runs may leave set as well: so the script is opened first, by the very
    # path `do` takes, and one it cannot read stops the run.
    my $fh;
    my $unreadable = !open($fh, '<', $script) ? "$!" : -d $fh ? 'Is a directory' : undef;
    die qq(zem.pl: Can't open perl script "$progname": $unreadable\n) if defined $unreadable;
    close $fh;
    {
        package main;
        do $script;
    }
    if (my $error = $@) {
        exit $1 if $error =~ /\A_TK_EXIT_\((\d+)\)/;
        die $error;
    }
}

sub main {
    $ENV{ZEM_INITIALIZED} = 2;
    $quiet = !$ENV{ZEM_DEBUG};
    $progname = find_program_file();
    $temp = $ENV{ZEM_TEMP};
    $cache = Internals::ZEM::cache_access() // $temp;
    $clean = is_true($ENV{ZEM_CLEAN});

    my $archive = eval { read_trailing_archive() };
    damaged($@) if $@ ne '';
    if ($archive) {
        # Bytes after the records that are no zip part: the zip's magic or
        # a record's length was damaged.
        damaged('its FILE records are followed by no zip part')
          if !defined $archive->{zip} && $archive->{rest} != $archive->{end};
        # Without a zip part the command line names what runs: only a
        # program file whose records are all whole may run it.
        check_records() unless defined $archive->{zip};
        @INC = (\&record_hook);
        local $SIG{__WARN__} = sub { };
        load_start_modules();
        $data_start = $archive->{start};
    }
    # Bytes after the executable image with no end marker: the end of the
    # trailing archive was damaged.
    damaged('no end marker after the data that follows the executable')
      if !$archive && $program_fh && data_after_image($program_fh);
    # A runtime without a trailing archive (the build's first packing run, a
    # script run by the bare runtime) has only the interpreter's library.
    my $has_zip = $archive && defined $archive->{zip};

    delete $ENV{ZEM_APP_REUSE};
    my $options = !$has_zip || (@ARGV && $ARGV[0] eq '--zem-options');
    shift @ARGV if @ARGV && $ARGV[0] eq '--zem-options';
    my @archives = $options ? runtime_options($has_zip) : ();
    open_program_zip($archive) if $has_zip;
    run_program(@archives);
}

# After a failed run: files of the extraction tree whose size is not their
# member's (emptied or cut short after the fact) are written again from the
# checked members, so that the next run finds them whole. Returns the line
# that says so, or nothing when the tree was not at fault.
sub mend_extraction_tree {
    my $zip = $ZEM::LibCache{$progname // ''};
    return if !$zip || !is_set($temp) || $clean;
    my @spoilt;
    local $@;
    for my $member ($zip->members) {
        next if $member->isDirectory;
        my $path = "$cache/inc/" . ($member->fileName =~ s{\A/}{}r);
        next if !-f $path || -s _ == $member->uncompressedSize;
        my $written = eval {
            ZEM::_write_extracted($member, $path, scalar ZEM::_contents($member));
            1;
        };
        return "$progname: the file ${\ shown_path($path)} of the cache folder $temp is damaged and cannot "
          . "be written again: " . ($@ =~ s/\n\z//r) . "\n"
          unless $written;
        push @spoilt, $path;
    }
    return unless @spoilt;
    return "$progname: the file ${\ shown_path($spoilt[0])} of the cache folder $temp was damaged; "
      . "it has been written again, run the program again\n";
}

# Removes the private cache directory of a clean run: depth first, each
# failure ignored; whatever resists is left to a background process that
# tries again for a few seconds.
sub clean_up {
    local ($!, $?, $@);
    my $dir = $temp;
    return unless is_set($dir) && -d $dir;
    # Only a folder directly inside a cache root is a private one.
    return unless parent_of($dir) =~ m{(?:\A|/)zem-[^/]*\z};
    progress(qq(Removing files in "$dir"));
    remove_tree($dir);
    spawn_removal($dir) if -d $dir;
}

sub remove_tree {
    my ($path) = @_;
    if (-d $path && !-l $path) {
        opendir(my $dh, $path) or return;
        my @entries = grep { $_ ne '.' && $_ ne '..' } readdir $dh;
        closedir $dh;
        remove_tree("$path/$_") for @entries;
        rmdir $path;
    } else {
        unlink $path;
    }
}

# The folder's path reaches the shell script only as its argument, never
# as part of the script's text.
sub spawn_removal {
    my ($dir) = @_;
    return unless defined &File::Temp::tempfile;
    my ($fh, $script) = eval {
        File::Temp::tempfile('tmpXXXXX', DIR => parent_of(parent_of($dir)), SUFFIX => '.cmd');
    } or return;
    print {$fh} <<'SCRIPT';
#!/bin/sh
# Removes the folder named by its argument once it can go, then itself.
n=0
while [ -d "$1" ] && [ $n -lt 9 ]; do
  rm -rf -- "$1"
  [ -d "$1" ] && sleep 1
  n=$((n + 1))
done
rm -f -- "$0"
SCRIPT
    close $fh or return;
    chmod 0700, $script;
    my $pid = fork;
    return unless defined $pid;
    if ($pid == 0) {
        open STDIN,  '<', '/dev/null';
        open STDOUT, '>', '/dev/null';
        open STDERR, '>', '/dev/null';
        exec { '/bin/sh' } 'sh', $script, $dir;
        kill 'KILL', $$;
    }
    progress("Spawned background process to perform cleanup: $script");
}

# An error ends the run as one line on standard error, status 255; END
# blocks still run.
BEGIN {
    Internals::ZEM::BOOT();
    my $error;
    eval { main(); 1 } or $error = $@;
    if (defined $error) {
        $error = $failure // ZEM::Boot::mend_extraction_tree() // $error;
        $error .= "\n" unless $error =~ /\n\z/;
        print STDERR $error;
        exit 255;
    }
}
