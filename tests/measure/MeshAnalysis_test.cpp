/*
 * Runs the general and the up/down skin analysis on small meshes whose counts, areas and volumes
 * can be worked out by hand, and checks how analyses are registered, ordered, saved and loaded.
 * The fixture puts meshes into the process's mesh manager and places them in a container; an
 * analyzer copies that container, an analysis is added by its class, and Compute fills the values
 * that are then read by name. Parts must therefore be added before the analyzer is made. The last
 * test repeats both analyses with different thread counts and demands identical results.
 */
#include "measure/MeshAnalysis.h"

#include "foundation/KorvaneException.h"
#include "foundation/ScopeGuard.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The 10 mm cube's faces without the top (z = 10) face.
std::unique_ptr<TQGM_BasicMesh> OpenBox() {
  // The windings face outwards, so nothing counts as turned over. The four edges at z = 10 have
  // one face each and together form the single hole.
  return testmeshes::MakeMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                               {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}},
                              {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {3, 7, 6},
                               {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}});
}

// Two separate upward squares of 2 x 2 and 3 x 3 mm in one mesh.
std::unique_ptr<TQGM_BasicMesh> TwoPlateaus() {
  // The squares share no nodes and lie at different heights, so they can't join into one
  // component. The smaller comes first in the mesh, which lets a test see the sorting by area.
  return testmeshes::MakeMesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0},
                               {5, 0, 1}, {8, 0, 1}, {8, 3, 1}, {5, 3, 1}},
                              {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
}

// The parts of a test: meshes in the process's mesh manager, placed in a container that the
// analyzer copies. The manager is left with the entries it had.
class Analysis : public ::testing::Test {
protected:
  // The manager outlives the test, so its entry count is compared with the count at the start and
  // not with zero.
  void SetUp() override { EntriesBefore = MeshManager().GetEntryCount(); }
  // The analyzer holds a copy of the container, so both must go before the count is compared.
  // Waiting for the fixture's destructor would be too late, as that runs after TearDown.
  void TearDown() override {
    Analyzer.reset();
    Container.reset();
    EXPECT_EQ(EntriesBefore, MeshManager().GetEntryCount());
  }

  // The manager takes the mesh and the container refers to its entry together with a placement, so
  // bounds and skins can differ from the mesh's own coordinates.
  void AddPart(std::unique_ptr<TQGM_BasicMesh> mesh, const TMMatrix& matrix = TMMatrix()) {
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, true);
    Container->AddMesh(TUUID::CreateNew(), entry, matrix);
  }
  // A new analyzer replaces the earlier one, so references to the old one's analyses dangle after
  // this call.
  TMeshAnalyzer& MakeAnalyzer() {
    Analyzer = std::make_unique<TMeshAnalyzer>(*Container);
    return *Analyzer;
  }
  template <class T>
  T& Computed() {
    // The analysis is made from its class record, and the cast back throws if that record built
    // another type. Each call makes a fresh analyzer, so parts added since the last call are
    // included.
    TMeshAnalysis& analysis = MakeAnalyzer().AddAnalysis(T::Class());
    analysis.Compute({});
    return dynamic_cast<T&>(analysis);
  }

  int32_t EntriesBefore = 0;
  // googletest builds a new fixture object for each test, so each one begins with an empty
  // container.
  std::unique_ptr<TModuleOptionMeshContainer> Container =
      std::make_unique<TModuleOptionMeshContainer>();
  std::unique_ptr<TMeshAnalyzer> Analyzer;
};

// An unknown name throws here, so a misspelt property can't pass as a zero.
float Property(const TMeshAnalysis& analysis, const std::string& name) {
  return analysis.GetProperty(name);
}

}  // namespace

