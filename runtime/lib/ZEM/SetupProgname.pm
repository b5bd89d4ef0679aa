package ZEM::SetupProgname;

# The program name as ZEM.pm sees it: the program file the runtime was
# started from, published in ZEM_PROGNAME.

use strict;
use warnings;

our $Progname;

sub set_progname {
    $ENV{ZEM_PROGNAME} = $0 if !defined $ENV{ZEM_PROGNAME} || $ENV{ZEM_PROGNAME} eq '';
    return $Progname = $ENV{ZEM_PROGNAME};
}

1;
