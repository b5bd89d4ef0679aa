package ZEM;

# Makes zip archives behave like library folders of the interpreter and runs
# their scripts: the archive hooks find_zem and find_zem_last in @INC, the
# archive opener unzem, the one-time unpacking of the program file's zip
# part into the extraction tree, and the member runner. The bootstrap script
# opens the program file's archive and calls import, which runs its entry
# script and never returns. It runs only inside the runtime, after the
# bootstrap: the archive rules (ZEM::Archive) and the clean-mode decision
# ($ZEM::Boot::clean) are the bootstrap's.

use strict;
use warnings;
use Config ();
use ZEM::SetupProgname ();
use ZEM::SetupTemp ();

our $VERSION = '1.015';

our @ZEM_INC;             # archives that find_zem searches
our @LibCache;            # open archives
our %LibCache;            # archive name -> open archive
our %FileCache;           # archive name -> { member name -> member }
our $LastAccessedZEM;
our $LastTempFile;
our $Importing;

my @version_folders = do {
    my ($version, $archname) = @Config::Config{qw(version archname)};
    (['lib'], ['arch'], [$archname], [$version], [$version, $archname], []);
};

# The cache directory as files in it are reached: through the folder the
# runtime holds open (the bootstrap's $ZEM::Boot::cache), else by its name.
sub _temp {
    return $ZEM::Boot::cache if defined $ZEM::Boot::cache && $ZEM::Boot::cache ne '';
    my $temp = $ZEM::SetupTemp::ZEMTemp;
    die "ZEM_TEMP names no cache directory\n" unless defined $temp && $temp ne '';
    return $temp;
}

sub _is_hook {
    my ($entry, $hook) = @_;
    return ref $entry && $entry == $hook;
}

sub import {
    my (undef, @args) = @_;
    my $progname = ZEM::SetupProgname::set_progname();
    ZEM::SetupTemp::set_zem_temp_env();

    unshift @INC, \&find_zem unless grep { _is_hook($_, \&find_zem) } @INC;
    push @INC, \&find_zem_last unless grep { _is_hook($_, \&find_zem_last) } @INC;

    for my $arg (@args) {
        # Option sets (maps of settings) are not used by this program.
        next if ref $arg;
        # File::Glob by name: a glob() in this file would load its extension
        # library at every start, when compiling it.
        my @names = $arg =~ /[?*{}\[\]]/
          ? do { require File::Glob; File::Glob::bsd_glob($arg) }
          : ($arg);
        for my $name (@names) {
            my $zem = unzem($name, undef, 0, 1) or next;
            push @ZEM_INC, $zem;
        }
    }

    return if $Importing;
    local $Importing = 1;
    require ZEM::Heavy;
    ZEM::Heavy::_init_dynaloader();
    my $zem = unzem($progname) or return;
    push @ZEM_INC, $zem;
    _extract_inc($zem);
    _run_member(_script_member($zem, $progname));
}

# The script to start: the entry script, else one named after the program,
# else one named by the first argument (which is then taken away).
sub _script_member {
    my ($zem, $progname) = @_;
    my ($program) = $progname =~ m{([^/]*)\z};
    for my $name ('script/main.pl', 'main.pl', "script/$program", "script/$program.pl",
        $program, "$program.pl")
    {
        my $member = _member($zem, $name);
        return $member if $member;
    }
    if (@ARGV) {
        my $script = $ARGV[0];
        for my $name ("script/$script", "script/$script.pl", $script, "$script.pl") {
            my $member = _member($zem, $name) or next;
            shift @ARGV;
            return $member;
        }
        die qq(ZEM.pm: Can't open perl script "$script": No such file or directory\n);
    }
    die "Usage: $0 script_file_name.\n";
}

sub _member {
    my ($zem, $name) = @_;
    my $zip = $LibCache{$zem} or return;
    my $members = $FileCache{$zem} //= do {
        my %map;
        $map{ $_->fileName } //= $_ for $zip->members;
        \%map;
    };
    return $members->{$name};
}

sub _contents {
    my ($member) = @_;
    # 0 is the zip reader's AZ_OK; the program file's own directory reader
    # gives the same, and dies itself on a damaged member.
    my ($content, $status) = $member->contents;
    die "Can't extract ${\ $member->fileName}: $!\n"
      unless $status == 0;
    return $content;
}