TEST(MeshAnalysisRegistry, TypeIdsAreUnique) {
  // A registry of its own keeps the deliberate double registration away from the process-wide one,
  // which is checked at the end.
  TMeshAnalysisRegistrator registry;
  registry.RegisterClass(TMeshAnalysis_Default::Class());
  try {
    registry.RegisterClass(TMeshAnalysis_Default::Class());
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ("analyzer class already registered!", e.what());
  }
  // The refused registration leaves the first entry in place and adds nothing.
  EXPECT_EQ(1, registry.GetCount());
  EXPECT_EQ(nullptr, registry.FindClass(2));
  ASSERT_EQ(2, MeshAnalysisRegistrator().GetCount());
  EXPECT_EQ(1, MeshAnalysisRegistrator().GetClass(0).TypeID);
  EXPECT_EQ(2, MeshAnalysisRegistrator().GetClass(1).TypeID);
  EXPECT_EQ("analysis_updownskin", MeshAnalysisRegistrator().FindClass(2)->Name);
}

TEST_F(Analysis, FileOrderOnLoadAndTypeOrderAfterAdding) {
  AddPart(testmeshes::BuildTetrahedron());
  TMeshAnalyzer& analyzer = MakeAnalyzer();
  // Added against the order of the type ids, 2 before 1, so that the insertion has to sort. The
  // references are compared by address afterwards, which also shows that adding doesn't move
  // existing analyses.
  TMeshAnalysis& skin = analyzer.AddAnalysis(TMeshAnalysis_UpDownSkin::Class());
  TMeshAnalysis& general = analyzer.AddAnalysis(TMeshAnalysis_Default::Class());
  EXPECT_EQ(&general, &analyzer.GetAnalysis(0));
  EXPECT_EQ(&skin, &analyzer.GetAnalysis(1));
  general.Compute({});

  TXMLNode node;
  analyzer.SaveToXML(node);
  // The file lists the skin analysis first: loading keeps that order.
  TXMLNode reordered;
  reordered.AddChild("analysis")->Assign(*node.GetChild(1));
  reordered.AddChild("analysis")->Assign(*node.GetChild(0));
  // A child with an unknown name is skipped and doesn't count as an analysis.
  reordered.AddChild("other");
  reordered.AddChild("meshcontainer")->Assign(*node.FindChild("meshcontainer", true));
  auto loaded = TMeshAnalyzer::CreateFromXML(reordered, MeshAnalysisRegistrator());
  ASSERT_EQ(2, loaded->GetCount());
  EXPECT_EQ(2, loaded->GetAnalysis(0).GetTypeID());
  EXPECT_EQ(1, loaded->GetAnalysis(1).GetTypeID());
  EXPECT_NE(loaded->GetAnalysis(0).GetId(), loaded->GetAnalysis(1).GetId());
  // The loaded analysis was never computed, so the 4 faces come from the file. That is why the
  // general analysis is computed before saving.
  EXPECT_EQ(4, Property(loaded->GetAnalysis(1), "facecount"));
  // Adding sorts by type id, unlike loading: 2, 1 becomes 1, 1, 2, with the duplicate type
  // allowed.
  loaded->AddAnalysis(TMeshAnalysis_Default::Class());
  EXPECT_EQ(1, loaded->GetAnalysis(0).GetTypeID());
  EXPECT_EQ(1, loaded->GetAnalysis(1).GetTypeID());
  EXPECT_EQ(2, loaded->GetAnalysis(2).GetTypeID());

  const int32_t id = loaded->GetAnalysis(2).GetId();
  ASSERT_EQ(&loaded->GetAnalysis(2), loaded->FindAnalysis(id));
  // An id that no analysis has is ignored without an exception.
  loaded->DeleteAnalysis(-5);
  EXPECT_EQ(3, loaded->GetCount());
  loaded->DeleteAnalysis(id);
  EXPECT_EQ(2, loaded->GetCount());
  EXPECT_EQ(nullptr, loaded->FindAnalysis(id));

  // An unknown type id, and a file without its meshes.
  reordered.GetChild(0)->WriteInteger("typeid", 99);
  try {
    TMeshAnalyzer::CreateFromXML(reordered, MeshAnalysisRegistrator());
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ("analysis class not found", e.what());
  }
  // An analysis without a mesh container has nothing to refer to, so loading throws instead of
  // giving an analyzer with no parts.
  TXMLNode noMeshes;
  noMeshes.AddChild("analysis")->Assign(*node.GetChild(0));
  EXPECT_THROW(TMeshAnalyzer::CreateFromXML(noMeshes, MeshAnalysisRegistrator()), EKorvane);
}

