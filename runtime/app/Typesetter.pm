package Typesetter;

# The typesetter as an extension of the interpreter: run(ARGUMENTS) typesets
# the manuscript they name, prints the report and returns the exit status.

use strict;
use warnings;
require XSLoader;

XSLoader::load('Typesetter');

1;
