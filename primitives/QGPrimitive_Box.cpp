// The primitive "box".
#include "primitives/QGPrimitive_Box.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Builder.h"

#include <algorithm>
#include <array>

namespace {

using TQuad = std::array<int, 4>;

// Corner k of the box at (cx·x, cy·y, cz·z).
constexpr int CornerPattern[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Each quad lists its corners counterclockwise as seen from outside the material, and the builder
// keeps that order in its triangles. {4, 5, 6, 7} runs along +x and then +y, so the top face
// points to +z. Reversing one entry would turn that face inwards.
constexpr TQuad SolidQuads[] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

// The cavity is the solid box's inner copy turned inside out.
constexpr TQuad CavityQuads[] = {{8, 9, 10, 11},  {15, 14, 13, 12}, {12, 13, 9, 8},
                                 {13, 14, 10, 9}, {14, 15, 11, 10}, {15, 12, 8, 11}};

// The two end faces as frames around the hole, the four outer faces in three strips each, then
// the four walls of the hole.
constexpr TQuad HoleXQuads[] = {
    {24, 0, 16, 8},   {8, 16, 20, 12},  {12, 20, 4, 28},  {27, 24, 8, 11},  {15, 12, 28, 31},
    {3, 27, 11, 19},  {19, 11, 15, 23}, {23, 15, 31, 7},  {0, 1, 17, 16},   {16, 17, 21, 20},
    {20, 21, 5, 4},   {4, 5, 29, 28},   {28, 29, 30, 31}, {31, 30, 6, 7},   {7, 6, 22, 23},
    {23, 22, 18, 19}, {19, 18, 2, 3},   {3, 2, 26, 27},   {27, 26, 25, 24}, {24, 25, 1, 0},
    {1, 25, 9, 17},   {25, 26, 10, 9},  {26, 2, 18, 10},  {10, 18, 22, 14}, {14, 22, 6, 30},
    {13, 14, 30, 29}, {21, 13, 29, 5},  {17, 9, 13, 21},  {8, 9, 10, 11},   {12, 13, 9, 8},
    {15, 14, 13, 12}, {11, 10, 14, 15}};

// Same layout as the x table: eight quads frame the opening at y = 0, eight the one at the far
// end, then twelve outer strips and four hole walls. The strips are cut where the frames are cut,
// so neighbouring quads meet along whole sides and the builder can pair them by their end nodes.
constexpr TQuad HoleYQuads[] = {
    {25, 1, 17, 9},   {24, 25, 9, 8},   {0, 24, 8, 16},   {16, 8, 12, 20},  {20, 12, 28, 4},
    {12, 13, 29, 28}, {13, 21, 5, 29},  {9, 17, 21, 13},  {26, 10, 18, 2},  {26, 27, 11, 10},
    {27, 3, 19, 11},  {11, 19, 23, 15}, {15, 23, 7, 31},  {14, 15, 31, 30}, {22, 14, 30, 6},
    {18, 10, 14, 22}, {1, 2, 18, 17},   {17, 18, 22, 21}, {21, 22, 6, 5},   {5, 6, 30, 29},
    {29, 30, 31, 28}, {28, 31, 7, 4},   {4, 7, 23, 20},   {20, 23, 19, 16}, {16, 19, 3, 0},
    {0, 3, 27, 24},   {24, 27, 26, 25}, {25, 26, 2, 1},   {8, 9, 10, 11},   {9, 13, 14, 10},
    {13, 12, 15, 14}, {12, 8, 11, 15}};

// Here the frame at the far z end comes first, then the one at z = 0. The numbers only make sense
// with the node groups BuildMesh places for this type: 8 to 15 on the hole's edges, 16 to 23 on
// the outer edges along x, 24 to 31 on the outer edges along y.
constexpr TQuad HoleZQuads[] = {
    {21, 5, 29, 13},  {20, 21, 13, 12}, {4, 20, 12, 28},  {28, 12, 15, 31}, {31, 15, 23, 7},
    {15, 14, 22, 23}, {14, 30, 6, 22},  {13, 29, 30, 14}, {1, 17, 9, 25},   {17, 16, 8, 9},
    {16, 0, 24, 8},   {8, 24, 27, 11},  {11, 27, 3, 19},  {10, 11, 19, 18}, {26, 10, 18, 2},
    {25, 9, 10, 26},  {5, 1, 25, 29},   {29, 25, 26, 30}, {30, 26, 2, 6},   {6, 2, 18, 22},
    {22, 18, 19, 23}, {23, 19, 3, 7},   {7, 3, 27, 31},   {31, 27, 24, 28}, {28, 24, 0, 4},
    {4, 0, 16, 20},   {20, 16, 17, 21}, {21, 17, 1, 5},   {12, 13, 9, 8},   {13, 14, 10, 9},
    {14, 15, 11, 10}, {15, 12, 8, 11}};

constexpr float Zero = 0.0f;

// One reading of all the settings that determine the shape; type holds the numeric value of a
// TQGPrimitive_BoxType.
struct TBoxValues {
  float x, y, z, t;
  int32_t type;
};

TBoxValues ReadBox(const TQGPrimitive_Entity& box, bool raise) {
  return {box.GetFloatValue("sizex", raise), box.GetFloatValue("sizey", raise),
          box.GetFloatValue("sizez", raise), box.GetFloatValue("wallthickness", raise),
          box.GetStringListIndex("boxtype", raise)};
}

// Multiplies the lengths by the factor. Growing, the wall goes first so that the sizes' lower
// limits it sets stay below the new sizes; shrinking, the sizes go first for the same reason.
void ScaleBox(TQGPrimitive_Entity& box, float factor, bool raise) {
  // All lengths are read before the first one is written, because setting the wall thickness moves
  // the sizes' lower limits. Every product is thus based on the same starting box.
  const TBoxValues v = ReadBox(box, raise);
  const float x = v.x * factor;
  const float y = v.y * factor;
  const float z = v.z * factor;
  const float t = v.t * factor;
  // Type 0 is the solid box. Its wall thickness enters neither volume nor surface, so it is left
  // unscaled.
  const bool hasWall = v.type != 0;
  if (factor > 1.0f) {
    if (hasWall) box.SetFloatValue("wallthickness", t, false);
    box.SetFloatValue("sizex", x, false);
    box.SetFloatValue("sizey", y, false);
    box.SetFloatValue("sizez", z, false);
  } else {
    box.SetFloatValue("sizex", x, false);
    box.SetFloatValue("sizey", y, false);
    box.SetFloatValue("sizez", z, false);
    if (hasWall) box.SetFloatValue("wallthickness", t, false);
  }
}

}  // namespace

// The order of the settings matters: the wall thickness reads the sizes and the box type in its
// constructor, and the triangle length reads the sizes, so both must be added after them.
TQGPrimitive_Box::TQGPrimitive_Box(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity(owner, "box", "QGPRIMITIVE_TAB_BASIC", "QGPRIMITIVE_BOX_CAPTION",
                          "QGPRIMITIVE_BOX_DESCRIPTION", 0x808080) {
  SetIconName("qgprimitive_box");

  auto decorate = [](TQGPrimitive_EntityDisplayItem* item, const char* icon, bool lengthUnit) {
    item->IconName = icon;
    item->Settings.Enabled = true;
    if (lengthUnit) item->SetUnitKind(QGPrimitive_UnitLength);
  };
  const char* const sizes[][2] = {{"sizex", "QGPRIMITIVE_DISPLAYITEM_SIZEX"},
                                  {"sizey", "QGPRIMITIVE_DISPLAYITEM_SIZEY"},
                                  {"sizez", "QGPRIMITIVE_DISPLAYITEM_SIZEZ"}};
  for (const auto& size : sizes) {
    auto* setting =
        AddSetting<TQGPrimitive_EntitySetting_Float>(size[0], 100.0f, 0.001f, 10000.0f, 3);
    decorate(setting->CreateDisplayItem("entity", size[1]), "option_length", true);
  }
  // The captions must stay in the order of TQGPrimitive_BoxType, since the chosen index is cast
  // straight to that enum. Index 0, the default, is the solid box.
  auto* type = AddSetting<TQGPrimitive_ESSL_Type_Box>(
      "boxtype", 0,
      std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW",
                               "QGPRIMITIVE_DISPLAYITEM_HOLE_X_DIRECTION",
                               "QGPRIMITIVE_DISPLAYITEM_HOLE_Y_DIRECTION",
                               "QGPRIMITIVE_DISPLAYITEM_HOLE_Z_DIRECTION"});
  decorate(type->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TYPE"), "option_general",
           false);
  // The upper limit of 10000 passed here does not last: the constructor replaces it with one
  // computed from the sizes, 100 / 2 - 0.001 = 49.999 for the defaults.
  auto* wall = AddSetting<TQGPrimitive_ESF_WallThickness_Box>("wallthickness", 10.0f, 0.001f,
                                                              10000.0f, 3);
  decorate(wall->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS"),
           "option_length", true);
  auto* length = AddSetting<TQGPrimitive_ESF_TriangleLength_Box>("trianglelength", 50.0f, 0.001f,
                                                                 10000.0f, 3);
  decorate(length->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TRIANGLELENGTH"),
           "option_length", true);

  auto* volume = AddDisplayItem<TQGPrimitive_EDIF_Volume_Box>("entity", 3);
  volume->IconName = "option_general";
  volume->Settings.Enabled = true;
  volume->SetUnitKind(QGPrimitive_UnitVolume);
  auto* surface = AddDisplayItem<TQGPrimitive_EDIF_Surface_Box>("entity", 3);
  surface->IconName = "option_general";
  surface->Settings.Enabled = true;
  surface->SetUnitKind(QGPrimitive_UnitArea);

  auto* triangles = AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  triangles->SetUnitKind(QGPrimitive_UnitText);
  triangles->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
}

// Places the numbered corner nodes the chosen type needs, queues the quads that join them, and
// leaves subdivision and face creation to the builder's Flush. With the default sizes of 100 and
// triangle length of 50, each side of a solid box is cut in 2, giving 2 · 2 · 2 = 8 triangles per
// face and 48 in all.
void TQGPrimitive_Box::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  // Also when the build fails, the count shows what the mesh holds.
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });

  const float x = GetFloatValue("sizex", true);
  const float y = GetFloatValue("sizey", true);
  const float z = GetFloatValue("sizez", true);
  const int32_t type = GetStringListIndex("boxtype", true);
  const float t = GetFloatValue("wallthickness", true);
  const float triangleLength = GetFloatValue("trianglelength", true);
  // What is left between two opposite walls, 100 - 2 · 10 = 80 by default. The wall's upper limit
  // of half the size less W_min keeps this positive in the directions that have walls. A solid box
  // does not use these values, and a hole ignores the one along its own axis.
  const float ix = x - 2.0f * t;
  const float iy = y - 2.0f * t;
  const float iz = z - 2.0f * t;

  TQGPrimitive_Builder builder(mesh, triangleLength);
  // Indexed by the numbers in the quad tables. Slots a type does not fill stay null, so a table
  // may only be queued after its node groups have been added.
  TMeshNodeRecord* nodes[32] = {};
  auto addNode = [&](int number, float px, float py, float pz) {
    TMeshNodeRecord* node = mesh.AddNode();
    node->X = px;
    node->Y = py;
    node->Z = pz;
    nodes[number] = node;
  };
  // The eight outer corners, numbers 0 to 7, are shared by all types.
  for (int k = 0; k < 8; ++k) {
    const auto& c = CornerPattern[k];
    addNode(k, c[0] * x, c[1] * y, c[2] * z);
  }

  // Takes a pointer range because the tables differ in length: 6 quads for a shell, 32 for a box
  // with a hole.
  auto queue = [&](const TQuad* first, const TQuad* last) {
    for (const TQuad* q = first; q != last; ++q)
      builder.AddQuad(nodes[(*q)[0]], nodes[(*q)[1]], nodes[(*q)[2]], nodes[(*q)[3]]);
  };

  switch (static_cast<TQGPrimitive_BoxType>(type)) {
    case TQGPrimitive_BoxType::Hollow:
      for (int k = 0; k < 8; ++k) {
        const auto& c = CornerPattern[k];
        // Corner k of the cavity is outer corner k moved inwards by the wall: with the defaults,
        // node 14 lies at (90, 90, 90). The cavity shares no node with the outer shell, so the
        // mesh consists of two separate closed surfaces.
        addNode(8 + k, c[0] * ix + t, c[1] * iy + t, c[2] * iz + t);
      }
      queue(std::begin(SolidQuads), std::end(SolidQuads));
      queue(std::begin(CavityQuads), std::end(CavityQuads));
      break;
    case TQGPrimitive_BoxType::HoleX:
      // Each end face needs 16 nodes: its outer corners, the hole's corners (8 + k), and the
      // points where the hole's edges, extended, meet the outer edges (16 + k at the hole's z, 24
      // + k at the hole's y). They bound the eight quads of the frame.
      for (int k = 0; k < 8; ++k) {
        const auto& c = CornerPattern[k];
        addNode(8 + k, c[0] * x, c[1] * iy + t, c[2] * iz + t);
        addNode(16 + k, c[0] * x, c[1] * y, c[2] * iz + t);
        addNode(24 + k, c[0] * x, c[1] * iy + t, c[2] * z);
      }
      queue(std::begin(HoleXQuads), std::end(HoleXQuads));
      break;
    case TQGPrimitive_BoxType::HoleY:
      // As for x with the axes exchanged: 16 + k keeps the outer x and takes the hole's z, 24 + k
      // takes the hole's x and keeps the outer z.
      for (int k = 0; k < 8; ++k) {
        const auto& c = CornerPattern[k];
        addNode(8 + k, c[0] * ix + t, c[1] * y, c[2] * iz + t);
        addNode(16 + k, c[0] * x, c[1] * y, c[2] * iz + t);
        addNode(24 + k, c[0] * ix + t, c[1] * y, c[2] * z);
      }
      queue(std::begin(HoleYQuads), std::end(HoleYQuads));
      break;
    case TQGPrimitive_BoxType::HoleZ:
      for (int k = 0; k < 8; ++k) {
        const auto& c = CornerPattern[k];
        addNode(8 + k, c[0] * ix + t, c[1] * iy + t, c[2] * z);
        addNode(16 + k, c[0] * ix + t, c[1] * y, c[2] * z);
        addNode(24 + k, c[0] * x, c[1] * iy + t, c[2] * z);
      }
      queue(std::begin(HoleZQuads), std::end(HoleZQuads));
      break;
    default:
      // Reached by the solid type and by any index outside the enum.
      queue(std::begin(SolidQuads), std::end(SolidQuads));
      break;
  }
  // Nothing but corner nodes has entered the mesh so far. Flush first counts the triangles from
  // the side lengths and throws if there are too many, before any side is split; only then does it
  // add the inner nodes and the faces.
  builder.Flush();
}

