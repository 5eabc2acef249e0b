/*
 * Measures the meshes of a part, stores the results as XML and hands them out by property name. A
 * registry maps a persistent type id to two factories, one for a fresh analysis and one for a
 * saved one. An analyzer copies the part's mesh container and owns the analyses, which reach that
 * copy through their owner reference. A fresh analysis holds initial values until Compute runs,
 * while loading restores stored numbers without measuring again. The general analysis reads totals
 * from the container; the skin analysis classifies faces by angle, groups them into components and
 * sums their placed areas.
 */
#include "measure/MeshAnalysis.h"

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/ParallelParts.h"
#include "foundation/XmlNode.h"
#include "measure/MarkingMath.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "repair/QGM_TriangleClassification.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"

#include <algorithm>
#include <cctype>

// ---------------------------------------------------------------------------------------------
// Analysis base and registry

TMeshAnalysis::TMeshAnalysis(TMeshAnalyzer& owner)
    : Owner(owner), Id(TInternalIDGenerator::NewID()) {}

// TMeshAnalyzer::CreateFromXML picks the factory by this key, so an override has to call this base
// version or its element cannot be loaded again.
void TMeshAnalysis::SaveToXML(TXMLNode& node) const { node.WriteInteger("typeid", GetTypeID()); }

// The found flag needs no check here: with raiseIfUnknown set, an unknown name leaves by
// exception.
float TMeshAnalysis::GetProperty(const std::string& name) const {
  bool found;
  return GetPropertyValue(name, true, found);
}

// Assumes success, so a lookup touches found again only on its way out through UnknownProperty.
std::string TMeshAnalysis::PrepareName(const std::string& name, bool& found) {
  found = true;
  std::string lower = name;
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
  // which a plain char can hold for non-ASCII bytes.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Common last step of the property lookups. Without raising, the caller gets 0, which can also be
// a real result, so found is what tells the two apart.
float TMeshAnalysis::UnknownProperty(const std::string& lowerName, bool raiseIfUnknown,
                                     bool& found) {
  found = false;
  if (raiseIfUnknown) throw EKorvane("invalid property: " + lowerName);
  return 0;
}

// Each class is stored in its own allocation, so a pointer from FindClass stays valid when later
// registrations make the vector grow. Unregistering that class ends it.
void TMeshAnalysisRegistrator::RegisterClass(const TMeshAnalysisClass& analysisClass) {
  if (FindClass(analysisClass.TypeID)) throw EKorvane("analyzer class already registered!");
  Classes.push_back(std::make_unique<TMeshAnalysisClass>(analysisClass));
}

// At most one entry can match, since RegisterClass refuses a second class with the same id.
bool TMeshAnalysisRegistrator::UnregisterClass(int32_t typeId) {
  return std::erase_if(Classes, [typeId](const auto& entry) { return entry->TypeID == typeId; }) > 0;
}

const TMeshAnalysisClass* TMeshAnalysisRegistrator::FindClass(int32_t typeId) const {
  for (const auto& entry : Classes)
    if (entry->TypeID == typeId) return entry.get();
  return nullptr;
}

// Built on first use, which the language guards against concurrent callers. The registry is never
// deleted, so it can still be used while other static objects are being destroyed at exit.
TMeshAnalysisRegistrator& MeshAnalysisRegistrator() {
  static TMeshAnalysisRegistrator* registry = [] {
    auto* made = new TMeshAnalysisRegistrator();
    made->RegisterClass(TMeshAnalysis_Default::Class());
    made->RegisterClass(TMeshAnalysis_UpDownSkin::Class());
    return made;
  }();
  return *registry;
}

// ---------------------------------------------------------------------------------------------
// Analyzer

TMeshAnalyzer::TMeshAnalyzer(const TModuleOptionMeshContainer& container)
    : Container(std::make_unique<TModuleOptionMeshContainer>()) {
  // Later changes to the entry list of the caller's container do not reach this copy. The box is
  // taken once here, whereas the general analysis asks the container again in Compute.
  Container->Assign(container);
  Outbox = Container->GetOutbox();
}

// Members are destroyed in reverse order of declaration, which would take Container before
// Analyses; clearing by hand turns that round.
TMeshAnalyzer::~TMeshAnalyzer() {
  // The analyses hold references into the container's meshes: they go first.
  Analyses.clear();
}

// If a factory or a required child raises, the unique_ptr frees the partly filled analyzer and the
// caller gets nothing.
std::unique_ptr<TMeshAnalyzer> TMeshAnalyzer::CreateFromXML(
    const TXMLNode& node, const TMeshAnalysisRegistrator& registry) {
  std::unique_ptr<TMeshAnalyzer> analyzer;
  {
    // The loaded container is only a source for the analyzer's copy and ends with this block, so
    // analyses must refer to the analyzer's container and not to this one.
    TModuleOptionMeshContainer container;
    container.LoadFromXML(*node.FindChild("meshcontainer", true));
    analyzer = std::make_unique<TMeshAnalyzer>(container);
  }
  // File order is kept as it stands; sorting by type id happens in AddAnalysis.
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    if (child.Name != "analysis") continue;
    const TMeshAnalysisClass* found = registry.FindClass(child.ReadInteger("typeid"));
    if (!found) throw EKorvane("analysis class not found");
    analyzer->Analyses.push_back(found->CreateFromXML(*analyzer, child));
  }
  return analyzer;
}

