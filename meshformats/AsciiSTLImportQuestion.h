// The question whether the several solids of an ASCII STL file become separate parts, and the
// settings that answer it when it is not asked. The computational core shows no windows: the
// GUI installs the dialog, which shows the texts of TAsciiSTLImportForm and calls its clicks.
#pragma once

#include "foundation/ModalResults.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>


class TAsciiSTLImportForm {
public:
  // The texts in the current language, the message naming the part in quotes.
  explicit TAsciiSTLImportForm(const std::string& partName);

  // Yes and No end the question with their result and, when "do not show again" is ticked,
  // clear ShowAgain; Cancel only ends it.
  void Button_YesClick();
  void Button_NoClick();
  void Button_CancelClick();

  std::string Caption;
  std::string Info;
  std::string CheckBoxText;
  std::string YesText;
  std::string NoText;
  std::string CancelText;
  // The state of the "do not show this message again" check box.
  bool DoNotShowAgain = false;
  bool ShowAgain = true;
  // 0 until a button was clicked; closing the dialog otherwise counts as cancel.
  int32_t ModalResult = 0;
};

// Shows the form modally and returns when one of its buttons was clicked or it was closed.
using TAsciiSTLImportQuestionHandler = std::function<void(TAsciiSTLImportForm& form)>;
// An empty handler removes the dialog: the settings then decide.
void SetAsciiSTLImportQuestionHandler(TAsciiSTLImportQuestionHandler handler);

// Whether the solids become separate parts; nothing when the user cancelled the import of the
// file. A file of two or more solids asks while "splitasciistldialog" (group "default") is on;
// an answer with "do not show again" turns the question off and keeps the answer in
// "splitasciistls". Otherwise "splitasciistls" decides.
std::optional<bool> DecideAsciiSTLSplit(int32_t solidCount, const std::string& partName);

// The name of a part split off a file: "<part name> - <solid name>".
std::string AsciiSTLSplitPartName(const std::string& partName, const std::string& solidName);
