#line 1 "zem.pl"
# The bootstrap script of the runtime main executable, which runs it with
# "-e" at every start. It reads the trailing archive of the program file,
# makes the modules of its FILE records loadable, opens its zip part and
# hands over to ZEM.pm, which runs the entry script. All of it happens
# inside BEGIN: the application runs while this script is being compiled.
#
# No module can be loaded before the records are read, strict.pm included,
# so its three checks (refs, subs, vars) are switched on by their hint bits.
BEGIN { $^H |= 0x00000602 }

package ZEM::Boot;

our ($progname, $temp, $quiet, $clean, $program_fh, %modules);
# Set once IO::File has been loaded: a clean run then serves module texts
# from unnamed temporary files.
our $have_io_file;

# Everything runs inside BEGIN, before any assignment at file level would:
# constants are subroutines.
sub END_MARKER () { "\nZEM.pm\n" }

# Compiled before anything else, so it runs after every other END block,
# ZEM.pm's included: in clean mode the private cache directory goes.
END { clean_up() if $clean }

sub progress {
    print STDOUT @_, "\n" unless $quiet;
}

sub is_true {
    my ($value) = @_;
    return defined $value && $value ne '' && $value ne '0';
}

# A relative "/"-separated path without empty, "." or ".." components:
# nothing written from the archive may land outside the cache directory.
sub is_safe_path {
    my ($path) = @_;
    return 0 if !length $path || $path =~ m{^/};
    for my $part (split m{/}, $path, -1) {
        return 0 if $part eq '' || $part eq '.' || $part eq '..';
    }
    return 1;
}

# Writes a file of the cache directory under "<name>.<pid>" and moves it
# into place, so no run ever reads a half-written file. A name stands for
# its content (a CRC, or a library's own name): a file that exists already
# is kept.
sub write_once {
    my ($file, $content, $mode) = @_;
    return if -e $file;
    my $tmp = "$file.$$";
    open(my $out, '>:raw', $tmp) or die "can't write $tmp: $!\n";
    unless ((print {$out} $content) && close($out)) {
        my $error = "$!";
        unlink $tmp;
        die "can't write $tmp: $error\n";
    }
    chmod $mode, $tmp;
    # Another run may have got there first; its file is just as good.
    rename($tmp, $file) or unlink $tmp;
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

# Reads exactly $length bytes of the trailing archive, which ends at $end.
sub read_exactly {
    my ($fh, $length, $end) = @_;
    my $at = tell $fh;
    die qq(FILE record runs past the end of the trailing archive of "$progname" )
      . "(at offset $at)\n"
      if $at + $length > $end;
    my $buffer = '';
    my $n = read($fh, $buffer, $length);
    die qq(read failed on "$progname": $!\n) unless defined $n;
    die qq(read failed on "$progname": unexpected end of file\n) if $n != $length;
    return $buffer;
}

# Finds the trailing archive from the end marker, handles its FILE records
# and returns its start and the start of its zip part (undef without one);
# nothing when the program file has no trailing archive.
sub read_trailing_archive {
    open($program_fh, '<:raw', $progname) or return;
    my $size = -s $program_fh;
    return unless $size;
    my ($window, $marker) = (512);
    while (1) {
        $window = $size if $window > $size;
        seek($program_fh, $size - $window, 0)
          or die qq(seek failed on "$progname": $!\n);
        my $buffer = '';
        my $n = read($program_fh, $buffer, $window);
        die qq(read failed on "$progname": $!\n) unless defined $n && $n == $window;
        my $at = rindex($buffer, END_MARKER);
        if ($at >= 0) {
            $marker = $size - $window + $at;
            last;
        }
        last if $window == $size || $window > 131072;
        $window *= 2;
    }
    return unless defined $marker && $marker >= 4;

    seek($program_fh, $marker - 4, 0) or die qq(seek failed on "$progname": $!\n);
    my $end = $marker - 4;
    my $length = unpack 'N', read_exactly($program_fh, 4, $marker);
    die qq(the trailing archive of "$progname" is longer than the file\n)
      if $length > $end;
    my $start = $end - $length;
    seek($program_fh, $start, 0) or die qq(seek failed on "$progname": $!\n);

    my $tag = $end - $start >= 4 ? read_exactly($program_fh, 4, $end) : '';
    while ($tag eq 'FILE') {
        my $name_length = unpack 'N', read_exactly($program_fh, 4, $end);
        my $name = read_exactly($program_fh, $name_length, $end);
        my $content_length = unpack 'N', read_exactly($program_fh, 4, $end);
        handle_record($name, read_exactly($program_fh, $content_length, $end));
        $tag = $end - tell($program_fh) >= 4 ? read_exactly($program_fh, 4, $end) : '';
    }
    return ($start, $tag eq "PK\003\004" ? tell($program_fh) - 4 : undef);
}

sub handle_record {
    my ($name, $content) = @_;
    progress(qq(Unpacking file "$name"...));
    my ($crc, $path) = $name =~ m{\A([0-9a-f]{8})/(.+)\z}s
      or die qq(bad FILE record name "$name" in "$progname"\n);
    is_safe_path($path)
      or die qq(refusing FILE record "$path" of "$progname": )
      . qq(an absolute path or one with "..", "." or empty parts\n);
    my ($last) = $path =~ m{([^/]+)\z};
    my ($base, $ext) = $last =~ /\A(.*)\.([^.]*)\z/s ? ($1, $2) : ($last, undef);
    my $is_module = defined $ext && $ext =~ /\A(?:pm|pl|ix|al)\z/i;

    if ($path =~ m{\Ashlib/} && (!defined $ext || $is_module)) {
        # A shared library that others load by its own name.
        my $file = "$temp/$last";
        write_once($file, $content, 0755);
        progress("SHLIB: $file\n");
    } elsif (!$is_module) {
        my $file = "$temp/$crc" . (defined $ext ? ".$ext" : '');
        write_once($file, $content, 0755);
        $ZEM::Heavy::FullCache{$path} = $file;
        $ZEM::Heavy::FullCache{$file} = $path;
    } else {
        my $record = { buf => $content, crc => $crc, name => $path };
        $modules{$path} = $record;
        $ZEM::Heavy::ModuleCache{$path} = $record;
    }
}

# First in @INC while the records are compiled: serves a module of the
# module list, registered under a pseudo-path that names its record.
sub record_hook {
    my (undef, $name) = @_;
    return if !defined $name || ref $name || !length $name;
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
        my $fh = IO::File->new_tmpfile or die "can't create a temporary file: $!\n";
        print {$fh} $record->{buf} or die "can't write a temporary file: $!\n";
        seek($fh, 0, 0) or die "can't read a temporary file: $!\n";
        return $fh;
    }
    my $file = "$temp/$record->{crc}.pm";
    write_once($file, $record->{buf}, 0644);
    open(my $fh, '<:raw', $file) or die "can't read $file: $!\n";
    return $fh;
}