void TMeshAnalyzer::SaveToXML(TXMLNode& node) const {
  for (const auto& analysis : Analyses) analysis->SaveToXML(*node.AddChild("analysis"));
  // The element may hold the entries of the option that owns this analyzer: each part is
  // written once.
  TXMLNode& meshes = *node.GetOrAddChild("meshcontainer");
  // An entry counts as present when both its part id and its mesh id match an existing "mesh"
  // child. The same mesh used by another part is therefore still written.
  for (int32_t i = 0; i < Container->GetCount(); ++i) {
    TModuleOptionMeshContainerEntry& entry = *Container->GetEntry(i);
    bool written = false;
    for (int j = 0; j < meshes.GetChildCount() && !written; ++j) {
      const TXMLNode& child = *meshes.GetChild(j);
      written = child.Name == "mesh" &&
                TUUID::CreateFromString(child.ReadString("treeuuid", "")).IsEqual(entry.PartUUID) &&
                TUUID::CreateFromString(child.ReadString("meshuuid", ""))
                    .IsEqual(entry.MeshEntry->GetUUID());
    }
    if (!written) entry.SaveToXML(*meshes.AddChild("mesh"));
  }
}

// Sorting moves the owning pointers and not the analyses, so the reference taken before the sort
// stays valid. Being stable, it keeps analyses of one type in the order they were added: adding a
// second type 1 to the types 1, 2 gives first 1, second 1, 2. Indices passed to GetAnalysis can
// shift.
TMeshAnalysis& TMeshAnalyzer::AddAnalysis(const TMeshAnalysisClass& analysisClass) {
  Analyses.push_back(analysisClass.Create(*this));
  TMeshAnalysis& added = *Analyses.back();
  std::stable_sort(Analyses.begin(), Analyses.end(), [](const auto& a, const auto& b) {
    return a->GetTypeID() < b->GetTypeID();
  });
  return added;
}

// The id is the one drawn at construction, not the type id. It is not saved, so a loaded analysis
// has a new one.
TMeshAnalysis* TMeshAnalyzer::FindAnalysis(int32_t id) const {
  for (const auto& analysis : Analyses)
    if (analysis->GetId() == id) return analysis.get();
  return nullptr;
}

// Destroys the analysis, so references and pointers to it end here. An unknown id changes nothing.
void TMeshAnalyzer::DeleteAnalysis(int32_t id) {
  const auto at = std::find_if(Analyses.begin(), Analyses.end(),
                               [id](const auto& a) { return a->GetId() == id; });
  if (at != Analyses.end()) Analyses.erase(at);
}

// ---------------------------------------------------------------------------------------------
// General analysis

