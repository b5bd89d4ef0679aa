// The novel a benchmark runs on.
#ifndef BENCH_NOVEL_H_
#define BENCH_NOVEL_H_

#include <string>

struct Novel {
  std::string path;
  std::u32string text;  // decoded, line ends made LF
};

// The file named on the command line, else the longest novel of the corpus,
// read as CP932. The text is empty, and the reason said on stderr under the
// name `program`, when the file cannot be read or decoded.
Novel readNovel(int argc, char** argv, const char* program);

#endif  // BENCH_NOVEL_H_
