package ZEM::Filter::PodStrip;

# The documentation filter applied to module texts when they are packed:
# documentation blocks go, replaced by "#line" directives, so that the
# interpreter still reports the line numbers of the original file. A data
# section is kept as it is.

use strict;
use warnings;

# A line that opens a documentation block, which runs through the next
# line beginning with "=cut" (or to the end of the text).
my $block_start = qr/\A=(?:head\d|pod|begin|item|over|for|back|end)/;

sub filter {
    my ($text, $file) = @_;

    my $data = '';
    if ($text =~ /^__DATA__\b/m) {
        $data = substr($text, $-[0]);
        substr($text, $-[0]) = '';
    }

    my @lines = split /(?<=\n)/, $text;
    my @kept;
    # A "#line" directive as the very first line would be taken for the
    # file's own line directive.
    push @kept, "\n" if @lines && $lines[0] =~ $block_start;
    for (my $i = 0; $i < @lines;) {
        if ($lines[$i] =~ $block_start) {
            my $cut = $i + 1;
            $cut++ while $cut < @lines && $lines[$cut] !~ /\A=cut/;
            # The index of the line after the block, whose number (lines
            # count from 1) the directive gives to the next line kept.
            my $next = $cut < @lines ? $cut + 1 : $cut;
            push @kept, '#line ' . ($next + 1) . "\n";
            $i = $next;
        } else {
            push @kept, $lines[$i] =~ /\A=encoding\b/ ? "\n" : $lines[$i];
            $i++;
        }
    }
    $text = join '', @kept;

    if (defined $file) {
        my $directive = qq(#line 1 "$file"\n);
        if ($text =~ /\A#!/) {
            # "#!" must stay the first line; the directive then names line 2.
            $text =~ s/\A([^\n]*\n?)/$1#line 2 "$file"\n/;
        } else {
            $text = $directive . $text;
        }
    }
    return $text . $data;
}

1;
