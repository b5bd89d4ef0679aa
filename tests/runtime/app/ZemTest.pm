package ZemTest;

# A small extension library for the runtime tests: loaded from the archive
# like the typesetter's.

use strict;
use warnings;
require XSLoader;

XSLoader::load('ZemTest');

1;
