#!/usr/bin/perl
# Build step: writes an application archive, the zip part of a program file.
#
#   perl make_app_archive.pl OUTPUT NAME MEMBER=FILE...
#
# Besides the given members it holds the directory entries of their
# top-level folders, a member list (MANIFEST) and a build description
# (META.yml). Folders come first, then the files sorted by the bytes of
# their names; files are deflated, and every member carries the same
# modification time: SOURCE_DATE_EPOCH when set, else 1980-01-01 00:00 UTC
# (the earliest a zip archive can hold), so that the same inputs give the
# same archive, and so the same program file.
use strict;
use warnings;
use Archive::Zip qw(:ERROR_CODES :CONSTANTS);
use File::Basename ();
# The runtime's rule for member names and its way of writing a file.
my $archive_rules = File::Basename::dirname(__FILE__) . '/trailing_archive.pl';
require $archive_rules;

my ($output, $name, @members) = @ARGV;
die "usage: make_app_archive.pl OUTPUT NAME MEMBER=FILE...\n" unless defined $name;
my $time = $ENV{SOURCE_DATE_EPOCH} // 315532800;
# Zip times are local times: the archive must not depend on the time zone
# of the machine that builds it.
$ENV{TZ} = 'UTC';

sub slurp {
    my ($file) = @_;
    open(my $in, '<:raw', $file) or die "$file: $!\n";
    local $/;
    return scalar <$in>;
}

my %files;
for (@members) {
    my ($member, $file) = /\A([^=]+)=(.+)\z/s or die "not MEMBER=FILE: $_\n";
    ZEM::Archive::is_safe_path($member) or die "unsafe member name: $member\n";
    $files{$member} = slurp($file);
}

$files{'META.yml'} = <<"YAML";
build_requires: {}
conflicts: {}
dist_name: $name
distribution_type: zem
dynamic_config: 0
generated_by: 'make_app_archive.pl 1.0'
license: unknown
zem:
  clean: 0
  signature: ''
  verbatim: 0
  version: 1.015
YAML
$files{MANIFEST} = '';
my @names = sort keys %files;
# The member list can be viewed in a browser that opens zip members: the
# last line turns it into links, with META.yml beside it.
$files{MANIFEST} = join "\n",
  "    <!-- accessible as jar:file:///NAME.zem!/MANIFEST in compliant browsers -->",
  @names,
  q(    # <html><body onload="var lines=document.body.textContent.split('\n'),html='';)
  . q(for(var i=1;i<lines.length-1;i++){html+='<li><a href=\''+lines[i]+'\'>'+lines[i]+'</a></li>'}document.body.innerHTML=)
  . q('<iframe src=\'META.yml\' style=\'float:right;width:45%;height:60%\'></iframe><ul>'+html+'</ul>'">);

my $zip = Archive::Zip->new;
my %folders = map { m{\A([^/]+/)} ? ($1 => 1) : () } @names;
for my $folder (sort keys %folders) {
    my $member = $zip->addDirectory($folder);
    $member->unixFileAttributes(040755);
    $member->setLastModFileDateTimeFromUnix($time);
}
for my $member_name (@names) {
    my $member = $zip->addString($files{$member_name}, $member_name);
    $member->desiredCompressionMethod(COMPRESSION_DEFLATED);
    $member->desiredCompressionLevel(9);
    $member->unixFileAttributes(0100644);
    $member->setLastModFileDateTimeFromUnix($time);
}
my $error = ZEM::Archive::write_via_temp($output, undef,
    sub { $zip->writeToFileHandle($_[0], 1) == AZ_OK });
die "cannot write $output.$$: $error\n" if defined $error;
