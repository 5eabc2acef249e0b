// The base of the part workbenches (repair, analysis, measurement, inspection, booleans,
// primitives): a 3D-view module that turns its view to the preset orientations from the tool
// bar, the menu and the keyboard.
#pragma once

#include "view/ui/KorvaneModule_OGL.h"

#include <cstdint>
#include <string>

// The orientation commands that Shift+Space and Space choose from the view port's orientation
// code: iso, top, bottom, left, right, front, back and iso again.
std::string PreviousOrientationCommand(uint8_t orientationCode);
std::string NextOrientationCommand(uint8_t orientationCode);

class TKorvaneModule_Bauteil_Virtual : public TKorvaneModule_OGL_Virtual {
 public:
  using TKorvaneModule_OGL_Virtual::TKorvaneModule_OGL_Virtual;

  // An orientation button turns the view; any other goes to the parent module.
  void ToolbarButtonClick(const std::string& barName, const std::string& buttonName) override;
  // An entry under "orientation" turns the view; entries under other parents go to the parent
  // module.
  void MenuClick(TModuleMenuTreeEntry* entry) override;
  // Space and Shift+Space step through the preset orientations from the view port's code
  // (0 free, 1 top, …, 7 iso), unless a control other than a list or tree has the focus.
  bool KeyDown(uint16_t& key, TShiftState shift) override;
};
