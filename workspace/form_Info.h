// The program information: title with version and build, the build label, the information
// page of the current language, and the commands to visit the maker's site or write to it.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The program's build as the information forms show it beside the version.
inline constexpr const char* KorvaneBuildNumber = "532";
// The build label: the Linux build in place of the Windows one.
inline constexpr const char* KorvaneBuildLabel = "Linux/x86-64";
// The maker's addresses.
inline constexpr const char* KorvaneWebSite = "https://korvane.org/";
inline constexpr const char* KorvaneWebSiteGerman = "https://korvane.org/de/";
inline constexpr const char* KorvaneContactAddress = "contact@korvane.org";

// Closes itself when it loses the focus.
class TInfoDialogBase : public QDialog {
  Q_OBJECT

public:
  using QDialog::QDialog;

protected:
  void changeEvent(QEvent* event) override;
};

class TInfoForm : public TInfoDialogBase {
  Q_OBJECT

public:
  explicit TInfoForm(QWidget* owner);

  // "<KORVANE_CAPTION>[ <KORVANE_SUFFIX>] <GetVersionTextFull> 532".
  static std::string TitleText();

  QLabel* Label_Title;
  QLabel* BuildLabel;
  QPlainTextEdit* Memo_Readme;
  QPushButton* Button_Mail;
  QPushButton* Button_VisitWebPage;
  QPushButton* Button_Close;
};
