package ZEM::Heavy;

# Hooks on the interpreter's loader of extension libraries (DynaLoader), so
# that an extension whose shared library lies in the program file is loaded
# from a copy in the cache directory: the binary FILE records written by the
# bootstrap script, or a library taken out of a zip archive on first use.
#
# Loaded before any extension library, so it uses pure-Perl modules only.

use strict;
use warnings;
use Config ();

# Archive path of a shared library to its file in the cache directory, and
# file to archive path.
our %FullCache;
# Module records of the program file, by path (filled by the bootstrap).
our %ModuleCache;
# The library the bootstrap in progress asks for, as a %FullCache key.
our $Key;
# File in the cache directory -> how to write it again from the program
# file: a code reference (the bootstrap registers its binary records).
our %Source;

my ($saved_bootstrap, $saved_findfile, $ignores_case);

sub _init_dynaloader {
    return if $saved_bootstrap;
    require DynaLoader;
    eval { DynaLoader::dl_findfile(); 1 } or return;
    $saved_bootstrap = \&DynaLoader::bootstrap;
    $saved_findfile  = \&DynaLoader::dl_findfile;
    no warnings 'redefine';
    *DynaLoader::bootstrap     = \&_bootstrap;
    *DynaLoader::dl_findfile   = \&_dl_findfile;
    *DynaLoader::dl_expandspec = sub { return };
}

sub _library_key {
    my ($module) = @_;
    my @parts = split /::/, $module;
    return join('/', 'auto', @parts, $parts[-1]) . ".$Config::Config{dlext}";
}

# The library is loaded from a CRC-named copy of its own, not from its copy
# in the extraction tree: the name stands for the content, so a run never
# loads a library another build left under the same member path.
sub _bootstrap {
    my ($module) = @_;
    local $Key = _library_key($module);
    unless (defined _cached_file()) {
        # A library of no archive is the interpreter's own affair.
        my $member = _library_member(\@ZEM::ZEM_INC)
          or return $saved_bootstrap->(@_);
        my $file = _dl_extract($member);
        $FullCache{$Key}  = $file;
        $FullCache{$file} = $Key;
        $Source{$file} = sub { _dl_extract($member) };
        _extract_siblings($member);
    }
    # The loader looks in @INC before it asks its file search; with @INC
    # empty it takes the file of %FullCache, never a copy elsewhere (the
    # extraction tree, or a Perl installed on the machine).
    my @args = @_;
    my $load = sub {
        local @INC = ();
        return $saved_bootstrap->(@args);
    };
    my @result = eval { $load->() };
    return wantarray ? @result : $result[-1] if $@ eq '';

    # A cached library that does not load (emptied, cut short, replaced) is
    # written again from the program file, once.
    my $error = $@;
    my $file = _cached_file();
    my $source = defined $file ? $Source{$file} : undef;
    die $error unless $source;
    unlink $file;
    $source->();
    @result = eval { $load->() };
    if ($@ ne '') {
        my ($reason) = $@ =~ /\A([^\n]*)/;
        $file = ZEM::Boot::shown_path($file);
        ZEM::Boot::fail("$ENV{ZEM_PROGNAME}: the library $file in the cache folder "
              . "$ENV{ZEM_TEMP} does not load even when written again: $reason\n");
    }
    return wantarray ? @result : $result[-1];
}

sub _dl_findfile {
    my $file = defined $Key ? _cached_file() : undef;
    return defined $file ? $file : $saved_findfile->(@_);
}

# The file of %FullCache for the library asked for: under its key, or on a
# file system that ignores case under a key that differs only in case.
sub _cached_file {
    return $FullCache{$Key} if exists $FullCache{$Key};
    return unless _ignores_case();
    for my $key (keys %FullCache) {
        return $FullCache{$key} if lc $key eq lc $Key;
    }
    return;
}

# Whether the file system ignores letter case, judged once from the
# program file under its own, lower-case and upper-case names.
sub _ignores_case {
    return $ignores_case if defined $ignores_case;
    my $name = $ENV{ZEM_PROGNAME} // $0;
    my $size = -s $name;
    return $ignores_case = defined $size
      && (-s lc $name // -1) == $size
      && (-s uc $name // -1) == $size
      && lc $name ne uc $name ? 1 : 0;
}

sub _library_member {
    my ($archives) = @_;
    for my $zem (@$archives) {
        my $member = ZEM::unzem($zem, $Key, 1);
        return $member if $member;
    }
    return;
}

# Libraries beside the one asked for, in the same member folder, may be
# dependencies of it; they keep their own names.
sub _extract_siblings {
    my ($member) = @_;
    my $zip = $ZEM::LibCache{$ZEM::LastAccessedZEM // ''} or return;
    my ($folder) = $member->fileName =~ m{\A(.*/)};
    $folder //= '';
    my $dlext = $Config::Config{dlext};
    for my $other ($zip->members) {
        my $name = $other->fileName;
        next if $name eq $member->fileName || index($name, $folder) != 0;
        my $rest = substr($name, length $folder);
        next if $rest =~ m{/} || $rest !~ /\.\Q$dlext\E(?:[^\/]*)\z/;
        _dl_extract($other, $rest);
    }
}

# Writes one member into the cache directory (CRC name and the library
# extension unless a name is given) and returns the file's path. A file of
# that name whose content has the member's CRC is used as it is.
sub _dl_extract {
    my ($member, $name) = @_;
    $name //= sprintf('%08x', $member->crc32) . ".$Config::Config{dlext}";
    my $file = ZEM::_temp() . "/$name";
    return $file if ZEM::Archive::open_cached_file($file, $member->crc32);

    my $error = ZEM::_extract_file($member, $file, 0755);
    ZEM::Boot::cache_write_failed($file, $error) if defined $error;
    return $file;
}

1;