// Type ------------------------------------------------------------------------------------------

void TQGPrimitive_ESSL_Type_Box::SetItemIndex(int32_t index) {
  // The base stores the index first, because the lines below, and the wall thickness when it is
  // set, read the type back and must see the new one.
  TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
  if (auto* item = Owner->GetDisplayItem("wallthickness", false))
    item->Settings.Visible = GetItemIndex() != 0;
  // Writing the value back unchanged is not idle: it runs the thickness through its own rules
  // under the new type. Without it the sizes would keep the lower limits of the previous type.
  Owner->SetFloatValue("wallthickness", Owner->GetFloatValue("wallthickness", false), false);
}

// Wall thickness --------------------------------------------------------------------------------

TQGPrimitive_ESF_WallThickness_Box::TQGPrimitive_ESF_WallThickness_Box(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals) {
  // Must happen before the thickness is first set, since SetValue raises the sizes' minimums.
  // Afterwards Min stays the small W_min on which the other limits are built.
  for (const char* size : {"sizex", "sizey", "sizez"})
    if (auto* setting = Owner->GetFloatSetting(size, false)) Min = std::min(Min, setting->GetMin());
  Max = ComputeMax();
}

// Half of the smallest size across the walls, less W_min, so that opposite walls leave a gap of at
// least 2 · W_min. The size along a hole does not count: a 5 × 100 × 60 box with a hole along x
// allows min(49.999, 29.999) = 29.999. Solid is treated like hollow.
float TQGPrimitive_ESF_WallThickness_Box::ComputeMax() {
  const float x = Owner->GetFloatValue("sizex", false);
  const float y = Owner->GetFloatValue("sizey", false);
  const float z = Owner->GetFloatValue("sizez", false);
  const float wMin = Min;
  const float hx = x / 2.0f - wMin;
  const float hy = y / 2.0f - wMin;
  const float hz = z / 2.0f - wMin;
  switch (static_cast<TQGPrimitive_BoxType>(Owner->GetStringListIndex("boxtype", false))) {
    case TQGPrimitive_BoxType::HoleX:
      return std::min(hy, hz);
    case TQGPrimitive_BoxType::HoleY:
      return std::min(hz, hx);
    case TQGPrimitive_BoxType::HoleZ:
      return std::min(hy, hx);
    default:
      return std::min({hy, hx, hz});
  }
}

