// The Menger sponge.
#include "primitives/QGPrimitive_MengerSponge.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// One third in single precision, as every size is divided.
constexpr float Third = 0.3333333432674408f;

// The corners of a box as multiples of its size, and each face's quad (a, b, c, d)
// counter-clockwise seen from outside, in the order of the face flags.
constexpr int CornerPattern[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Row 0 runs (0,1,0), (1,1,0), (1,0,0), (0,0,0): clockwise from above, so counter-clockwise from
// below, where the bottom face looks. The rows must keep step with Across and MakeFaceFlags.
constexpr int FaceQuads[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                 {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

// The sub-box across each face, as index offsets, in the order of the face flags.
constexpr int Across[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};

// Counts the indices that lie in the middle. Two or three of them mark a face centre or the
// centre, such as (1,1,0) or (1,1,1); an edge middle like (1,0,0) has one and stays. That removes
// 7 of 27 and leaves 20.
bool Removed(int ix, int iy, int iz) { return (ix == 1) + (iy == 1) + (iz == 1) >= 2; }

// The side length at which the smallest box measures 0.0002 after this many steps: 4 steps give 81
// x 0.0002 = 0.0162.
float StepSize(int32_t steps) { return static_cast<float>(std::pow(3.0, steps) * 0.0002); }

// The position in the list is the step count itself, since BuildMesh uses the selected index
// directly. An entry put in front would shift every depth.
std::vector<std::string> StepItems() {
  std::vector<std::string> items;
  for (int i = 0; i <= 7; ++i) items.push_back("QGPRIMITIVE_DISPLAYITEM_STEP" + std::to_string(i));
  return items;
}

}  // namespace

TQGPrimitive_MengerSponge::TQGPrimitive_MengerSponge(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity(owner, "mengersponge", "QGPRIMITIVE_TAB_MATH",
                          "QGPRIMITIVE_MENGERSPONGE_CAPTION",
                          "QGPRIMITIVE_MENGERSPONGE_DESCRIPTION", 0x4C9B9B) {
  SetIconName("qgprimitive_menger_sponge");
  // Registered before the sides, whose constructors read the chosen step to work out their
  // minimum.
  auto* steps = AddSetting<TQGPrimitive_ESSL_Steps_MengerSponge>("steps", 1, StepItems());
  auto* stepsItem = steps->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_STEPS");
  stepsItem->IconName = "option_general";
  stepsItem->Settings.Enabled = true;
  const char* const sizes[][2] = {{"sizex", "QGPRIMITIVE_DISPLAYITEM_SIZEX"},
                                  {"sizey", "QGPRIMITIVE_DISPLAYITEM_SIZEY"},
                                  {"sizez", "QGPRIMITIVE_DISPLAYITEM_SIZEZ"}};
  for (const auto& size : sizes) {
    // The registered minimum of 0.003 decides up to 2 steps (0.0018); from 3 steps on (0.0054) the
    // step size takes over.
    auto* setting =
        AddSetting<TQGPrimitive_ESF_Side_MengerSponge>(size[0], 100.0f, 0.003f, 10000.0f, 3);
    auto* item = setting->CreateDisplayItem("entity", size[1]);
    item->IconName = "option_length";
    item->Settings.Enabled = true;
    item->SetUnitKind(QGPrimitive_UnitLength);
  }
  auto* triangles = AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  triangles->SetUnitKind(QGPrimitive_UnitText);
  triangles->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
}

TQGPrimitive_MengerSponge::~TQGPrimitive_MengerSponge() = default;

TQGPrimitive_MengerSponge::TFaceFlags TQGPrimitive_MengerSponge::MakeFaceFlags(
    bool bottom, bool top, bool front, bool right, bool back, bool left) const {
  return {bottom, top, front, right, back, left};
}

// The six outer sides keep 8 of 9 squares per step, hence 6 x 8^n. Each step also has 20 copies of
// the smaller sponge's tunnels and 24 new walls, four for each removed face centre. One step gives
// 2 x (48 + 24) = 144 triangles, two give 2 x (384 + 672) = 2112. Doubles keep deep steps from
// overflowing, and a negative count is treated as 0.
double TQGPrimitive_MengerSponge::CountTriangles(int32_t steps) {
  double tunnels = 0.0;
  for (int32_t n = 1; n <= steps; ++n) tunnels = 20.0 * tunnels + 24.0 * std::pow(8.0, n - 1);
  return 2.0 * (6.0 * std::pow(8.0, std::max(steps, 0)) + tunnels);
}

void TQGPrimitive_MengerSponge::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  // Declared before the release guard, so it runs after it; it also runs when the cap check
  // throws.
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  const int32_t steps = GetStringListIndex("steps", true);
  const TVector3f size{GetFloatValue("sizex", true), GetFloatValue("sizey", true),
                       GetFloatValue("sizez", true)};
  // Nothing but the sizes limits the steps: 6 or 7 of them ask for more triangles than memory
  // holds.
  const double triangles = CountTriangles(steps);
  const int64_t cap = QGPrimitive_GetMaxTriangleCount();
  if (triangles > static_cast<double>(cap)) throw EQGPrimitiveTooManyTriangles(triangles, cap);

  // Both helpers are members so that the recursion reaches them without passing them along. They
  // work on this one mesh and must not outlive the call, which is why the guard below clears them
  // on an exception too.
  Curator = std::make_unique<TQGPrimitive_NodeCurator>(mesh, 0.0001f);
  Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(mesh);
  const TScopeGuard release([&] {
    Builder.reset();
    Curator.reset();
    Lattice = {};
  });
  // About half as many nodes as triangles.
  Lattice.reserve(static_cast<size_t>(triangles / 2));
  // The whole box stands free, so all six faces start out as surface.
  BuildCube(steps, MakeFaceFlags(true, true, true, true, true, true), {0, 0, 0}, size);
}

void TQGPrimitive_MengerSponge::BuildCube(int32_t steps, const TFaceFlags& flags,
                                          const TVector3f& corner, const TVector3f& size) {
  // Outside BuildMesh the helpers are empty and the call does nothing. The lattice starts at (0,
  // 0, 0) on each call, so a second cube in the same build would be given the first one's nodes.
  if (!Builder || !Curator) return;
  BuildBox(steps, flags, corner, size, {0, 0, 0});
}

// Packs the three indices into one key of 21 bits each; 2188 points fit far below 2^21. The point
// (1, 2, 0) becomes 1 + 2 x 2^21 = 4194305.
TMeshNodeRecord* TQGPrimitive_MengerSponge::Corner(const TVector3f& position,
                                                   const TLatticePoint& lattice) {
  // At most 3^7 + 1 points per axis.
  const uint64_t key = static_cast<uint64_t>(lattice.X) | static_cast<uint64_t>(lattice.Y) << 21 |
                       static_cast<uint64_t>(lattice.Z) << 42;
  // One lookup both finds and reserves the place. Only a fresh entry asks the curator, so the
  // first position met is the one that stays.
  auto [at, fresh] = Lattice.try_emplace(key, nullptr);
  if (fresh) at->second = Curator->GetNode(position);
  return at->second;
}

// Recurses down to the smallest boxes. The flags say which faces of this box lie on the surface,
// and the position and the lattice point describe the same corner, one rounded and one exact.
void TQGPrimitive_MengerSponge::BuildBox(int32_t steps, const TFaceFlags& flags,
                                         const TVector3f& corner, const TVector3f& size,
                                         const TLatticePoint& lattice) {
  if (steps <= 0) {
    TVector3f p[8];
    TLatticePoint l[8];
    for (int i = 0; i < 8; ++i) {
      const int* t = CornerPattern[i];
      p[i] = {corner.x + t[0] * size.x, corner.y + t[1] * size.y, corner.z + t[2] * size.z};
      l[i] = {lattice.X + t[0], lattice.Y + t[1], lattice.Z + t[2]};
    }
    for (int k = 0; k < 6; ++k) {
      // An unflagged face touches another kept box; writing it would put a wall inside the solid.
      if (!flags[k]) continue;
      const int* q = FaceQuads[k];
      // The corners are met in the order c, d, b, a.
      TMeshNodeRecord* c = Corner(p[q[2]], l[q[2]]);
      // Separate statements fix the order in which nodes are created: C++ leaves the evaluation
      // order of function arguments open.
      TMeshNodeRecord* d = Corner(p[q[3]], l[q[3]]);
      TMeshNodeRecord* b = Corner(p[q[1]], l[q[1]]);
      TMeshNodeRecord* a = Corner(p[q[0]], l[q[0]]);
      Builder->AddQuad(a, b, c, d);
    }
    return;
  }
  // A sub-box spans 3^(steps - 1) smallest boxes.
  int64_t span = 1;
  // Starts at 1, so a single step leaves a span of 1; three steps give 9.
  for (int32_t i = 1; i < steps; ++i) span *= 3;
  const TVector3f s{size.x * Third, size.y * Third, size.z * Third};
  auto offset = [](float origin, int index, float third) {
    return index == 0 ? origin : origin + static_cast<float>(index) * third;
  };
  for (int iz = 0; iz < 3; ++iz)
    for (int iy = 0; iy < 3; ++iy)
      for (int ix = 0; ix < 3; ++ix) {
        if (Removed(ix, iy, iz)) continue;
        TFaceFlags sub{};
        // Across the parent's border the parent's flag decides: two kept boxes side by side have
        // the same holes, so nothing shows between them. Inside, a face shows only towards a
        // removed sub-box. Sub-box (1,0,0) gets a top face because (1,0,1) is removed, while
        // (0,0,0) gets no right face because (1,0,0) stays.
        for (int k = 0; k < 6; ++k) {
          const int jx = ix + Across[k][0];
          const int jy = iy + Across[k][1];
          const int jz = iz + Across[k][2];
          const bool outside = jx < 0 || jx > 2 || jy < 0 || jy > 2 || jz < 0 || jz > 2;
          sub[k] = outside ? flags[k] : Removed(jx, jy, jz);
        }
        BuildBox(steps - 1, sub,
                 {offset(corner.x, ix, s.x), offset(corner.y, iy, s.y), offset(corner.z, iz, s.z)},
                 s, {lattice.X + ix * span, lattice.Y + iy * span, lattice.Z + iz * span});
      }
}

// Limits -----------------------------------------------------------------------------------------

TQGPrimitive_ESF_Side_MengerSponge::TQGPrimitive_ESF_Side_MengerSponge(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      BaseMin(minValue) {
  BaseMin = ComputeMin(minValue);
  Min = ComputeMin(BaseMin);
}

// Seven steps raise the limit to 2187 x 0.0002 = 0.4374.
float TQGPrimitive_ESF_Side_MengerSponge::ComputeMin(float value) {
  return std::max(value, StepSize(Owner->GetStringListIndex("steps", false)));
}

float TQGPrimitive_ESF_Side_MengerSponge::Clamp(float value) {
  // The steps can change without this setting being told, so the limit is worked out anew before
  // the base class clamps. Starting from BaseMin rather than Min lets it fall again when the steps
  // go down.
  Min = ComputeMin(BaseMin);
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_Side_MengerSponge::GetMin() {
  Min = ComputeMin(BaseMin);
  return Min;
}

void TQGPrimitive_ESSL_Steps_MengerSponge::SetItemIndex(int32_t index) {
  const int32_t steps = ValidateIndex(index);
  const float smallest =
      std::min({Owner->GetFloatValue("sizex", false), Owner->GetFloatValue("sizey", false),
                Owner->GetFloatValue("sizez", false)});
  // A depth the shortest side cannot carry is ignored and the old one stays. With a shortest side
  // of 0.01, 3 steps (0.0054) pass and 4 (0.0162) do not.
  if (StepSize(steps) < smallest) TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
}
