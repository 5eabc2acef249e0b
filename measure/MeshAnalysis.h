// Mesh analyses: computed, storable results about the meshes of one part. Analysis classes
// register under a persistent type id (written into project files); an analyzer keeps the
// analyses of one part-analysis document together with its own copy of the part's meshes.
// Results are read by property name only.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Statistics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMeshAnalyzer;
class TModuleOptionMeshContainer;
class TQGM_MeshManagerEntry;
class TTriangleClassificator;
class TXMLNode;

using TAnalysisStatusCallback = std::function<void(const std::string& text)>;

class TMeshAnalysis {
public:
  explicit TMeshAnalysis(TMeshAnalyzer& owner);
  virtual ~TMeshAnalysis() = default;
  TMeshAnalysis(const TMeshAnalysis&) = delete;
  TMeshAnalysis& operator=(const TMeshAnalysis&) = delete;

  virtual int32_t GetTypeID() const = 0;
  // Names are case-insensitive; a name that is no property sets found to false and, when
  // raiseIfUnknown is set, raises "invalid property: " + the lower-cased name.
  virtual float GetPropertyValue(const std::string& name, bool raiseIfUnknown,
                                 bool& found) const = 0;
  virtual void Compute(const TAnalysisStatusCallback& status) = 0;
  // Writes "typeid".
  virtual void SaveToXML(TXMLNode& node) const;

  // GetPropertyValue that raises for an unknown name.
  float GetProperty(const std::string& name) const;
  int32_t GetId() const { return Id; }
  TMeshAnalyzer& GetOwner() const { return Owner; }

protected:
  // Lower-cased name; found := true.
  static std::string PrepareName(const std::string& name, bool& found);
  // found := false, raising when asked to.
  static float UnknownProperty(const std::string& lowerName, bool raiseIfUnknown, bool& found);

private:
  TMeshAnalyzer& Owner;
  const int32_t Id;
};

// What the registry knows of an analysis class.
struct TMeshAnalysisClass {
  int32_t TypeID;
  std::string Description;  // translation key
  bool Enabled;
  std::string Name;
  std::string IconName;
  std::function<std::unique_ptr<TMeshAnalysis>(TMeshAnalyzer&)> Create;
  std::function<std::unique_ptr<TMeshAnalysis>(TMeshAnalyzer&, const TXMLNode&)> CreateFromXML;
};

class TMeshAnalysisRegistrator {
public:
  // Raises "analyzer class already registered!" for a type id that is registered.
  void RegisterClass(const TMeshAnalysisClass& analysisClass);
  // Takes the class of the type id out again, for tests that need a registry with other
  // classes; false when none has it.
  bool UnregisterClass(int32_t typeId);
  // Null when no class has the type id.
  const TMeshAnalysisClass* FindClass(int32_t typeId) const;
  int32_t GetCount() const { return static_cast<int32_t>(Classes.size()); }
  const TMeshAnalysisClass& GetClass(int32_t index) const { return *Classes.at(index); }

private:
  std::vector<std::unique_ptr<TMeshAnalysisClass>> Classes;
};

// The process-wide registry, holding the general (1) and the up/down-skin analysis (2).
TMeshAnalysisRegistrator& MeshAnalysisRegistrator();

class TMeshAnalyzer {
public:
  // Keeps a copy of the container's entries.
  explicit TMeshAnalyzer(const TModuleOptionMeshContainer& container);
  // The container from "meshcontainer" (required), then every "analysis" child in file order;
  // an unregistered "typeid" raises "analysis class not found".
  static std::unique_ptr<TMeshAnalyzer> CreateFromXML(const TXMLNode& node,
                                                      const TMeshAnalysisRegistrator& registry);
  ~TMeshAnalyzer();
  TMeshAnalyzer(const TMeshAnalyzer&) = delete;
  TMeshAnalyzer& operator=(const TMeshAnalyzer&) = delete;

  void SaveToXML(TXMLNode& node) const;
  int32_t GetCount() const { return static_cast<int32_t>(Analyses.size()); }
  TMeshAnalysis& GetAnalysis(int32_t index) const { return *Analyses.at(index); }
  // Creates, appends and sorts by type id; the caller computes it.
  TMeshAnalysis& AddAnalysis(const TMeshAnalysisClass& analysisClass);
  TMeshAnalysis* FindAnalysis(int32_t id) const;
  void DeleteAnalysis(int32_t id);
  TModuleOptionMeshContainer& GetContainer() const { return *Container; }
  const TOutboxRecord& GetOutbox() const { return Outbox; }

private:
  std::vector<std::unique_ptr<TMeshAnalysis>> Analyses;
  std::unique_ptr<TModuleOptionMeshContainer> Container;
  TOutboxRecord Outbox{};
};

