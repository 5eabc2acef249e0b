// Text that comes from outside the program (file and part names, lock holders, server replies)
// shown where Qt would read markup in it.
#pragma once

#include <QString>

// A tool tip that reads as written: Qt takes a tool tip whose first line looks like markup for
// markup, so such a text is turned into markup that shows it literally; any other stays as it is.
QString PlainToolTip(const QString& text);
