// The torus and the elliptical torus with their coupled radii, tolerances and edge counts.
#include "primitives/QGPrimitive_Torus.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Builder.h"
#include "primitives/QGPrimitive_Chord.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Defines a circular and an elliptical torus and keeps their settings consistent with each other.
// Setting a radius pulls down what has to fit inside it and then re-applies the matching
// tolerance, whose setter works out an edge count and stores it in the base class; the mesh is
// built from these stored counts. The circular torus makes no geometry itself but copies its
// values into a temporary elliptical one, which sweeps a profile ring along the path. Diameter and
// edge rows hold no value of their own: they read and write the radius or tolerance behind them.
constexpr double Pi = std::numbers::pi;

// Writes a setting's own value back, so that its setter runs again and applies limits and edge
// counts that depend on what has just changed.
void Reset(TQGPrimitive_Entity* owner, const char* name) {
  owner->SetFloatValue(name, owner->GetFloatValue(name, false), false);
}

// A negative unit kind leaves the item's unit as it is, which the groups and the rows without a
// unit use.
TQGPrimitive_EntityDisplayItem* Look(TQGPrimitive_EntityDisplayItem* item, const char* icon,
                                     int unitKind, bool expanded) {
  item->IconName = icon;
  item->Settings.Enabled = true;
  item->Settings.Expanded = expanded;
  if (unitKind >= 0) item->SetUnitKind(static_cast<uint8_t>(unitKind));
  return item;
}

void Count(TQGPrimitive_EntityDisplayItem* item) {
  item->SetUnitKind(QGPrimitive_UnitText);
  item->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
}

void Group(TQGPrimitive_Entity& e, const char* name, const char* captionKey) {
  Look(e.AddDisplayItem<TQGPrimitive_EntityDisplayItem_Group>(name, "entity", captionKey),
       "option_general", -1, true);
}

// A setting's own row, collapsed, with a length unit.
void LengthRow(TQGPrimitive_EntitySetting* setting, const char* parent, const char* captionKey) {
  Look(setting->CreateDisplayItem(parent, captionKey), "option_length", QGPrimitive_UnitLength,
       false);
}

// Adds a radius with its row and hangs the diameter row under it by name. The diameter row stores
// nothing and works through the radius.
template <class TRadius>
void RadiusRows(TQGPrimitive_Entity& e, const char* name, float value, float minValue,
                const char* parent, const char* captionKey, const char* diameter,
                const char* diameterKey) {
  LengthRow(e.AddSetting<TRadius>(name, value, minValue, 10000.0f, 3), parent, captionKey);
  Look(e.AddDisplayItem<TQGPrimitive_EDIF_Diameter_Torus>(diameter, name, diameterKey, 3),
       "option_length", QGPrimitive_UnitLength, true);
}

// Call it after the radii of the same group have been added: the tolerance's constructor reads
// them to find its limits. The edge row hangs under the tolerance, which it edits.
template <class TEdges>
void ToleranceRows(TQGPrimitive_Entity& e, const char* name, float value, const char* parent,
                   const char* captionKey, const char* edges, const char* edgesKey) {
  LengthRow(e.AddSetting<TQGPrimitive_ESF_Tolerance_Torus>(name, value, 0.001f, 5000.0f, 3),
            parent, captionKey);
  Count(Look(e.AddDisplayItem<TEdges>(edges, name, edgesKey), "option_general", -1, true));
}

// The part both tori share, added last because the elliptical wall type takes its upper limit from
// the profile radii while it is being constructed.
template <class TWall>
void BodyRows(TQGPrimitive_Entity& e) {
  auto* type = e.AddSetting<TQGPrimitive_ESSL_Type_Torus>(
      "torustype", 0,
      std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW"});
  Look(type->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TYPE"), "option_general", -1,
       false);
  auto* wall = e.AddSetting<TWall>("wallthickness", 2.5f, 0.001f, 5000.0f, 3);
  auto* wallItem = wall->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS");
  Look(wallItem, "option_length", QGPrimitive_UnitLength, false);
  // The type starts as index 0, for which a wall has no meaning; the type's setter shows the row
  // once another index is chosen.
  wallItem->Settings.Visible = false;
  auto* triangles = e.AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  Count(triangles);
}

// Finds the radius that belongs to a diameter row. The result serves both as the parent row and as
// the setting that is read and written, so "diameter_torus_x" leads to "radius_torus_x"; a name
// not in the table falls back to the given parent.
std::string BoundRadius(const std::string& diameter, const std::string& parentName) {
  static const char* const bindings[][2] = {
      {"diameter_torus", "radius_torus"},       {"diameter_torus_x", "radius_torus_x"},
      {"diameter_torus_y", "radius_torus_y"},   {"diameter_profil", "radius_profil"},
      {"diameter_profil_x", "radius_profil_x"}, {"diameter_profil_z", "radius_profil_z"}};
  for (const auto& binding : bindings)
    if (diameter == binding[0]) return binding[1];
  return parentName;
}

}  // namespace

