package ZEM;

# Makes zip archives behave like library folders of the interpreter and runs
# their scripts: the archive hooks find_zem and find_zem_last in @INC, the
# archive opener unzem, the one-time unpacking of the program file's zip
# part into the extraction tree, and the member runner. The bootstrap script
# opens the program file's archive and calls import, which runs its entry
# script and never returns.

use strict;
use warnings;
use Config ();
use Fcntl qw(:flock O_WRONLY O_CREAT);
use File::Path ();
use File::Spec ();
use ZEM::SetupProgname ();
use ZEM::SetupTemp ();

our $VERSION = '1.015';

our @ZEM_INC;             # archives that find_zem searches
our @ZEM_INC_LAST;        # archives that find_zem_last searches
our %ZEM_INC;             # archive -> { module path -> 1 } loaded from it
our @LibCache;            # open archives
our %LibCache;            # archive name -> open archive
our %FileCache;           # archive name -> { member name -> member }
our %ArchivesExtracted;   # archive name -> folder it was unpacked into
our $LastAccessedZEM;
our $LastTempFile;
our $Importing;

my @version_folders = do {
    my ($version, $archname) = @Config::Config{qw(version archname)};
    (['lib'], ['arch'], [$archname], [$version], [$version, $archname], []);
};

sub _clean_mode {
    my $clean = $ENV{ZEM_CLEAN};
    return defined $clean && $clean ne '' && $clean ne '0';
}

sub _temp {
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
        my @names = $arg =~ /[?*{}\[\]]/ ? glob($arg) : ($arg);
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
    $ArchivesExtracted{$zem} = _extract_inc($zem);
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
    my ($content, $status) = $member->contents;
    die "Can't extract ${\ $member->fileName}: $!\n"
      unless $status == Archive::Zip::AZ_OK();
    return $content;
}

# Writes a member's text for the interpreter to read and returns its path
# and an open handle on it: outside clean mode the file CRC + suffix in the
# cache directory, written once; in clean mode a temporary file that goes
# at the end of the process.
sub _write_member_file {
    my ($member, $text, $suffix) = @_;
    my $temp = _temp();
    if (_clean_mode()) {
        require File::Temp;
        my ($fh, $path) =
          eval { File::Temp::tempfile('zemXXXXXXXX', DIR => $temp, SUFFIX => $suffix, UNLINK => 1) }
          or die "Cannot create temporary file: $!\n";
        binmode $fh;
        (print {$fh} $text) && seek($fh, 0, 0) or die "$!\n";
        return ($path, $fh);
    }
    my $path = sprintf('%s/%08x%s', $temp, $member->crc32, $suffix);
    unless (-r $path) {
        my $tmp = "$path.$$";
        my $out;
        my $ok = open($out, '>:raw', $tmp) && (print {$out} $text) && close($out);
        unless ($ok) {
            my $error = "$!";
            unlink $tmp;
            die "$error\n";
        }
        # Another run may have got there first; its file is just as good.
        rename($tmp, $path) or unlink $tmp;
    }
    open(my $fh, '<:raw', $path) or die "$!\n";
    return ($path, $fh);
}

