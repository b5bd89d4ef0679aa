package ZEM::SetupTemp;

# The cache directory as ZEM.pm sees it: the one the launcher or the
# runtime's start-up chose, published in ZEM_TEMP.

use strict;
use warnings;

our $ZEMTemp;
# Older than everything it guards, so a clean-up tool that deletes by age
# removes it first; its absence makes the next run unpack again.
our $Canary = '_CANARY_.txt';
our $CanaryDateBack = 86400;

sub set_zem_temp_env {
    $ZEMTemp = $ENV{ZEM_TEMP} if defined $ENV{ZEM_TEMP} && $ENV{ZEM_TEMP} ne '';
    return $ZEMTemp;
}

1;
