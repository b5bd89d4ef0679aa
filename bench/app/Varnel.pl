# The bench's application: does nothing, or with "scan" prints how long a
# directory scan of the program file's zip part takes, in milliseconds.
use strict;
use warnings;

if (@ARGV && $ARGV[0] eq 'scan') {
    require Time::HiRes;
    require Archive::Zip;
    my $start = Time::HiRes::time();
    my $zip = Archive::Zip::Archive->new;
    $zip->read($ENV{ZEM_PROGNAME}) == Archive::Zip::AZ_OK() or die "cannot read the zip part\n";
    printf "%.3f\n", (Time::HiRes::time() - $start) * 1000;
}