TMeshAnalysisClass TMeshAnalysis_Default::Class() {
  // The values follow the member order of TMeshAnalysisClass. The first factory makes an
  // uncomputed analysis, the second one filled from its saved element.
  return {TypeID,
          "MESHANALYSIS_DESCRIPTION_DEFAULT",
          true,
          "analysis_general",
          "bttree_analysis_general",
          [](TMeshAnalyzer& owner) { return std::make_unique<TMeshAnalysis_Default>(owner); },
          [](TMeshAnalyzer& owner, const TXMLNode& node) {
            return std::make_unique<TMeshAnalysis_Default>(owner, node);
          }};
}

TMeshAnalysis_Default::TMeshAnalysis_Default(TMeshAnalyzer& owner, const TXMLNode& node)
    : TMeshAnalysis(owner) {
  // The stored numbers are read in wider precision and narrowed to the float members.
  auto single = [&node](const char* key) { return static_cast<float>(node.ReadFloat(key)); };
  Minimum = {single("minx"), single("miny"), single("minz")};
  Maximum = {single("maxx"), single("maxy"), single("maxz")};
  Size = {single("sizex"), single("sizey"), single("sizez")};
  Volume = single("volume");
  Area = single("area");
  // The keys here and in SaveToXML must stay in step, as a key that is read has no default.
  // EdgeLength has no element and keeps its initial state until Compute.
  ShellCount = node.ReadInteger("shellcount");
  HoleCount = node.ReadInteger("holecount");
  InvalidEdges = node.ReadInteger("invalidedges");
  BoundaryEdges = node.ReadInteger("boundaryedges");
  BoundaryLength = single("boundarylength");
  FlippedTriangleCount = node.ReadInteger("flippedtrianglecount");
  SurfaceIsOrientable = node.ReadInteger("surfaceisorientable") != 0;
  SurfaceIsClosed = node.ReadInteger("surfaceisclosed") != 0;
  EdgesPerPoint.LoadFromXML(*node.FindChild("edgesperpoint", true));
  TrianglesPerEdge.LoadFromXML(*node.FindChild("trianglesperedge", true));
  TriangleQuality.LoadFromXML(*node.FindChild("trianglequality", true));
  NodeCount = node.ReadInteger("nodecount");
  EdgeCount = node.ReadInteger("edgecount");
  FaceCount = node.ReadInteger("facecount");
}

// Works through the whole container, so the results describe the part and not a single mesh. The
// status callback is not called.
void TMeshAnalysis_Default::Compute(const TAnalysisStatusCallback&) {
  const TModuleOptionMeshContainer& container = GetOwner().GetContainer();
  NodeCount = container.GetTotalNodeCount();
  EdgeCount = container.GetTotalEdgeCount();
  FaceCount = container.GetTotalFaceCount();
  const TOutboxRecord box = GetOwner().GetContainer().GetOutbox();
  Minimum = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  Maximum = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  container.GetTotalVolumeAndArea(Volume, Area);
  // A mesh that is open or has flipped faces has no volume, and neither has the part.
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    // One such mesh is enough to set the volume of the whole part to 0, so the search stops there.
    // The area is kept.
    const TQGM_BasicMesh& mesh = container.GetEntry(i)->MeshEntry->GetMesh();
    if (!mesh.IsClosed() || mesh.HasFlippedFaces()) {
      Volume = 0;
      break;
    }
  }
  Size = marking::Sub(Maximum, Minimum);
  // A repeated computation starts the statistics afresh.
  EdgesPerPoint = {};
  TrianglesPerEdge = {};
  TriangleQuality = {};
  EdgeLength = {};
  container.CollectStatistics(EdgesPerPoint, TrianglesPerEdge, TriangleQuality, EdgeLength);
  // The orientation counts are recomputed in any case; the shell count is then read from that
  // same pass. Recomputing sets every mesh unmodified with its shells known, and nothing between
  // the two changes a mesh, so the shell count finds them current and does not build them again.
  FlippedTriangleCount = 0;
  // Starts true and is cleared by the first mesh that cannot be oriented. The loop still goes on,
  // because the minority faces of the remaining meshes count too: minorities of 3, 0 and 2 give 5
  // flipped triangles.
  SurfaceIsOrientable = true;
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    int32_t majority = 0, minority = 0;
    if (!container.GetEntry(i)->MeshEntry->GetMesh().GetOrientationCounts(majority, minority,
                                                                           true))
      SurfaceIsOrientable = false;
    FlippedTriangleCount += minority;
  }
  ShellCount = container.GetTotalShellCount();
  SurfaceIsClosed = container.AreAllWatertight();
  container.GetBorderStatistics(BoundaryEdges, InvalidEdges, BoundaryLength);
  HoleCount = container.GetTotalHoleCount();
}

