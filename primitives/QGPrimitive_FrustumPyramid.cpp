// The frustum pyramid with its surface elements and solid assembly, and the four primitives
// meshed through it.
#include "primitives/QGPrimitive_FrustumPyramid.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

// Node coordinates are stored as separate floats; this gathers them so that rings and apexes can
// be measured as points.
TVector3f Position(const TMeshNodeRecord* node) { return {node->X, node->Y, node->Z}; }

TVector3f Minus(const TVector3f& a, const TVector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float Length(const TVector3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float Distance(const TVector3f& a, const TVector3f& b) { return Length(Minus(a, b)); }

// Item looks: every row of these primitives is editable.
TQGPrimitive_EntityDisplayItem* Look(TQGPrimitive_EntityDisplayItem* item, const char* icon,
                                     int unitKind = -1, bool expanded = true, bool visible = true) {
  // The item is handed back so that calls can be nested, as in CountUnit(Look(...)), where the
  // count unit is applied after the general look.
  item->IconName = icon;
  item->Settings.Enabled = true;
  item->Settings.Expanded = expanded;
  item->Settings.Visible = visible;
  // A unitKind of -1 leaves the kind the item was created with, which suits choices and counts
  // that are not lengths, areas or volumes.
  if (unitKind >= 0) item->SetUnitKind(static_cast<uint8_t>(unitKind));
  return item;
}

// Both parts are needed: the text kind makes the unit a caption, and the key names that caption.
void CountUnit(TQGPrimitive_EntityDisplayItem* item) {
  item->SetUnitKind(QGPrimitive_UnitText);
  item->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
}

// The order is part of the logic: BuildMesh reads the chosen index as 1 for the circle surface, 2
// for the side surface and 3 for both.
const std::vector<std::string> GoodTriangleItems = {
    "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_OFF",
    "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_CIRCLE_SURFACE",
    "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_SIDE_SURFACE",
    "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_BOTH_ON"};

// The order must match TQGPrimitive_FrustumType, because BuildCone and BuildFrustum cast the
// chosen index to that enum.
const std::vector<std::string> TypeItems = {"QGPRIMITIVE_DISPLAYITEM_SOLID",
                                            "QGPRIMITIVE_DISPLAYITEM_HOLLOW",
                                            "QGPRIMITIVE_DISPLAYITEM_SHELL"};

// Height, partitions with the lateral edge-length row under them, and the good-triangles choice:
// the first rows of all five primitives.
template <class TEdgeLength>
void AddHeightRows(TQGPrimitive_Entity& e, float heightMin) {
  // The lower limit differs by primitive: the frustum pyramid registers 0.001 and the four others
  // 0.003. As those four are meshed through a temporary frustum pyramid, its limit must not exceed
  // theirs, or a small height would be altered on the way.
  auto* height = e.AddSetting<TQGPrimitive_ESF_Height_Frustum>("sizez", 100.0f, heightMin,
                                                               10000.0f, 3);
  Look(height->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_SIZEZ"), "option_length",
       QGPrimitive_UnitLength);
  auto* partitions =
      e.AddSetting<TQGPrimitive_EntitySetting_Integer>("height_partitions", 0, 0, 1500);
  auto* partitionsItem = Look(
      partitions->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_HEIGHT_PARTITIONS"),
      "option_general", -1, false);
  CountUnit(partitionsItem);
  // The row hangs under the partitions, since the length it shows is that of one band. Its class
  // is a template argument because the lateral length comes from different radii in the different
  // primitives.
  Look(e.AddDisplayItem<TEdgeLength>("height_partitions", 3), "option_length",
       QGPrimitive_UnitLength);
  auto* good = e.AddSetting<TQGPrimitive_ESSL_GoodTriangles_Frustum>("good_triangles", 0,
                                                                     GoodTriangleItems);
  Look(good->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES"),
       "option_general");
}

void AddSingleRadius(TQGPrimitive_Entity& e, float radius) {
  auto* setting =
      e.AddSetting<TQGPrimitive_ESF_Radius_ConeSPF>("radius", radius, 0.003f, 10000.0f, 3);
  Look(setting->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_RADIUS"), "option_length",
       QGPrimitive_UnitLength, false);
  Look(e.AddDisplayItem<TQGPrimitive_EDIF_Diameter_ConeSPF>(
           "diameter", "radius", "QGPRIMITIVE_DISPLAYITEM_DIAMETER", 3),
       "option_length", QGPrimitive_UnitLength);
}

void AddTwoRadii(TQGPrimitive_Entity& e) {
  // Columns: the radius setting, its caption, the diameter row's name and that row's caption. The
  // setting name in the first column is also the parent of the diameter row.
  const char* const rows[][4] = {
      {"radius_top", "QGPRIMITIVE_DISPLAYITEM_RADIUS_TOP", "diameter_top",
       "QGPRIMITIVE_DISPLAYITEM_DIAMETER_TOP"},
      {"radius_bottom", "QGPRIMITIVE_DISPLAYITEM_RADIUS_BOTTOM", "diameter_bottom",
       "QGPRIMITIVE_DISPLAYITEM_DIAMETER_BOTTOM"}};
  // Parallel to the rows above: 60 belongs to the top and 100 to the bottom, so a new body tapers
  // upwards.
  const float defaults[] = {60.0f, 100.0f};
  for (int i = 0; i < 2; ++i) {
    auto* radius = e.AddSetting<TQGPrimitive_ESF_Radius_Frustum>(rows[i][0], defaults[i], 0.001f,
                                                                 10000.0f, 3);
    Look(radius->CreateDisplayItem("entity", rows[i][1]), "option_length", QGPrimitive_UnitLength,
         false);
    Look(e.AddDisplayItem<TQGPrimitive_EDIF_Diameter_Frustum>(rows[i][2], rows[i][0], rows[i][3],
                                                              3),
         "option_length", QGPrimitive_UnitLength);
  }
}

template <class TTolerance, class TEdges>
void AddTolerance(TQGPrimitive_Entity& e, float value, bool expanded) {
  // Call this after the radii have been added. The tolerance's constructor derives its limits from
  // them, and a missing radius would read as 0.
  auto* tolerance = e.AddSetting<TTolerance>("tolerance", value, 0.001f, 5000.0f, 3);
  Look(tolerance->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE"),
       "option_length", QGPrimitive_UnitLength, expanded);
  // "edges" is a display row here and not a setting, so these bodies hold their edge count in the
  // entity, where GetEdgeCount finds it.
  CountUnit(Look(e.AddDisplayItem<TEdges>("edges", "tolerance", "QGPRIMITIVE_DISPLAYITEM_EDGES"),
                 "option_general"));
}

// For the two pyramids, whose edge count is typed in directly instead of following from a
// tolerance. The minimum of 3 is the smallest ring that AddPlainCap and AddBand accept.
void AddEdgesSetting(TQGPrimitive_Entity& e, int32_t edges) {
  auto* setting = e.AddSetting<TQGPrimitive_EntitySetting_Integer>("edges", edges, 3, 1500);
  CountUnit(Look(setting->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_EDGES"),
                 "option_general"));
}

// The type choice, the wall (hidden until a type with a wall is chosen), volume, surface and
// triangle count: the last rows of all five.
template <class TType, class TWall, class TVolume, class TSurface>
void AddBodyRows(TQGPrimitive_Entity_Frustum& e, const char* typeName) {
  // Set before the settings are created, because GetTypeIndex finds the choice by this name and
  // the name differs: "pyramidtype", "conetype" or "cylindertype".
  e.SetTypeSettingName(typeName);
  auto* type = e.AddSetting<TType>(typeName, 0, TypeItems);
  Look(type->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TYPE"), "option_general");
  auto* wall = e.AddSetting<TWall>("wallthickness", 10.0f, 0.001f, 5000.0f, 3);
  // The row starts hidden to match the type's default index 0, a solid body, which has no wall.
  Look(wall->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS"),
       "option_length", QGPrimitive_UnitLength, true, false);
  Look(e.AddDisplayItem<TVolume>("entity", 3), "option_general", QGPrimitive_UnitVolume);
  Look(e.AddDisplayItem<TSurface>("entity", 3), "option_general", QGPrimitive_UnitArea);
  // This row does not go through Look, so its enabled, expanded and visible states stay as
  // created.
  auto* triangles = e.AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  CountUnit(triangles);
}

// Tells BuildThroughFrustumPyramid which radii the source has and where they go: one radius with a
// top of 0, two separate radii, or one radius used at both ends.
enum class TRadii { Upright, Frustum, Cylinder };

// Fills a temporary frustum pyramid through its own settings, in the order that lets its
// couplings run, and builds its mesh into the caller's.
void BuildThroughFrustumPyramid(TQGPrimitive_Entity_Frustum& source, TRadii radii,
                                int32_t edges, TQGM_BasicMesh& mesh) {
  TQGPrimitive_FrustumPyramid body(source.Owner);
  // Height goes before the wall thickness because a new height sets the wall again and would
  // overwrite a value copied earlier.
  body.SetFloatValue("sizez", source.GetFloatValue("sizez", true), true);
  body.SetIntegerValue("height_partitions", source.GetIntegerValue("height_partitions", true),
                       true);
  body.SetStringListIndex("good_triangles", source.GetStringListIndex("good_triangles", true),
                          true);
  // Setting the radii also decides the temporary body's shape mode, which Assemble later switches
  // on. A radius of 0 is accepted while its partner is larger, so the order matters.
  switch (radii) {
    case TRadii::Upright:
      // The positive bottom radius goes first, so that the 0 for the top meets a larger partner
      // and turns the shape into an upright pyramid.
      body.SetFloatValue("radius_bottom", source.GetFloatValue("radius", false), true);
      body.SetFloatValue("radius_top", 0.0f, true);
      break;
    case TRadii::Frustum:
      // Either radius may be 0. A top of 0 is accepted against the new body's default bottom of
      // 100; a bottom of 0 is accepted against the positive top just set.
      body.SetFloatValue("radius_top", source.GetFloatValue("radius_top", false), true);
      body.SetFloatValue("radius_bottom", source.GetFloatValue("radius_bottom", false), true);
      break;
    case TRadii::Cylinder:
      // Equal positive radii give the frustum shape with a vertical mantle, so BuildFrustum works
      // with a slope of 0.
      body.SetFloatValue("radius_bottom", source.GetFloatValue("radius", false), true);
      body.SetFloatValue("radius_top", source.GetFloatValue("radius", false), true);
      break;
  }
  // The count is passed in by the caller because the source may hold it as a setting or derive it
  // from a tolerance. The temporary body has an "edges" setting in either case.
  body.SetIntegerValue("edges", edges, true);
  // The source's setting may have another name, so the index is read through GetTypeIndex and
  // written under the frustum pyramid's own name.
  body.SetStringListIndex("pyramidtype", source.GetTypeIndex(), true);
  // Wall thickness comes last: its upper limit follows the shape, and earlier changes of height or
  // radii would have set it again.
  body.SetFloatValue("wallthickness", source.GetFloatValue("wallthickness", true), true);
  body.BuildMesh(mesh);
}

}  // namespace

// Frustum pyramid -------------------------------------------------------------------------------

TQGPrimitive_FrustumPyramid::TQGPrimitive_FrustumPyramid(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity_Frustum(owner, "frustumpyramid", "QGPRIMITIVE_FRUSTUMPYRAMID_CAPTION",
                                  "QGPRIMITIVE_FRUSTUMPYRAMID_DESCRIPTION", 0x4C9B9B) {
  SetIconName("qgprimitive_frustumpyramid");
  AddHeightRows<TQGPrimitive_EDIF_EdgeLength_Frustum>(*this, 0.001f);
  AddEdgesSetting(*this, 22);
  AddTwoRadii(*this);
  AddBodyRows<TQGPrimitive_ESSL_Type_Frustum, TQGPrimitive_ESF_WallThickness_Frustum,
              TQGPrimitive_EDIF_Volume_FrustumPyramid, TQGPrimitive_EDIF_Surface_FrustumPyramid>(
      *this, "pyramidtype");
}

TQGPrimitive_FrustumPyramid::~TQGPrimitive_FrustumPyramid() = default;

// Reads the setting and not the entity's own count: the frustum pyramid has no tolerance to derive
// that count, so it would stay at its initial 3.
int32_t TQGPrimitive_EDIF_Volume_FrustumPyramid::GetEdgeCount() const {
  return Owner->GetIntegerValue("edges", false);
}

int32_t TQGPrimitive_EDIF_Surface_FrustumPyramid::GetEdgeCount() const {
  return Owner->GetIntegerValue("edges", false);
}

// Starts a pass on the given mesh: a new builder, a planned total of 0 and the triangle limit, for
// which a negative argument means the global maximum. BuildMesh calls it twice, and without the
// reset the second pass would add its triangles to those of the first.
void TQGPrimitive_FrustumPyramid::BeginElements(TQGM_BasicMesh& mesh, int64_t maxTriangleCount) {
  Mesh = &mesh;
  Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(mesh);
  MaxTriangles = maxTriangleCount < 0 ? QGPrimitive_GetMaxTriangleCount() : maxTriangleCount;
  Planned = 0.0;
  StepLimit = MaxTriangles;
}

void TQGPrimitive_FrustumPyramid::EndElements() { Builder.reset(); }

// Elements call this before adding their faces, so the limit is hit before the work is done. A
// total equal to the limit still passes. The sum is a double, so very large plans cannot overflow
// an integer.
void TQGPrimitive_FrustumPyramid::Plan(double triangles) {
  Planned += triangles;
  if (Planned > static_cast<double>(MaxTriangles))
    throw EQGPrimitiveTooManyTriangles(Planned, MaxTriangles);
}

TMeshNodeRecord* TQGPrimitive_FrustumPyramid::NewNode(float x, float y, float z) {
  TMeshNodeRecord* node = Mesh->AddNode();
  node->X = x;
  node->Y = y;
  node->Z = z;
  return node;
}

void TQGPrimitive_FrustumPyramid::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  // Runs on normal return and on a throw alike, so the builder is released, counting mode is off
  // for the next build, and TriangleCount agrees with the faces the mesh holds.
  const TScopeGuard recordCount([&] {
    EndElements();
    CountOnly = false;
    TriangleCount = mesh.GetFaceCount();
  });
  const float rb = GetFloatValue("radius_bottom", true);
  const float rt = GetFloatValue("radius_top", true);
  const float h = GetFloatValue("sizez", true);
  Edges = GetIntegerValue("edges", true);
  Type = GetStringListIndex(GetTypeSettingName(), true);
  Wall = GetFloatValue("wallthickness", true);
  const int32_t good = GetStringListIndex("good_triangles", true);
  // The choice is split into two switches, so index 3 turns on both. CircleGood governs the caps
  // and the ring-shaped ends of a shell, SideGood the mantles.
  CircleGood = good == 1 || good == 3;
  SideGood = good == 2 || good == 3;

  // A first pass only counts: the rings and apexes it needs go to a scratch mesh.
  {
    // Both passes run the same Assemble, and the elements plan the same totals in each. A body
    // that is too large therefore throws here, before its nodes reach the caller's mesh. The
    // scratch nodes need real positions because GoodSideFractions measures them.
    TQGM_BasicMesh scratch;
    BeginElements(scratch);
    CountOnly = true;
    Assemble(rt, rb, h);
    CountOnly = false;
  }
  BeginElements(mesh);
  Assemble(rt, rb, h);
}

void TQGPrimitive_FrustumPyramid::Assemble(float rt, float rb, float h) {
  // Remembers where this body's nodes begin, so that the mirroring below leaves nodes already in
  // the mesh alone.
  const int32_t start = Mesh->GetNodeCount();
  switch (static_cast<TQGPrimitive_FrustumShape>(GetShapeMode())) {
    case TQGPrimitive_FrustumShape::Upright:
      BuildCone(true, false, rb, h);
      break;
    case TQGPrimitive_FrustumShape::OnTip:
      // Built upright with every face reversed, then mirrored, which reverses them again.
      BuildCone(true, true, rt, h);
      // With h = 100 the base moves from 0 to 100 and the apex from 100 to 0. A cavity is mirrored
      // along with the body, so its floor at the wall's height becomes a ceiling one wall below
      // the top.
      for (int32_t i = start; i < Mesh->GetNodeCount(); ++i) {
        TMeshNodeRecord* node = Mesh->GetNode(i);
        node->Z = h - node->Z;
      }
      break;
    case TQGPrimitive_FrustumShape::Frustum:
      BuildFrustum(rt, rb, h);
      break;
  }
}

// Places Edges nodes counter-clockwise seen from +z, the first at angle 0. AddGoodCap relies on
// both the direction and the start. r reaches the corners, so the sides lie closer to the axis:
// for 4 edges and r = 10 the corners are 10 away, the side middles about 7.07.
TQGPrimitive_FrustumPyramid::TRing TQGPrimitive_FrustumPyramid::MakeRing(float r, float cx,
                                                                         float cy, float z) {
  TRing ring;
  ring.reserve(Edges);
  for (int32_t i = 0; i < Edges; ++i) {
    const double angle = i * 2.0 * Pi / Edges;
    ring.push_back(NewNode(static_cast<float>(cx + r * std::cos(angle)),
                           static_cast<float>(cy + r * std::sin(angle)), z));
  }
  return ring;
}

// Both rings are centred on (c, c) and use the same angle for the same index. AddBand joins node i
// of one ring to node i of the other, so a different start angle would twist the mantle.
void TQGPrimitive_FrustumPyramid::MakeRings(TRing& first, float r1, float z1, TRing& second,
                                            float r2, float z2, float c) {
  first.clear();
  second.clear();
  for (int32_t i = 0; i < Edges; ++i) {
    const double angle = i * 2.0 * Pi / Edges;
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    first.push_back(NewNode(static_cast<float>(c + r1 * cosine), static_cast<float>(c + r1 * sine),
                            z1));
    second.push_back(NewNode(static_cast<float>(c + r2 * cosine),
                             static_cast<float>(c + r2 * sine), z2));
  }
}

// For a counter-clockwise ring the cap faces +z unflipped and -z flipped. Ceilings and floors of
// the body and its cavity pick flip accordingly.
void TQGPrimitive_FrustumPyramid::Cap(const TRing& ring, const TVector3f& centre, bool flip) {
  if (CircleGood)
    AddGoodCap(ring, centre, flip);
  else
    AddPlainCap(ring, centre, flip);
}

// p partitions are p cuts and so p + 1 bands with p + 2 limits: 3 gives 0, 0.25, 0.5, 0.75 and 1.
// A missing setting reads as 0 and gives one band.
TQGPrimitive_FrustumPyramid::TFractions TQGPrimitive_FrustumPyramid::UniformFractions() {
  const int32_t p = std::max(0, GetIntegerValue("height_partitions", false));
  TFractions fractions;
  fractions.reserve(static_cast<size_t>(p) + 2);
  for (int32_t i = 0; i <= p + 1; ++i)
    fractions.push_back(static_cast<float>(i) / static_cast<float>(p + 1));
  return fractions;
}

// Walks from edge ab towards edge pq along the rails a-p and b-q, making each step as long as the
// strip is wide at that point, so the quads come out nearly square. The result holds fractions of
// the rail from 0 to 1. One strip is enough for a whole regular ring, whose sides are alike.
TQGPrimitive_FrustumPyramid::TFractions TQGPrimitive_FrustumPyramid::GoodSideFractions(
    const TVector3f& a, const TVector3f& b, const TVector3f& p, const TVector3f& q) {
  const float startEdge = Distance(a, b);
  // A start edge of length 0 would make every step 0.
  if (!(startEdge > 0.0f)) return {0.0f, 1.0f};
  const float endTenth = Distance(p, q) / 10.0f;
  const float startTenth = startEdge / 10.0f;
  // The smallest step allowed. At an apex p equals q and the width shrinks towards 0, so steps
  // based on width alone would stall short of the tip; a tenth of the start edge keeps them
  // moving. Otherwise a tenth of the shorter end edge is used.
  const float least = endTenth == 0.0f ? startTenth : std::min(endTenth, startTenth);
  const TVector3f u = Minus(p, a);
  const TVector3f w = Minus(q, b);
  const float length = Length(u);

  std::vector<TVector3f> xs{a};
  TVector3f x = a;
  TVector3f y = b;
  float step = startEdge;
  float rest = length;
  int64_t i = 0;
  // A rail of length 0 skips the loop, so the division by length below is not reached.
  while (rest > 0.0f) {
    // Stops a very fine division while it is being computed, before xs grows beyond what the
    // triangle limit could take. The reported total is an estimate from the steps so far.
    if (++i > StepLimit) throw EQGPrimitiveTooManyTriangles(Planned + 2.0 * i * Edges, MaxTriangles);
    const float f = step / length;
    x = {x.x + f * u.x, x.y + f * u.y, x.z + f * u.z};
    y = {y.x + f * w.x, y.y + f * w.y, y.z + f * w.z};
    xs.push_back(x);
    rest -= step;
    step = std::max(Distance(x, y), least);
  }
  // Two steps become equal halves instead of keeping their proportions. One step or none gives a
  // single band.
  if (i == 2) return {0.0f, 0.5f, 1.0f};
  if (i <= 1) return {0.0f, 1.0f};
  // The last step overshoots; the overshoot is spread over all steps in proportion.
  const float total = Distance(xs.back(), a);
  TFractions fractions;
  fractions.reserve(xs.size());
  for (const TVector3f& point : xs) fractions.push_back(Distance(point, a) / total);
  return fractions;
}

void TQGPrimitive_FrustumPyramid::AddPlainCap(const TRing& ring, const TVector3f& centre,
                                              bool flip) {
  const size_t n = ring.size();
  if (n < 3) return;
  // A quad counts as two triangles. From five corners on, the cap is a fan around a new centre
  // node with one triangle per side.
  Plan(n == 3 ? 1.0 : n == 4 ? 2.0 : static_cast<double>(n));
  // Leaving here keeps the counting pass from touching the ring's nodes, which AddGoodCap relies
  // on when it passes null ones.
  if (CountOnly) return;
  if (n == 3) {
    if (flip)
      Builder->AddTriangle(ring[2], ring[1], ring[0]);
    else
      Builder->AddTriangle(ring[0], ring[1], ring[2]);
    return;
  }
  if (n == 4) {
    if (flip)
      Builder->AddQuad(ring[3], ring[2], ring[1], ring[0]);
    else
      Builder->AddQuad(ring[0], ring[1], ring[2], ring[3]);
    return;
  }
  TMeshNodeRecord* c = NewNode(centre.x, centre.y, centre.z);
  for (size_t i = 0; i < n; ++i) {
    TMeshNodeRecord* current = ring[i];
    TMeshNodeRecord* next = ring[(i + 1) % n];
    if (flip)
      Builder->AddTriangle(c, next, current);
    else
      Builder->AddTriangle(current, next, c);
  }
}

void TQGPrimitive_FrustumPyramid::AddGoodCap(const TRing& ring, const TVector3f& centre,
                                             bool flip) {
  if (CountOnly) {
    // Each step takes one triangle per outer and per inner edge; the last ring is a plain cap.
    double triangles = 0.0;
    // Example with 22 edges: 22 + 11 = 33 triangles, then 11 + 6 = 17, then a plain cap of 6,
    // together 56. The loop must halve exactly as the building loop below does.
    size_t n = ring.size();
    while (n >= 10) {
      const size_t m = n - n / 2;
      triangles += static_cast<double>(n + m);
      n = m;
    }
    Plan(triangles);
    // Null nodes are enough, since AddPlainCap reads just the ring's size while counting.
    TRing last(n, nullptr);
    AddPlainCap(last, centre, flip);
    return;
  }
  TRing outer = ring;
  double radius = Distance(Position(outer[0]), centre);
  // Works inwards ring by ring, halving the node count, until fewer than 10 remain. Stopping there
  // also keeps the inner radius positive: at 6 sides the inset of one side length would equal the
  // radius.
  while (outer.size() >= 10) {
    const int32_t n = static_cast<int32_t>(outer.size());
    const int32_t m = n - n / 2;
    // The inset is one side length of the outer ring, 2 r sin(Pi / n). For n = 22 and a radius of
    // 100 that is about 28.5, so the next ring has a radius of about 71.5.
    const double inner = radius - 2.0 * radius * std::sin(Pi / n);
    const double alpha = 2.0 * Pi / m;
    // Keeps the new ring on the straight line from the outer ring to the centre; it is 0 when both
    // lie at the same height, as for the flat caps built here.
    const double dz = inner * (outer[0]->Z - centre.z) / radius;
    const int32_t k = m / 2;
    Plan(n + m);
    TRing ins;
    ins.reserve(m);
    for (int32_t j = 0; j < m; ++j)
      ins.push_back(NewNode(static_cast<float>(centre.x + inner * std::cos(j * alpha)),
                            static_cast<float>(centre.y + inner * std::sin(j * alpha)),
                            static_cast<float>(centre.z + dz)));
    // Indexes wrap in both directions, because the first fan asks for O(-1), the last outer node.
    auto O = [&](int32_t i) { return outer[((i % n) + n) % n]; };
    auto I = [&](int32_t j) { return ins[((j % m) + m) % m]; };
    // The triangles as listed face -z for counter-clockwise rings; unflipped, each is reversed.
    auto emit = [&](TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c) {
      if (flip)
        Builder->AddTriangle(a, b, c);
      else
        Builder->AddTriangle(c, b, a);
    };
    // With an even count, inner node j stands at the angle of outer node 2j. It takes the two
    // outer sides meeting there, and a third triangle fills the gap to the next inner node.
    if (n % 2 == 0) {
      for (int32_t j = 0; j < m; ++j) {
        emit(I(j), O(2 * j + 1), O(2 * j));
        emit(I(j), O(2 * j), O(2 * j - 1));
        emit(O(2 * j + 1), I(j), I(j + 1));
      }
    } else {
      // An odd count cannot pair up all the way round. The first half is paired forwards from node
      // 0, the second backwards from the last node, and the two triangles after the loops close
      // the remaining gap. For n = 11 and m = 6 that is 9 + 6 + 2 = 17, as planned.
      for (int32_t j = 0; j < k; ++j) {
        emit(I(j), O(2 * j + 1), O(2 * j));
        emit(I(j), O(2 * j), O(2 * j - 1));
        emit(O(2 * j + 1), I(j), I(j + 1));
      }
      for (int32_t j = m - 1; j >= k + 1; --j) {
        emit(I(j), O(2 * j), O(2 * j - 1));
        emit(I(j), O(2 * j - 1), O(2 * j - 2));
        emit(O(2 * j), I(j), I(j + 1));
      }
      emit(I(k), O(2 * k), O(2 * k - 1));
      emit(O(2 * k), I(k), I(k + 1));
    }
    // The inner ring becomes the next outer one with the same nodes, so neighbouring rings share
    // their vertices.
    outer = std::move(ins);
    radius = inner;
  }
  AddPlainCap(outer, centre, flip);
}

// Joins a ring to an apex in bands of quads, with triangles in the last band. For a
// counter-clockwise ring below its apex the faces look away from the axis, and towards it when
// orient is set.
void TQGPrimitive_FrustumPyramid::AddLateralToApex(const TRing& ring, TMeshNodeRecord* apex,
                                                   bool orient, bool goodSide) {
  const size_t n = ring.size();
  if (n == 0) return;
  // The number of steps that the remaining triangles could pay for at 2n each, plus two spare, so
  // that the exact decision is left to Plan. With 1000 left and n = 5 it is 102.
  StepLimit = static_cast<int64_t>((MaxTriangles - Planned) / (2.0 * n)) + 2;
  const TFractions f = goodSide && n >= 2 ? GoodSideFractions(Position(ring[0]), Position(ring[1]),
                                                              Position(apex), Position(apex))
                                          : UniformFractions();
  const size_t bands = f.size() - 1;
  // The band at the apex has one triangle per side, the others two: 5 sides and 4 bands give 5 * 7
  // = 35.
  Plan(static_cast<double>(n) * (2.0 * (bands - 1) + 1.0));
  if (CountOnly) return;
  const TVector3f top = Position(apex);
  // One column holds a ring node and the new nodes above it, without the apex, which the columns
  // share.
  auto column = [&](size_t i) {
    TRing c{ring[i]};
    const TVector3f base = Position(ring[i]);
    for (size_t t = 1; t < bands; ++t)
      c.push_back(NewNode(base.x + f[t] * (top.x - base.x), base.y + f[t] * (top.y - base.y),
                          base.z + f[t] * (top.z - base.z)));
    return c;
  };
  auto strip = [&](const TRing& p, const TRing& c) {
    for (size_t t = 1; t < bands; ++t) {
      if (orient)
        Builder->AddQuad(p[t], c[t], c[t - 1], p[t - 1]);
      else
        Builder->AddQuad(p[t - 1], c[t - 1], c[t], p[t]);
    }
    if (orient)
      Builder->AddTriangle(apex, c[bands - 1], p[bands - 1]);
    else
      Builder->AddTriangle(p[bands - 1], c[bands - 1], apex);
  };
  // The first column is kept to close the mantle. Building it again for the last strip would put
  // duplicate nodes along the seam.
  const TRing first = column(0);
  TRing previous = first;
  for (size_t i = 1; i < n; ++i) {
    TRing current = column(i);
    strip(previous, current);
    previous = std::move(current);
  }
  strip(previous, first);
}

// Joins two rings of equal size index by index; b must have at least as many nodes as a. With a
// below b the faces look away from the axis unflipped and towards it flipped. With a outside b at
// the same height they look to +z unflipped and to -z flipped.
void TQGPrimitive_FrustumPyramid::AddBand(const TRing& a, const TRing& b, bool flip, bool good,
                                          bool partitioned) {
  if (a.size() < 3 || b.size() < 3) return;
  const size_t n = a.size();
  StepLimit = static_cast<int64_t>((MaxTriangles - Planned) / (2.0 * n)) + 2;
  TFractions f{0.0f, 1.0f};
  // Ring-shaped ends pass CircleGood here, so without good circle triangles they stay one band
  // wide and the height partitions do not affect them.
  if (partitioned)
    f = good ? GoodSideFractions(Position(a[0]), Position(a[1]), Position(b[0]), Position(b[1]))
             : UniformFractions();
  const size_t points = f.size();
  // 22 sides with 3 partitions have 4 bands and so 2 * 22 * 4 = 176 triangles.
  Plan(2.0 * static_cast<double>(n) * static_cast<double>(points - 1));
  if (CountOnly) return;
  auto column = [&](size_t i) {
    TRing c{a[i]};
    const TVector3f from = Position(a[i]);
    const TVector3f to = Position(b[i]);
    for (size_t t = 1; t + 1 < points; ++t)
      c.push_back(NewNode(from.x + f[t] * (to.x - from.x), from.y + f[t] * (to.y - from.y),
                          from.z + f[t] * (to.z - from.z)));
    // Both ends are the rings' own nodes, so caps and bands built on the same ring share them.
    c.push_back(b[i]);
    return c;
  };
  auto strip = [&](const TRing& p, const TRing& c) {
    for (size_t t = 1; t < points; ++t) {
      if (flip)
        Builder->AddQuad(p[t], c[t], c[t - 1], p[t - 1]);
      else
        Builder->AddQuad(p[t - 1], c[t - 1], c[t], p[t]);
    }
  };
  const TRing first = column(0);
  TRing previous = first;
  for (size_t i = 1; i < n; ++i) {
    TRing current = column(i);
    strip(previous, current);
    previous = std::move(current);
  }
  strip(previous, first);
}

// Builds the pyramid upright around (r, r), so it spans 0 to 2r in x and y. flip turns all faces
// round, for a caller that mirrors the result or uses it as a cavity. In that second use
// withCavity is false, because Type is still hollow and a cavity would be given one of its own.
void TQGPrimitive_FrustumPyramid::BuildCone(bool withCavity, bool flip, float r, float h) {
  const TVector3f c{r, r, 0.0f};
  const auto type = static_cast<TQGPrimitive_FrustumType>(Type);
  if (type == TQGPrimitive_FrustumType::Solid || type == TQGPrimitive_FrustumType::Hollow) {
    const TRing base = MakeRing(r, r, r, 0.0f);
    TMeshNodeRecord* apex = NewNode(r, r, h);
    Cap(base, c, !flip);
    AddLateralToApex(base, apex, flip, SideGood);
    if (type == TQGPrimitive_FrustumType::Hollow && withCavity) {
      // The cavity's floor lies at the wall's height, its mantle parallel to the outer one.
      const float s = std::sqrt(h * h + r * r);
      // The wall is measured across the slanted mantle, so the inner apex lies Wall * s / r below
      // the outer one. For r = 30, h = 40 and a wall of 5, s is 50, hi = 35 - 8.33 = 26.67 and ri
      // = 20. At a wall of 15 hi reaches 0 and the cavity vanishes.
      const float hi = (h - Wall) - Wall * s / r;
      const float ri = hi * r / h;
      const TRing inner = MakeRing(ri, r, r, Wall);
      TMeshNodeRecord* innerApex = NewNode(r, r, Wall + hi);
      Cap(inner, {r, r, Wall}, flip);
      AddLateralToApex(inner, innerApex, !flip, SideGood);
    }
  } else if (type == TQGPrimitive_FrustumType::Shell) {
    const float s = std::sqrt(h * h + r * r);
    // A shell is open at the base, so no floor is taken off: the same numbers give hi = 31.67 and
    // ri = 23.75.
    const float hi = h - Wall * s / r;
    const float ri = hi * r / h;
    TRing outer;
    TRing inner;
    MakeRings(outer, r, 0.0f, inner, ri, 0.0f, r);
    TMeshNodeRecord* innerApex = NewNode(r, r, hi);
    TMeshNodeRecord* outerApex = NewNode(r, r, h);
    AddLateralToApex(outer, outerApex, flip, SideGood);
    AddLateralToApex(inner, innerApex, !flip, SideGood);
    // The ring between the two mantles closes the wall at the open base, using the nodes of both.
    AddBand(outer, inner, !flip, CircleGood, CircleGood);
  }
}

void TQGPrimitive_FrustumPyramid::BuildFrustum(float rt, float rb, float h) {
  // Everything is centred on the larger radius, so the body begins at 0 in x and y whichever end
  // is wider.
  const float R = std::max(rt, rb);
  const TVector3f bottomCentre{R, R, 0.0f};
  const TVector3f topCentre{R, R, h};
  const auto type = static_cast<TQGPrimitive_FrustumType>(Type);
  const float wt = Wall;

  if (type == TQGPrimitive_FrustumType::Hollow) {
    // The cavity first: floor at wt, ceiling at h - wt, mantle parallel to the outer one.
    const float hi = h - 2.0f * wt;
    const float sl = (rb - rt) / h;
    // The divisor covers both the slanted wall and the mantle's shift over the floor's height. For
    // rb = 100, rt = 25, h = 100 and wt = 10, sl is 0.75, the divisor 0.5 and rbi = 80; over hi =
    // 80 the radius falls by 60 to rti = 20.
    const float rbi = rb - wt / (std::sqrt(1.0f + sl * sl) - sl);
    const float rti = rbi - hi * sl;
    const int32_t start = Mesh->GetNodeCount();
    if (rti <= 0.0f) {
      // The mantle closes below the ceiling: an upright pyramid standing on the floor.
      BuildCone(false, true, rbi, rbi * h / rb);
      // BuildCone centres its result on its own radius and puts it at height 0, so the new nodes
      // are moved to the body's axis and up onto the floor.
      for (int32_t i = start; i < Mesh->GetNodeCount(); ++i) {
        TMeshNodeRecord* node = Mesh->GetNode(i);
        node->X += R - rbi;
        node->Y += R - rbi;
        node->Z += wt;
      }
    } else if (rbi <= 0.0f) {
      // It closes above the floor: a pyramid hanging from the ceiling.
      const float h2 = rti * h / rt;
      // Built unflipped, since the mirroring below reverses the faces and so turns them into the
      // cavity. The base ends at h - wt, the ceiling.
      BuildCone(false, false, rti, h2);
      for (int32_t i = start; i < Mesh->GetNodeCount(); ++i) {
        TMeshNodeRecord* node = Mesh->GetNode(i);
        node->Z = h2 - node->Z;
        node->X += R - rti;
        node->Y += R - rti;
        node->Z += h - wt - h2;
      }
    } else {
      TRing top;
      TRing bottom;
      MakeRings(top, rti, h - wt, bottom, rbi, wt, R);
      // Flips are the opposite of those of the outer body, so the cavity's faces look into the
      // hollow.
      AddBand(bottom, top, true, SideGood, true);
      Cap(top, {R, R, h - wt}, true);
      Cap(bottom, {R, R, wt}, false);
    }
  }

  // A hollow body also comes through here: its outer skin is the same as a solid one's.
  if (type == TQGPrimitive_FrustumType::Solid || type == TQGPrimitive_FrustumType::Hollow) {
    TRing top;
    TRing bottom;
    MakeRings(top, rt, h, bottom, rb, 0.0f, R);
    AddBand(bottom, top, false, SideGood, true);
    Cap(top, topCentre, false);
    Cap(bottom, bottomCentre, true);
  } else if (type == TQGPrimitive_FrustumType::Shell) {
    TRing top;
    TRing bottom;
    MakeRings(top, rt, h, bottom, rb, 0.0f, R);
    const float dr = std::fabs(rb - rt);
    const float slant = std::sqrt(h * h + dr * dr);
    // The horizontal width that gives the wall its thickness across the slanted mantle.
    const float d = wt * slant / h;
    // The top is no wider than the wall, so the inner mantle closes in a point and the top gets a
    // full cap. With rb = 34, rt = 4 and the height and wall above, rbi = 29 and the point lies at
    // about 38.67, under the top at 40.
    if (rt <= d) {
      const float rbi = rb - d;
      const float hi = rbi * h / dr;
      const TRing inner = MakeRing(rbi, R, R, 0.0f);
      TMeshNodeRecord* apex = NewNode(R, R, hi);
      AddLateralToApex(inner, apex, true, SideGood);
      AddBand(bottom, inner, true, CircleGood, CircleGood);
      AddBand(bottom, top, false, SideGood, true);
      Cap(top, topCentre, false);
    } else if (rb <= d) {
      // The same case upside down: the inner mantle starts at the open top and closes at h - hi,
      // above the capped bottom.
      const float rti = rt - d;
      const float hi = rti * h / dr;
      const TRing inner = MakeRing(rti, R, R, h);
      TMeshNodeRecord* apex = NewNode(R, R, h - hi);
      AddLateralToApex(inner, apex, false, SideGood);
      AddBand(top, inner, false, CircleGood, CircleGood);
      AddBand(bottom, top, false, SideGood, true);
      Cap(bottom, bottomCentre, true);
    } else {
      // Both ends are wider than the wall, so the shell is a tube with a ring-shaped end at top
      // and bottom and no caps.
      TRing innerBottom;
      TRing innerTop;
      MakeRings(innerBottom, rb - d, 0.0f, innerTop, rt - d, h, R);
      AddBand(bottom, innerBottom, true, CircleGood, CircleGood);
      AddBand(top, innerTop, false, CircleGood, CircleGood);
      AddBand(bottom, top, false, SideGood, true);
      AddBand(innerBottom, innerTop, true, SideGood, true);
    }
  }
}

// Pyramid, cone, frustum cone and cylinder ------------------------------------------------------

TQGPrimitive_FConeSPF_Pyramid::TQGPrimitive_FConeSPF_Pyramid(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity_Frustum(owner, "pyramid", "QGPRIMITIVE_PYRAMID_CAPTION",
                                  "QGPRIMITIVE_PYRAMID_DESCRIPTION", 0x80FF) {
  SetIconName("qgprimitive_pyramid");
  AddHeightRows<TQGPrimitive_EDIF_EdgeLength_ConeSPF>(*this, 0.003f);
  AddSingleRadius(*this, 80.0f);
  AddEdgesSetting(*this, 5);
  AddBodyRows<TQGPrimitive_ESSL_Type_ConeSPF, TQGPrimitive_ESF_WallThickness_ConeSPF,
              TQGPrimitive_EDIF_Volume_ConeSPF, TQGPrimitive_EDIF_Surface_ConeSPF>(*this,
                                                                                    "pyramidtype");
}

void TQGPrimitive_FConeSPF_Pyramid::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  // The temporary body records a count of its own and is then gone, so the count is taken again
  // for this entity, even when the build throws.
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  BuildThroughFrustumPyramid(*this, TRadii::Upright, GetIntegerValue("edges", true), mesh);
}

TQGPrimitive_FConeSPF_Cone::TQGPrimitive_FConeSPF_Cone(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity_Frustum(owner, "cone", "QGPRIMITIVE_CONE_CAPTION",
                                  "QGPRIMITIVE_CONE_DESCRIPTION", 0x57D8) {
  SetIconName("qgprimitive_cone");
  AddHeightRows<TQGPrimitive_EDIF_EdgeLength_ConeSPF>(*this, 0.003f);
  AddSingleRadius(*this, 80.0f);
  // Follows the radius, from which the tolerance takes its limits and the edge count.
  AddTolerance<TQGPrimitive_ESF_Tolerance_ConeSPF, TQGPrimitive_EDII_Edges_ConeSPF>(*this, 0.5f,
                                                                                    true);
  AddBodyRows<TQGPrimitive_ESSL_Type_ConeSPF, TQGPrimitive_ESF_WallThickness_ConeSPF,
              TQGPrimitive_EDIF_Volume_ConeSPF, TQGPrimitive_EDIF_Surface_ConeSPF>(*this,
                                                                                    "conetype");
}

void TQGPrimitive_FConeSPF_Cone::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  // The cone has no "edges" setting, so it passes the count derived from its tolerance.
  BuildThroughFrustumPyramid(*this, TRadii::Upright, GetEdgeCount(), mesh);
}

TQGPrimitive_FrustumCone::TQGPrimitive_FrustumCone(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity_Frustum(owner, "frustumcone", "QGPRIMITIVE_FRUSTUMCONE_CAPTION",
                                  "QGPRIMITIVE_FRUSTUMCONE_DESCRIPTION", 0x4080) {
  SetIconName("qgprimitive_frustumcone");
  AddHeightRows<TQGPrimitive_EDIF_EdgeLength_Frustum>(*this, 0.003f);
  AddTwoRadii(*this);
  AddTolerance<TQGPrimitive_ESF_Tolerance_FrustumCone, TQGPrimitive_EDII_Edges_FrustumCone>(
      *this, 1.0f, false);
  AddBodyRows<TQGPrimitive_ESSL_Type_Frustum, TQGPrimitive_ESF_WallThickness_Frustum,
              TQGPrimitive_EDIF_Volume_FrustumCone, TQGPrimitive_EDIF_Surface_FrustumCone>(
      *this, "conetype");
}

void TQGPrimitive_FrustumCone::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  BuildThroughFrustumPyramid(*this, TRadii::Frustum, GetEdgeCount(), mesh);
}

TQGPrimitive_FConeSPF_Cylinder::TQGPrimitive_FConeSPF_Cylinder(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity_Frustum(owner, "cylinder", "QGPRIMITIVE_CYLINDER_CAPTION",
                                  "QGPRIMITIVE_CYLINDER_DESCRIPTION", 0x808080) {
  SetIconName("qgprimitive_cylinder");
  AddHeightRows<TQGPrimitive_EDIF_EdgeLength_Cylinder>(*this, 0.003f);
  AddSingleRadius(*this, 50.0f);
  AddTolerance<TQGPrimitive_ESF_Tolerance_ConeSPF, TQGPrimitive_EDII_Edges_ConeSPF>(*this, 0.5f,
                                                                                    false);
  AddBodyRows<TQGPrimitive_ESSL_Type_ConeSPF, TQGPrimitive_ESF_WallThickness_Cylinder,
              TQGPrimitive_EDIF_Volume_Cylinder, TQGPrimitive_EDIF_Surface_Cylinder>(
      *this, "cylindertype");
}

void TQGPrimitive_FConeSPF_Cylinder::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  BuildThroughFrustumPyramid(*this, TRadii::Cylinder, GetEdgeCount(), mesh);
}
