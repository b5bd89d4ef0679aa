package ZEM::Filter::PatchContent;

# The content filter applied to module texts when they are packed: drops a
# UTF-8 byte order mark, and patches the few modules that do not work from
# a program file as they are. Keys are record names in lower case; each
# patch replaces every occurrence of a plain text, or of a pattern (qr//).

use strict;
use warnings;

my %patches = (
    # Always the full extension loader: the runtime's hooks on DynaLoader
    # load each extension library from its copy in the cache directory,
    # never from a file beside the module's source.
    'xsloader.pm' => [
        [   'goto \&XSLoader::bootstrap_inherit unless $module and defined &dl_load_file;',
            'goto \&XSLoader::bootstrap_inherit;'
        ],
    ],
);

sub filter {
    my ($text, $file, $name) = @_;
    $text =~ s/\A\xEF\xBB\xBF//;
    my $patches = $patches{ lc($name // '') } or return $text;
    for my $patch (@$patches) {
        my ($from, $to) = @$patch;
        my $count = 0;
        if (ref $from) {
            $count = $text =~ s/$from/$to/g;
        } else {
            for (my $at = index($text, $from); $at >= 0;
                $at = index($text, $from, $at + length $to))
            {
                substr($text, $at, length $from) = $to;
                $count++;
            }
        }
        # A module of another version than the one the patch was made for:
        # packing it unpatched would give a program file that fails later.
        die qq(ZEM::Filter::PatchContent: nothing to patch in "$file" ($name)\n) unless $count;
    }
    return $text;
}

1;
