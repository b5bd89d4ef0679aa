#include "runtime/front_end.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <set>
#include <string>

#include "protocol/arguments.h"
#include "protocol/cleanup.h"
#include "protocol/env.h"
#include "protocol/platform.h"
#include "protocol/preload.h"
#include "runtime/bootstrap_script.h"
#include "runtime/startup_hook.h"

// The interpreter's headers come last: their macros would change the
// standard headers above.
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

EXTERN_C void boot_DynaLoader(pTHX_ CV* cv);

namespace {

char** process_argv = nullptr;
// The cache directory the start-up hook settled on; empty until then.
std::string hook_cache_directory;
// The way to its files through the folder held open.
std::string hook_cache_access;

// The C environment was changed behind the interpreter's back: make %ENV
// match it again.
void sync_perl_env(pTHX) {
  HV* env = GvHVn(PL_envgv);
  std::set<std::string> names;
  for (char** e = environment_entries(); *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (eq) names.emplace(*e, eq - *e);
  }
  std::set<std::string> stale;
  hv_iterinit(env);
  while (HE* entry = hv_iternext(env)) {
    I32 length;
    const char* key = hv_iterkey(entry, &length);
    std::string name(key, static_cast<size_t>(length));
    if (!names.count(name)) stale.insert(name);
  }
  for (const std::string& name : stale) {
    (void)hv_delete(env, name.data(), static_cast<I32>(name.size()), G_DISCARD);
  }
  for (char** e = environment_entries(); *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (!eq) continue;
    (void)hv_store(env, *e, static_cast<I32>(eq - *e), newSVpv(eq + 1, 0), 0);
  }
}

}  // namespace

// Internals::ZEM::BOOT, the start-up hook the bootstrap script calls first:
// prepares the protocol variables and the cache directory when no launcher
// did, and sets $^X and $0.
XS_EXTERNAL(zem_startup_hook) {
  dXSARGS;
  PERL_UNUSED_VAR(items);
  SV* error = nullptr;
  bool refused = false;
  {
    prepare_protocol_env();
    sv_setpv(get_sv("\030", GV_ADD), "perl");
    const char* progname = lookup_env("ZEM_PROGNAME");
    sv_setpv_mg(get_sv("0", GV_ADD), progname ? progname : process_argv[0]);
    CacheDirectory dir = make_cache_directory(process_argv);
    sync_perl_env(aTHX);
    if (dir.error.empty()) {
      hook_cache_directory = dir.path;
      hook_cache_access = dir.access_path;
      if (!dir.notice.empty()) PerlIO_printf(PerlIO_stderr(), "%s\n", dir.notice.c_str());
    } else {
      error = sv_2mortal(newSVpvn(dir.error.data(), dir.error.size()));
      refused = dir.refused;
    }
  }
  // Both leave this function by a long jump: nothing with a destructor may
  // be alive here.
  if (refused) {
    PerlIO_printf(PerlIO_stderr(), "%s\n", SvPV_nolen(error));
    my_exit(255);
  }
  if (error) croak_sv(error);
  XSRETURN_EMPTY;
}

// Internals::ZEM::crc32(BYTES[, CRC]): the zip CRC-32 of a string, or of
// what follows bytes whose CRC-32 is CRC. The bootstrap checks what it
// takes out of the program file before any module, the compression module
// included, can be loaded.
XS_EXTERNAL(zem_crc32) {
  dXSARGS;
  if (items != 1 && items != 2) croak_xs_usage(cv, "bytes[, crc]");
  STRLEN length;
  const char* bytes = SvPVbyte(ST(0), length);
  uLong crc = items == 2 ? static_cast<uLong>(SvUV(ST(1))) : crc32(0, nullptr, 0);
  while (length > 0) {
    const uInt n = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), n);
    bytes += n;
    length -= n;
  }
  XSRETURN_UV(crc);
}

// Internals::ZEM::cache_access(): the path through which the bootstrap
// reaches the files of the cache directory, or undef before the start-up
// hook has settled on one.
XS_EXTERNAL(zem_cache_access) {
  dXSARGS;
  PERL_UNUSED_VAR(items);
  if (hook_cache_access.empty()) XSRETURN_UNDEF;
  ST(0) = sv_2mortal(newSVpvn(hook_cache_access.data(), hook_cache_access.size()));
  XSRETURN(1);
}

namespace {

void xs_init(pTHX) {
  static const char file[] = __FILE__;
  newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, file);
  newXS("Internals::ZEM::BOOT", zem_startup_hook, file);
  newXS("Internals::ZEM::crc32", zem_crc32, file);
  newXS("Internals::ZEM::cache_access", zem_cache_access, file);
}

// A runtime started by a launcher leaves the removal of a private cache
// directory to it; one started directly removes its own.
void erase_own_private_dir() {
  if (lookup_env("ZEM_SPAWNED")) return;
  const char* dir = hook_cache_directory.empty() ? lookup_env("ZEM_TEMP")
                                                 : hook_cache_directory.c_str();
  if (dir) erase_private_dir(dir);
}

}  // namespace

std::vector<char*> interpreter_arguments(int argc, char** argv,
                                         const char* script) {
  std::vector<char*> args = {argv[0], const_cast<char*>("-e"),
                             const_cast<char*>(script), const_cast<char*>("--")};
  args.insert(args.end(), argv + 1, argv + argc);
  args.push_back(nullptr);
  return args;
}

int run_front_end(int argc, char** argv, char** env) {
  process_argv = argv;
  int arg_count = argc;
  // A launcher hands the arguments down in the environment: the command
  // line of this process, which every user can read, has none of them.
  if (lookup_env("ZEM_SPAWNED")) {
    // The libraries the launcher had loaded from the cache directory are
    // loaded; the programs this one starts get the user's LD_PRELOAD.
    if (const char* folder = lookup_env("ZEM_TEMP_FD")) drop_folder_preloads(atoi(folder));
    if (char** handed = take_handed_arguments(argv[0])) {
      process_argv = handed;
      arg_count = 0;
      while (handed[arg_count]) ++arg_count;
    }
  }
  // A LANG naming a locale the machine lacks would bring the interpreter's
  // five lines of warning at every start; it uses the "C" locale then, as
  // it would after them. A setting of the user's own is left alone.
  const bool quiet_locale = !lookup_env("PERL_BADLANG");
  if (quiet_locale) assign_env("PERL_BADLANG", "0");
  PERL_SYS_INIT3(&argc, &argv, &env);
  PerlInterpreter* my_perl = perl_alloc();
  if (!my_perl) return 1;
  perl_construct(my_perl);
  if (quiet_locale) assign_env("PERL_BADLANG", "");
  // END blocks and object destructors run at the end; freeing every op and
  // value as well (what a threaded interpreter does by default) would only
  // delay the exit of a process that ends anyway, as the perl program knows.
  PL_perl_destruct_level = 0;
  PL_exit_flags |= PERL_EXIT_DESTRUCT_END;

  std::vector<char*> args =
      interpreter_arguments(arg_count, process_argv, bootstrap_script);
  if (perl_parse(my_perl, xs_init, static_cast<int>(args.size()) - 1,
                 args.data(), nullptr) == 0) {
    perl_run(my_perl);
  }
  // END blocks run here; the status is the application's exit status, or
  // the interpreter's for an error it raised.
  int status = perl_destruct(my_perl);
  erase_own_private_dir();
  perl_free(my_perl);
  PERL_SYS_TERM();
  return status;
}
