# The test application: does what its first argument says, so the tests can
# see what the runtime gave it and how its end reaches the caller.
use strict;
use warnings;

my $command = shift @ARGV // 'hello';

sub hook_name {
    my ($entry) = @_;
    return 'find_zem' if $entry == \&ZEM::find_zem;
    return 'find_zem_last' if $entry == \&ZEM::find_zem_last;
    return 'other hook';
}

if ($command eq 'report') {
    # Hexadecimal, so that every byte of an argument comes through.
    print 'arg ', unpack('H*', $_), "\n" for @ARGV;
    print "program $0\n";
    print "interpreter $^X\n";
    print 'script ', __FILE__, "\n";
    print 'package ', __PACKAGE__, "\n";
    print 'inc ', (ref $_ ? hook_name($_) : $_), "\n" for @INC;
    print "env $_=$ENV{$_}\n" for grep { /\A(?:ZEM_|PERL)/ } sort keys %ENV;
} elsif ($command eq 'exit') {
    exit $ARGV[0];
} elsif ($command eq 'die') {
    die "$ARGV[0]\n";
} elsif ($command eq 'extension') {
    require ZemTest;
    print 'answer ', ZemTest::answer(), "\n";
    print "module $INC{'ZemTest.pm'}\n";
    print "library $_\n" for @DynaLoader::dl_shared_objects;
} else {
    print "hello\n";
}
