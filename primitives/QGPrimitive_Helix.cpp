// The helix with its couplings, strands and end caps.
#include "primitives/QGPrimitive_Helix.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Chord.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Builds helical tubes, solid or shell, and keeps the settings that describe them consistent.
// BuildMesh first counts the triangles from the settings, refuses a body over the cap, then sweeps
// one ring of nodes after another for each strand, joins neighbouring rings with quads and closes
// both ends with caps. The counting and the building share the same strand values and the same
// annulus walk, so a change to one must be made in the other. The settings call each other: a new
// radius moves the limits of its neighbours, and a new tolerance sets the edge counts the mesher
// reads.
constexpr double Pi = std::numbers::pi;

TVector3f Position(const TMeshNodeRecord* node) { return {node->X, node->Y, node->Z}; }

TVector3f Minus(const TVector3f& a, const TVector3f& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Distance(const TVector3f& a, const TVector3f& b) {
  const TVector3f d = Minus(a, b);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// c + M (0, q sin b, q cos b): the placement of every cross-section and cap node.
TVector3f Place(const TQGPrimitive_Helix::TMatrix& m, const TVector3f& c, float q, double b) {
  // With m the turn by -phi, the second component points away from the helix axis and the third
  // straight up. Angle b = 0 is therefore the top of the tube, and b = 90 degrees its outermost
  // point.
  const float v = static_cast<float>(q * std::sin(b));
  const float w = static_cast<float>(q * std::cos(b));
  return {m[0][1] * v + m[0][2] * w + c.x, m[1][1] * v + m[1][2] * w + c.y,
          m[2][1] * v + m[2][2] * w + c.z};
}

// Writes a setting's present value back to it, for use after something its limits or derived
// values depend on has changed.
void Reapply(TQGPrimitive_Entity* owner, const char* name) {
  owner->SetFloatValue(name, owner->GetFloatValue(name, false), false);
}

TQGPrimitive_EntityDisplayItem* Look(TQGPrimitive_EntityDisplayItem* item, const char* icon,
                                     int unitKind, bool expanded) {
  item->IconName = icon;
  item->Settings.Enabled = true;
  item->Settings.Expanded = expanded;
  // A negative kind leaves the unit untouched; Unit then supplies a text unit for counts and
  // degrees.
  if (unitKind >= 0) item->SetUnitKind(static_cast<uint8_t>(unitKind));
  return item;
}

TQGPrimitive_EntityDisplayItem* Unit(TQGPrimitive_EntityDisplayItem* item, const char* key) {
  item->SetUnitKind(QGPrimitive_UnitText);
  item->SetUnitKey(key);
  return item;
}

// A setting's own row: collapsed.
TQGPrimitive_EntityDisplayItem* SettingRow(TQGPrimitive_EntitySetting* setting, const char* parent,
                                           const char* captionKey, const char* icon, int unitKind) {
  return Look(setting->CreateDisplayItem(parent, captionKey), icon, unitKind, false);
}

std::string BoundRadius(const std::string& diameter) {
  if (diameter == "diameter_helix") return "radius_helix";
  if (diameter == "diameter_profil") return "radius_profil";
  return {};
}

// Must agree with AddPlainCap: one triangle, one quad counted as two, or a fan with one triangle
// per edge around a centre node.
double PlainCapTriangles(int64_t n) {
  if (n < 3) return 0.0;
  if (n == 3) return 1.0;
  if (n == 4) return 2.0;
  return static_cast<double>(n);
}

// One triangle per outer and per inner edge for each ring inward, then the plain cap.
double GoodCapTriangles(int64_t n) {
  if (n < 3) return 0.0;
  double triangles = 0.0;
  // Mirrors the ring loop of AddGoodCap and must halve in the same way. For n = 11, m = 6 gives 17
  // triangles, and the plain cap of 6 brings the total to 23.
  while (n >= 10) {
    const int64_t m = n - n / 2;
    triangles += static_cast<double>(n + m);
    n = m;
  }
  return triangles + PlainCapTriangles(n);
}

}  // namespace

// One reading of the settings plus the geometry derived from them. CountTriangles and BuildStrand
// both go through it, so they agree on steps, angles and centres.
struct TQGPrimitive_Helix::TStrandValues {
  float Lead;
  float Turns;
  float Radius;
  float Profile;
  int32_t Direction;
  int32_t Type;
  float Wall;
  double Rotation;
  bool Good;
  int32_t HelixEdges;
  int32_t ProfileEdges;

  // S: the steps of a strand, at least the turns, rounded up to whole steps.
  double Steps() const { return std::ceil(static_cast<double>(HelixEdges) * Turns); }
  // HelixEdges steps make one full turn, and direction 1 sweeps the other way. With 36 edges and
  // 1.5 turns there are 54 steps of 10 degrees; with 10 edges and 1.25 turns, 12.5 is rounded up
  // to 13 steps.
  double StepAngle() const { return (Direction == 1 ? -2.0 : 2.0) * Pi / HelixEdges; }
  // The centre of ring k and the frame its nodes are placed in.
  TVector3f Centre(double phi, int64_t k) const {
    // The tube's centre runs on a circle smaller by the profile radius, so the outside of the tube
    // reaches Radius. The circle's own centre lies at (path, path), not at the origin.
    const float path = Radius - Profile;
    // Lead is the rise of one full turn, shared out over its steps: 25 over 36 edges lifts each
    // ring by about 0.694.
    const float dz = Lead / static_cast<float>(HelixEdges);
    return {static_cast<float>(path * std::sin(phi)) + path,
            static_cast<float>(path * std::cos(phi)) + path, static_cast<float>(k) * dz};
  }
};

// Entity ---------------------------------------------------------------------------------------

TQGPrimitive_Helix::TQGPrimitive_Helix(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity(owner, "helix", "QGPRIMITIVE_TAB_BASIC", "QGPRIMITIVE_HELIX_CAPTION",
                          "QGPRIMITIVE_HELIX_DESCRIPTION", 0x4C9B9B) {
  // The order of the settings below matters: a tolerance reads its radius while it is being
  // constructed, and radius_profil reads radius_helix, so the one that is read is added first.
  SetIconName("qgprimitive_helix");
  auto group = [&](const char* name, const char* captionKey) {
    Look(AddDisplayItem<TQGPrimitive_EntityDisplayItem_Group>(name, "entity", captionKey),
         "option_general", -1, true);
  };
  auto* good = AddSetting<TQGPrimitive_EntitySetting_StringList>(
      "good_triangles", 0,
      std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_OFF",
                               "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_CIRCLE_SURFACE"});
  SettingRow(good, "entity", "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES", "option_general", -1);

  group("helix", "QGPRIMITIVE_DISPLAYITEM_HELIX");
  SettingRow(AddSetting<TQGPrimitive_ESF_Lead_Helix>("lead", 25.0f, 0.0f, 10000.0f, 3), "helix",
             "QGPRIMITIVE_DISPLAYITEM_LEAD", "option_length", QGPrimitive_UnitLength);
  Unit(SettingRow(AddSetting<TQGPrimitive_EntitySetting_Float>("turns", 1.5f, 0.01f, 100.0f, 2),
                  "helix", "QGPRIMITIVE_DISPLAYITEM_TURNS", "option_general", -1),
       "QGPRIMITIVE_DISPLAYITEM_COUNT");
  // The height has no setting of its own: the row computes it, and an edit is turned into a number
  // of turns.
  Look(AddDisplayItem<TQGPrimitive_EDIF_Height_Helix>("sizez", "turns",
                                                      "QGPRIMITIVE_DISPLAYITEM_SIZEZ", 3),
       "option_length", QGPrimitive_UnitLength, true);
  SettingRow(AddSetting<TQGPrimitive_ESF_Radius_Helix>("radius_helix", 50.0f, 0.001f, 10000.0f, 3),
             "helix", "QGPRIMITIVE_DISPLAYITEM_RADIUS", "option_length", QGPrimitive_UnitLength);
  Look(AddDisplayItem<TQGPrimitive_EDIF_Diameter_Helix>("diameter_helix", "radius_helix",
                                                        "QGPRIMITIVE_DISPLAYITEM_DIAMETER", 3),
       "option_length", QGPrimitive_UnitLength, true);
  SettingRow(
      AddSetting<TQGPrimitive_ESF_Tolerance_Helix>("tolerance_helix", 1.0f, 0.001f, 5000.0f, 3),
      "helix", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "option_length", QGPrimitive_UnitLength);
  // Shows the count derived from the tolerance; editing it writes a tolerance.
  Unit(Look(AddDisplayItem<TQGPrimitive_EDII_Edges_Helix>("edges_helix", "tolerance_helix",
                                                          "QGPRIMITIVE_DISPLAYITEM_EDGES"),
            "option_general", -1, true),
       "QGPRIMITIVE_DISPLAYITEM_COUNT");
  auto* direction = AddSetting<TQGPrimitive_EntitySetting_StringList>(
      "direction", 0,
      std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_DIRECTION_RIGHT",
                               "QGPRIMITIVE_DISPLAYITEM_DIRECTION_LEFT"});
  SettingRow(direction, "helix", "QGPRIMITIVE_DISPLAYITEM_DIRECTION", "option_general", -1);

  group("profil", "QGPRIMITIVE_DISPLAYITEM_PROFIL");
  SettingRow(
      AddSetting<TQGPrimitive_ESF_RadiusP_Helix>("radius_profil", 10.0f, 0.001f, 10000.0f, 3),
      "profil", "QGPRIMITIVE_DISPLAYITEM_RADIUS_PROFIL", "option_length", QGPrimitive_UnitLength);
  Look(AddDisplayItem<TQGPrimitive_EDIF_Diameter_Helix>(
           "diameter_profil", "radius_profil", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_PROFIL", 3),
       "option_length", QGPrimitive_UnitLength, true);
  SettingRow(
      AddSetting<TQGPrimitive_ESF_Tolerance_Helix>("tolerance_profil", 0.5f, 0.001f, 5000.0f, 3),
      "profil", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE_PROFIL", "option_length",
      QGPrimitive_UnitLength);
  Unit(Look(AddDisplayItem<TQGPrimitive_EDII_Edges_Helix>("edges_profil", "tolerance_profil",
                                                          "QGPRIMITIVE_DISPLAYITEM_EDGES_PROFIL"),
            "option_general", -1, true),
       "QGPRIMITIVE_DISPLAYITEM_COUNT");
  // Turns the corners of a solid's profile. The shell's rings are placed without it.
  Unit(SettingRow(
           AddSetting<TQGPrimitive_EntitySetting_Float>("rot_angle_profil", 90.0f, 0.0f, 360.0f, 3),
           "profil", "QGPRIMITIVE_DISPLAYITEM_ROTATION_ANGLE_PROFIL", "option_general", -1),
       "QGPRIMITIVE_DISPLAYITEM_DEGREE");

  Unit(SettingRow(AddSetting<TQGPrimitive_EntitySetting_Integer>("gearnumber", 1, 1, 5), "entity",
                  "QGPRIMITIVE_DISPLAYITEM_GEARNUMBER", "option_general", -1),
       "QGPRIMITIVE_DISPLAYITEM_COUNT");
  auto* type = AddSetting<TQGPrimitive_ESSL_Type_Helix>(
      "helixtype", 0,
      std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_SHELL"});
  SettingRow(type, "entity", "QGPRIMITIVE_DISPLAYITEM_TYPE", "option_general", -1);
  auto* wall = SettingRow(
      AddSetting<TQGPrimitive_EntitySetting_Float>("wallthickness", 2.5f, 0.001f, 5000.0f, 3),
      "entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS", "option_length", QGPrimitive_UnitLength);
  // The type starts as solid, which has no wall; choosing the shell shows this row.
  wall->Settings.Visible = false;
  auto* triangles = AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  Unit(triangles, "QGPRIMITIVE_DISPLAYITEM_COUNT");
}

TQGPrimitive_Helix::~TQGPrimitive_Helix() = default;

// Three is the least that closes a polygon. The lower bound also keeps the divisions by the edge
// count in StepAngle and Centre away from zero.
void TQGPrimitive_Helix::SetHelixEdges(int32_t count) { HelixEdges = std::clamp(count, 3, 1500); }

void TQGPrimitive_Helix::SetProfileEdges(int32_t count) {
  ProfileEdges = std::clamp(count, 3, 1500);
}

TQGPrimitive_Helix::TMatrix TQGPrimitive_Helix::RotationMatrixZ(double angle) {
  const float c = static_cast<float>(std::cos(angle));
  const float s = static_cast<float>(std::sin(angle));
  return {{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

// Must come before the element methods, since NewNode writes straight to Mesh and the caps return
// without a builder. The mesh is borrowed and has to outlive the matching EndElements.
void TQGPrimitive_Helix::BeginElements(TQGM_BasicMesh& mesh) {
  Mesh = &mesh;
  Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(mesh);
}

void TQGPrimitive_Helix::EndElements() {
  Builder.reset();
  Mesh = nullptr;
}

TMeshNodeRecord* TQGPrimitive_Helix::NewNode(const TVector3f& position) {
  TMeshNodeRecord* node = Mesh->AddNode();
  node->X = position.x;
  node->Y = position.y;
  node->Z = position.z;
  return node;
}

TQGPrimitive_Helix::TStrandValues TQGPrimitive_Helix::ReadStrandValues() const {
  TStrandValues v{};
  v.Lead = GetFloatValue("lead", true);
  v.Turns = GetFloatValue("turns", true);
  v.Radius = GetFloatValue("radius_helix", true);
  v.Profile = GetFloatValue("radius_profil", true);
  v.Direction = GetStringListIndex("direction", true);
  v.Type = GetStringListIndex("helixtype", true);
  v.Wall = GetFloatValue("wallthickness", true);
  // Degrees in the setting, radians in the mesher.
  v.Rotation = GetFloatValue("rot_angle_profil", true) * Pi / 180.0;
  v.Good = GetStringListIndex("good_triangles", true) == 1;
  // The edge counts are not settings; they are what the tolerance settings last stored in the
  // helix.
  v.HelixEdges = HelixEdges;
  v.ProfileEdges = ProfileEdges;
  return v;
}

// Gives the number of triangles without making a node. A solid with 54 steps and 12 profile edges
// has 2 * 54 * 12 = 1296 on its side and 12 on each plain cap, 1320 per strand.
double TQGPrimitive_Helix::CountTriangles() {
  const TStrandValues v = ReadStrandValues();
  const int32_t gears = GetIntegerValue("gearnumber", true);
  const double steps = v.Steps();
  const int32_t nP = v.ProfileEdges;
  if (v.Type == 0)
    return gears *
           (2.0 * steps * nP + 2.0 * (v.Good ? GoodCapTriangles(nP) : PlainCapTriangles(nP)));
  if (v.Type != 1) return 0.0;
  // A shell has two walls, hence 4 per step and edge, and at each end a ring of nP quads, together
  // 4 * nP.
  if (!v.Good) return gears * (4.0 * steps * nP + 4.0 * nP);
  // The bands of every annulus, from the first two spokes of each strand's first and last rings.
  const int64_t cap = QGPrimitive_GetMaxTriangleCount();
  const double dP = 2.0 * Pi / nP;
  const float inner = v.Profile - v.Wall;
  double total = gears * 4.0 * steps * nP;
  WalkSpokes = nP;
  for (int32_t g = 0; g < gears; ++g) {
    for (const double k : {0.0, steps}) {
      // Angle, centre and frame are formed as in BuildStrand, so that the walk here finds the same
      // number of bands as the one made while building.
      const double phi = g * 2.0 * Pi / gears + k * v.StepAngle();
      const TVector3f c = v.Centre(phi, static_cast<int64_t>(k));
      const TMatrix m = RotationMatrixZ(-phi);
      WalkPlanned = total;
      // A band costs 2 * nP triangles, so the budget left allows only so many steps; the walk is
      // stopped there instead of running on. With 1000 triangles left and 12 spokes the limit is
      // 41 + 2 = 43.
      StepLimit = static_cast<int64_t>(std::max(0.0, cap - total) / (2.0 * nP)) + 2;
      const TFractions f =
          GoodSideFractions(Place(m, c, v.Profile, 0.0), Place(m, c, v.Profile, dP),
                            Place(m, c, inner, 0.0), Place(m, c, inner, dP));
      // Fractions mark the edges of bands, so there is one band fewer than fractions.
      total += 2.0 * nP * static_cast<double>(f.size() - 1);
    }
  }
  return total;
}

void TQGPrimitive_Helix::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  // Runs when the method is left, by an exception too. Declared first, it is the last of the
  // guards to run.
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  const int32_t direction = GetStringListIndex("direction", true);
  const int32_t gears = GetIntegerValue("gearnumber", true);

  // Set up before the counting, which changes these members and can throw. A StepLimit of -1 makes
  // a later walk fall back on its own limit.
  const TScopeGuard resetWalk([&] {
    StepLimit = -1;
    WalkPlanned = 0.0;
    WalkSpokes = 3;
  });
  const double triangles = CountTriangles();
  const int64_t cap = QGPrimitive_GetMaxTriangleCount();
  // Checked before any strand node is made, so a refused body costs no more than the arithmetic.
  if (triangles > static_cast<double>(cap)) throw EQGPrimitiveTooManyTriangles(triangles, cap);

  BeginElements(mesh);
  const TScopeGuard end([&] { EndElements(); });
  // Strands start at equal angles around the axis: three of them at 0, 120 and 240 degrees.
  for (int32_t i = 0; i < gears; ++i) BuildStrand(i * 2.0 * Pi / gears);
  // The left-handed sweep mirrors the geometry, which turns every face inside out.
  if (direction == 1)
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) mesh.FlipFace(mesh.GetFace(i));
}

void TQGPrimitive_Helix::BuildStrand(double startAngle) {
  // Without BeginElements there is no mesh to write to, and the call does nothing.
  if (!Builder || !Mesh) return;
  const TStrandValues v = ReadStrandValues();
  const int32_t nP = v.ProfileEdges;
  const int64_t steps = static_cast<int64_t>(v.Steps());
  const double dA = v.StepAngle();
  const double dP = 2.0 * Pi / nP;
  const float inner = v.Profile - v.Wall;

  // One station along the sweep. Centre and Phi are kept next to the nodes because the caps need
  // them to place further nodes in the same plane.
  struct TSection {
    TRing Outer;
    TRing Inner;
    TVector3f Centre;
    double Phi;
  };
  // Ring k: the solid's one cross-section, or the shell's outer and inner ones with the outer
  // node of each corner made first.
  auto section = [&](int64_t k) {
    TSection s;
    // Computed from k instead of being summed up step by step, so rounding does not build up along
    // a long helix, and the last ring matches the one CountTriangles looked at.
    s.Phi = startAngle + static_cast<double>(k) * dA;
    s.Centre = v.Centre(s.Phi, k);
    // Turns the cross-section with the sweep, so that its plane keeps containing the helix axis.
    const TMatrix m = RotationMatrixZ(-s.Phi);
    s.Outer.reserve(nP);
    if (v.Type == 1) s.Inner.reserve(nP);
    for (int32_t i = 0; i < nP; ++i) {
      if (v.Type == 1) {
        // Both rings use the same corner angles, so node i of the inner ring lies directly inside
        // node i of the outer one. The caps rely on this pairing.
        s.Outer.push_back(NewNode(Place(m, s.Centre, v.Profile, i * dP)));
        s.Inner.push_back(NewNode(Place(m, s.Centre, inner, i * dP)));
      } else {
        s.Outer.push_back(NewNode(Place(m, s.Centre, v.Profile, v.Rotation + i * dP)));
      }
    }
    return s;
  };
  auto join = [&](const TRing& a, const TRing& c) {
    // The modulo closes the tube: with 12 corners, j = 12 joins corner 11 to corner 0. The corner
    // order faces the quads away from the tube's centre line for direction 0; BuildMesh flips them
    // for direction 1.
    for (int32_t j = 1; j <= nP; ++j) Builder->AddQuad(a[j % nP], a[j - 1], c[j - 1], c[j % nP]);
  };
  auto cap = [&](const TSection& s, bool end) {
    if (v.Type == 1)
      AddAnnulusCap(s.Outer, s.Inner, end, v.Good);
    else if (v.Good)
      AddGoodCap(s.Outer, end, -s.Phi, v.Rotation, s.Centre);
    else
      AddPlainCap(s.Outer, end, s.Centre);
  };

  // Checked before the first section, so another type makes no nodes, in step with the count of 0
  // for it.
  if (v.Type != 0 && v.Type != 1) return;
  TSection previous = section(0);
  // The start cap has to be made now, because the loop replaces this section as it goes.
  cap(previous, false);
  for (int64_t k = 1; k <= steps; ++k) {
    TSection current = section(k);
    join(previous.Outer, current.Outer);
    // The inner wall faces the axis of the tube: the same band with the rings swapped.
    if (v.Type == 1) join(current.Inner, previous.Inner);
    // Two sections at a time are enough. The ring moves on with its nodes, so neighbouring bands
    // share them and the wall has no seam.
    previous = std::move(current);
  }
  // After the loop this is the last ring; its cap is wound the other way, to face out of the far
  // end.
  cap(previous, true);
}

// Caps -----------------------------------------------------------------------------------------

void TQGPrimitive_Helix::AddPlainCap(const TRing& nodes, bool end, const TVector3f& centre) {
  const size_t n = nodes.size();
  // Fewer than three nodes enclose no area. Any change to the cases below also changes the count
  // in PlainCapTriangles.
  if (n < 3 || !Builder) return;
  if (n == 3) {
    if (end)
      Builder->AddTriangle(nodes[2], nodes[1], nodes[0]);
    else
      Builder->AddTriangle(nodes[0], nodes[1], nodes[2]);
    return;
  }
  if (n == 4) {
    if (end)
      Builder->AddQuad(nodes[3], nodes[2], nodes[1], nodes[0]);
    else
      Builder->AddQuad(nodes[0], nodes[1], nodes[2], nodes[3]);
    return;
  }
  // From five nodes on a centre node is added, and it is used by this cap alone.
  TMeshNodeRecord* c = NewNode(centre);
  for (size_t i = 0; i < n; ++i) {
    TMeshNodeRecord* next = nodes[(i + 1) % n];
    if (end)
      Builder->AddTriangle(c, next, nodes[i]);
    else
      Builder->AddTriangle(nodes[i], next, c);
  }
}

// Fills the cap with rings that shrink by about one edge length and halve their node count, so
// triangles keep a similar size towards the middle. The angle, phase and centre must be those the
// ring was placed with; otherwise the inner nodes are twisted against the outer ones.
void TQGPrimitive_Helix::AddGoodCap(const TRing& nodes, bool end, double angle, double phase,
                                    const TVector3f& centre) {
  if (nodes.size() < 3 || !Builder) return;
  const TMatrix m = RotationMatrixZ(angle);
  // One node is enough to measure, as the ring is taken to be a circle about the centre.
  float radius = Distance(Position(nodes[0]), centre);
  // Listed with the corner order of the end cap; the start cap takes each reversed.
  auto emit = [&](TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c) {
    if (end)
      Builder->AddTriangle(a, b, c);
    else
      Builder->AddTriangle(c, b, a);
  };
  TRing outer = nodes;
  // Each pass hands its inner ring on as the next outer one: 24 nodes go to 12 and then to 6,
  // which makes 36 + 18 triangles and leaves 6 for the plain cap.
  while (outer.size() >= 10) {
    const int32_t n = static_cast<int32_t>(outer.size());
    // Half the nodes, rounded up: 11 become 6.
    const int32_t m2 = n - n / 2;
    const double dA = 2.0 * Pi / m2;
    // One edge length of the current ring further in.
    const float next = radius - static_cast<float>(2.0 * radius * std::sin(Pi / n));
    const int32_t h = m2 / 2;
    TRing in;
    in.reserve(m2);
    for (int32_t j = 0; j < m2; ++j) in.push_back(NewNode(Place(m, centre, next, j * dA + phase)));
    // Indexes wrap in both directions, since the loops below ask for O(-1) and for I(m2).
    auto O = [&](int32_t i) { return outer[((i % n) + n) % n]; };
    auto I = [&](int32_t j) { return in[((j % m2) + m2) % m2]; };
    // With an even count inner node j sits on the same ray as outer node 2j. It takes the two
    // outer edges that meet there, and a third triangle fills the gap to inner node j + 1.
    if (n % 2 == 0) {
      for (int32_t j = 0; j < m2; ++j) {
        const int32_t i = 2 * j;
        emit(I(j), O(i + 1), O(i));
        emit(I(j), O(i), O(i - 1));
        emit(O(i + 1), I(j), I(j + 1));
      }
    } else {
      // With an odd count the nodes cannot pair up all the way round, so the ring is worked from
      // node 0 forwards to the middle, and below from the last node backwards.
      for (int32_t j = 0; j < h; ++j) {
        const int32_t i = 2 * j;
        emit(I(j), O(i + 1), O(i));
        emit(I(j), O(i), O(i - 1));
        emit(O(i + 1), I(j), I(j + 1));
      }
      for (int32_t j = m2 - 1; j >= h + 1; --j) {
        const int32_t i = 2 * j - 1;
        emit(I(j), O(i + 1), O(i));
        emit(I(j), O(i), O(i - 1));
        emit(O(i + 1), I(j), I(j + 1));
      }
      // Closes the place where the two halves meet. For n = 11, h is 3: the loops give 9 and 6
      // triangles, and these two cover outer edge 5-6 and inner edge 3-4, which makes 17.
      const int32_t i = 2 * h;
      emit(I(h), O(i), O(i - 1));
      emit(O(i), I(h), I(h + 1));
    }
    outer = std::move(in);
    radius = next;
  }
  // Fewer than 10 nodes remain, or were given at the start; the plain cap closes the hole.
  AddPlainCap(outer, end, centre);
}

void TQGPrimitive_Helix::AddAnnulusCap(const TRing& outer, const TRing& inner, bool end,
                                       bool good) {
  const size_t n = outer.size();
  // Rings of different sizes have no spokes to pair.
  if (n < 3 || inner.size() < 3 || inner.size() != n || !Builder) return;
  // The spacing is measured on the first two spokes and used for the whole ring, which suits rings
  // with equal edges and a constant wall.
  const TFractions f = good ? GoodSideFractions(Position(outer[0]), Position(outer[1]),
                                                Position(inner[0]), Position(inner[1]))
                            : PlainFractions();
  const size_t bands = f.size() - 1;
  // One column of nodes per spoke, from the outer ring to the inner one. Neighbouring quads take
  // their corners from the same columns, so no node is made twice.
  std::vector<TRing> columns(n);
  for (size_t s = 0; s < n; ++s) {
    const TVector3f o = Position(outer[s]);
    const TVector3f w = Minus(Position(inner[s]), o);
    TRing& column = columns[s];
    column.reserve(bands + 1);
    // The ends of a column are the rings' own nodes, which ties the cap to both walls; new nodes
    // are made just for the fractions in between.
    column.push_back(outer[s]);
    for (size_t t = 1; t < bands; ++t)
      column.push_back(NewNode({o.x + f[t] * w.x, o.y + f[t] * w.y, o.z + f[t] * w.z}));
    column.push_back(inner[s]);
  }
  for (size_t s = 1; s <= n; ++s) {
    const TRing& p = columns[s - 1];
    // The last spoke is paired with the first to close the ring.
    const TRing& y = columns[s % n];
    for (size_t t = 1; t <= bands; ++t) {
      if (end)
        Builder->AddQuad(p[t], y[t], y[t - 1], p[t - 1]);
      else
        Builder->AddQuad(p[t - 1], y[t - 1], y[t], p[t]);
    }
  }
}

TQGPrimitive_Helix::TFractions TQGPrimitive_Helix::PlainFractions() const { return {0.0f, 1.0f}; }

TQGPrimitive_Helix::TFractions TQGPrimitive_Helix::GoodSideFractions(const TVector3f& outer0,
                                                                     const TVector3f& outer1,
                                                                     const TVector3f& inner0,
                                                                     const TVector3f& inner1) {
  // A tenth of the shorter of the two edges is the smallest step allowed, so the walk still
  // advances where the spokes come close together. If the inner edge has shrunk to a point, the
  // outer one alone sets this floor.
  const float eIn = Distance(inner0, inner1) / 10.0f;
  const float eOut = Distance(outer0, outer1) / 10.0f;
  const float minE = eIn == 0.0f ? eOut : std::min(eIn, eOut);
  const TVector3f w0 = Minus(inner0, outer0);
  const TVector3f w1 = Minus(inner1, outer1);
  const float width = std::sqrt(w0.x * w0.x + w0.y * w0.y + w0.z * w0.z);
  // Spokes that coincide would step by 0 for ever, an annulus of no width has no bands.
  if (!(minE > 0.0f) || !(width > 0.0f)) return PlainFractions();

  // Walks inwards along two neighbouring spokes, each step as long as the gap between them at that
  // place, so that the quads come out roughly square.
  std::vector<TVector3f> walk{outer0};
  TVector3f p = outer0;
  TVector3f q = outer1;
  float step = Distance(outer0, outer1);
  float remaining = width;
  int64_t k = 0;
  // The fallback assumes the fewest spokes possible: three make 6 triangles per band.
  const int64_t limit = StepLimit >= 0 ? StepLimit : QGPrimitive_GetMaxTriangleCount() / 6 + 2;
  while (remaining > 0.0f) {
    // The count reported is what was planned before this walk plus the bands walked so far, at two
    // triangles per spoke.
    if (++k > limit)
      throw EQGPrimitiveTooManyTriangles(WalkPlanned + 2.0 * static_cast<double>(k) * WalkSpokes,
                                         QGPrimitive_GetMaxTriangleCount());
    const float f = step / width;
    p = {p.x + f * w0.x, p.y + f * w0.y, p.z + f * w0.z};
    q = {q.x + f * w1.x, q.y + f * w1.y, q.z + f * w1.z};
    walk.push_back(p);
    remaining -= step;
    // The gap is measured again at the new place, because the spokes converge and the bands must
    // get narrower with them.
    step = std::max(Distance(p, q), minE);
  }
  // Two steps are evened out into equal halves, whatever their lengths were.
  if (k == 2) return {0.0f, 0.5f, 1.0f};
  if (k <= 1) return PlainFractions();
  // The last step overshoots; the overshoot is spread over all bands.
  const float total = Distance(walk.back(), outer0);
  // Example with radius 10, wall 2.5 and 48 edges: the steps are 1.308, 1.137 and 0.988, together
  // 3.433 where 2.5 was needed. Divided by that sum they give 0, 0.381, 0.712 and 1.
  TFractions fractions;
  fractions.reserve(walk.size());
  fractions.push_back(0.0f);
  for (size_t j = 1; j + 1 < walk.size(); ++j)
    fractions.push_back(Distance(walk[j], outer0) / total);
  fractions.push_back(1.0f);
  return fractions;
}

// Rows -----------------------------------------------------------------------------------------

float TQGPrimitive_EDIF_Height_Helix::GetValue() const {
  // The rise of the centre line plus the tube's thickness: 25 * 1.5 + 2 * 10 = 57.5. It comes from
  // the settings, so the rounding up to whole steps in the mesh does not show in it.
  return Owner->GetFloatValue("lead", false) * Owner->GetFloatValue("turns", false) +
         2.0f * Owner->GetFloatValue("radius_profil", false);
}

void TQGPrimitive_EDIF_Height_Helix::SetValue(float value) {
  const float d = 2.0f * Owner->GetFloatValue("radius_profil", false);
  // A height no greater than the tube itself leaves nothing to wind, and the edit is ignored.
  if (!(value > d)) return;
  const float lead = Owner->GetFloatValue("lead", true);
  // A flat helix has no height to reach by turning.
  if (lead == 0.0f) return;
  // Reverses GetValue: a height of 70 with a lead of 25 and a profile radius of 10 gives (70 - 20)
  // / 25 = 2 turns.
  Owner->SetFloatValue("turns", (value - d) / lead, false);
}

// The name decides which edge count the row stands for. It is copied to the base, not moved,
// because Kind still reads it afterwards.
TQGPrimitive_EDII_Edges_Helix::TQGPrimitive_EDII_Edges_Helix(TQGPrimitive_Entity* owner,
                                                             std::string name,
                                                             const std::string& parentName,
                                                             std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_Integer(owner, name, parentName, std::move(captionKey)),
      Kind(name == "edges_helix"    ? 0
           : name == "edges_profil" ? 1
                                    : -1) {}

int32_t TQGPrimitive_EDII_Edges_Helix::GetValue() const {
  const auto* helix = dynamic_cast<const TQGPrimitive_Helix*>(Owner);
  if (!helix) return 0;
  if (Kind == 0) return helix->GetHelixEdges();
  if (Kind == 1) return helix->GetProfileEdges();
  return 0;
}

void TQGPrimitive_EDII_Edges_Helix::SetValue(int32_t value) {
  if (Kind != 0 && Kind != 1) return;
  // The count itself is not stored. It becomes the tolerance that belongs to half the angle of one
  // edge, 15 degrees for 12 edges, and the tolerance setting then works out the edge count from
  // it.
  const int32_t n = std::clamp(value, 3, 1500);
  const float r = Owner->GetFloatValue(Kind == 0 ? "radius_helix" : "radius_profil", false);
  Owner->SetFloatValue(Kind == 0 ? "tolerance_helix" : "tolerance_profil",
                       QGPrimitive_Sagitta(r, Pi / n), false);
}

// The row keeps no value: its name picks the radius setting that it doubles on reading and halves
// on writing.
TQGPrimitive_EDIF_Diameter_Helix::TQGPrimitive_EDIF_Diameter_Helix(TQGPrimitive_Entity* owner,
                                                                   const std::string& name,
                                                                   const std::string& parentName,
                                                                   std::string captionKey,
                                                                   int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, name, parentName, std::move(captionKey),
                                           decimals),
      RadiusName(BoundRadius(name)) {}

float TQGPrimitive_EDIF_Diameter_Helix::GetValue() const {
  return 2.0f * Owner->GetFloatValue(RadiusName, false);
}

void TQGPrimitive_EDIF_Diameter_Helix::SetValue(float value) {
  Owner->SetFloatValue(RadiusName, value / 2.0f, false);
}

// Settings -------------------------------------------------------------------------------------

void TQGPrimitive_ESF_Lead_Helix::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  auto* turns = Owner->GetFloatSetting("turns", false);
  if (!turns) return;
  if (Value == 0.0f) {
    // Without lead the turns lie in one plane, and more than one would run into itself. The value
    // is lowered before the maximum, so it is within the new limit when that is set.
    if (turns->Value > 1.0f) turns->SetValue(1.0f);
    turns->SetMax(1.0f);
  } else {
    turns->SetMax(Max);
  }
}

// The minimum given is kept as Gap, since Min itself is replaced by a value that follows the
// profile radius.
TQGPrimitive_ESF_Radius_Helix::TQGPrimitive_ESF_Radius_Helix(TQGPrimitive_Entity* owner,
                                                             std::string name, float defaultValue,
                                                             float minValue, float maxValue,
                                                             int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      Gap(minValue) {
  Min = ComputeMin();
}

float TQGPrimitive_ESF_Radius_Helix::ComputeMin() {
  // Keeps the tube's radius below half the helix radius, so that it does not reach the axis. A
  // profile of 10 needs a helix radius of at least 20.001.
  return 2.0f * Owner->GetFloatValue("radius_profil", false) + Gap;
}

float TQGPrimitive_ESF_Radius_Helix::Clamp(float value) {
  // The profile radius may have changed since the last call, so the limit is worked out anew
  // before it is applied.
  Min = ComputeMin();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_Radius_Helix::GetMin() { return ComputeMin(); }

void TQGPrimitive_ESF_Radius_Helix::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  if (auto* profile = Owner->GetFloatSetting("radius_profil", false)) {
    // The same rule seen from the other side. For a radius of 30 the limit is 14.999; the
    // profile's own SetValue then asks for a helix radius of at least 29.999, which already holds,
    // so the two settings do not keep calling each other.
    const float limit = Value / 2.0f - Gap;
    if (profile->Value > limit) profile->SetValue(limit);
    profile->SetMax(limit);
  }
  // The largest tolerance and the number of edges both depend on this radius.
  Reapply(Owner, "tolerance_helix");
}

// The maximum passed in is not used: it follows from the helix radius and is set in the body.
TQGPrimitive_ESF_RadiusP_Helix::TQGPrimitive_ESF_RadiusP_Helix(TQGPrimitive_Entity* owner,
                                                               std::string name, float defaultValue,
                                                               float minValue, float,
                                                               int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, 0.0f,
                                       decimals) {
  Max = ComputeMax();
}

float TQGPrimitive_ESF_RadiusP_Helix::ComputeMax() {
  const float h = Owner->GetFloatValue("radius_helix", false) * 0.5f;
  // For a helix radius of 50 the limit is 24.999. When half the radius is no larger than Min, Min
  // is returned, so the range cannot turn upside down.
  return Min < h ? h - Min : Min;
}

float TQGPrimitive_ESF_RadiusP_Helix::ComputeMin() {
  // A shell's profile must exceed its wall. Min stays the bare gap, because the other limits are
  // computed with it.
  if (Owner->GetStringListIndex("helixtype", false) == 1)
    return Owner->GetFloatValue("wallthickness", false) + Min;
  return Min;
}

float TQGPrimitive_ESF_RadiusP_Helix::Clamp(float value) {
  Max = ComputeMax();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_RadiusP_Helix::GetMax() { return ComputeMax(); }

float TQGPrimitive_ESF_RadiusP_Helix::GetMin() { return ComputeMin(); }

void TQGPrimitive_ESF_RadiusP_Helix::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  if (auto* helix = Owner->GetFloatSetting("radius_helix", false)) {
    // Raises the helix radius if the tube has grown too thick for it, and moves its lower limit
    // along.
    const float least = 2.0f * Value + Min;
    if (helix->Value < least) helix->SetValue(least);
    helix->SetMin(least);
  }
  if (auto* wall = Owner->GetFloatSetting("wallthickness", false)) {
    // Keeps the wall thinner than the profile, so the shell's inner radius stays above zero: a
    // profile of 2 cuts a wall of 2.5 down to 1.999.
    const float limit = Value - Min;
    if (wall->Value > limit) wall->SetValue(limit);
    wall->SetMax(limit);
  }
  Reapply(Owner, "tolerance_profil");
}

// The name binds the tolerance to its radius and to the edge count it controls. That radius must
// already be registered, as both limits are read from it here; the maximum passed in is ignored.
TQGPrimitive_ESF_Tolerance_Helix::TQGPrimitive_ESF_Tolerance_Helix(TQGPrimitive_Entity* owner,
                                                                   std::string name,
                                                                   float defaultValue,
                                                                   float minValue, float,
                                                                   int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, name, defaultValue, minValue, 0.0f, decimals),
      Kind(-1) {
  if (name == "tolerance_helix") {
    RadiusName = "radius_helix";
    Kind = 0;
  } else if (name == "tolerance_profil") {
    RadiusName = "radius_profil";
    Kind = 1;
  }
  Min = std::min(minValue, GetRadiusMin());
  Max = GetMaxTolerance();
}

float TQGPrimitive_ESF_Tolerance_Helix::GetRadius() {
  return RadiusName.empty() ? 0.0f : Owner->GetFloatValue(RadiusName, false);
}

// The edge of an equilateral triangle lies r - r * cos 60 degrees = r / 2 inside its circle. As
// three edges are the minimum, a larger deviation has no polygon to go with it.
float TQGPrimitive_ESF_Tolerance_Helix::GetMaxTolerance() { return GetRadius() / 2.0f; }

float TQGPrimitive_ESF_Tolerance_Helix::GetRadiusMin() {
  auto* radius = RadiusName.empty() ? nullptr : Owner->GetFloatSetting(RadiusName, false);
  return radius ? radius->GetMin() : 0.0f;
}

float TQGPrimitive_ESF_Tolerance_Helix::Clamp(float value) {
  Max = GetMaxTolerance();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_Tolerance_Helix::GetMax() {
  // Refreshed on reading as well, because the radius can change without this setting being told.
  Max = GetMaxTolerance();
  return Max;
}

void TQGPrimitive_ESF_Tolerance_Helix::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  // This is where a tolerance turns into edges. The result is stored in the helix, whose setters
  // limit it to 3 to 1500, and it is read again by the next count or build.
  const int32_t n = QGPrimitive_SidesForTolerance(GetRadius(), Value, Max);
  auto* helix = dynamic_cast<TQGPrimitive_Helix*>(Owner);
  if (!helix) return;
  if (Kind == 0) helix->SetHelixEdges(n);
  if (Kind == 1) helix->SetProfileEdges(n);
}

void TQGPrimitive_ESSL_Type_Helix::SetItemIndex(int32_t index) {
  TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
  // The wall row is shown for a shell and hidden for a solid. The index is stored first, since
  // this line and the profile's lower limit both read the new type.
  if (auto* item = Owner->GetDisplayItem("wallthickness", false))
    item->Settings.Visible = GetItemIndex() != 0;
  Reapply(Owner, "wallthickness");
}
