// The style sheet of the preview document.
#ifndef TYPESETTER_STYLESHEET_H_
#define TYPESETTER_STYLESHEET_H_

#include <string>

#include "typesetter/settings.h"

namespace typesetter {

// The whole style sheet, with the lengths of the page geometry scaled by
// `expansion` (the page container is scaled back on the screen, so that the
// browser's minimum font size never enlarges small type such as ruby).
std::string styleSheet(const Layout& layout);

}  // namespace typesetter

#endif  // TYPESETTER_STYLESHEET_H_
