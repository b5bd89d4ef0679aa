package ZEM::SetupProgname;

# The program name as ZEM.pm sees it: the program file the runtime was
# started from, published in ZEM_PROGNAME.

use strict;
use warnings;

our $Progname;

# The bootstrap script has published it before ZEM.pm is loaded.
sub set_progname {
    return $Progname = $ENV{ZEM_PROGNAME};
}

1;
