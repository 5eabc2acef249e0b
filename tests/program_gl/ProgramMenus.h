// Main-menu entries chosen in the tests of the running program as the user chooses them.
#pragma once

#include "program/form_Viewer.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleMenuTree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <string>
#include <vector>

// Triggers a main-menu entry (which must be there and, with mustBeEnabled, enabled); a file
// dialog that it opens is answered with the file name.
inline void ChooseMenuEntry(TKorvaneForm& form, const std::string& path,
                            const std::string& fileName, bool mustBeEnabled) {
  TMenuTreeEntryItem* item = form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem(path);
  ASSERT_NE(item, nullptr) << path;
  if (mustBeEnabled) {
    ASSERT_TRUE(item->isEnabled()) << path;
  }
  QTimer answer;
  if (!fileName.empty()) {
    QObject::connect(&answer, &QTimer::timeout, [&answer, fileName] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      answer.stop();
      // Typed as a user types it: the dialog's list of the folder fills in later.
      dialog->selectFile(QString::fromStdString(fileName));
      if (auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit"))
        typed->setText(QString::fromStdString(fileName));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start(50);
  }
  item->trigger();
}

inline void ChooseMenu(TKorvaneForm& form, const std::string& path,
                       const std::string& fileName = "") {
  ChooseMenuEntry(form, path, fileName, false);
}

// The entry must be enabled, as the user can choose only an enabled one.
inline void ChooseEnabledMenu(TKorvaneForm& form, const std::string& path,
                              const std::string& fileName = "") {
  ChooseMenuEntry(form, path, fileName, true);
}

// Triggers a main-menu entry whose file dialog is answered with several files, typed into its
// name field as "a" "b" at once: typed one by one, the completion would select in the folder's
// list what it has read so far and put only those names back into the field.
inline void ChooseMenuWithFiles(TKorvaneForm& form, const std::string& path,
                                const std::vector<std::string>& fileNames) {
  TMenuTreeEntryItem* item = form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem(path);
  ASSERT_NE(item, nullptr) << path;
  QString typed;
  for (const std::string& name : fileNames)
    typed += (typed.isEmpty() ? "\"" : " \"") + QString::fromStdString(name) + "\"";
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&answer, typed] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* field = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (field == nullptr) return;
    answer.stop();
    const QSignalBlocker quiet(field);
    field->setText(typed);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  answer.start(50);
  item->trigger();
}