# Writes a member's text for the interpreter to read and returns its path
# and an open handle on it: outside clean mode the file CRC + suffix in the
# cache directory, written once; in clean mode a temporary file that goes
# at the end of the process. A script is there besides its copy in the
# extraction tree because the program's contract names that file: ZEM_0 and
# %INC point at it, and its text starts in package main under the member's
# own name, which the copy in inc/ does not.
sub _write_member_file {
    my ($member, $prefix, $suffix) = @_;
    my $temp = _temp();
    if ($ZEM::Boot::clean) {
        require File::Temp;
        my ($fh, $path) =
          eval { File::Temp::tempfile('zemXXXXXXXX', DIR => $temp, SUFFIX => $suffix, UNLINK => 1) }
          or die "Cannot create temporary file: $!\n";
        binmode $fh;
        (print {$fh} $prefix, _contents($member)) && seek($fh, 0, 0) or die "$!\n";
        return ($path, $fh);
    }
    my $path = sprintf('%s/%08x%s', $temp, $member->crc32, $suffix);
    # Only content with the member's CRC is used: a file emptied, cut short
    # or replaced is written again.
    my $fh = ZEM::Archive::open_cached_file($path, $member->crc32, $prefix);
    return ($path, $fh) if $fh;
    my $text = $prefix . _contents($member);
    my $error = ZEM::Archive::write_via_temp($path, undef, sub { print {$_[0]} $text });
    ZEM::Boot::cache_write_failed($path, $error) if defined $error;
    open($fh, '<:raw', $path) or die "$!\n";
    return ($path, $fh);
}

# Runs a script member as the main program and ends the process with it.
sub _run_member {
    my ($member) = @_;
    my $name = $member->fileName;
    my ($path, $fh) = _write_member_file($member, "package main;\n#line 1 \"$name\"\n", '.pl');

    my $hook;
    $hook = sub {
        my (undef, $request) = @_;
        @INC = grep { !_is_hook($_, $hook) } @INC;
        $INC{$request} = ZEM::Boot::shown_path($path) if defined $request;
        return $fh;
    };
    unshift @INC, $hook;
    # The file's name as people know it, not the way to it through the
    # folder held open.
    $ENV{ZEM_0} = ZEM::Boot::shown_path($path);
    {
        package main;
        do $name;
    }
    if (my $error = $@) {
        exit $1 if $error =~ /\A_TK_EXIT_\((\d+)\)/;
        die $error;
    }
    exit 0;
}

# The program file's module records first, then the archives.
sub find_zem {
    if (defined &ZEM::Boot::record_hook) {
        my @served = ZEM::Boot::record_hook(@_);
        return @served if @served;
    }
    return _find_in(\@ZEM_INC, @_);
}

# Every entry of @INC is tried as an archive name; folders fail quietly.
sub find_zem_last {
    return _find_in([grep { !ref $_ } @INC], @_);
}

sub _find_in {
    my ($archives, undef, $path) = @_;
    return if !defined $path || ref $path || $path eq '';
    for my $zem (@$archives) {
        my $fh = unzem($zem, $path, 0, 1) or next;
        $INC{$path} = ZEM::Boot::shown_path($LastTempFile) if $path =~ /\.pm\z/i && $path !~ /\Atk/i;
        return $fh;
    }
    return;
}

# Opens and registers an archive; with a file name, finds that module in it
# and returns a handle on its text (or the member itself).
sub unzem {
    my ($zem, $file, $member_only, $any_extension) = @_;
    return if !defined $zem || ref $zem;
    unless ($LibCache{$zem}) {
        unless (-f $zem && ($any_extension || $zem =~ /\.zem\z/i)) {
            $zem .= '.zem';
            return unless -f $zem;
        }
        $LibCache{$zem} || _open_archive($zem) || return;
    }
    $LastAccessedZEM = $zem;
    return $zem unless defined $file;

    my $member;
    for my $folder (@version_folders) {
        $member = _member($zem, join '/', @$folder, $file) and last;
    }
    return unless $member;
    return $member if $member_only;
    my ($path, $fh) = _write_member_file($member, '', '.pm');
    $LastTempFile = $path;
    return $fh;
}

sub _open_archive {
    my ($zem) = @_;
    require Archive::Zip;
    my $zip = Archive::Zip->new;
    my $previous = Archive::Zip::setErrorHandler(sub { });
    my $status = $zip->read($zem);
    Archive::Zip::setErrorHandler($previous);
    return if $status != Archive::Zip::AZ_OK();
    push @LibCache, $zip;
    $LibCache{$zem} = $zip;
    delete $FileCache{$zem};

    my $temp = $ZEM::SetupTemp::ZEMTemp;
    return $zip unless defined $temp && $temp ne '';
    my ($archname, $dlext) = @Config::Config{qw(archname dlext)};
    for my $member ($zip->members) {
        my $name = $member->fileName;
        next unless $name =~ m{\Ashlib/\Q$archname\E/.*\.\Q$dlext\E(?:\.|\z)};
        my ($base) = $name =~ m{([^/]+)\z};
        my $path = "$temp/$base";
        next if -e $path;
        my $error = _extract_file($member, $path, 0755);
        die "Can't extract $name: $error\n" if defined $error;
    }
    for my $variable (qw(LD_LIBRARY_PATH LIB_PATH LIBRARY_PATH PATH DYLD_LIBRARY_PATH)) {
        my $value = $ENV{$variable};
        if (defined $value && $value ne '') {
            $ENV{$variable} .= ":$temp" unless grep { $_ eq $temp } split /:/, $value;
        } else {
            $ENV{$variable} = $temp;
        }
    }
    return $zip;
}

