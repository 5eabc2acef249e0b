// The rows of korvane's property trees (the settings dialog and the parameters of parametric
// solids): what a row shows, how it looks and which in-cell editor edits it through which hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/KorvaneException.h"
#include "foundation/Object.h"

class QPainter;
class QRect;

// Which in-cell editor a row offers.
enum class TSettingEditorKind : int32_t {
  None = 0,
  DropDown = 1,
  TextField = 2,
  HostName = 3,
  PlatformSize = 4,
  IntValue = 5,
  FloatValue = 6,
  VectorValue = 7,
  CustomButtonEdit = 8,
  CustomButton = 9,
  PathEdit = 10,
  Shortcut = 11,
};

// Called by an editor while the user is still editing: the new item index or value.
using TSettingSelectNotify = std::function<void(int32_t)>;
using TSettingIntNotify = std::function<void(int32_t)>;
using TSettingFloatNotify = std::function<void(float)>;

// An editor hook that a row's kind did not override.
class EAbstractSettingHook : public EKorvane {
public:
  using EKorvane::EKorvane;
};

class TGUISettingHandlerTreeObject : public TObject {
public:
  // Index in the dialog's icon list; -1 shows no image.
  int32_t IconIndex = -1;

  virtual std::string GetCaption() const = 0;
  virtual std::string GetValueText() const { return {}; }
  virtual bool IsBold() const { return false; }
  virtual bool IsItalic() const { return false; }
  virtual bool IsStrikeOut() const { return false; }
  virtual bool IsDisabled() const { return false; }
  // True when editing this row may change whether other rows are disabled.
  virtual bool UpdatesDisabledStates() const { return false; }
  virtual std::string GetIconName() const { return {}; }
  virtual int32_t GetIconIndex() const { return IconIndex; }
  // Milliseconds between the row getting the focus and its editor opening.
  virtual int32_t GetEditDelay() const { return 10; }
  // Called after the tree painted the value cell.
  virtual void PaintValue(QPainter&, const QRect&) {}
  // The row's action on a double click or Enter.
  virtual void DblClick() {}
  virtual TSettingEditorKind GetEditorKind() const { return TSettingEditorKind::None; }

  // The hooks of the editor kinds; the base raises "abstract function (…)".
  virtual void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                                TSettingSelectNotify& onSelect);
  virtual void DropDownEditResult(int32_t itemIndex);
  virtual void InitTextEditField(std::u16string& text, char16_t& passwordChar);
  virtual void TextFieldEditResult(const std::u16string& text);
  virtual void InitHostFieldEdit(std::u16string& host, int32_t& port);
  virtual void HostFieldEditResult(const std::u16string& host, int32_t port);
  virtual void IniPlatformSizeFieldEdit(float& x, float& y, float& z, bool& showButton);
  virtual void PlatformSizeFieldEditResult(float x, float y, float z, bool buttonClicked);
  virtual void IniPathEditFieldEdit(std::string& text);
  virtual void PathEditFieldEditResult(const std::string& text, bool buttonClicked);
  virtual void IniIntValueFieldEdit(TSettingIntNotify& onChange, int32_t& value);
  virtual void IntValueFieldEditResult(int32_t value);
  virtual void IniFloatValueFieldEdit(TSettingFloatNotify& onChange, float& value);
  virtual void FloatValueFieldEditResult(float value);
  virtual void IniVectorValueFieldEdit(double& x, double& y, double& z, TSettingFloatNotify& onX,
                                       TSettingFloatNotify& onY, TSettingFloatNotify& onZ);
  virtual void VectorValueFieldEditResult(float x, float y, float z);
  virtual void CustomButtonEditFieldEdit(std::string& text, bool& showLabel,
                                         bool& labelClickable);
  virtual void CustomButtonEditFieldResult(bool buttonClicked);
  virtual void CustomButtonFieldEdit(std::string& caption);
  virtual void CustomButtonFieldResult(bool buttonClicked);
  virtual void ShortcutFieldGetTranslation(std::string& shortcut);
};
