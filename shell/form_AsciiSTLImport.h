// The dialogs through which mesh imports ask the user: whether the solids of an ASCII STL file
// become separate parts, and the one-line text query. Installing them hands them to the import
// code, which otherwise decides by its settings or answers as cancelled.
#pragma once

class QWidget;
class TAsciiSTLImportForm;

// Shows the ASCII STL question modally over the parent and passes the clicked button to the form.
void ShowAsciiSTLImportForm(TAsciiSTLImportForm& form, QWidget* parent);

// Installs both dialogs as the handlers of the import code, centred on the given main window.
void InstallMeshImportDialogs(QWidget* mainWindow);
