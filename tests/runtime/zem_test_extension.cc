// The extension library of the test application: ZemTest::answer() is 42.
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

XS_INTERNAL(XS_ZemTest_answer) {
  dXSARGS;
  PERL_UNUSED_VAR(items);
  ST(0) = sv_2mortal(newSViv(42));
  XSRETURN(1);
}

XS_EXTERNAL(boot_ZemTest) {
  dXSBOOTARGSAPIVERCHK;
  newXS("ZemTest::answer", XS_ZemTest_answer, __FILE__);
  Perl_xs_boot_epilog(aTHX_ ax);
}