TEST_F(Analysis, EmptyContainer) {
  // Without parts the bounds and means must come out as 0, not as the start values of a minimum
  // search or a division by a count of zero.
  const auto& general = Computed<TMeshAnalysis_Default>();
  for (const char* name : {"nodecount", "edgecount", "facecount", "minx", "maxz", "sizey",
                           "volume", "area", "shellcount", "holecount", "boundaryedges",
                           "flippedtrianglecount", "edgesperpoint_mean"})
    EXPECT_EQ(0, Property(general, name)) << name;
  // No edge is open and no face contradicts another, so both statements hold for the empty set.
  EXPECT_EQ(1, Property(general, "isclosed"));
  EXPECT_EQ(1, Property(general, "isorientable"));
}

TEST_F(Analysis, ClosedTetrahedron) {
  // The shift of 5 shows which values use the placement: z runs from 5 to 15 instead of 0 to 10,
  // while sizes and volume stay the same.
  AddPart(testmeshes::BuildTetrahedron(), TMMatrix::CreateTranslationXYZ(0, 0, 5));
  auto& general = Computed<TMeshAnalysis_Default>();
  EXPECT_EQ(4, Property(general, "nodecount"));
  EXPECT_EQ(6, Property(general, "edgecount"));
  EXPECT_EQ(4, Property(general, "facecount"));
  EXPECT_EQ(1, Property(general, "shellcount"));
  EXPECT_EQ(0, Property(general, "holecount"));
  EXPECT_EQ(0, Property(general, "boundaryedges"));
  EXPECT_EQ(5, Property(general, "minz"));
  EXPECT_EQ(15, Property(general, "maxz"));
  EXPECT_EQ(10, Property(general, "sizez"));
  // Three edges of 10 meet at right angles, so the volume is a sixth of the cube, about 166.67.
  EXPECT_NEAR(1000.0 / 6, Property(general, "volume"), 0.01);
  // With 6 edges on 4 nodes the mean is 2 * 6 / 4 = 3, and 4 faces with 3 sides over 6 edges give
  // 2. All nodes and edges are alike, so minimum, maximum and mean agree.
  for (const char* part : {"_min", "_max", "_mean"}) {
    EXPECT_EQ(3, Property(general, std::string("edgesperpoint") + part));
    EXPECT_EQ(2, Property(general, std::string("trianglesperedge") + part));
  }
  EXPECT_EQ(0, Property(general, "edgesperpoint_stddev"));
  // The slanted face has three sides of about 14.14, and an equilateral triangle is the best
  // quality, 1.
  EXPECT_NEAR(1, Property(general, "trianglequality_max"), 1e-5);  // the slanted face
  EXPECT_NEAR(10, Property(general, "edgelength_min"), 1e-5);      // mesh coordinates
  EXPECT_EQ(1, Property(general, "isclosed"));
  EXPECT_EQ(1, Property(general, "isorientable"));
  // Names are case-insensitive; others raise with the lower-cased name.
  EXPECT_EQ(Property(general, "facecount"), Property(general, "FaceCount"));
  try {
    Property(general, "Bogus");
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ("invalid property: bogus", e.what());
  }
  // Starts as true so that the call has to clear it. With false as the second argument an unknown
  // name is reported through this flag and doesn't throw.
  bool found = true;
  EXPECT_EQ(0, general.GetPropertyValue("edgelength_median", false, found));
  EXPECT_FALSE(found);

  // A repeated computation gives the same statistics.
  general.Compute({});
  // The statistics start anew with each computation; if they carried on, the counts would be 8 and
  // 12 here.
  EXPECT_EQ(4, general.EdgesPerPoint.Count);
  EXPECT_EQ(6, general.EdgeLength.Count);
}

