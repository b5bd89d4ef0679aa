#include "typesetter/console.h"

#include <windows.h>

namespace typesetter {

ConsoleCodePage::ConsoleCodePage(unsigned codePage) {
  // Without a console (GetConsoleOutputCP gives 0) there is nothing to set.
  const UINT current = ::GetConsoleOutputCP();
  if (current != 0 && current != codePage && ::SetConsoleOutputCP(codePage)) saved_ = current;
}

ConsoleCodePage::~ConsoleCodePage() {
  if (saved_ != 0) ::SetConsoleOutputCP(saved_);
}

}  // namespace typesetter
