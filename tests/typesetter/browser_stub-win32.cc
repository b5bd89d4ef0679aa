// A stand-in for the browser in the Windows tests: writes its arguments, each
// followed by "|", to the file named by ZEM_TEST_BROWSER_RECORD.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* record = std::getenv("ZEM_TEST_BROWSER_RECORD");
  if (!record) return 2;
  FILE* out = std::fopen(record, "wb");
  if (!out) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s|", argv[i]);
  return std::fclose(out) == 0 ? 0 : 1;
}
