// Process-wide settings that a test changes for its own length: each guard puts the setting
// back when it goes, also when the test fails or raises.
#pragma once

#include "foundation/Config.h"
#include "foundation/UnitsAndShell.h"

#include <clocale>
#include <cstdlib>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// Sets (or with null unsets) an environment variable.
class TScopedVariable {
public:
  TScopedVariable(const char* name, const char* value) : Name(name) {
    if (const char* old = std::getenv(name)) Old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TScopedVariable() {
    if (Old)
      setenv(Name.c_str(), Old->c_str(), 1);
    else
      unsetenv(Name.c_str());
  }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
  std::string Name;
  std::optional<std::string> Old;
};

// Sets the C locale of every category, as a user's desktop would. A locale that cannot be set
// raises, so that the test fails instead of running its case in the C locale unnoticed
// (tools/deps.sh generates de_DE.UTF-8).
class TScopedLocale {
public:
  explicit TScopedLocale(const char* name) : Old(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, name) == nullptr)
      throw std::runtime_error(std::string("the locale ") + name + " cannot be set (tools/deps.sh generates it)");
  }
  ~TScopedLocale() { std::setlocale(LC_ALL, Old.c_str()); }
  TScopedLocale(const TScopedLocale&) = delete;
  TScopedLocale& operator=(const TScopedLocale&) = delete;

private:
  std::string Old;
};

// Sets the global C++ locale, the one streams take when they are made.
class TScopedGlobalLocale {
public:
  explicit TScopedGlobalLocale(const std::locale& locale) : Old(std::locale::global(locale)) {}
  ~TScopedGlobalLocale() { std::locale::global(Old); }
  TScopedGlobalLocale(const TScopedGlobalLocale&) = delete;
  TScopedGlobalLocale& operator=(const TScopedGlobalLocale&) = delete;

private:
  std::locale Old;
};

// Sets the length unit of the displays and exports (1 millimetre, 2 inch).
class TScopedLengthUnit {
public:
  explicit TScopedLengthUnit(int unit) : Old(LengthUnit) { SetLengthUnit(unit); }
  ~TScopedLengthUnit() { SetLengthUnit(Old); }
  TScopedLengthUnit(const TScopedLengthUnit&) = delete;
  TScopedLengthUnit& operator=(const TScopedLengthUnit&) = delete;

private:
  int Old;
};

// Sets a setting of the program's configuration in memory; the setting must exist.
class TScopedSetting {
public:
  TScopedSetting(std::string group, std::string key, const std::string& value)
      : Group(std::move(group)), Key(std::move(key)), Old(ConfigHandler().GetString(Group, Key)) {
    ConfigHandler().SetString(Group, Key, value, true);
  }
  ~TScopedSetting() { ConfigHandler().SetString(Group, Key, Old, false); }
  TScopedSetting(const TScopedSetting&) = delete;
  TScopedSetting& operator=(const TScopedSetting&) = delete;

private:
  std::string Group;
  std::string Key;
  std::string Old;
};
