// Build tool: writes a program file with the trailing archive writer.
//
//   write_program_file OUTPUT LOADER RECORDS_LIST [ZIP]
//
// The loader (the launcher image) comes first, then one FILE record per
// line "<record path>\t<content file>" of the list, then the zip archive,
// and the cache-id record (the SHA-1 of everything before it). The file is
// written under "<OUTPUT>.<pid>" and renamed into place, mode 0755.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/trailing_archive.h"

namespace {

bool read_whole_file(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *content = s.str();
  return static_cast<bool>(in) || in.eof();
}

std::string write_archive(TrailingArchiveWriter& writer, const char* loader_path,
                          const char* list_path, const char* zip_path) {
  std::string loader;
  if (!read_whole_file(loader_path, &loader)) {
    return std::string("cannot read ") + loader_path + ": " + strerror(errno);
  }
  std::string error = writer.write_loader(loader);
  if (!error.empty()) return error;

  std::ifstream list(list_path);
  if (!list) return std::string("cannot read ") + list_path + ": " + strerror(errno);
  for (std::string line; std::getline(list, line);) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      return std::string(list_path) + ": not \"<path>\\t<file>\": " + line;
    }
    std::string content;
    std::string file = line.substr(tab + 1);
    if (!read_whole_file(file, &content)) {
      return "cannot read " + file + ": " + strerror(errno);
    }
    error = writer.write_file_record(line.substr(0, tab), content);
    if (!error.empty()) return error;
  }

  if (zip_path) {
    std::string zip;
    if (!read_whole_file(zip_path, &zip)) {
      return std::string("cannot read ") + zip_path + ": " + strerror(errno);
    }
    error = writer.write_zip(zip);
    if (!error.empty()) return error;
  }
  return writer.finish("");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s OUTPUT LOADER RECORDS_LIST [ZIP]\n", argv[0]);
    return 2;
  }
  std::string output = argv[1];
  std::string tmp = output + "." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) {
    fprintf(stderr, "%s: cannot create %s: %s\n", argv[0], tmp.c_str(),
            strerror(errno));
    return 1;
  }
  std::string error;
  {
    TrailingArchiveWriter writer(fd, tmp);
    error = write_archive(writer, argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  if (close(fd) != 0 && error.empty()) error = "close failed on " + tmp + ": " + strerror(errno);
  if (error.empty() && chmod(tmp.c_str(), 0755) != 0) error = "chmod failed on " + tmp + ": " + strerror(errno);
  if (error.empty() && rename(tmp.c_str(), output.c_str()) != 0) {
    error = "cannot rename " + tmp + " to " + output + ": " + strerror(errno);
  }
  if (!error.empty()) {
    unlink(tmp.c_str());
    fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