// Type id 1: counts, box, volume, area, shells, holes, borders, orientation and statistics.
class TMeshAnalysis_Default : public TMeshAnalysis {
public:
  static constexpr int32_t TypeID = 1;
  static TMeshAnalysisClass Class();

  explicit TMeshAnalysis_Default(TMeshAnalyzer& owner) : TMeshAnalysis(owner) {}
  // Every key is required; "---" and other texts that are no number read as 0.
  TMeshAnalysis_Default(TMeshAnalyzer& owner, const TXMLNode& node);

  int32_t GetTypeID() const override { return TypeID; }
  float GetPropertyValue(const std::string& name, bool raiseIfUnknown,
                         bool& found) const override;
  void Compute(const TAnalysisStatusCallback& status) override;
  void SaveToXML(TXMLNode& node) const override;

  int32_t NodeCount = 0, EdgeCount = 0, FaceCount = 0;
  TVector3f Minimum{0, 0, 0}, Maximum{0, 0, 0}, Size{0, 0, 0};
  float Volume = 0, Area = 0;
  int32_t ShellCount = 0, HoleCount = 0, InvalidEdges = 0, BoundaryEdges = 0;
  float BoundaryLength = 0;
  int32_t FlippedTriangleCount = 0;
  TSimpleStat EdgesPerPoint, TrianglesPerEdge, TriangleQuality, EdgeLength;
  bool SurfaceIsOrientable = false;
  bool SurfaceIsClosed = false;
};

// One mesh of the container with its triangle classes.
class TMeshAnalysis_UpDownSkinClassification {
public:
  TMeshAnalysis_UpDownSkinClassification(int32_t entryId, TQGM_MeshManagerEntry& meshEntry,
                                         const TMMatrix& matrix);
  ~TMeshAnalysis_UpDownSkinClassification();
  TMeshAnalysis_UpDownSkinClassification(const TMeshAnalysis_UpDownSkinClassification&) = delete;
  TMeshAnalysis_UpDownSkinClassification& operator=(
      const TMeshAnalysis_UpDownSkinClassification&) = delete;

  const int32_t EntryId;
  TQGM_MeshManagerEntry& MeshEntry;  // counted while the classification lives
  const TMMatrix Matrix;
  std::unique_ptr<TTriangleClassificator> Classificator;
};

struct TMeshAnalysis_UpDownSkinComponent {
  const TMeshAnalysis_UpDownSkinClassification* Classification;
  int32_t ComponentIndex;
  int32_t ListIndex;
  int32_t Kind;  // 1 up-skin, 2 down-skin
  float Area;    // mm², under the placement
};

// Type id 2: faces facing up or down more steeply than limit angles, grouped into components.
class TMeshAnalysis_UpDownSkin : public TMeshAnalysis {
public:
  static constexpr int32_t TypeID = 2;
  static TMeshAnalysisClass Class();

  explicit TMeshAnalysis_UpDownSkin(TMeshAnalyzer& owner) : TMeshAnalysis(owner) {}
  // Every key is optional; missing angles are 45 degrees.
  TMeshAnalysis_UpDownSkin(TMeshAnalyzer& owner, const TXMLNode& node);
  ~TMeshAnalysis_UpDownSkin() override;

  int32_t GetTypeID() const override { return TypeID; }
  float GetPropertyValue(const std::string& name, bool raiseIfUnknown,
                         bool& found) const override;
  void Compute(const TAnalysisStatusCallback& status) override;
  void SaveToXML(TXMLNode& node) const override;
  // Rebuilds classifications and components from scratch.
  void Classify();

  // One per mesh of the container, in its order, once computed; none after loading.
  int32_t GetClassificationCount() const { return static_cast<int32_t>(Classifications.size()); }
  const TMeshAnalysis_UpDownSkinClassification& GetClassification(int32_t index) const {
    return *Classifications.at(index);
  }
  int32_t GetComponentCount() const { return static_cast<int32_t>(Components.size()); }
  const TMeshAnalysis_UpDownSkinComponent& GetComponent(int32_t index) const {
    return Components.at(index);
  }

  float UpSkinAngle = 30;
  float DownSkinAngle = 30;
  float UpSkinArea = 0;
  float DownSkinArea = 0;
  int32_t UpSkinComponentCount = 0;
  int32_t DownSkinComponentCount = 0;
  bool FilterSmallTriangles = false;
  float MinimumComponentArea = 0;

private:
  std::vector<std::unique_ptr<TMeshAnalysis_UpDownSkinClassification>> Classifications;
  std::vector<TMeshAnalysis_UpDownSkinComponent> Components;
};