TEST_F(Analysis, OpenBoxHasNoVolumeButAHole) {
  AddPart(OpenBox());
  auto& general = Computed<TMeshAnalysis_Default>();
  // An open surface encloses nothing, so the volume is given as 0 while the area of five 10 x 10
  // faces still counts.
  EXPECT_EQ(0, Property(general, "volume"));
  EXPECT_FLOAT_EQ(500, Property(general, "area"));
  // The four rim edges form one closed loop, so they are one hole with a length of 4 * 10.
  EXPECT_EQ(1, Property(general, "holecount"));
  EXPECT_EQ(4, Property(general, "boundaryedges"));
  EXPECT_FLOAT_EQ(40, Property(general, "boundarylength"));
  EXPECT_EQ(0, Property(general, "isclosed"));
  EXPECT_EQ(1, Property(general, "trianglesperedge_min"));

  TXMLNode node;
  general.SaveToXML(node);
  // The file marks a volume that could not be measured with dashes, and loading turns them back
  // into 0.
  EXPECT_EQ("---", node.ReadValue("volume"));
  EXPECT_EQ(1, node.ReadInteger("typeid"));
  // Edge length statistics are not written, so they are there only after a computation, as the
  // last two checks on the loaded analysis show.
  EXPECT_EQ(nullptr, node.FindChild("edgelength", false));

  const TMeshAnalysis_Default loaded(*Analyzer, node);
  for (const char* name :
       {"nodecount", "edgecount", "facecount", "minx", "miny", "minz", "maxx", "maxy", "maxz",
        "sizex", "sizey", "sizez", "volume", "area", "shellcount", "holecount", "invalidedges",
        "boundaryedges", "boundarylength", "flippedtrianglecount", "isorientable", "isclosed",
        "edgesperpoint_min", "edgesperpoint_max", "edgesperpoint_mean", "edgesperpoint_stddev",
        "trianglesperedge_mean", "trianglesperedge_stddev", "trianglequality_min",
        "trianglequality_mean"})
    EXPECT_FLOAT_EQ(Property(general, name), Property(loaded, name)) << name;
  EXPECT_NE(0, Property(general, "edgelength_mean"));
  EXPECT_EQ(0, Property(loaded, "edgelength_mean"));

  // Every key is required.
  node.FindChild("facecount", true)->Name = "gone";
  EXPECT_THROW(TMeshAnalysis_Default(*Analyzer, node), EKorvane);
}

TEST_F(Analysis, AClosedPartWithFacesTurnedOverHasNoVolume) {
  // The 10 mm cube closed by its top, whose two triangles face into the cube: every edge has
  // two faces, yet two faces run their edges the same way as their neighbours.
  AddPart(testmeshes::MakeMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                                {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}},
                               {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {3, 7, 6},
                                {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5},
                                {4, 6, 5}, {4, 7, 6}}));
  auto& general = Computed<TMeshAnalysis_Default>();
  // Closed means that no edge is left with a single face, whichever way the faces turn. Orientable
  // means that they could be turned to agree, and here turning the two top faces would do it.
  EXPECT_EQ(1, Property(general, "isclosed"));
  EXPECT_EQ(1, Property(general, "isorientable"));
  EXPECT_EQ(0, Property(general, "holecount"));
  // The smaller group counts as flipped: 2 top faces against the 10 others.
  EXPECT_EQ(2, Property(general, "flippedtrianglecount"));
  // Turned faces would enter a volume sum with the wrong sign, so no volume is given although the
  // part is closed. The area doesn't depend on the winding and stays at 6 * 100.
  EXPECT_EQ(0, Property(general, "volume"));
  EXPECT_FLOAT_EQ(600, Property(general, "area"));
  TXMLNode node;
  general.SaveToXML(node);
  EXPECT_EQ("---", node.ReadValue("volume"));
  EXPECT_EQ(2, node.ReadInteger("flippedtrianglecount"));
}

