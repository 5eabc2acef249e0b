// One-line text questions (rename, numbers): Qt's input dialog, at least as wide as its title
// needs, since the window manager draws the title in a bar of the dialog's width.
#pragma once

#include <QString>

class QWidget;

// The room a title bar needs for the whole title: the title in a bold face of the dialog's font
// (as title bars commonly draw it) and the window manager's buttons beside it.
int TitleFittingWidth(const QWidget& dialog, const QString& title);

// Asks for one line of text; false when the user cancels, the value then unchanged.
bool AskTextLine(QWidget* parent, const QString& title, const QString& prompt, QString& value);
