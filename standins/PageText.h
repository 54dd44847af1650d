// The readable text of a web page, for a control that cannot show the page
// itself: the bytes decoded (UTF-16 or UTF-8 by their byte-order mark, else
// UTF-8 when valid, else code page 1252), the head, scripts, styles and
// tags left out, the usual entities decoded, each block element (paragraph,
// heading, list item, row, line break) on a line of its own, runs of spaces
// made one, and lines ending in "\r\n" as an edit control shows them.
#pragma once
#include <string>

namespace standins {

std::wstring PageTextFromBytes(const std::string &bytes);

} // namespace standins