// Looks for a plain value first, then for a statistic named as prefix, underscore and part.
// Results are floats, so counts above 16777216 may be rounded: 16777217 comes back as 16777216.
float TMeshAnalysis_Default::GetPropertyValue(const std::string& name, bool raiseIfUnknown,
                                              bool& found) const {
  const std::string n = PrepareName(name, found);
  // Double holds both the 32-bit counts and the float results exactly, so one table serves them
  // all.
  struct TValue {
    const char* Name;
    double Value;
  };
  const TSimpleStat* stats[] = {&EdgesPerPoint, &TrianglesPerEdge, &TriangleQuality,
                                &EdgeLength};
  const char* statNames[] = {"edgesperpoint", "trianglesperedge", "trianglequality",
                             "edgelength"};
  const TValue values[] = {
      {"nodecount", static_cast<double>(NodeCount)},
      {"edgecount", static_cast<double>(EdgeCount)},
      {"facecount", static_cast<double>(FaceCount)},
      {"minx", Minimum.x}, {"miny", Minimum.y}, {"minz", Minimum.z},
      {"maxx", Maximum.x}, {"maxy", Maximum.y}, {"maxz", Maximum.z},
      {"sizex", Size.x}, {"sizey", Size.y}, {"sizez", Size.z},
      {"volume", Volume}, {"area", Area},
      {"shellcount", static_cast<double>(ShellCount)},
      {"holecount", static_cast<double>(HoleCount)},
      {"invalidedges", static_cast<double>(InvalidEdges)},
      {"boundaryedges", static_cast<double>(BoundaryEdges)},
      {"boundarylength", BoundaryLength},
      {"flippedtrianglecount", static_cast<double>(FlippedTriangleCount)},
      {"isorientable", SurfaceIsOrientable ? 1.0 : 0.0},
      {"isclosed", SurfaceIsClosed ? 1.0 : 0.0},
  };
  for (const TValue& v : values)
    if (n == v.Name) return static_cast<float>(v.Value);
  // For "edgesperpoint_mean" the prefix is the 14 characters up to and including the underscore,
  // and "mean" remains. A known prefix with an unknown part falls out of the loop and ends as an
  // unknown property.
  for (size_t i = 0; i < std::size(stats); ++i) {
    const std::string prefix = std::string(statNames[i]) + "_";
    if (n.rfind(prefix, 0) != 0) continue;
    const std::string part = n.substr(prefix.size());
    if (part == "min") return static_cast<float>(stats[i]->Min);
    if (part == "max") return static_cast<float>(stats[i]->Max);
    if (part == "mean") return static_cast<float>(stats[i]->Mean);
    if (part == "stddev") return static_cast<float>(stats[i]->StdDev);
  }
  return UnknownProperty(n, raiseIfUnknown, found);
}

