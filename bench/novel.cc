/*
 * Loads the novel a benchmark runs on: the named file, or the corpus default, read whole in binary
 * and decoded as CP932 with line ends normalized. An unreadable or undecodable file gives an empty
 * text after a message on stderr.
 */
#include "bench/novel.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "typesetter/encoding.h"
#include "typesetter/run.h"

Novel readNovel(int argc, char** argv, const char* program) {
  Novel novel{argc > 1 ? argv[1] : VIEWER_CORPUS_DIR "/neko.sjis.txt", {}};
  std::ifstream in(novel.path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, novel.path.c_str());
    return novel;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  novel.text = typesetter::decodeText(ss.str(), typesetter::kCp932);
  typesetter::normalizeLineEnds(novel.text);
  if (novel.text.empty()) std::fprintf(stderr, "%s: cannot decode %s as CP932\n", program, novel.path.c_str());
  return novel;
}
