// The slice workbench's page of the settings dialog: the slice colours (colour group 3), the
// prehatch grid size, whether prehatches run along x and along y, and the default tolerance of
// point reduction. The values live in the group "setting_laminor", which the store declares.
#pragma once

#include "shell/SettingGUIHandler.h"

#include <string>

class TGUISettingHandlerModule_Laminor : public TGUISettingHandlerModule {
public:
  TGUISettingHandlerModule_Laminor();
  std::string GetCaption() const override;
  std::string GetIconName() const override { return "option_slice"; }
  int32_t GetSortOrder() const override { return 500; }
};

class TGUISettingHandlerSetting_Laminor_Prehatch_Size : public TGUISettingHandlerSetting_Float_Value {
public:
  TGUISettingHandlerSetting_Laminor_Prehatch_Size();
  std::string GetCaption() const override;
  void SaveValue() override;
};

class TGUISettingHandlerSetting_ShowPrehtach_X : public TGUISettingHandlerSetting_Boolean_Value {
public:
  TGUISettingHandlerSetting_ShowPrehtach_X();
  std::string GetCaption() const override;
  void SaveValue() override;
};

class TGUISettingHandlerSetting_ShowPrehtach_Y : public TGUISettingHandlerSetting_Boolean_Value {
public:
  TGUISettingHandlerSetting_ShowPrehtach_Y();
  std::string GetCaption() const override;
  void SaveValue() override;
};

class TGUISettingHandlerSetting_Laminor_PointreductionTolerance
    : public TGUISettingHandlerSetting_Length_Value {
public:
  TGUISettingHandlerSetting_Laminor_PointreductionTolerance();
  std::string GetCaption() const override;
  void SaveValue() override;
};
