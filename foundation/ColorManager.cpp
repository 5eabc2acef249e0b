// Named colours with their page groups, and their persistence as decimal setting values.
#include "foundation/ColorManager.h"

#include "foundation/NumberText.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"

#include <charconv>
#include <cmath>

namespace {

// Changes ASCII letters only, whatever the locale; bytes of other characters pass through
// unchanged.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

EKorvane ColorNotFound(const std::string& name) {
  return EKorvane("color " + name + " not found");
}

// Finds the setting or adds an empty one, so callers can write to the result without a test.
TConfigSetting& SettingOf(TConfigSettingGroup& key, const std::string& name) {
  if (TConfigSetting* setting = key.FindSetting(name, false)) return *setting;
  return *key.AddSetting(name, "");
}

}  // namespace

TColorManagerEntry::TColorManagerEntry(std::string name, int32_t color, uint8_t group)
    : Name(std::move(name)), Color(color), Group(group) {}

std::string TColorManagerEntry::GetCaptionKey() const { return UpperCase("color_" + Name); }

TColorManager::TColorManager() = default;
TColorManager::~TColorManager() = default;

TColorManagerEntry* TColorManager::Find(const std::string& name) const {
  // Stays null when the name is missing, which is the callers' sign for an unknown colour. The
  // lookup is exact: callers wanting any letter case pass the name through LowerCase.
  TObject* entry = nullptr;
  Names.TryGet(name, entry);
  return static_cast<TColorManagerEntry*>(entry);
}

void TColorManager::RegisterColor(const std::string& name, int32_t color, uint8_t group) {
  const std::string lower = LowerCase(name);
  if (TColorManagerEntry* entry = Find(lower)) {
    entry->Color = color;
    return;
  }
  // The entry lives on the heap, so the pointer stored in Names stays valid when the vector grows.
  Entries.push_back(std::make_unique<TColorManagerEntry>(lower, color, group));
  Names.Put(lower, Entries.back().get());
}

int32_t TColorManager::GetColor(const std::string& name) const {
  const TColorManagerEntry* entry = Find(LowerCase(name));
  // An unknown name cannot be told from a colour registered as 0.
  return entry ? entry->Color : 0;
}

void TColorManager::SetColor(const std::string& name, int32_t color) {
  const std::string lower = LowerCase(name);
  TColorManagerEntry* entry = Find(lower);
  if (!entry) throw ColorNotFound(lower);
  entry->Color = color;
}

int TColorManager::Count() const { return static_cast<int>(Entries.size()); }

const TColorManagerEntry& TColorManager::GetEntry(int index) const {
  if (index < 0 || index >= Count())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return *Entries[static_cast<size_t>(index)];
}

std::string TColorManager::GetCaptionKeyOf(const std::string& name) const {
  const TColorManagerEntry* entry = Find(name);
  if (!entry) throw ColorNotFound(name);
  return entry->GetCaptionKey();
}

void TColorManager::SaveToRegistry(TConfigLoader& loader, TConfigSettingGroup& key) const {
  auto* node = Names.First();
  // Counted by Names.Count while the node steps through the tree in key order.
  for (int32_t i = 0; i < Names.Count; ++i, Names.MoveNext(node)) {
    TConfigSetting& setting = SettingOf(key, node->Item.Key);
    setting.Value = std::to_string(static_cast<TColorManagerEntry*>(node->Item.Obj)->Color);
    loader.SaveSetting(setting);
  }
}

void TColorManager::LoadFromRegistry(TConfigLoader& loader, TConfigSettingGroup& key,
                                     const std::vector<std::string>& valueNames) {
  for (const std::string& name : valueNames) {
    TColorManagerEntry* entry = Find(LowerCase(name));
    // Skipped before SettingOf, so that an unknown name adds no setting to the group.
    if (!entry) continue;
    TConfigSetting& setting = SettingOf(key, name);
    // Cleared so that text left from an earlier load or save cannot pass for the stored value.
    setting.Value.clear();
    loader.LoadSetting(setting);
    int32_t color = 0;
    // Parsed into a local, so an unreadable value leaves the entry's present colour alone.
    if (TryStrToInt(setting.Value, color)) entry->Color = color;
  }
}

// Works byte by byte, with alpha treated like the colours: 0x80 with 0x80 is 128 * 128 / 255 =
// 64.25, stored as 64, and 0xFF with 0x40 stays 0x40.
uint32_t BlendColorRGBA(uint32_t color1, uint32_t color2) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float f1 = static_cast<float>(color1 >> shift & 0xFFu) / 255.0f;
    const float f2 = static_cast<float>(color2 >> shift & 0xFFu) / 255.0f;
    // Neither fraction exceeds 1, so the product fits into its byte and cannot spill into the next
    // one. nearbyint follows the current rounding mode, by default half to even.
    const auto byte = static_cast<uint32_t>(std::nearbyint(f1 * f2 * 255.0f));
    result |= byte << shift;
  }
  return result;
}
