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
} elsif ($command eq 'sleep') {
    # Lives a while, for a look at the process from outside.
    select(undef, undef, undef, $ARGV[0]);
    print "slept\n";
} elsif ($command eq 'exit') {
    exit $ARGV[0];
} elsif ($command eq 'die') {
    die "$ARGV[0]\n";
} elsif ($command eq 'extension') {
    require ZemTest;
    print 'answer ', ZemTest::answer(), "\n";
    print "module $INC{'ZemTest.pm'}\n";
    print "library $_\n" for @DynaLoader::dl_shared_objects;
} elsif ($command eq 'require') {
    # Whether a module can be found, and where it came from.
    my $file = $ARGV[0];
    print eval { require $file; 1 } ? "loaded $INC{$file}\n" : "missing\n";
} elsif ($command eq 'busy') {
    # Keeps the cache directory from being removed for two seconds: a file
    # system mounted inside it (in the test's private mount namespace).
    my $busy = "$ENV{ZEM_TEMP}/busy";
    mkdir $busy or die "mkdir $busy: $!\n";
    system('mount', '-t', 'tmpfs', 'none', $busy) == 0 or die "cannot mount on $busy\n";
    my $pid = fork // die "fork: $!\n";
    if ($pid == 0) {
        open STDIN,  '<', '/dev/null';
        open STDOUT, '>', '/dev/null';
        open STDERR, '>', '/dev/null';
        { exec 'sh', '-c', 'sleep 2; umount "$1"', 'sh', $busy }
        kill 'KILL', $$;
    }
    print "busy\n";
} else {
    print "hello\n";
}
