// The file types the program opens and writes: each names the module that handles it, its
// pattern and caption for file dialogs, its description for the desktop's file association,
// what can be done with it, and the filter groups it belongs to. Dialog filters are built here;
// associations are per-user (or, for root, system-wide) desktop entries and shared-mime-info
// packages.
#pragma once

#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStringIntMapRBTree;
class TStringObjMapRBTree;

class TExtensionGroup : public TObject {
public:
  TExtensionGroup(std::string name, std::string titleKey)
      : Name(std::move(name)), TitleKey(std::move(titleKey)) {}
  std::string Name;
  std::string TitleKey;
};

// Kinds: 1 files can be opened, 2 written, 3 both; 0 a type known by name that korvane neither
// opens nor writes, which no dialog offers and no association claims.
inline constexpr uint8_t ExtensionKindNone = 0;
inline constexpr uint8_t ExtensionKindOpen = 1;
inline constexpr uint8_t ExtensionKindWrite = 2;
inline constexpr uint8_t ExtensionKindBoth = 3;
// The kind mask of the open dialogs: kinds 1 and 3 pass.
inline constexpr uint32_t ExtensionMaskOpenable = (1u << 1) | (1u << 3);

class TExtension : public TObject {
public:
  explicit TExtension(std::string extension);
  ~TExtension() override;

  // Without the dot, as registered.
  std::string Extension;
  std::string FilterPattern;
  std::string FilterCaptionKey;
  std::string DescriptionKey;
  std::string ModuleName;
  uint8_t Kind = 0;

  void AddGroup(const std::string& groupName);
  bool IsInGroup(const std::string& groupName) const;

  // The desktop entry and the mime package of this type are both in place and name each other.
  bool IsAssociated(bool allUsers) const;
  // Writes them and refreshes the desktop's caches. For all users only when the process already
  // runs as root; otherwise nothing is written.
  void Associate(bool allUsers) const;
  // Removes the desktop entry, and the mime package when it is this program's.
  void RemoveAssociation(bool allUsers) const;

private:
  std::unique_ptr<TStringIntMapRBTree> Groups;
};

class TExtensionHandler {
public:
  TExtensionHandler();
  ~TExtensionHandler();
  TExtensionHandler(const TExtensionHandler&) = delete;
  TExtensionHandler& operator=(const TExtensionHandler&) = delete;

  // The group of that name, created when missing; its title key is set in both cases.
  TExtensionGroup* AddGroup(const std::string& name, const std::string& titleKey);
  TExtensionGroup* FindGroup(const std::string& name) const;
  // The type of that extension, created when missing; everything but its groups is set.
  TExtension* AddExtension(const std::string& extension, const std::string& filterCaptionKey,
                           const std::string& filterPattern, const std::string& moduleName,
                           const std::string& descriptionKey, uint8_t kind);
  // Case-sensitive.
  TExtension* FindExtension(const std::string& extension) const;
  int32_t GetExtensionCount() const { return static_cast<int32_t>(Extensions.size()); }
  TExtension* GetExtension(int32_t index) const;

  // Kind k passes the mask when bit k is set; mask 0 lets every kind pass.
  // "<title>|<pattern>;<pattern>…": all matching types of the group in one entry.
  void GetGroupFilter(const std::string& groupName, uint32_t kindMask, std::string& filter) const;
  // "<caption>|<pattern>|<caption>|<pattern>…": one entry per matching type of the group.
  void GetGroupFilterList(const std::string& groupName, uint32_t kindMask,
                          std::string& filter) const;
  void GetExtensionFilter(const std::string& extension, std::string& filter) const;

private:
  std::vector<std::unique_ptr<TExtensionGroup>> Groups;
  std::unique_ptr<TStringObjMapRBTree> GroupMap;
  std::vector<std::unique_ptr<TExtension>> Extensions;
  std::unique_ptr<TStringObjMapRBTree> ExtensionMap;
};

// The handler of the process.
TExtensionHandler& ExtensionHandler();

// The folders the associations of one scope live under: the per-user data folder
// ($XDG_DATA_HOME, else ~/.local/share) or, for all users, /usr/local/share.
std::string AssociationDataFolder(bool allUsers);