// Writes the keys the loading constructor reads back.
void TMeshAnalysis_Default::SaveToXML(TXMLNode& node) const {
  TMeshAnalysis::SaveToXML(node);
  node.WriteInteger("nodecount", NodeCount);
  node.WriteInteger("edgecount", EdgeCount);
  node.WriteInteger("facecount", FaceCount);
  node.WriteInteger("shellcount", ShellCount);
  node.WriteFloat("minx", Minimum.x);
  node.WriteFloat("miny", Minimum.y);
  node.WriteFloat("minz", Minimum.z);
  node.WriteFloat("maxx", Maximum.x);
  node.WriteFloat("maxy", Maximum.y);
  node.WriteFloat("maxz", Maximum.z);
  node.WriteFloat("sizex", Size.x);
  node.WriteFloat("sizey", Size.y);
  node.WriteFloat("sizez", Size.z);
  // A volume of 0 means there is none to show and is stored as dashes, which load as 0 again.
  if (Volume != 0)
    node.WriteFloat("volume", Volume);
  else
    node.WriteString("volume", "---", true);
  node.WriteFloat("area", Area);
  node.WriteInteger("holecount", HoleCount);
  node.WriteInteger("invalidedges", InvalidEdges);
  node.WriteInteger("boundaryedges", BoundaryEdges);
  node.WriteFloat("boundarylength", BoundaryLength);
  node.WriteInteger("flippedtrianglecount", FlippedTriangleCount);
  node.WriteInteger("surfaceisorientable", SurfaceIsOrientable ? 1 : 0);
  node.WriteInteger("surfaceisclosed", SurfaceIsClosed ? 1 : 0);
  EdgesPerPoint.SaveToXML(*node.GetOrAddChild("edgesperpoint"));
  TrianglesPerEdge.SaveToXML(*node.GetOrAddChild("trianglesperedge"));
  TriangleQuality.SaveToXML(*node.GetOrAddChild("trianglequality"));
}

// ---------------------------------------------------------------------------------------------
// Up/down skin

TMeshAnalysis_UpDownSkinClassification::TMeshAnalysis_UpDownSkinClassification(
    int32_t entryId, TQGM_MeshManagerEntry& meshEntry, const TMMatrix& matrix)
    : EntryId(entryId), MeshEntry(meshEntry), Matrix(matrix) {
  // The reference is taken before the classificator is built on the entry's mesh. The
  // classificator is given the address of the Matrix member, not of the caller's matrix, so it
  // must not outlive this object; copying is disabled, which keeps that address fixed.
  MeshEntry.AddRef();
  Classificator = std::make_unique<TTriangleClassificator>(MeshEntry.GetMesh(), &Matrix);
}

TMeshAnalysis_UpDownSkinClassification::~TMeshAnalysis_UpDownSkinClassification() {
  // The classificator works on the entry's mesh, so it goes before the reference that keeps the
  // entry is given up.
  Classificator.reset();
  MeshEntry.Release();
}

TMeshAnalysisClass TMeshAnalysis_UpDownSkin::Class() {
  return {TypeID,
          "MESHANALYSIS_DESCRIPTION_UPDOWNSKIN",
          true,
          "analysis_updownskin",
          "bttree_analysis_updownskin",
          [](TMeshAnalyzer& owner) { return std::make_unique<TMeshAnalysis_UpDownSkin>(owner); },
          [](TMeshAnalyzer& owner, const TXMLNode& node) {
            return std::make_unique<TMeshAnalysis_UpDownSkin>(owner, node);
          }};
}

TMeshAnalysis_UpDownSkin::TMeshAnalysis_UpDownSkin(TMeshAnalyzer& owner, const TXMLNode& node)
    : TMeshAnalysis(owner) {
  // An element without angles loads as 45 degrees, whereas an analysis made by the other factory
  // starts at 30. Only angles, filter flag and totals come back; the components need a new
  // Compute.
  UpSkinAngle = static_cast<float>(node.ReadFloatDefault("upskinangle", 45));
  DownSkinAngle = static_cast<float>(node.ReadFloatDefault("downskinangle", 45));
  UpSkinArea = static_cast<float>(node.ReadFloatDefault("upskinarea", 0));
  DownSkinArea = static_cast<float>(node.ReadFloatDefault("downskinarea", 0));
  UpSkinComponentCount = node.ReadIntegerDefault("upskincomponentcount", 0);
  DownSkinComponentCount = node.ReadIntegerDefault("downskincomponentcount", 0);
  FilterSmallTriangles = node.ReadIntegerDefault("filtersmalltriangles", 0) != 0;
}