// Base -----------------------------------------------------------------------------------------

TQGPrimitive_TorusBase::TQGPrimitive_TorusBase(TQGPrimitive_Handler* owner, std::string name,
                                               std::string captionKey, std::string descriptionKey,
                                               int32_t defaultColor)
    : TQGPrimitive_Entity(owner, std::move(name), "QGPRIMITIVE_TAB_BASIC", std::move(captionKey),
                          std::move(descriptionKey), defaultColor) {}

// Three edges are the fewest that close a polygon, and BuildMesh divides by this count. A request
// for 2 becomes 3, one for 2000 becomes 1500.
void TQGPrimitive_TorusBase::SetTorusEdges(int32_t count) { TorusEdges = std::clamp(count, 3, 1500); }

void TQGPrimitive_TorusBase::SetProfileEdges(int32_t count) {
  ProfileEdges = std::clamp(count, 3, 1500);
}

// Indexed as row, then column. An angle of 90 degrees takes (1, 0, 0) to (0, 1, 0).
std::array<std::array<float, 3>, 3> TQGPrimitive_TorusBase::RotationMatrixZ(double angle) {
  const float c = static_cast<float>(std::cos(angle));
  const float s = static_cast<float>(std::sin(angle));
  return {{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

// Torus ----------------------------------------------------------------------------------------

TQGPrimitive_Torus::TQGPrimitive_Torus(TQGPrimitive_Handler* owner)
    : TQGPrimitive_TorusBase(owner, "torus", "QGPRIMITIVE_TORUS_CAPTION",
                             "QGPRIMITIVE_TORUS_DESCRIPTION", 0x808080) {
  SetIconName("qgprimitive_torus");
  Group(*this, "torus", "QGPRIMITIVE_DISPLAYITEM_TORUS");
  RadiusRows<TQGPrimitive_ESF_Radius_Torus>(*this, "radius_torus", 50.0f, 0.001f, "torus",
                                            "QGPRIMITIVE_DISPLAYITEM_RADIUS", "diameter_torus",
                                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER");
  ToleranceRows<TQGPrimitive_EDII_Edges_Torus>(*this, "tolerance_torus", 0.1f, "torus",
                                               "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "edges_torus",
                                               "QGPRIMITIVE_DISPLAYITEM_EDGES");
  Group(*this, "profil", "QGPRIMITIVE_DISPLAYITEM_PROFIL");
  RadiusRows<TQGPrimitive_ESF_RadiusP_Torus>(
      *this, "radius_profil", 10.0f, 0.001f, "profil", "QGPRIMITIVE_DISPLAYITEM_RADIUS_PROFIL",
      "diameter_profil", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_PROFIL");
  ToleranceRows<TQGPrimitive_EDII_Edges_Torus>(
      *this, "tolerance_profil", 0.1f, "profil", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE_PROFIL",
      "edges_profil", "QGPRIMITIVE_DISPLAYITEM_EDGES_PROFIL");
  // A plain setting is enough for the wall here, because the profile radius pushes the upper limit
  // into it from its own setter.
  BodyRows<TQGPrimitive_EntitySetting_Float>(*this);
}

// A circular torus is the elliptical one with equal radii in both pairs, so one mesh routine
// serves both.
void TQGPrimitive_Torus::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  // Taken when the scope is left, so the count is recorded after an exception as well.
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  // Copied through the temporary's own settings, in an order that lets its couplings run, so
  // that its edge counts are this torus's.
  TQGPrimitive_Elliptical_Torus body(Owner);
  const float path = GetFloatValue("radius_torus", true);
  const float profile = GetFloatValue("radius_profil", true);
  // The path radii go first because the profile setter cuts its value below them. A profile of 60
  // set before a path of 80 would meet the temporary's default y radius of 50 and end up as
  // 49.999.
  body.SetFloatValue("radius_torus_x", path, true);
  body.SetFloatValue("radius_torus_y", path, true);
  // Each tolerance follows its radii, since they determine both its upper limit and the edge count
  // worked out from it.
  body.SetFloatValue("tolerance_torus", GetFloatValue("tolerance_torus", true), true);
  body.SetFloatValue("radius_profil_x", profile, true);
  body.SetFloatValue("radius_profil_z", profile, true);
  body.SetFloatValue("tolerance_profil", GetFloatValue("tolerance_profil", true), true);
  // The temporary starts with 90 degrees, which would shift where the nodes sit on the profile.
  body.SetFloatValue("rot_angle_profil", 0.0f, true);
  body.SetStringListIndex("torustype", GetStringListIndex("torustype", true), true);
  // Comes after the profile radii, from which the temporary derives the largest wall it accepts.
  body.SetFloatValue("wallthickness", GetFloatValue("wallthickness", true), true);
  // A type index no choice offers builds nothing here either.
  body.GetStringListSetting("torustype", true)->ItemIndex =
      GetStringListSetting("torustype", true)->ItemIndex;
  body.BuildMesh(mesh);
}

// Elliptical torus -----------------------------------------------------------------------------

TQGPrimitive_Elliptical_Torus::TQGPrimitive_Elliptical_Torus(TQGPrimitive_Handler* owner)
    : TQGPrimitive_TorusBase(owner, "ellipticaltorus", "QGPRIMITIVE_ELLIPTICAL_TORUS_CAPTION",
                             "QGPRIMITIVE_ELLIPTICAL_TORUS_DESCRIPTION", 0x4C9B9B) {
  SetIconName("qgprimitive_elliptical_torus");
  Group(*this, "torus", "QGPRIMITIVE_DISPLAYITEM_TORUS");
  // Both path radii have to exist before the tolerance below, whose upper limit is half their
  // mean: (100 + 50) / 2 / 2 = 37.5.
  RadiusRows<TQGPrimitive_ESF_Radius_EllipticalTorus>(
      *this, "radius_torus_x", 100.0f, 0.001f, "torus", "QGPRIMITIVE_DISPLAYITEM_RADIUS_X",
      "diameter_torus_x", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_X");
  RadiusRows<TQGPrimitive_ESF_Radius_EllipticalTorus>(
      *this, "radius_torus_y", 50.0f, 0.001f, "torus", "QGPRIMITIVE_DISPLAYITEM_RADIUS_Y",
      "diameter_torus_y", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_Y");
  ToleranceRows<TQGPrimitive_EDII_Edges_EllipticalTorus>(
      *this, "tolerance_torus", 0.2f, "torus", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "edges_torus",
      "QGPRIMITIVE_DISPLAYITEM_EDGES");
  Group(*this, "profil", "QGPRIMITIVE_DISPLAYITEM_PROFIL");
  RadiusRows<TQGPrimitive_ESF_RadiusPx_EllipticalTorus>(
      *this, "radius_profil_x", 10.0f, 0.001f, "profil",
      "QGPRIMITIVE_DISPLAYITEM_RADIUS_PROFIL_X", "diameter_profil_x",
      "QGPRIMITIVE_DISPLAYITEM_DIAMETER_PROFIL_X");
  RadiusRows<TQGPrimitive_ESF_RadiusPz_EllipticalTorus>(
      *this, "radius_profil_z", 15.0f, 0.001f, "profil",
      "QGPRIMITIVE_DISPLAYITEM_RADIUS_PROFIL_Z", "diameter_profil_z",
      "QGPRIMITIVE_DISPLAYITEM_DIAMETER_PROFIL_Z");
  ToleranceRows<TQGPrimitive_EDII_Edges_EllipticalTorus>(
      *this, "tolerance_profil", 0.1f, "profil", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE_PROFIL",
      "edges_profil", "QGPRIMITIVE_DISPLAYITEM_EDGES_PROFIL");
  auto* angle =
      AddSetting<TQGPrimitive_EntitySetting_Float>("rot_angle_profil", 90.0f, 0.0f, 360.0f, 3);
  auto* angleItem = Look(
      angle->CreateDisplayItem("profil", "QGPRIMITIVE_DISPLAYITEM_ROTATION_ANGLE_PROFIL"),
      "option_general", QGPrimitive_UnitText, false);
  angleItem->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_DEGREE");
  BodyRows<TQGPrimitive_ESF_WallThickness_EllipticalTorus>(*this);
}

// Places one ring of profile nodes at each of nT positions along the path, joins each ring to the
// one before it, and finally joins the last to the first.
void TQGPrimitive_Elliptical_Torus::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  const float rx = GetFloatValue("radius_torus_x", true);
  const float ry = GetFloatValue("radius_torus_y", true);
  const float px = GetFloatValue("radius_profil_x", true);
  const float pz = GetFloatValue("radius_profil_z", true);
  const float w = GetFloatValue("wallthickness", true);
  const double rotation = GetFloatValue("rot_angle_profil", true) * Pi / 180.0;
  const int32_t type = GetStringListIndex("torustype", true);
  // These counts are not worked out here; they are the ones left by the tolerance setters.
  const int32_t nT = GetTorusEdges();
  const int32_t nP = GetProfileEdges();
  // An index outside the two choices adds nothing, yet the guard above still records the face
  // count.
  if (type != 0 && type != 1) return;
  const bool hollow = type == 1;

  // Each wall has nT x nP quads of two triangles, and a hollow body has two walls. With 100 path
  // edges and 50 profile edges that makes 10000 solid or 20000 hollow. Checked before any ring is
  // made.
  const double triangles = (hollow ? 4.0 : 2.0) * nT * nP;
  const int64_t cap = QGPrimitive_GetMaxTriangleCount();
  if (triangles > static_cast<double>(cap)) throw EQGPrimitiveTooManyTriangles(triangles, cap);

  // Equal steps of the angle parameter; on an ellipse the resulting edges differ in length.
  const double dT = 2.0 * Pi / nT;
  const double dP = 2.0 * Pi / nP;
  // The path's y radius goes into x and its x radius into y.
  const float ox = ry;
  const float oy = rx;
  // The profile reaches pz below its centre, so this lift keeps every node at z = 0 or above.
  const float oz = pz;
  TQGPrimitive_SimpleBuilder builder(mesh);
  // Builds the nodes for path position k: the profile is laid out in its local x-z plane, turned
  // about the z axis by the path angle and moved to the path point.
  auto ring = [&](int32_t k) {
    const double a = k * dT;
    const auto m = RotationMatrixZ(a);
    const float cx = static_cast<float>(rx * std::cos(a)) + ox;
    const float cy = static_cast<float>(ry * std::sin(a)) + oy;
    const float cz = oz;
    // Entries 0 to nP - 1 are the outer wall; a hollow body adds the inner wall from nP on.
    // Joining relies on this layout.
    std::vector<TMeshNodeRecord*> nodes(static_cast<size_t>(hollow ? 2 * nP : nP));
    auto node = [&](float u, float v, double phase, int32_t i) {
      // The phase moves the nodes along the ellipse while its axes stay put: at 90 degrees node 0
      // lies at local (0, v) instead of (u, 0).
      const double b = phase + i * dP;
      const float x = static_cast<float>(u * std::cos(b));
      const float z = static_cast<float>(v * std::sin(b));
      TMeshNodeRecord* n = mesh.AddNode();
      // The local y is 0, so the middle column of the matrix is left out.
      n->X = m[0][0] * x + m[0][2] * z + cx;
      n->Y = m[1][0] * x + m[1][2] * z + cy;
      n->Z = m[2][0] * x + m[2][2] * z + cz;
      return n;
    };
    for (int32_t i = 0; i < nP; ++i) {
      if (hollow) {
        nodes[i] = node(px, pz, 0.0, i);
        // Both half-axes shrink by the wall thickness: 10 and 15 with a wall of 2.5 give 7.5 and
        // 12.5. The wall's upper limit stays below the smaller half-axis as long as that one
        // exceeds the minimum, which keeps the inner ellipse from collapsing.
        nodes[nP + i] = node(px - w, pz - w, 0.0, i);
      } else {
        nodes[i] = node(px, pz, rotation, i);
      }
    }
    return nodes;
  };
  // Fills the band between two neighbouring rings, with b the earlier one along the path. Swapping
  // the arguments would turn all faces over.
  auto join = [&](const std::vector<TMeshNodeRecord*>& b, const std::vector<TMeshNodeRecord*>& c) {
    for (int32_t j = 1; j <= nP; ++j) {
      // The remainder closes the profile: with 50 edges, j = 50 connects node 49 to node 0.
      builder.AddQuad(b[j % nP], b[j - 1], c[j - 1], c[j % nP]);
      // The inner wall runs in the reverse order so that its faces look into the cavity.
      if (hollow)
        builder.AddQuad(c[nP + j % nP], c[nP + j - 1], b[nP + j - 1], b[nP + j % nP]);
    }
  };
  // Kept until the end so that the last band ends on these same nodes; a new ring at the full turn
  // would leave a seam of doubled nodes.
  const auto first = ring(0);
  auto previous = first;
  for (int32_t k = 1; k < nT; ++k) {
    auto current = ring(k);
    join(previous, current);
    previous = std::move(current);
  }
  join(previous, first);
}

// Diameter and edges rows ------------------------------------------------------------------------

TQGPrimitive_EDIF_Diameter_Torus::TQGPrimitive_EDIF_Diameter_Torus(
    TQGPrimitive_Entity* owner, const std::string& name, const std::string& parentName,
    std::string captionKey, int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, name, BoundRadius(name, parentName),
                                           std::move(captionKey), decimals),
      RadiusName(BoundRadius(name, parentName)) {}

float TQGPrimitive_EDIF_Diameter_Torus::GetValue() const {
  return 2.0f * Owner->GetFloatValue(RadiusName, false);
}

// A diameter outside twice the radius limits is ignored, not cut to the limit. Otherwise half of
// it goes through the radius setter, so typing 30 sets 15 and also runs that radius's couplings.
void TQGPrimitive_EDIF_Diameter_Torus::SetValue(float value) {
  auto* radius = Owner->GetFloatSetting(RadiusName, false);
  if (radius && 2.0f * radius->GetMin() <= value && value <= 2.0f * radius->GetMax())
    radius->SetValue(value / 2.0f);
}

TQGPrimitive_EDII_Edges_TorusBase::TQGPrimitive_EDII_Edges_TorusBase(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_Integer(owner, name, parentName, std::move(captionKey)),
      Kind(name == "edges_torus" ? 0 : name == "edges_profil" ? 1 : -1) {}

int32_t TQGPrimitive_EDII_Edges_TorusBase::GetValue() const {
  const auto* base = dynamic_cast<const TQGPrimitive_TorusBase*>(Owner);
  // An owner that is no torus, or a row name that is neither of the two known ones, reports the
  // lowest count.
  if (!base || Kind == -1) return 3;
  return Kind == 0 ? base->GetTorusEdges() : base->GetProfileEdges();
}

// The count is not stored directly. It is turned into the tolerance that belongs to that many
// edges, and the tolerance's setter then works the count out again, so the two rows stay in step.
// Limits on the tolerance can therefore lead to a different count from the one typed in.
void TQGPrimitive_EDII_Edges_TorusBase::SetValue(int32_t value) {
  const int32_t n = std::clamp(value, 3, 1500);
  // Pi / n is half the angle one edge spans: 36 edges give 5 degrees.
  const float t = QGPrimitive_Sagitta(GetRadius(), Pi / n);
  if (Kind == -1) return;
  if (auto* tolerance =
          Owner->GetFloatSetting(Kind == 0 ? "tolerance_torus" : "tolerance_profil", false))
    tolerance->SetValue(t);
}

float TQGPrimitive_EDII_Edges_Torus::GetRadius() const {
  if (Kind == 0) return Owner->GetFloatValue("radius_torus", false);
  if (Kind == 1) return Owner->GetFloatValue("radius_profil", false);
  return 0.0f;
}

// Uses the mean of the two radii, as GetMeanRadius does for the tolerance, so that both directions
// of the conversion start from the same radius: 100 and 50 give 75.
float TQGPrimitive_EDII_Edges_EllipticalTorus::GetRadius() const {
  if (Kind == 0)
    return (Owner->GetFloatValue("radius_torus_x", false) +
            Owner->GetFloatValue("radius_torus_y", false)) *
           0.5f;
  if (Kind == 1)
    return (Owner->GetFloatValue("radius_profil_x", false) +
            Owner->GetFloatValue("radius_profil_z", false)) *
           0.5f;
  return 0.0f;
}

// Tolerance --------------------------------------------------------------------------------------

TQGPrimitive_ESF_Tolerance_Torus::TQGPrimitive_ESF_Tolerance_Torus(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      Kind(-1) {
  // The owner's name decides whether one radius or a pair is followed. Under another owner or
  // setting name Kind stays -1 and no radius is followed, which makes the mean radius 0. Name is
  // compared rather than the parameter, which has already been moved from.
  const bool torus = owner->Name == "torus";
  const bool elliptical = owner->Name == "ellipticaltorus";
  if (Name == "tolerance_torus" && (torus || elliptical)) {
    Kind = 0;
    RadiusNames = torus ? std::vector<std::string>{"radius_torus"}
                        : std::vector<std::string>{"radius_torus_x", "radius_torus_y"};
  } else if (Name == "tolerance_profil" && (torus || elliptical)) {
    Kind = 1;
    RadiusNames = torus ? std::vector<std::string>{"radius_profil"}
                        : std::vector<std::string>{"radius_profil_x", "radius_profil_z"};
  }
  // The smaller of the given minimum and the radii's own minimum; for a path radius with 0.01 and
  // a given 0.001 it stays 0.001.
  Min = std::min(minValue, GetSmallestRadiusMin());
  // Replaces the maximum passed in, so a path radius of 50 allows 25 from the start.
  Max = GetMaxTolerance();
}

float TQGPrimitive_ESF_Tolerance_Torus::GetMeanRadius() {
  if (RadiusNames.empty()) return 0.0f;
  float sum = 0.0f;
  for (const std::string& name : RadiusNames) sum += Owner->GetFloatValue(name, false);
  return sum / static_cast<float>(RadiusNames.size());
}

// Half the radius is the sagitta of a triangle, as 1 - cos 60 degrees is 0.5, so the largest
// tolerance matches the smallest edge count of 3.
float TQGPrimitive_ESF_Tolerance_Torus::GetMaxTolerance() { return GetMeanRadius() / 2.0f; }

float TQGPrimitive_ESF_Tolerance_Torus::GetSmallestRadiusMin() {
  // Doubles as the mark for "no radius found", which is returned as 0.
  float smallest = 10000000.0f;
  for (const std::string& name : RadiusNames)
    if (auto* radius = Owner->GetFloatSetting(name, false))
      smallest = std::min(smallest, radius->GetMin());
  return smallest == 10000000.0f ? 0.0f : smallest;
}

// The radii may have changed since Max was last computed, so it is renewed before clamping.
float TQGPrimitive_ESF_Tolerance_Torus::Clamp(float value) {
  Max = GetMaxTolerance();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_Tolerance_Torus::GetMax() {
  Max = GetMaxTolerance();
  return Max;
}

void TQGPrimitive_ESF_Tolerance_Torus::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  // Works from the stored Value, not from the argument, so that the edge count belongs to the
  // tolerance the setting really holds.
  const int32_t n = QGPrimitive_SidesForTolerance(GetMeanRadius(), Value, Max);
  auto* base = dynamic_cast<TQGPrimitive_TorusBase*>(Owner);
  if (!base) return;
  if (Kind == 0) base->SetTorusEdges(n);
  if (Kind == 1) base->SetProfileEdges(n);
}

// Shows the wall row for a type other than 0 and then writes the wall thickness back through its
// setter. The visibility follows the index held after the base call, not the one passed in.
void TQGPrimitive_ESSL_Type_Torus::SetItemIndex(int32_t index) {
  TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
  if (auto* item = Owner->GetDisplayItem("wallthickness", false))
    item->Settings.Visible = GetItemIndex() != 0;
  Reset(Owner, "wallthickness");
}

// Radii ------------------------------------------------------------------------------------------

TQGPrimitive_ESF_Radius_Torus::TQGPrimitive_ESF_Radius_Torus(TQGPrimitive_Entity* owner,
                                                             std::string name, float defaultValue,
                                                             float minValue, float maxValue,
                                                             int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      Gap(minValue) {
  // Overrides the passed minimum, which lives on as Gap. With a gap of 0.001 even the smallest
  // path radius leaves room for a profile of 0.009.
  Min = 0.01f;
}

// A path radius that shrinks to the profile or below it pushes the profile down: path 8 with
// profile 10 sets the profile to 7.999. The path is stored first because the profile's setter
// reads it. Re-applying the tolerance at the end renews the path's edge count for the new radius.
void TQGPrimitive_ESF_Radius_Torus::SetValue(float value) {
  const float x = std::max(value, Min);
  TQGPrimitive_EntitySetting_Float::SetValue(x);
  if (auto* profile = Owner->GetFloatSetting("radius_profil", false))
    if (profile->Value >= x) profile->SetValue(x - Gap);
  Reset(Owner, "tolerance_torus");
}

void TQGPrimitive_ESF_RadiusP_Torus::SetValue(float value) {
  float x = value;
  const float path = Owner->GetFloatValue("radius_torus", false);
  // Keeps the hole in the middle open: 60 in a path of 50 becomes 49.999.
  if (path <= x) x = path - 0.001f;
  TQGPrimitive_EntitySetting_Float::SetValue(x);
  if (auto* wall = Owner->GetFloatSetting("wallthickness", false)) {
    // Worked out from the stored Value, after any cut. A thicker wall is lowered first and the
    // limit set afterwards; with a Min of 0.001 a profile of 10 leaves 9.999 for the wall.
    const float limit = Value - Min;
    if (wall->Value > limit) wall->SetValue(limit);
    wall->SetMax(limit);
  }
  Reset(Owner, "tolerance_profil");
}

TQGPrimitive_ESF_Radius_EllipticalTorus::TQGPrimitive_ESF_Radius_EllipticalTorus(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      Gap(minValue) {
  Min = 0.01f;
}

// Serves both path radii. Of the profile only the x half-axis is checked, as it lies in the plane
// of the path; the z half-axis stands at right angles to it and cannot close the hole.
void TQGPrimitive_ESF_Radius_EllipticalTorus::SetValue(float value) {
  const float x = std::max(value, Min);
  TQGPrimitive_EntitySetting_Float::SetValue(x);
  if (auto* profile = Owner->GetFloatSetting("radius_profil_x", false))
    if (profile->Value >= x) profile->SetValue(x - Gap);
  Reset(Owner, "tolerance_torus");
}

// The two checks in turn leave the profile below the smaller path radius: with 100 and 50, a value
// of 60 passes the first and becomes 49.999 in the second. The wall is not touched, since its
// setting derives its limit from the radii on demand.
void TQGPrimitive_ESF_RadiusPx_EllipticalTorus::SetValue(float value) {
  float x = value;
  const float pathX = Owner->GetFloatValue("radius_torus_x", false);
  if (pathX <= x) x = pathX - 0.001f;
  const float pathY = Owner->GetFloatValue("radius_torus_y", false);
  if (pathY <= x) x = pathY - 0.001f;
  TQGPrimitive_EntitySetting_Float::SetValue(x);
  Reset(Owner, "tolerance_profil");
}

// Needs no check against the path, but it does change the mean radius, so the profile's tolerance
// and edge count are renewed.
void TQGPrimitive_ESF_RadiusPz_EllipticalTorus::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  Reset(Owner, "tolerance_profil");
}

TQGPrimitive_ESF_WallThickness_EllipticalTorus::TQGPrimitive_ESF_WallThickness_EllipticalTorus(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue, float,
    int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, 0.0f,
                                       decimals) {
  // The passed maximum is ignored in favour of the profile radii, which must already have been
  // added to the owner.
  Max = GetWallLimit();
}

// Leaves at least Min inside the thinner half-axis: 10 and 15 with a Min of 0.001 allow a wall of
// 9.999. If that half-axis is not larger than Min, the limit is Min itself, so the range never
// turns upside down.
float TQGPrimitive_ESF_WallThickness_EllipticalTorus::GetWallLimit() {
  const float m = std::min(Owner->GetFloatValue("radius_profil_x", false),
                           Owner->GetFloatValue("radius_profil_z", false));
  return Min < m ? m - Min : Min;
}

// The radii do not report changes to this setting, so the limit is renewed on each clamp.
float TQGPrimitive_ESF_WallThickness_EllipticalTorus::Clamp(float value) {
  Max = GetWallLimit();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

// Renewed here as well, so that a caller asking for the range sees the present radii even if no
// value has been set since they changed.
float TQGPrimitive_ESF_WallThickness_EllipticalTorus::GetMax() {
  Max = GetWallLimit();
  return Max;
}
