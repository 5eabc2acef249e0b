// Random edits of random closed meshes: after every operation all faces stay valid, the links
// stay consistent, the mesh stays closed and oriented where the operation promises it, splits
// keep the volume, and corner colours that follow the position keep following it.
#include "mesh/MeshReducer.h"
#include "mesh/QGM_Mesh_Advanced.h"

#include "AdvancedMeshTestUtil.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// An affine colour field over the box -3 .. 3: red follows x, green y, blue z.
uint32_t ColourAt(const TMeshNodeRecord* node) {
  // Maps -3 .. 3 to 0 .. 240, so a channel fits its 8 bits without clamping and cannot spill into
  // the next one; 1.5 becomes 4.5 * 40 = 180. Coordinates must stay inside the box, because a
  // negative value has no defined conversion to unsigned.
  const auto channel = [](float c) {
    return static_cast<uint32_t>(std::nearbyint((c + 3.0f) * 40.0f));
  };
  return channel(node->X) | channel(node->Y) << 8 | channel(node->Z) << 16;
}

// Recomputes the wanted colour from each corner's present position and compares it byte by byte
// with the stored one, so a deviation in one channel cannot hide in another. The result is in
// colour levels, 0 for an exact match.
int LargestColourError(const TQGM_Mesh_Advanced& mesh) {
  const auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  int largest = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    // Deleted faces keep their slot in the list, but their corners are no longer meaningful.
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (int k = 0; k < 3; ++k) {
      const uint32_t stored = colours->GetRecord(i)->Colours[k];
      const uint32_t wanted = ColourAt(nodes[k]);
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(static_cast<int>((stored >> (8 * c)) & 0xFF) -
                                             static_cast<int>((wanted >> (8 * c)) & 0xFF)));
    }
  }
  return largest;
}

// Draws slots until it hits a live one, which makes the choice even among the live items however
// many deleted slots lie between them. It needs a count above zero and at least one live item,
// otherwise the loop does not end.
template <class T>
T* RandomLive(std::mt19937& random, int32_t count, const std::function<T*(int32_t)>& get,
              const std::function<bool(const T*)>& live) {
  std::uniform_int_distribution<int32_t> pick(0, count - 1);
  for (;;) {
    T* item = get(pick(random));
    if (live(item)) return item;
  }
}

// A closed mesh with position colours, together with the random generator that shaped it. Later
// picks draw from the same generator, so the seed in a failure trace is enough to repeat the whole
// run with the same build; an extra draw anywhere changes all that follows it.
struct TRandomMesh {
  std::unique_ptr<TQGM_Mesh_Advanced> Mesh;
  std::mt19937 Random;

  explicit TRandomMesh(uint32_t seed) : Random(seed) {
    std::uniform_int_distribution<int> kind(0, 2);
    switch (kind(Random)) {
      case 0:
        Mesh = std::make_unique<TQGM_Mesh_Advanced>(advtest::MakeTorus(
            std::uniform_int_distribution<int>(5, 9)(Random),
            std::uniform_int_distribution<int>(3, 6)(Random)));
        break;
      case 1:
        Mesh = std::make_unique<TQGM_Mesh_Advanced>(advtest::MakeBox(2));
        break;
      default:
        Mesh = std::make_unique<TQGM_Mesh_Advanced>(advtest::MakeSphere(
            std::uniform_int_distribution<int>(4, 10)(Random),
            std::uniform_int_distribution<int>(3, 8)(Random), 1.5f, &Random, 0.05f));
        break;
    }
    // One record per face, attached before the first edit so that the mesh operations have to
    // carry the colours along. The mesh takes ownership, hence the lookup on the next line.
    Mesh->GetBasicMesh().AddInformation(
        std::make_unique<TQGM_MeshInformation_ColoredNodes>(Mesh->GetFaceCount()));
    auto* colours = Mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    for (int32_t i = 0; i < Mesh->GetFaceCount(); ++i) {
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(Mesh->GetFace(i), nodes[0], nodes[1], nodes[2]);
      for (int k = 0; k < 3; ++k) colours->GetRecord(i)->Colours[k] = ColourAt(nodes[k]);
    }
  }

