// The launcher executable: everything happens in run_launcher(), over the
// embedded file table generated for this executable. (The damage guard is
// installed before main, by damage_guard_start-*.cc.)
#include "launcher/embedded_files.h"
#include "launcher/run.h"

int main(int, char** argv) { return run_launcher(argv, embedded_files); }