# Unpacks the program file's zip part once into the extraction tree "inc"
# of the cache directory, under an exclusive lock, and puts its library
# folders in front of @INC.
sub _extract_inc {
    my ($zem) = @_;
    my $temp = _temp();
    my $inc = "$temp/inc";
    my $canary = "$temp/$ZEM::SetupTemp::Canary";
    # The canary is written last: with it the tree is whole, and a warm run
    # neither locks nor writes anything (a read-only cache runs too).
    _unpack_inc($zem, $inc, $canary) unless -d $inc && -e $canary;

    # Behind the archive hooks: a module of the archive is served from the
    # program file's member, checked against its CRC, never from the tree
    # by its path.
    my %present = map { $_ => 1 } grep { !ref $_ } @INC;
    my @folders = grep { !$present{$_} && -d $_ } map { join '/', $inc, @$_ } @version_folders;
    my ($hook) = grep { _is_hook($INC[$_], \&find_zem) } 0 .. $#INC;
    splice @INC, defined $hook ? $hook + 1 : 0, 0, @folders;
}

# Unpacks the tree under an exclusive lock on inc.lock, unless a run that
# held it before finished the work. Every member is read and checked
# before the first one is written: a damaged program file writes nothing.
sub _unpack_inc {
    my ($zem, $inc, $canary) = @_;
    require Fcntl;
    my $lock_file = "$inc.lock";
    # Opened without emptying it: the lock file holds nothing.
    sysopen(my $lock, $lock_file, Fcntl::O_WRONLY() | Fcntl::O_CREAT(), 0644)
      or ZEM::Boot::cache_write_failed($lock_file, "$!");
    flock($lock, Fcntl::LOCK_EX()) or die qq(can't lock "$lock_file": $!\n);

    unless (-d $inc && -e $canary) {
        my $zip = $LibCache{$zem} or die qq(Cannot find '$zem': not opened\n);
        my @files;
        for my $member ($zip->members) {
            next if $member->isDirectory;
            (my $name = $member->fileName) =~ s{\A/}{};
            ZEM::Archive::is_safe_path($name)
              or die qq(refusing to unpack "$name" from '$zem': )
              . qq(an absolute path or one with ".."\n);
            push @files, [$member, "$inc/$name", scalar _contents($member)];
        }
        mkdir $inc, 0755;
        for my $file (@files) {
            my ($member, $path, $content) = @$file;
            next if -e $path && !-w _;
            _write_extracted($member, $path, $content);
            utime undef, undef, $path;
        }
        _write_canary($canary);
    }
    flock($lock, Fcntl::LOCK_UN());
    close $lock;
}

sub _write_extracted {
    my ($member, $path, $content) = @_;
    my ($folder) = $path =~ m{\A(.*)/};
    if (defined $folder && !-d $folder) {
        require File::Path;
        File::Path::mkpath($folder);
    }
    my $error = ZEM::Archive::write_via_temp($path, $member->unixFileAttributes & 0777 || 0644,
        sub { print {$_[0]} $content });
    ZEM::Boot::cache_write_failed($path, $error) if defined $error;
}

# Extracts a member to $path; undef, or the error text when it could not
# be written.
sub _extract_file {
    my ($member, $path, $mode) = @_;
    return ZEM::Archive::write_via_temp($path, $mode,
        sub { $member->extractToFileHandle($_[0]) == 0 });
}

sub _write_canary {
    my ($canary) = @_;
    my $error = ZEM::Archive::write_via_temp($canary, undef, sub {
        print {$_[0]} "This file is used as \"canary in the coal mine\" to detect when \n",
          "files in ZEM's cache area are being removed by some clean up \n",
          "mechanism (probably based on file modification times).\n";
    });
    ZEM::Boot::cache_write_failed($canary, $error) if defined $error;
    my $then = time - $ZEM::SetupTemp::CanaryDateBack;
    utime $then, $then, $canary;
}

sub zem_handle {
    my ($zem) = @_;
    return $LibCache{$zem};
}

1;
