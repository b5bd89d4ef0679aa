// The line filler: a paragraph's characters placed on lines, with the ruby
// state machine and the kinsoku rules. Its state is the ParagraphFill it is
// given; what it reads is the LineRules; where closed fragments go is the
// Pages.
#ifndef TYPESETTER_LINEFILL_H_
#define TYPESETTER_LINEFILL_H_

#include <string>
#include <string_view>

#include "typesetter/charclass.h"
#include "typesetter/linefill_state.h"
#include "typesetter/pages.h"
#include "typesetter/settings.h"

namespace typesetter {

// The rules of a paragraph of the given heading class ("" for body text):
// its line capacity and, limited to that line and to a body line, its runs.
LineRules lineRulesFor(const Layout& layout, const CharClasses& classes, std::string_view headingClass);

// The rules of a line of `capacity` positions (shorter than its class's
// line when indented); its runs are limited to it and to a body line.
LineRules lineRulesOf(const Layout& layout, const CharClasses& classes, std::string_view headingClass,
                      double capacity);

// Starts a paragraph on the next line of the column (or of the next column or
// page when the column is full).
void beginParagraph(ParagraphFill& p, Pages& pages, std::string classAttribute);

// Indents the paragraph just begun: its first line `first` positions, each
// wrapped line `wrapped`; the rules' capacity is that of a wrapped line.
void indentParagraph(ParagraphFill& p, double first, double wrapped);

// Sets the last line of the paragraph (from its foot mark, when there is one
// on that line) `raise` positions above the foot; call before endParagraph.
void alignToFoot(ParagraphFill& p, const LineRules& rules, Pages& pages, double raise);

// Sets the characters of one paragraph line.
void fillLine(ParagraphFill& p, const LineRules& rules, Pages& pages, std::u32string_view line);

// Flushes the pending run and adds the paragraph's last fragment to the column.
void endParagraph(ParagraphFill& p, const LineRules& rules, Pages& pages);

}  // namespace typesetter

#endif  // TYPESETTER_LINEFILL_H_
