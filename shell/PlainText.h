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
// stands for one that cannot be shown, as a byte that is no UTF-8 already shows.
std::string OneLineText(const std::string& text);
// A name as it goes into one of the program's messages or titles, among the words `around` it:
// on one line (OneLineText). Where the name or those words hold anything written right to left
// (a Hebrew or Arabic letter, an Arabic digit) or a direction control (U+202A to U+202E, U+2066
// to U+2069), the name is set apart between U+2068 FIRST STRONG ISOLATE and U+2069 POP
// DIRECTIONAL ISOLATE, so that neither its direction nor a control in it (U+202E turns all after
// it around) can reorder the words: what it opens is closed inside, each by its own closing mark,
// and a closing mark with nothing of its kind open is left out, as it would close the isolate
// early or end nothing. A name and words all written left to right cannot reorder each other
// and stay as they are, as a text that only marks where direction changes would keep them.
// FormatText puts every argument in so.
std::string IsolatedText(const std::string& text, const std::string& around = {});
