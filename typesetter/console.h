// The console the run's report is read on.
#ifndef TYPESETTER_CONSOLE_H_
#define TYPESETTER_CONSOLE_H_

namespace typesetter {

// While it lives, the console shows text in `codePage` (932 for cp932, 65001
// for UTF-8), the encoding the run writes in. On Windows the console's output
// code page is set for that while and put back afterwards, so that a console
// of another code page neither garbles the report nor stays changed; a
// terminal elsewhere has the user's own encoding, and nothing is done.
class ConsoleCodePage {
 public:
  explicit ConsoleCodePage(unsigned codePage);
  ~ConsoleCodePage();
  ConsoleCodePage(const ConsoleCodePage&) = delete;
  ConsoleCodePage& operator=(const ConsoleCodePage&) = delete;

 private:
  unsigned saved_ = 0;  // 0: nothing to put back
};

}  // namespace typesetter

#endif  // TYPESETTER_CONSOLE_H_
