// The Typesetter extension: the typesetter's run driver as a function of
// the interpreter. Typesetter::run(ARGUMENTS) typesets with the arguments as
// the command line has them and returns the exit status.
#include <exception>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "typesetter/run.h"

// The interpreter's headers come last: their macros would change the
// standard headers above.
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

namespace {

// Writes through one of the interpreter's handles, so that the report and
// anything the script prints share one buffer and keep their order.
class PerlIOStreambuf : public std::streambuf {
 public:
  PerlIOStreambuf(PerlInterpreter* perl, PerlIO* handle) : perl_(perl), handle_(handle) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* bytes, std::streamsize n) override {
    dTHXa(perl_);
    return PerlIO_write(handle_, bytes, static_cast<Size_t>(n));
  }
  int sync() override {
    dTHXa(perl_);
    return PerlIO_flush(handle_) == 0 ? 0 : -1;
  }

 private:
  PerlInterpreter* perl_;
  PerlIO* handle_;
};

}  // namespace

XS_INTERNAL(XS_Typesetter_run) {
  dXSARGS;
  int status = 0;
  SV* error = nullptr;
  {
    std::vector<std::string> args;
    for (I32 i = 0; i < items; ++i) {
      STRLEN length;
      const char* bytes = SvPV(ST(i), length);
      args.emplace_back(bytes, length);
    }
    PerlIOStreambuf out_buffer(my_perl, PerlIO_stdout());
    PerlIOStreambuf err_buffer(my_perl, PerlIO_stderr());
    std::ostream out(&out_buffer);
    std::ostream err(&err_buffer);
    try {
      status = typesetter::run(args, out, err);
    } catch (const std::exception& e) {
      error = sv_2mortal(newSVpvf("Typesetter: %s\n", e.what()));
    }
    out.flush();
    err.flush();
  }
  // croak leaves by a long jump: nothing with a destructor may be alive.
  if (error) croak_sv(error);
  ST(0) = sv_2mortal(newSViv(status));
  XSRETURN(1);
}

XS_EXTERNAL(boot_Typesetter) {
  dXSBOOTARGSAPIVERCHK;
  newXS("Typesetter::run", XS_Typesetter_run, __FILE__);
  Perl_xs_boot_epilog(aTHX_ ax);
}
