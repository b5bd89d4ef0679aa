# The application script: the typesetter, run with the caller's arguments
# unchanged; its exit status is the program's.
use strict;
use warnings;
use Typesetter;

exit Typesetter::run(@ARGV);