TMeshAnalysis_UpDownSkin::~TMeshAnalysis_UpDownSkin() {
  // Components point into the classifications, so they are dropped first.
  Components.clear();
  Classifications.clear();
}

void TMeshAnalysis_UpDownSkin::Compute(const TAnalysisStatusCallback&) { Classify(); }

namespace {

// Area of a face after placement, as half the length of the cross product of two edges. The
// corners are transformed first, so scaling in the matrix counts: corners (0,0,0), (2,0,0),
// (0,3,0) give a normal of (0,0,6) and area 3, and doubling all axes gives 12.
double PlacedFaceArea(const TMeshFaceRecord* face, const TMMatrix& matrix) {
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
  TVector3d p[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = {nodes[k]->X, nodes[k]->Y, nodes[k]->Z};
    matrix.TransformXYZDouble(p[k].x, p[k].y, p[k].z);
  }
  // Both edges start at the first corner, so the translation of the placement cancels out.
  const TVector3d a{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
  const TVector3d b{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
  const TVector3d n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

}  // namespace

// Goes mesh by mesh: classify the faces, build components, then add up the face areas per
// component. Old results are dropped first, so changed angles or filter settings take effect by
// calling this again.
void TMeshAnalysis_UpDownSkin::Classify() {
  UpSkinArea = DownSkinArea = 0;
  UpSkinComponentCount = DownSkinComponentCount = 0;
  // Same order as in the destructor, since the components hold pointers to the classifications.
  Components.clear();
  Classifications.clear();
  double upArea = 0;
  double downArea = 0;
  const TModuleOptionMeshContainer& container = GetOwner().GetContainer();
  for (int32_t e = 0; e < container.GetCount(); ++e) {
    const TModuleOptionMeshContainerEntry& entry = *container.GetEntry(e);
    Classifications.push_back(std::make_unique<TMeshAnalysis_UpDownSkinClassification>(
        entry.InternalId, *entry.MeshEntry, entry.Matrix));
    // Components keep the address of this object. It is allocated separately, so the address
    // survives growth of the Classifications vector.
    const TMeshAnalysis_UpDownSkinClassification& classification = *Classifications.back();
    TTriangleClassificator& classificator = *classification.Classificator;
    const TQGM_BasicMesh& mesh = entry.MeshEntry->GetMesh();
    // The placed face areas, summed below in face order, are worked out on the pass threads
    // beside the classification, whose component floods leave most of them idle.
    const auto faceArea =
        std::make_unique_for_overwrite<double[]>(static_cast<size_t>(mesh.GetFaceCount()));
    // Written by part 0 alone and read after both parts have ended. Part 1 writes only faceArea,
    // so the two share no data that either changes.
    int32_t n = 0;
    parallelparts::ForEachPart(2, 2, [&](size_t part) {
      // With both angles at 30, a face counts as down beyond 120 degrees from +z and as up below
      // 60.
      if (part == 0) {
        // The classificator measures from +z: down beyond 90 + the down angle, up within
        // 90 - the up angle, both strictly, so a face exactly at a limit is no skin.
        classificator.ClassifyByAngle(false, 90 + DownSkinAngle, 90 - UpSkinAngle);
        // Filtering comes before the components are built, so that they are formed from the
        // filtered classes.
        if (FilterSmallTriangles) classificator.FilterSmallTriangles(10.0f);
        n = classificator.BuildComponents(MinimumComponentArea);
        return;
      }
      // Each range writes only its own slots, so the threads need no lock.
      QGM_ForEachPassRange(mesh.GetFaceCount(), [&](int32_t begin, int32_t end) {
        for (int32_t j = begin; j < end; ++j) {
          const TMeshFaceRecord* face = mesh.GetFace(j);
          // The array starts uninitialised, so a dead face needs its explicit 0; the summing loop
          // reads every slot.
          faceArea[static_cast<size_t>(j)] =
              QGM_IsLiveFace(face) ? PlacedFaceArea(face, classification.Matrix) : 0.0;
        }
      });
    });
    // Without components the mesh adds nothing to the totals, but its classification stays in the
    // list, which keeps one per mesh.
    if (n <= 0) continue;
    // One slot more than n, because the index n itself is accepted below.
    std::vector<int32_t> kind(static_cast<size_t>(n) + 1, 0);
    std::vector<double> area(static_cast<size_t>(n) + 1, 0.0);
    // A dead face's slot has neither flag, no component and no area: it changes nothing here.
    for (int32_t j = 0; j < mesh.GetFaceCount(); ++j) {
      const TTriangleClassInfo& info = classificator.GetFaceInfo(j);
      const int32_t index = info.component;
      // Faces outside the component range are left out of both kind and area.
      if (index < 0 || index > n) continue;
      // A face with exactly one flag decides the kind of its component: 1 for up, 2 for down. A
      // face with both flags or neither leaves the kind alone.
      if (info.up && !info.down) kind[static_cast<size_t>(index)] = 1;
      if (info.down && !info.up) kind[static_cast<size_t>(index)] = 2;
      // The face's area is added whatever its flags are. Adding in face order keeps the rounding
      // of the sum independent of how the threads split the work.
      area[static_cast<size_t>(index)] += faceArea[static_cast<size_t>(j)];
    }
    for (int32_t index = 0; index <= n; ++index) {
      const int32_t k = kind[static_cast<size_t>(index)];
      // No face gave this index a kind: it is either unused or not a skin, so it is not listed.
      if (k == 0) continue;
      const double a = area[static_cast<size_t>(index)];
      // The component index starts again for each mesh, while the list index runs on over all of
      // them. If the first mesh lists three components, the first one of the next mesh gets list
      // index 3, the size before it is appended.
      Components.push_back({&classification, index, static_cast<int32_t>(Components.size()), k,
                            static_cast<float>(a)});
      if (k == 1) {
        ++UpSkinComponentCount;
        upArea += a;
      } else {
        ++DownSkinComponentCount;
        downArea += a;
      }
    }
  }
  // The totals are summed in double and narrowed once, so small components are not lost to float
  // rounding along the way.
  UpSkinArea = static_cast<float>(upArea);
  DownSkinArea = static_cast<float>(downArea);
}

float TMeshAnalysis_UpDownSkin::GetPropertyValue(const std::string& name, bool raiseIfUnknown,
                                                 bool& found) const {
  const std::string n = PrepareName(name, found);
  if (n == "upskincomponentcount") return static_cast<float>(UpSkinComponentCount);
  if (n == "downskincomponentcount") return static_cast<float>(DownSkinComponentCount);
  if (n == "upskinarea") return UpSkinArea;
  if (n == "downskinarea") return DownSkinArea;
  if (n == "upskinangle") return UpSkinAngle;
  if (n == "downskinangle") return DownSkinAngle;
  // The 13 characters of "componentarea" are followed by a list index, of which at most 8
  // characters are read: "componentarea12" gives the area of Components[12]. An index that is
  // unreadable or out of range gives 0 with found still true and never raises. After loading the
  // list is empty, so these names give 0 although the total areas are restored.
  if (n.rfind("componentarea", 0) == 0) {
    int32_t index = -1;
    if (!TryStrToInt(n.substr(13, 8), index)) index = -1;
    if (index >= 0 && index < GetComponentCount()) return Components[index].Area;
    return 0;
  }
  return UnknownProperty(n, raiseIfUnknown, found);
}

// Stores the settings and totals but not the single components or face classes, which Classify
// rebuilds from the meshes.
void TMeshAnalysis_UpDownSkin::SaveToXML(TXMLNode& node) const {
  TMeshAnalysis::SaveToXML(node);
  node.WriteFloat("upskinangle", UpSkinAngle);
  node.WriteFloat("downskinangle", DownSkinAngle);
  node.WriteInteger("filtersmalltriangles", FilterSmallTriangles ? 1 : 0);
  node.WriteFloat("upskinarea", UpSkinArea);
  node.WriteInteger("upskincomponentcount", UpSkinComponentCount);
  node.WriteFloat("downskinarea", DownSkinArea);
  node.WriteInteger("downskincomponentcount", DownSkinComponentCount);
}