# Compiles every module record, in a fixed order first: the loader hooks of
# ZEM::Heavy must be in place before any extension library is loaded.
sub load_modules {
    local @INC = (\&record_hook, @INC);
    require XSLoader;
    require ZEM::Heavy;
    require Carp::Heavy;
    require Exporter::Heavy;
    ZEM::Heavy::_init_dynaloader();
    require IO::File;
    $have_io_file = 1;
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

# The runtime's own options: none are taken by this build; the first
# argument ends them. Without a zip part the first remaining argument names
# the program to run.
sub runtime_options {
    my ($has_zip) = @_;
    return if $has_zip;
    usage() unless @ARGV;
    $progname = shift @ARGV;
    $0 = $progname;
    $ENV{ZEM_PROGNAME} = $progname;
}

# Opens the zip part over a second handle on the program file.
sub open_program_zip {
    $progname = "./$progname" unless $progname =~ m{/};
    $progname = Cwd::getcwd() . "/$progname" if $progname =~ m{\A\.\.?/};
    $0 = $progname;
    $ENV{ZEM_PROGNAME} = $progname;

    require ZEM;
    ZEM::Heavy::_init_dynaloader();
    require File::Find;
    require Archive::Zip;

    my $last_error = '';
    my $previous = Archive::Zip::setErrorHandler(sub { $last_error = join '', @_ });
    my $zip = Archive::Zip::Archive->new;
    my $zip_fh;
    my $ok = open($zip_fh, '<&=', fileno $program_fh)
      && $zip->readFromFileHandle($zip_fh, $progname) == Archive::Zip::AZ_OK();
    my $error = "$!";
    Archive::Zip::setErrorHandler($previous);
    die "$error: $last_error" unless $ok;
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
    my ($version, $archname) = @Config::Config{qw(version archname)};
    for my $member ($zip->members) {
        my $name = $member->fileName;
        my ($file) = $name =~ m{\A/?shlib/(?:\Q$version\E/)?(?:\Q$archname\E/)?([^/]+)\z}
          or next;
        my $path = "$temp/$file";
        if (-e $path && -s _ == $member->uncompressedSize) {
            progress(qq(Skipping "$name" since it already exists at "$path"));
            next;
        }
        progress(qq(Extracting "$name" to "$path"));
        my ($content, $status) = $member->contents;
        die "Can't extract $name: $!\n" unless $status == Archive::Zip::AZ_OK();
        write_once($path, $content, 0755);
    }
}

# Runs the program: the archive's entry script through ZEM's import, or a
# script file named on the command line.
sub run_program {
    my @archives = @_;
    {
        package main;
        require ZEM;
        unshift @INC, \&ZEM::find_zem;
        ZEM->import(@archives);
    }
    die qq(zem.pl: Can't open perl script "$progname": No such file or directory\n)
      unless -e $progname;
    my $script = $progname =~ m{\A\.{0,2}/} ? $progname : "./$progname";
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
    $clean = is_true($ENV{ZEM_CLEAN});

    my $zip_start;
    {
        local $SIG{__WARN__} = sub { };
        if (my ($start, $zip) = read_trailing_archive()) {
            load_modules();
            $zip_start = $zip;
        }
    }

    delete $ENV{ZEM_APP_REUSE};
    my $options = !defined $zip_start || (@ARGV && $ARGV[0] eq '--zem-options');
    shift @ARGV if @ARGV && $ARGV[0] eq '--zem-options';
    runtime_options(defined $zip_start) if $options;
    open_program_zip() if defined $zip_start;
    run_program();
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

BEGIN {
    Internals::ZEM::BOOT();
    my $error;
    eval { main(); 1 } or $error = $@;
    die $error if defined $error;
}
