// An inspection plan of a part: test points on the markings of the part's measurements,
// characteristic values that no marking measures, and the results of inspection runs, with the
// plan's definition (scale, offset, default tolerances) that turns base values into reference
// values and limits. Saved with the project as XML.
#pragma once

#include "foundation/UUIDGenerator.h"
#include "scene/ModuleOptions.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TMeshMarkingHandler;
class TModuleOption_Messung;
class TXMLNode;

struct TKennwertOption {
  int32_t id = 0;
  std::string text;
};

class TPruefpunkt {
public:
  // Without a UUID the point gets a new random one.
  TPruefpunkt(int32_t id, int32_t markingId, const TUUID* messungUUID);

  // Reference, tolerance and limits from the base value and the plan's definition, computed in
  // extended precision and stored as singles.
  void ApplyDefinition(float offset, float scale, float distance, float angle, float relative);
  // The lower limit as the verdict uses it: never below 0.
  float GetEffectiveLowerLimit() const { return unteregrenze > 0 ? unteregrenze : 0; }
  // Both limits inclusive.
  bool IsValueOk(float value) const {
    return oberegrenze >= value && GetEffectiveLowerLimit() <= value;
  }
  void SaveToXML(TXMLNode& node) const;
  void LoadFromXML(const TXMLNode& node);

  int32_t id;
  TUUID messunguuid;
  int32_t messungid = 0;
  int32_t messungoptionid = 0;
  int32_t markingid;
  int32_t number = 0;
  bool selected = false;
  float basiswert = 0;
  float sollwert = 0;
  float toleranz = 0;
  float oberegrenze = 0;
  float unteregrenze = 0;
  uint8_t valuekind = 0;
  std::string units;
  bool scale = false;
  int8_t offsetfactor = 0;
  std::string hinweis;
  std::string description;
  bool present = false;
};

class TKennwert {
public:
  static constexpr uint8_t ArtNumber = 0;
  static constexpr uint8_t ArtYesNo = 1;
  static constexpr uint8_t ArtChoice = 2;

  TKennwert(int32_t id, const std::string& name) : id(id), description(name) {}

  int32_t GetOptionCount() const { return static_cast<int32_t>(options.size()); }
  // Null outside the list.
  TKennwertOption* GetOption(int32_t index);
  TKennwertOption& AddOption(const std::string& text);
  void RemoveOption(int32_t optionId);
  TKennwertOption* FindOption(int32_t optionId);
  // Both limits inclusive, no clamping.
  bool IsValueOk(float value) const { return oberegrenze >= value && unteregrenze <= value; }
  void SaveToXML(TXMLNode& node) const;
  void LoadFromXML(const TXMLNode& node);

  int32_t id;
  int32_t number = 0;
  bool selected = false;
  uint8_t art = ArtNumber;
  float sollwert = 0;
  float oberegrenze = 0;
  float unteregrenze = 0;
  std::string units;
  std::vector<TKennwertOption> options;
  int32_t lastoptionid = 0;
  std::string hinweis;
  std::string description;
};

class TPruefErgebnis {
public:
  explicit TPruefErgebnis(int32_t id) : id(id) {}

  void SetPruefpunktValue(int32_t pointId, float value) { values[pointId] = value; }
  void RemovePruefpunktValue(int32_t pointId) { values.erase(pointId); }
  bool TryGetPruefpunktValue(int32_t pointId, float& value) const;
  void SetKennwertValue(int32_t kennwertId, float value) { kennwerte[kennwertId] = value; }
  void RemoveKennwertValue(int32_t kennwertId) { kennwerte.erase(kennwertId); }
  bool TryGetKennwertValue(int32_t kennwertId, float& value) const;
  void SaveToXML(TXMLNode& node) const;
  void LoadFromXML(const TXMLNode& node);

  int32_t id;
  std::map<int32_t, float> values;
  std::map<int32_t, float> kennwerte;
  bool locked = false;
  std::string comment;
  std::string editor;
};

class TModuleOption_Pruefung : public TModuleOption {
public:
  static constexpr int32_t OptionType = 7;
  static const TModuleOptionClass& Class();

  TModuleOption_Pruefung(const TModuleOptionMeshContainer* meshSource, TModuleOptionHandler* owner);
  ~TModuleOption_Pruefung() override;

  const TModuleOptionClass& GetClass() const override { return Class(); }
  void SaveToXML(TXMLNode& node, TObject* context) override;
  std::string GetDescription() override { return description; }
  // Binds test points of older files, known by the legacy id of their measurement, to it.
  void RefreshOption() override;
  // The plan's own data after the base has read its parts and UUID.
  void LoadFromXML(const TXMLNode& node);

  int32_t GetPruefpunktCount() const { return static_cast<int32_t>(pruefpunkte.size()); }
  TPruefpunkt& GetPruefpunkt(int32_t index) const { return *pruefpunkte.at(static_cast<size_t>(index)); }
  TPruefpunkt* FindPruefpunkt(int32_t pointId) const;
  TPruefpunkt* FindPruefpunktByMarking(const TUUID& messungUUID, int32_t markingId) const;
  TPruefpunkt* FindPruefpunktByNumber(int32_t n) const;
  void RemovePruefpunkt(int32_t pointId);
  void RemovePruefpunkteOfMessung(const TUUID& messungUUID);
  bool HasResultsForMessung(const TUUID& messungUUID) const;
  bool HasPruefpunktResult(int32_t pointId) const;
  void ApplyDefinitionToAll();
  uint8_t GetPruefpunktValueKind(int32_t pointId) const;

  int32_t GetKennwertCount() const { return static_cast<int32_t>(kennwerte.size()); }
  TKennwert& GetKennwert(int32_t index) const { return *kennwerte.at(static_cast<size_t>(index)); }
  TKennwert* FindKennwert(int32_t kennwertId) const;
  TKennwert* FindKennwertByNumber(int32_t n) const;
  TKennwert& AddKennwert();
  // The values recorded for it stay in the results.
  void RemoveKennwert(int32_t kennwertId);
  bool HasKennwertResult(int32_t kennwertId) const;
  bool HasKennwertResultWithValue(int32_t kennwertId, int32_t value) const;

  int32_t GetErgebnisCount() const { return static_cast<int32_t>(ergebnisse.size()); }
  TPruefErgebnis& GetErgebnis(int32_t index) const { return *ergebnisse.at(static_cast<size_t>(index)); }
  TPruefErgebnis* FindErgebnis(int32_t ergebnisId) const;
  TPruefErgebnis& AddErgebnis();
  void RemoveErgebnis(int32_t ergebnisId);

  // Makes the test points of one measurement match its markings.
  void SyncWithMessung(const TUUID& messungUUID, TMeshMarkingHandler& markings);
  // Numbers the selected test points by (measurement, marking), then the selected values.
  void Renumber();

  // The measurement of the UUID in the plan's option handler; null when there is none.
  TModuleOption_Messung* FindMessung(const TUUID& messungUUID) const;

  int32_t id = 0;
  std::string description;
  bool locked = false;
  double lastchange = 0;
  std::vector<std::unique_ptr<TPruefpunkt>> pruefpunkte;
  int32_t lastpruefpunktid = 0;
  std::vector<std::unique_ptr<TKennwert>> kennwerte;
  int32_t lastkennwertid = 0;
  std::vector<std::unique_ptr<TPruefErgebnis>> ergebnisse;
  int32_t lastergebnisid = 0;
  float scale = 100;
  float offset = 0;
  float relative = 0;
  float angle = 0;
  float distance = 0;
};

void RegisterPruefungOptionClass();
