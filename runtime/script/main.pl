
# The entry script of the program file: runs the application script
# "script/Varnel.pl" of the archive, with a module search path that holds
# only the archive hooks and folders inside the cache directory. It is a hop
# of its own because every archive starts at "script/main.pl"; the
# application script stays the same whatever starts it.
use strict;
use warnings;

if (exists $ENV{ZEM_APP_REUSE}) {
    print STDERR "Executable was created without the --reusable option. ",
      "Pack it again with that option to run it this way.\n";
    exit 1;
}

my $zip = $ZEM::LibCache{ $ENV{ZEM_PROGNAME} };
my $script = 'script/Varnel.pl';
my $member = $zip->memberNamed($script)
  or die qq(main.pl: Can't open perl script "$script": No such file or directory ($zip));

# The cache directory as the runtime reaches it, in canonical form, without
# loading a module for it: no doubled or trailing slashes, no "." components.
(my $temp = ZEM::_temp() . "/") =~ s{/(?:\.?/)+}{/}g;
$temp =~ s{(?<=.)/\z}{};
@INC = grep {
    ref $_
      ? $_ == \&ZEM::find_zem || $_ == \&ZEM::find_zem_last
      : $_ eq $temp || index($_, "$temp/") == 0
} @INC;

ZEM::_run_member($member);
