// The create-asset dialog: three captioned fields and OK and Cancel, placed as the form lays
// them out.
#include "network/ui/Form_ZephraCreateAsset.h"

#include "foundation/StringResources.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Builds the whole dialog in its constructor from translated texts and fixed positions, then
// leaves the typed values in the public edit fields, where the caller can read them after the
// dialog has closed.
QString Text(const char* key) {
  return QString::fromStdString(StringResources().GetString(key));
}

}  // namespace

// Each widget takes the dialog as its parent, so Qt deletes them together and the public pointers
// must not outlive the dialog.
TFormZephraCreateAsset::TFormZephraCreateAsset(QWidget* owner) : QDialog(owner) {
  setWindowTitle(Text("ZEPHRA_CREATE_ASSET"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(321, 125);
  const auto label = [this](const char* key, int top) {
    auto* result = new QLabel(Text(key), this);
    result->move(8, top);
    result->adjustSize();
    return result;
  };
  const auto edit = [this](int top) {
    auto* result = new QLineEdit(this);
    result->setGeometry(112, top, 200, 23);
    return result;
  };
  Label_AssetName = label("ZEPHRA_CREATE_ASSET_NAME", 12);
  Label_AssetDescription = label("ZEPHRA_CREATE_ASSET_DESCRIPTION", 36);
  Label_AssetTags = label("ZEPHRA_CREATE_ASSET_TAGS", 58);
  Edit_AssetName = edit(8);
  Edit_AssetDescription = edit(32);
  Edit_AssetTags = edit(56);
  Button_OK = new QPushButton(Text("ZEPHRA_BUTTON_OK"), this);
  Button_OK->setGeometry(160, 88, 75, 25);
  Button_OK->setDefault(true);
  Button_Cancel = new QPushButton(Text("ZEPHRA_BUTTON_CANCEL"), this);
  // The right edges line up: 237 + 75 = 312 here and 112 + 200 = 312 for the edit fields.
  Button_Cancel->setGeometry(237, 88, 75, 25);
  connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}
