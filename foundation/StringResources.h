// The process-wide translation table: every text the user interface shows is looked up here
// by key ("GENERAL_MM", "MESSAGE_PROJECTHASCHANGED"). Filled from the embedded tables, English
// first and the chosen language over it, so that keys missing in a translation show English.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "foundation/InterfacedObjectNoRefCount.h"

// The lookup as other units see it; the object behind it is never freed through it.
class IStringResource {
public:
  virtual std::string GetString(std::string_view key) const = 0;

protected:
  ~IStringResource() = default;
};

class TStringResourceHandler : public TInterfacedObjectNoRefCount, public IStringResource {
public:
  // The current language name ("english", "german", …); set it before LoadLanguage.
  std::string Language;

  void Clear();
  // Adds the pair, or replaces the text of an existing key; the key is stored as passed.
  void AddString(std::string_view key, std::string_view text);
  // The text of the key, looked up with characters 0 to 32 trimmed from both ends of it; a
  // missing key gives "%%%%" followed by the key as passed.
  std::string GetString(std::string_view key) const override;

  // Adds the "KEY = text" lines of one table: key and text trimmed of characters 0 to 32, the
  // key upper-cased; only the first "=" separates; lines without a key before "=" are skipped.
  void AddTable(std::string_view table);
  // Empties the table, then loads "korvane_common_english" and "korvane_common_<language>".
  // A table that is not embedded raises EResNotFound; what was loaded before stays.
  void LoadLanguage();
  // The whole text resource "<baseName>_<language>" with CR LF after every line.
  std::string LoadTextResource(std::string_view baseName) const;

private:
  struct KeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::map<std::string, std::string, KeyLess> Strings;
};

// The one table of the process, empty until a language is loaded.
TStringResourceHandler& StringResources();