float TQGPrimitive_ESF_WallThickness_Box::Clamp(float value) {
  // The sizes may have changed since the last call, so the stored limit is refreshed before the
  // base compares against it.
  Max = ComputeMax();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_WallThickness_Box::GetMax() {
  Max = ComputeMax();
  return Max;
}

void TQGPrimitive_ESF_WallThickness_Box::SetValue(float value) {
  const float wMin = Min;
  // Two walls plus a gap of W_min: a thickness of 10 with W_min 0.001 gives 20.001 as the smallest
  // size.
  const float wallMinimum = 2.0f * value + wMin;
  // Three times W_min keeps size / 2 - W_min above zero in ComputeMax: 0.0015 - 0.001 = 0.0005.
  const float holeMinimum = 3.0f * wMin;
  float mx = wallMinimum;
  float my = wallMinimum;
  float mz = wallMinimum;
  // A size along which a hole runs, and every size of a solid box, only keeps a small
  // positive minimum.
  switch (static_cast<TQGPrimitive_BoxType>(Owner->GetStringListIndex("boxtype", false))) {
    case TQGPrimitive_BoxType::Solid:
      mx = my = mz = holeMinimum;
      break;
    case TQGPrimitive_BoxType::HoleX:
      mx = holeMinimum;
      break;
    case TQGPrimitive_BoxType::HoleY:
      my = holeMinimum;
      break;
    case TQGPrimitive_BoxType::HoleZ:
      mz = holeMinimum;
      break;
    default:
      break;
  }
  if (auto* size = Owner->GetFloatSetting("sizex", false)) size->SetMin(mx);
  if (auto* size = Owner->GetFloatSetting("sizey", false)) size->SetMin(my);
  if (auto* size = Owner->GetFloatSetting("sizez", false)) size->SetMin(mz);
  TQGPrimitive_EntitySetting_Float::SetValue(value);
}

// Triangle length -------------------------------------------------------------------------------

TQGPrimitive_ESF_TriangleLength_Box::TQGPrimitive_ESF_TriangleLength_Box(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_ESF_TriangleLength(owner, std::move(name), defaultValue, minValue, maxValue,
                                      decimals) {
  // Called here because during the base constructor virtual calls would not yet reach this class's
  // ComputeMin and ComputeMax.
  ApplyLimits(minValue);
}

// The lowest of the requested minimum and the sizes' current minimums. A thick wall raises the
// latter, to 20.001 for instance, but the result never exceeds the requested value.
float TQGPrimitive_ESF_TriangleLength_Box::ComputeMin(float requestedMin) {
  float result = requestedMin;
  for (const char* size : {"sizex", "sizey", "sizez"})
    if (auto* setting = Owner->GetFloatSetting(size, false))
      result = std::min(result, setting->GetMin());
  return result;
}

// At this length every side is a single piece, so a solid box comes out with its coarsest mesh, 12
// triangles.
float TQGPrimitive_ESF_TriangleLength_Box::ComputeMax() {
  return std::max({Owner->GetFloatValue("sizex", false), Owner->GetFloatValue("sizey", false),
                   Owner->GetFloatValue("sizez", false)});
}

// Volume and surface ----------------------------------------------------------------------------

float TQGPrimitive_EDIF_Volume_Box::GetValue() const {
  // Outer volume less the cavity or hole, with w as both walls together. For the default lengths a
  // hollow box gives 1,000,000 - 80 · 80 · 80 = 488,000, and one with a hole 1,000,000 - 100 · 80
  // · 80 = 360,000.
  const TBoxValues v = ReadBox(*Owner, true);
  const float w = 2.0f * v.t;
  float removed = 0.0f;
  switch (static_cast<TQGPrimitive_BoxType>(v.type)) {
    case TQGPrimitive_BoxType::Hollow:
      removed = (v.x - w) * (v.y - w) * (v.z - w);
      break;
    case TQGPrimitive_BoxType::HoleX:
      removed = v.x * (v.y - w) * (v.z - w);
      break;
    case TQGPrimitive_BoxType::HoleY:
      removed = (v.x - w) * v.y * (v.z - w);
      break;
    case TQGPrimitive_BoxType::HoleZ:
      removed = (v.x - w) * (v.y - w) * v.z;
      break;
    default:
      break;
  }
  return v.x * v.y * v.z - removed;
}

void TQGPrimitive_EDIF_Volume_Box::SetValue(float target) {
  const float current = GetValue();
  // Written as a negation so that a NaN target is turned away too.
  if (target == current || !(target > Zero)) return;
  ScaleBox(*Owner, ScaleFactor(current, target), false);
}

float TQGPrimitive_EDIF_Surface_Box::GetValue() const {
  const TBoxValues v = ReadBox(*Owner, true);
  const float w = 2.0f * v.t;
  // The outer surface of the full box. From it g takes away the two openings of a hole, and h adds
  // the inner walls.
  const float s0 = 2.0f * (v.x * v.y + v.x * v.z + v.y * v.z);
  float g = 0.0f;
  float h = 0.0f;
  switch (static_cast<TQGPrimitive_BoxType>(v.type)) {
    case TQGPrimitive_BoxType::Hollow:
      // The cavity's six faces, multiplied out from 2 · ((x - w)(y - w) + (x - w)(z - w) + (y -
      // w)(z - w)). With sizes of 100 and w = 20 this is 2,400 + 60,000 - 24,000 = 38,400, the
      // same as 6 · 80 · 80.
      h = 6.0f * w * w + s0 - 4.0f * w * (v.x + v.y + v.z);
      break;
    case TQGPrimitive_BoxType::HoleX:
      g = 2.0f * (v.y - w) * (v.z - w);
      // The four hole walls: twice the length times the sum of the hole's two widths. By default 2
      // · 100 · 160 = 32,000, which with g = 12,800 makes a total of 60,000 - 12,800 + 32,000 =
      // 79,200.
      h = 2.0f * v.x * (v.y + v.z - 2.0f * w);
      break;
    case TQGPrimitive_BoxType::HoleY:
      g = 2.0f * (v.x - w) * (v.z - w);
      h = 2.0f * v.y * (v.x + v.z - 2.0f * w);
      break;
    case TQGPrimitive_BoxType::HoleZ:
      g = 2.0f * (v.x - w) * (v.y - w);
      h = 2.0f * v.z * (v.x + v.y - 2.0f * w);
      break;
    default:
      break;
  }
  return s0 - g + h;
}

void TQGPrimitive_EDIF_Surface_Box::SetValue(float target) {
  const float current = GetValue();
  if (target == current || !(target > Zero)) return;
  // Sizes and wall are scaled together, so a common factor f multiplies the area by f squared and
  // keeps the proportions of the box.
  ScaleBox(*Owner, ScaleFactor(current, target), true);
}