TEST_F(Analysis, OneOpenPartTakesTheVolume) {
  AddPart(testmeshes::BuildTetrahedron());
  AddPart(OpenBox());
  // The tetrahedron alone would give about 166.67, but the total is given up as soon as one part
  // is open, not summed over the closed ones.
  EXPECT_EQ(0, Property(Computed<TMeshAnalysis_Default>(), "volume"));
}

TEST_F(Analysis, CubeHasOneUpAndOneDownSkin) {
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}));
  auto& skin = Computed<TMeshAnalysis_UpDownSkin>();
  // A newly added analysis starts with a limit of 30 degrees, not with the 45 that loading puts in
  // for a missing key.
  EXPECT_EQ(30, Property(skin, "upskinangle"));
  EXPECT_EQ(1, Property(skin, "upskincomponentcount"));
  EXPECT_EQ(1, Property(skin, "downskincomponentcount"));
  EXPECT_FLOAT_EQ(100, Property(skin, "upskinarea"));
  EXPECT_FLOAT_EQ(100, Property(skin, "downskinarea"));
  ASSERT_EQ(2, skin.GetComponentCount());
  EXPECT_FLOAT_EQ(100, Property(skin, "componentarea0"));
  EXPECT_FLOAT_EQ(100, Property(skin, "ComponentArea1"));
  // The kinds add up to 3, as 1 and 2 do in either order. Both areas are 100, so the sorting by
  // area doesn't settle which component comes first.
  EXPECT_EQ(1, skin.GetComponent(0).Kind + skin.GetComponent(1).Kind - 2);
  bool found = false;
  // A name that begins with "componentarea" is always known: no index, a letter as index and an
  // index past the last component all give 0 instead of throwing.
  for (const char* name : {"componentarea", "componentareax", "componentarea5"}) {
    EXPECT_EQ(0, skin.GetPropertyValue(name, true, found)) << name;
    EXPECT_TRUE(found) << name;
  }
  EXPECT_THROW(Property(skin, "componentare"), EKorvane);

  // Vertical faces are no skin even when both limits are 0.
  skin.UpSkinAngle = skin.DownSkinAngle = 0;
  skin.Compute({});
  // The side faces have an elevation of 0, which is not above the limit of 0, so the top is still
  // the one up-skin.
  EXPECT_EQ(1, Property(skin, "upskincomponentcount"));
  EXPECT_FLOAT_EQ(100, Property(skin, "upskinarea"));
  // Beyond 90 degrees nothing is steep enough.
  skin.UpSkinAngle = skin.DownSkinAngle = 90;
  skin.Compute({});
  // The top lies at exactly 90 degrees and a face must exceed the limit, so even a flat one drops
  // out.
  EXPECT_EQ(0, Property(skin, "upskincomponentcount"));
  EXPECT_EQ(0, Property(skin, "downskincomponentcount"));
}

TEST_F(Analysis, SkinLimitsAreStrict) {
  // One face at 45 degrees elevation in doubles and singles alike (normal (0, -1, 1)), and a
  // flat one facing down.
  AddPart(testmeshes::MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 4}, {0, 0, -1}, {0, 4, -1},
                                {4, 0, -1}},
                               {{0, 1, 2}, {3, 4, 5}}));
  auto& skin = Computed<TMeshAnalysis_UpDownSkin>();
  EXPECT_EQ(1, Property(skin, "upskincomponentcount"));  // 45 > 30
  // Limits of 44 and 46 bracket the sloped face's 45 degrees, so rounding in the angle can't
  // decide the outcome.
  skin.UpSkinAngle = 44;
  skin.Compute({});
  EXPECT_EQ(1, Property(skin, "upskincomponentcount"));
  skin.UpSkinAngle = 46;
  skin.Compute({});
  EXPECT_EQ(0, Property(skin, "upskincomponentcount"));
  // The two limits are separate: raising the upper one leaves the flat face below at its own
  // limit, and its 90 degrees pass even the 89 set next.
  EXPECT_EQ(1, Property(skin, "downskincomponentcount"));
  skin.DownSkinAngle = 89;
  skin.Compute({});
  EXPECT_EQ(1, Property(skin, "downskincomponentcount"));
}

