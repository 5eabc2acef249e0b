// Text that comes from outside the program (file and part names, lock holders, server replies)
// shown where Qt would read markup in it.
#pragma once

#include <QString>

#include <string>

// A tool tip that reads as written: Qt takes a tool tip whose first line looks like markup for
// markup, so such a text is turned into markup that shows it literally; any other stays as it is.
QString PlainToolTip(const QString& text);
// A name on one line: every control character (C0, DEL, C1) and the Unicode line and paragraph
// separators, which would break the line or show nothing, become U+FFFD, the character that
// stands for one that cannot be shown, as a byte that is no UTF-8 already shows. FormatText
// puts every argument in so.
std::string OneLineText(const std::string& text);