# Runs a script member as the main program and ends the process with it.
sub _run_member {
    my ($member) = @_;
    my $name = $member->fileName;
    my $text = "package main;\n#line 1 \"$name\"\n" . _contents($member);
    my ($path, $fh) = _write_member_file($member, $text, '.pl');

    my $hook;
    $hook = sub {
        my (undef, $request) = @_;
        @INC = grep { !_is_hook($_, $hook) } @INC;
        $INC{$request} = $path if defined $request;
        return $fh;
    };
    unshift @INC, $hook;
    $ENV{ZEM_0} = $path;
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

sub find_zem {
    return _find_in(\@ZEM_INC, @_);
}

sub find_zem_last {
    my @archives = @ZEM_INC_LAST ? @ZEM_INC_LAST : grep { !ref $_ } @INC;
    return _find_in(\@archives, @_);
}

sub _find_in {
    my ($archives, undef, $path) = @_;
    return if !defined $path || ref $path || $path eq '';
    for my $zem (@$archives) {
        my $fh = unzem($zem, $path, 0, 1) or next;
        $ZEM_INC{$zem}{$path} = 1;
        $INC{$path} = $LastTempFile if $path =~ /\.pm\z/i && $path !~ /\Atk/i;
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
    my ($path, $fh) = _write_member_file($member, _contents($member), '.pm');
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

# True for a member name that stays inside the folder it is unpacked into.
sub _is_safe_member_name {
    my ($name) = @_;
    return 0 if $name eq '' || $name =~ m{\A/};
    for my $part (split m{/}, $name, -1) {
        return 0 if $part eq '..';
    }
    return 1;
}

# Unpacks the program file's zip part once into the extraction tree "inc"
# of the cache directory, under an exclusive lock, and puts its library
# folders in front of @INC.
sub _extract_inc {
    my ($zem) = @_;
    my $temp = _temp();
    my $inc = "$temp/inc";
    my $lock_file = "$temp/inc.lock";
    # Opened without emptying it: a warm run writes no file.
    sysopen(my $lock, $lock_file, O_WRONLY | O_CREAT, 0644)
      or die qq(can't open "$lock_file": $!\n);
    flock($lock, LOCK_EX) or die qq(can't lock "$lock_file": $!\n);

    my $canary = "$temp/$ZEM::SetupTemp::Canary";
    unless (-d $inc && -e $canary) {
        mkdir $inc, 0755;
        my $zip = $LibCache{$zem} or die qq(Cannot find '$zem': not opened\n);
        for my $member ($zip->members) {
            next if $member->isDirectory;
            (my $name = $member->fileName) =~ s{\A/}{};
            _is_safe_member_name($name)
              or die qq(refusing to unpack "$name" from '$zem': )
              . qq(an absolute path or one with ".."\n);
            my $path = "$inc/$name";
            next if -e $path && !-w _;
            _extract_member($member, $path);
            utime undef, undef, $path;
        }
        $ArchivesExtracted{$zem} = $inc;
        _write_canary($canary);
    }
    flock($lock, LOCK_UN);
    close $lock;

    my %present = map { $_ => 1 } grep { !ref $_ } @INC;
    unshift @INC, grep { !$present{$_} && -d $_ }
      map { File::Spec->catdir($temp, 'inc', @$_) } @version_folders;
    return $inc;
}

sub _extract_member {
    my ($member, $path) = @_;
    my ($folder) = $path =~ m{\A(.*)/};
    File::Path::mkpath($folder) if defined $folder && !-d $folder;
    my $error = _extract_file($member, $path, $member->unixFileAttributes & 0777 || 0644);
    die "Can't extract ${\ $member->fileName}: $error\n" if defined $error;
}

# Extracts a member under "<path>.<pid>" and moves it into place, so no run
# reads a half-written file; a file another run moved there first is kept.
# Returns undef, or the system's error text when the member could not be
# written.
sub _extract_file {
    my ($member, $path, $mode) = @_;
    my $tmp = "$path.$$";
    my $out;
    my $ok = open($out, '>:raw', $tmp)
      && $member->extractToFileHandle($out) == Archive::Zip::AZ_OK()
      && close($out);
    unless ($ok) {
        my $error = "$!";
        unlink $tmp;
        return $error;
    }
    chmod $mode, $tmp;
    unless (rename $tmp, $path) {
        my $error = "$!";
        die "can't rename $tmp to $path: $error\n" unless -e $path;
        unlink $tmp;
    }
    return;
}

sub _write_canary {
    my ($canary) = @_;
    my $tmp = "$canary.$$";
    open(my $out, '>', $tmp) or die "can't write $tmp: $!\n";
    print {$out} "This file is used as \"canary in the coal mine\" to detect when \n",
      "files in ZEM's cache area are being removed by some clean up \n",
      "mechanism (probably based on file modification times).\n";
    close($out) or die "can't write $tmp: $!\n";
    rename($tmp, $canary) or die "can't rename $tmp to $canary: $!\n";
    my $then = time - $ZEM::SetupTemp::CanaryDateBack;
    utime $then, $then, $canary;
}

# The content of the first member of that name in any open archive.
sub read_file {
    my ($name) = @_;
    for my $zem (keys %LibCache) {
        my $member = _member($zem, $name) or next;
        return _contents($member);
    }
    return;
}

sub zem_handle {
    my ($zem) = @_;
    return $LibCache{$zem};
}

END {
    # A clean run's cache directory goes when it is empty; the bootstrap
    # script removes what is left in it.
    local ($!, $?);
    rmdir $ENV{ZEM_TEMP} if _clean_mode() && defined $ENV{ZEM_TEMP} && -d $ENV{ZEM_TEMP};
}

1;