TEST_F(Analysis, TwoPlateausAreTwoComponentsLargestFirst) {
  AddPart(TwoPlateaus());
  auto& skin = Computed<TMeshAnalysis_UpDownSkin>();
  EXPECT_EQ(2, Property(skin, "upskincomponentcount"));
  EXPECT_EQ(0, Property(skin, "downskincomponentcount"));
  EXPECT_FLOAT_EQ(13, Property(skin, "upskinarea"));
  // The mesh lists the 2 x 2 square first, yet component 0 is the 3 x 3 one. The total of 13 is
  // the sum of both.
  EXPECT_FLOAT_EQ(9, Property(skin, "componentarea0"));
  EXPECT_FLOAT_EQ(4, Property(skin, "componentarea1"));
}

TEST_F(Analysis, PlacementDecidesWhatFacesUp) {
  // Turned 90 degrees about x: the former sides y = 0 and y = 10 face down and up.
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 20}),
          TMMatrix::CreateRotationXYZ(1, 0, 0, std::numbers::pi_v<float> / 2));
  // Skins are judged after placement. The quarter turn is rounded in single precision, so the
  // former top and bottom may not be exactly vertical, but they stay far below the limit of 30
  // degrees.
  auto& skin = Computed<TMeshAnalysis_UpDownSkin>();
  EXPECT_EQ(1, Property(skin, "upskincomponentcount"));
  EXPECT_EQ(1, Property(skin, "downskincomponentcount"));
  // The side faces are 10 x 20, the former top and bottom 10 x 10.
  EXPECT_NEAR(200, Property(skin, "upskinarea"), 1e-3);
  EXPECT_NEAR(200, Property(skin, "downskinarea"), 1e-3);
}

TEST_F(Analysis, SkinValuesSurviveSavingAndMissingKeysTakeDefaults) {
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}));
  auto& skin = Computed<TMeshAnalysis_UpDownSkin>();
  TXMLNode node;
  skin.SaveToXML(node);
  EXPECT_EQ(2, node.ReadInteger("typeid"));
  // The constructor reads the stored results and doesn't compute, so the comparison tests the file
  // and not a second run.
  const TMeshAnalysis_UpDownSkin loaded(*Analyzer, node);
  for (const char* name : {"upskinangle", "downskinangle", "upskinarea", "downskinarea",
                           "upskincomponentcount", "downskincomponentcount"})
    EXPECT_EQ(Property(skin, name), Property(loaded, name)) << name;
  EXPECT_EQ(0, Property(loaded, "componentarea0"));  // components come with a computation

  // An empty node is accepted here, whereas the general analysis throws when a single key is
  // absent. The angles fall back to 45.
  const TMeshAnalysis_UpDownSkin bare(*Analyzer, TXMLNode());
  EXPECT_EQ(45, Property(bare, "upskinangle"));
  EXPECT_EQ(45, Property(bare, "downskinangle"));
  for (const char* name : {"upskinarea", "downskinarea", "upskincomponentcount",
                           "downskincomponentcount"})
    EXPECT_EQ(0, Property(bare, name)) << name;
  EXPECT_FALSE(bare.FilterSmallTriangles);
}

TEST_F(Analysis, FacesWithoutAreaAreNoSkin) {
  // The three points lie on one line, so the face has no normal and no elevation to compare with a
  // limit. It must not appear as a component of area 0 either.
  AddPart(testmeshes::MakeMesh({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}}, {{0, 1, 2}}));
  auto& skin = Computed<TMeshAnalysis_UpDownSkin>();
  EXPECT_EQ(0, Property(skin, "upskincomponentcount"));
  EXPECT_EQ(0, Property(skin, "downskincomponentcount"));
  EXPECT_EQ(0, skin.GetComponentCount());
}