  TMeshEdgeRecord* Edge() {
    // The type is spelled out because it cannot be deduced from lambdas passed as std::function.
    return RandomLive<TMeshEdgeRecord>(
        Random, Mesh->GetEdgeCount(), [this](int32_t i) { return Mesh->GetEdge(i); },
        [](const TMeshEdgeRecord* e) { return QGM_IsLiveEdge(e); });
  }
  TMeshFaceRecord* Face() {
    return RandomLive<TMeshFaceRecord>(
        Random, Mesh->GetFaceCount(), [this](int32_t i) { return Mesh->GetFace(i); },
        [](const TMeshFaceRecord* f) { return QGM_IsLiveFace(f); });
  }
  float Uniform(float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(Random);
  }
};

float Volume(const TQGM_VirtualMesh& mesh) {
  float volume = 0.0f;
  float area = 0.0f;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  return volume;
}

// Runs 40 random operations on each of 16 seeded meshes and checks the mesh after every one, so
// the step that broke it is the one in the trace. Afterwards the result is taken apart into loose
// triangles and rebuilt, which must give the same closed surface.
TEST(QGM_Mesh_AdvancedProperty, EditsKeepRandomClosedMeshesValidClosedAndOriented) {
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    TRandomMesh r(seed);
    TQGM_Mesh_Advanced& mesh = *r.Mesh;
    const float volume = Volume(mesh);
    bool positionsMoved = false;
    for (int step = 0; step < 40; ++step) {
      // Reductions come last: the clean-up operations expect no nodes moved together.
      int operation = std::uniform_int_distribution<int>(0, 7)(r.Random);
      // In the last ten steps 6 and 7 become 8 and 9: the duplicate checks give way to the two
      // reductions, so neither of them runs on a mesh that has already been reduced.
      if (step >= 30 && operation >= 6) operation += 2;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step << " operation "
                                        << operation);
      switch (operation) {
        case 0:
          mesh.SplitEdge(r.Edge(), r.Uniform(0.05f, 0.95f));
          break;
        case 1: {
          TMeshFaceRecord* face = r.Face();
          TMeshNodeRecord* n[3];
          QGM_GetFaceNodes(face, n[0], n[1], n[2]);
          const float s = r.Uniform(0.1f, 0.8f);
          // The upper bound depends on s so that the third weight stays at about 0.05 or more.
          // With s = 0.8, t lies in 0.05 .. 0.15 and w = 0.2 - t does too. The point is thus
          // strictly inside the face and none of the three parts collapses.
          const float t = r.Uniform(0.05f, 0.95f - s);
          const float w = 1.0f - s - t;
          mesh.SplitFaceAtPoint(face,
                                {w * n[0]->X + s * n[1]->X + t * n[2]->X,
                                 w * n[0]->Y + s * n[1]->Y + t * n[2]->Y,
                                 w * n[0]->Z + s * n[1]->Z + t * n[2]->Z},
                                nullptr);
          break;
        }
        case 2: {
          TMeshEdgeRecord* edge = r.Edge();
          // Staying away from 0 and 1 keeps the new node off both end nodes, so neither half of
          // the edge has zero length.
          const float t = r.Uniform(0.05f, 0.95f);
          mesh.SplitEdgeAtPoint(edge,
                                {(1 - t) * edge->Node1->X + t * edge->Node2->X,
                                 (1 - t) * edge->Node1->Y + t * edge->Node2->Y,
                                 (1 - t) * edge->Node1->Z + t * edge->Node2->Z},
                                nullptr);
          break;
        }
        case 3: {
          TMeshFaceRecord* face = r.Face();
          // The edges are read before the deletion, while the face still refers to them. Adding a
          // face on the same edges in the same order must hand back the very same record.
          TMeshEdgeRecord* edges[3] = {face->Edge1, face->Edge2, face->Edge3};
          mesh.DeleteFace(face);
          EXPECT_EQ(mesh.AddFace(edges[0], edges[1], edges[2]), face);
          // A reused face starts from the default colours.
          auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
          TMeshNodeRecord* n[3];
          QGM_GetFaceNodes(face, n[0], n[1], n[2]);
          for (int k = 0; k < 3; ++k) colours->GetRecord(face->Index)->Colours[k] = ColourAt(n[k]);
          break;
        }
        case 4:
          // The limit follows the current longest edge, so there is something to split on each
          // call, while edges shorter than nine tenths of it are left out at first.
          mesh.RefineLongEdges(nullptr, 0.9f * mesh.GetLongestEdgeLength());
          break;
        case 5:
          mesh.SplitInconsistentEdges(nullptr);
          break;
        case 6:
          EXPECT_EQ(mesh.RemoveDuplicateFaces(), 0);
          break;
        case 7:
          EXPECT_EQ(mesh.SplitDuplicateEdgeGroups(), 0);
          break;
        case 8: {
          TMeshReducer reducer(mesh);
          reducer.ReduceToFaceCount(advtest::LiveFaceCount(mesh), 10000.0f, 10000.0f, {});
          // Stays set for the rest of this seed: once a reduction has run, the colour and volume
          // comparisons with the starting state no longer apply.
          positionsMoved = true;
          break;
        }
        default: {
          TMeshReducer reducer(mesh);
          // Asks for four faces fewer than are live now; deleted slots must not count towards the
          // target.
          reducer.ReduceToFaceCountLimited(advtest::LiveFaceCount(mesh) - 4, 1.0f, 400.0f, {},
                                           {});
          positionsMoved = true;
          break;
        }
      }
      // These are ASSERTs because further random edits on a broken mesh would only bury the first
      // failure.
      ASSERT_TRUE(mesh.AllFacesValid());
      ASSERT_TRUE(mesh.IsClosedAndOriented());
      ASSERT_EQ(advtest::CheckLinks(mesh), "");
      // Records are found by face index, so there must be one for each face slot, deleted ones
      // included.
      ASSERT_EQ(mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>()
                    ->GetContainer()
                    .GetRecordCount(),
                mesh.GetFaceCount());
      if (!positionsMoved) {
        // Each split interpolates from colours that were already rounded, so small errors can add
        // up over the steps; two levels are allowed for that.
        ASSERT_LE(LargestColourError(mesh), 2);
        ASSERT_NEAR(Volume(mesh), volume, 1e-4f * std::fabs(volume));
      }
    }

    // The edited mesh as a triangle soup, cleaned up again.
    std::vector<advtest::TCorners> soup;
    // Writing each live face as three bare positions drops all shared nodes and edges. The closed
    // check below therefore shows that the neighbourhood was found again from the positions alone.
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TMeshNodeRecord* n[3];
      QGM_GetFaceNodes(face, n[0], n[1], n[2]);
      soup.push_back({QGM_NodePosition(n[0]), QGM_NodePosition(n[1]), QGM_NodePosition(n[2])});
    }
    TQGM_Mesh_Advanced cleaned(advtest::MakeSoup(soup));
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " as a soup");
    EXPECT_EQ(cleaned.RemoveDuplicateFaces(), 0);
    EXPECT_EQ(cleaned.RemoveSmallShells(1e-6f), 0);
    cleaned.DeleteInvalidFaces();
    // None of the three clean-up calls may have cost a face, so the count still equals the number
    // of triangles put in.
    EXPECT_EQ(advtest::LiveFaceCount(cleaned), static_cast<int>(soup.size()));
    EXPECT_TRUE(cleaned.IsClosedAndOriented());
    EXPECT_TRUE(cleaned.AllFacesValid());
    EXPECT_EQ(advtest::CheckLinks(cleaned), "");
    EXPECT_NEAR(Volume(cleaned), Volume(mesh), 1e-4f * std::fabs(Volume(mesh)));
  }
}

}  // namespace
