/*
 * Outside Windows the guard ignores the code page and restores nothing.
 */
#include "typesetter/console.h"

namespace typesetter {

ConsoleCodePage::ConsoleCodePage(unsigned) {}
ConsoleCodePage::~ConsoleCodePage() = default;

}  // namespace typesetter