namespace {

// The analyses on a part large enough that the whole-mesh passes cut it into parts.
class AnalysisOnWorkers : public Analysis {};

// One run's results, kept so that later runs can be compared with the first. Components are stored
// in their order, so a change in sorting between runs shows as well.
struct TAnalysisValues {
  std::vector<float> General;
  std::vector<float> Skin;
  std::vector<std::tuple<int32_t, int32_t, float>> Components;
};

}  // namespace

TEST_F(AnalysisOnWorkers, ValuesAreTheSameOnAnyNumberOfWorkers) {
  // Only the mesh is moved out; the face counts in the mix are still needed for the expected
  // values at the end.
  testmeshes::TShellMix mix = testmeshes::BuildShellMix();
  AddPart(std::move(mix.Mesh), TMMatrix::CreateRotationXYZ(1, 0, 0, 0.2f));
  // The order matters, because the checks after the runs pick values by position: 11 is
  // shellcount, 16 flippedtrianglecount and 17 isorientable.
  const std::vector<std::string> general = {
      "nodecount", "edgecount", "facecount", "minx", "miny", "minz", "maxx", "maxy", "maxz",
      "volume", "area", "shellcount", "holecount", "invalidedges", "boundaryedges",
      "boundarylength", "flippedtrianglecount", "isorientable", "isclosed",
      "edgesperpoint_mean", "edgesperpoint_stddev", "trianglesperedge_mean",
      "trianglequality_mean", "edgelength_mean"};
  const std::vector<std::string> skin = {"upskincomponentcount", "downskincomponentcount",
                                         "upskinarea", "downskinarea"};
  struct Case {
    const char* name;
    bool filter;
    float minimumArea;
  };
  const Case cases[] = {{"plain", false, 0},
                        {"small faces filtered, small components absorbed", true, 2}};
  // The thread count is process-wide, so it is put back to 0 however the test ends; otherwise
  // later tests would run with the last count, 8.
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TAnalysisValues> runs;
    // The run on one thread comes first and is the reference for the others.
    for (const size_t threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      SetMeshPassThreads(threads);
      TAnalysisValues values;
      // These values are read before the skin analysis is set up, because MakeAnalyzer below
      // replaces the analyzer that owns this one.
      const auto& generalAnalysis = Computed<TMeshAnalysis_Default>();
      for (const std::string& name : general)
        values.General.push_back(Property(generalAnalysis, name));
      auto& skinAnalysis = dynamic_cast<TMeshAnalysis_UpDownSkin&>(
          MakeAnalyzer().AddAnalysis(TMeshAnalysis_UpDownSkin::Class()));
      skinAnalysis.FilterSmallTriangles = c.filter;
      skinAnalysis.MinimumComponentArea = c.minimumArea;
      // Computed isn't used for this analysis, since it would compute with the default settings
      // before the filter and the minimum area are set.
      skinAnalysis.Compute({});
      for (const std::string& name : skin) values.Skin.push_back(Property(skinAnalysis, name));
      for (int32_t i = 0; i < skinAnalysis.GetComponentCount(); ++i) {
        const TMeshAnalysis_UpDownSkinComponent& component = skinAnalysis.GetComponent(i);
        values.Components.emplace_back(component.ComponentIndex, component.Kind, component.Area);
      }
      runs.push_back(values);
      // The comparison is exact, with no tolerance, so sums over faces must not depend on how the
      // work was cut up; float addition in another order could change the last digits.
      EXPECT_EQ(runs.front().General, values.General);
      EXPECT_EQ(runs.front().Skin, values.Skin);
      EXPECT_EQ(runs.front().Components, values.Components);
    }
    // Equal runs could all be wrong in the same way, so the first is also held against numbers
    // known from building the mesh.
    const TAnalysisValues& values = runs.front();
    EXPECT_EQ(5, values.General[11]);                                      // shells
    EXPECT_EQ(0, values.General[17]);                                      // not orientable
    EXPECT_EQ(mix.ReversedFaces + mix.BandFaces / 2, values.General[16]);  // flipped
    // The grid's hills part its flatter tops and dips into many up-skin components.
    EXPECT_GT(values.Skin[0], 10);
    EXPECT_GT(values.Skin[1], 0);
  }
}
