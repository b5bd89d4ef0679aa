#!/usr/bin/perl
# Build step: the modules the runtime's bootstrap needs before it can read a
# zip archive, taken from this machine's Perl installation. It loads them
# and runs the zip reader once, the way the bootstrap and ZEM.pm use it, so
# that everything they load on the way is found, and writes the content of
# one FILE record per module and extension library:
#
#   perl collect_modules.pl RUNTIME_LIB_DIR OUTPUT_DIR
#
# OUTPUT_DIR/records.list then holds "<record path>\t<content file>" lines.
# Module texts begin with a "#line 1" directive naming their source file.
use strict;
use warnings;

my ($runtime_lib, $out_dir) = @ARGV;
die "usage: collect_modules.pl RUNTIME_LIB_DIR OUTPUT_DIR\n" unless defined $out_dir;
unshift @INC, $runtime_lib;

# What the bootstrap script and ZEM.pm load by name.
require XSLoader;
require DynaLoader;
require Config;
require Carp;
require Carp::Heavy;
require Exporter::Heavy;
require IO::File;
require File::Find;
require File::Glob;
require File::Temp;
require Cwd;
require Archive::Zip;
require ZEM;
require ZEM::Heavy;
require ZEM::SetupProgname;
require ZEM::SetupTemp;

# What they load while they work: writing, reading and unpacking a zip
# archive through a file handle, temporary files, locks, paths.
{
    my $dir = File::Temp::tempdir(CLEANUP => 1);
    my $zip = Archive::Zip->new;
    $zip->addDirectory('lib/');
    my $member = $zip->addString('x' x 1000, 'lib/a.pm');
    $member->desiredCompressionMethod(Archive::Zip::COMPRESSION_DEFLATED());
    $zip->writeToFileNamed("$dir/a.zip") == Archive::Zip::AZ_OK() or die "cannot write a zip\n";
    open(my $fh, '<:raw', "$dir/a.zip") or die "$dir/a.zip: $!\n";
    open(my $second, '<&=', fileno $fh) or die "fdopen: $!\n";
    my $read = Archive::Zip::Archive->new;
    $read->readFromFileHandle($second, "$dir/a.zip") == Archive::Zip::AZ_OK() or die "cannot read a zip\n";
    my ($content) = $read->memberNamed('lib/a.pm')->contents;
    open(my $out, '>:raw', "$dir/b") or die "$dir/b: $!\n";
    $read->memberNamed('lib/a.pm')->extractToFileHandle($out);
    close $out;
    my ($tmp_fh, $tmp_name) = File::Temp::tempfile('zemXXXXXXXX', DIR => $dir, SUFFIX => '.pl', UNLINK => 1);
    IO::File->new_tmpfile;
    sysopen(my $lock, "$dir/inc.lock", Fcntl::O_WRONLY() | Fcntl::O_CREAT(), 0644) or die "lock: $!\n";
    flock($lock, Fcntl::LOCK_EX());
    File::Path::mkpath("$dir/x/y");
    my @dirs = (File::Spec->catdir($dir, 'x'), File::Spec->canonpath($dir), File::Spec->tmpdir, Cwd::getcwd());
    no warnings "once";
    my @config = @Config::Config{qw(dlext version archname)};
    my @names = glob("$dir/*.zip");
}

my %modules = %INC;
my @libraries = @DynaLoader::dl_shared_objects;

# The full loader, never a library found beside a module's source: the
# runtime's hooks on DynaLoader load each extension from the copy in the
# cache directory.
my %patches = (
    'XSLoader.pm' => [
        'goto \&XSLoader::bootstrap_inherit unless $module and defined &dl_load_file;',
        'goto \&XSLoader::bootstrap_inherit;'
    ],
);

sub write_content {
    my ($path, $content) = @_;
    my $file = "$out_dir/files/$path";
    (my $folder = $file) =~ s{/[^/]*\z}{};
    File::Path::mkpath($folder);
    open(my $out, '>:raw', $file) or die "$file: $!\n";
    print {$out} $content;
    close($out) or die "$file: $!\n";
    return $file;
}

sub slurp {
    my ($file) = @_;
    open(my $in, '<:raw', $file) or die "$file: $!\n";
    local $/;
    return scalar <$in>;
}

File::Path::rmtree("$out_dir/files");
my @list;
for my $path (sort keys %modules) {
    my $source = $modules{$path};
    die "$path was not loaded from a file\n" unless defined $source && -f $source;
    my $text = slurp($source);
    if (my $patch = $patches{$path}) {
        my ($from, $to) = @$patch;
        my $at = index($text, $from);
        die "$source: the text to patch was not found\n" if $at < 0;
        substr($text, $at, length $from) = $to;
    }
    push @list, "$path\t" . write_content($path, qq(#line 1 "$source"\n$text));
}
for my $library (sort @libraries) {
    my ($path) = $library =~ m{/(auto/.+)\z} or die "$library is no extension library\n";
    push @list, "$path\t" . write_content($path, slurp($library));
}

my $list = "$out_dir/records.list";
open(my $out, '>', "$list.$$") or die "$list: $!\n";
print {$out} map { "$_\n" } @list;
close($out) or die "$list: $!\n";
rename("$list.$$", $list) or die "$list: $!\n";
