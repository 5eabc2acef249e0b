// The user-adjustable colours of korvane, kept by name: renderers and tools ask for a colour
// by name, the settings pages list the colours of one page group with their captions.
#pragma once

#include "foundation/Object.h"
#include "foundation/StringObjMapRBTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TConfigLoader;
class TConfigSettingGroup;

class TColorManagerEntry : public TObject {
public:
  TColorManagerEntry(std::string name, int32_t color, uint8_t group);

  // "COLOR_" followed by the name, in upper case: the translation key of the caption.
  std::string GetCaptionKey() const;

  std::string Name;  // lower case
  int32_t Color;     // red in the low byte, then green, then blue
  uint8_t Group;     // the settings page group that lists the colour
};

class TColorManager {
public:
  TColorManager();
  ~TColorManager();
  TColorManager(const TColorManager&) = delete;
  TColorManager& operator=(const TColorManager&) = delete;

  // A known name (in any letter case) only takes the new colour and keeps its group.
  void RegisterColor(const std::string& name, int32_t color, uint8_t group);
  // 0 (black) for a name that is not registered.
  int32_t GetColor(const std::string& name) const;
  // Raises "color <lower-case name> not found" for a name that is not registered.
  void SetColor(const std::string& name, int32_t color);

  int Count() const;
  // The entries in the order registered.
  const TColorManagerEntry& GetEntry(int index) const;
  // Looks the name up exactly as given (callers pass stored entry names).
  std::string GetCaptionKeyOf(const std::string& name) const;

  // The colours persist as named decimal values of one settings group, which the caller has
  // opened on the loader. Saving writes every colour in ascending order of the names.
  void SaveToRegistry(TConfigLoader& loader, TConfigSettingGroup& key) const;
  // Reads, of the value names stored in the group, those whose lower-case form is a known
  // colour; a value that is no integer is skipped.
  void LoadFromRegistry(TConfigLoader& loader, TConfigSettingGroup& key,
                        const std::vector<std::string>& valueNames);

private:
  TColorManagerEntry* Find(const std::string& name) const;

  // Lower-case name to entry; does not own the entries. Lookups do not change it.
  mutable TStringObjMapRBTree Names;
  std::vector<std::unique_ptr<TColorManagerEntry>> Entries;
};

// Each of the four bytes of the packed colours (red in the lowest byte, alpha in the highest)
// multiplied as fractions of 255, rounded half to even. White is neutral.
uint32_t BlendColorRGBA(uint32_t color1, uint32_t color2);
