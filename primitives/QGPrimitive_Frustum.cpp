// The frustum family's base entity and the settings and rows that couple its dimensions.
#include "primitives/QGPrimitive_Frustum.h"

#include "primitives/QGPrimitive_Chord.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;
// Both bounds are applied in SetEdgeCount and to the count typed into the edges row. MaxEdges also
// sets the finest tolerance in ComputeMin, so changing it moves that limit too.
constexpr int32_t MinEdges = 3;
constexpr int32_t MaxEdges = 1500;

using TType = TQGPrimitive_FrustumType;

// Reads 0 for an absent setting instead of raising. The couplings below rely on this, because the
// bodies differ in the settings they have and a partner may not be registered yet.
float Quiet(const TQGPrimitive_Entity* owner, const char* name) {
  return owner->GetFloatValue(name, false);
}

// Sets a setting to its own value, so that it clamps against limits that just moved and runs
// its own coupling.
void Reset(TQGPrimitive_Entity* owner, const char* name) {
  // The write goes through the setting's own SetValue, so an override with further couplings runs
  // as well. With the setting absent nothing happens.
  owner->SetFloatValue(name, owner->GetFloatValue(name, false), false);
}

// Passes the minimum on as given, whether it lies above or below the previous one, so a thinner
// wall can also relax the limits of the lengths.
void RaiseMin(TQGPrimitive_Entity* owner, const char* name, float minimum) {
  if (auto* setting = owner->GetFloatSetting(name, false)) setting->SetMin(minimum);
}

// Compares with the Min field as it stands, not with GetMin, and leaves start unchanged when the
// setting is absent. The wall constructors use it to begin with a minimum no larger than that of
// the sizes they ask about.
float MinOf(const TQGPrimitive_Entity* owner, const char* name, float start) {
  if (auto* setting = owner->GetFloatSetting(name, false)) return std::min(start, setting->Min);
  return start;
}

// Call this after the new type is stored: the wall's SetValue asks the entity for its type index
// to pick the limit and the minimums of the lengths. Index 0 is the solid body, which has no wall
// to edit.
void ShowWallRow(TQGPrimitive_Entity* owner, int32_t typeIndex) {
  if (auto* item = owner->GetDisplayItem("wallthickness", false))
    item->Settings.Visible = typeIndex != 0;
  Reset(owner, "wallthickness");
}

// The polygonal body of a regular n-gon cross-section: its area, and the mantles of a pyramid
// and of a frustum.
struct TPolygon {
  // Held as a double so that the divisions by n below are not integer divisions. The radii passed
  // to the methods reach to the corners, not to the middle of the sides.
  double n;
  // Sums n triangles with two sides r and the angle 2*Pi/n between them. For n = 4 and r = 1 this
  // gives 4 * 1 / 2 = 2, the square with diagonal 2.
  double Area(double r) const { return n * r * r * std::sin(2.0 * Pi / n) / 2.0; }
  double HalfSide(double r) const { return r * std::sin(Pi / n); }
  // Each of the n faces has the base 2e and so the area e times its slant height. The slant height
  // runs to the middle of the side, whose squared distance from the axis is r*r - e*e.
  double PyramidMantle(double r, double height) const {
    const double e = HalfSide(r);
    return n * e * std::sqrt(height * height + r * r - e * e);
  }
  // The faces are trapezoids with the mean width e1 + e2. Their slant height needs the difference
  // of the distances to the side middles, and its square equals dr*dr - de*de. Swapping r1 and r2
  // changes nothing.
  double FrustumMantle(double r1, double r2, double height) const {
    const double e1 = HalfSide(r1);
    const double e2 = HalfSide(r2);
    const double dr = r2 - r1;
    const double de = e2 - e1;
    return n * (e1 + e2) * std::sqrt(height * height + dr * dr - de * de);
  }
  // Still holds when one radius is 0: the root vanishes and area * height / 3, the pyramid,
  // remains.
  double FrustumVolume(double r1, double r2, double height) const {
    const double a1 = Area(r1);
    const double a2 = Area(r2);
    return (a1 + a2 + std::sqrt(a1 * a2)) * height / 3.0;
  }
};

// The measurements of one body, copied out of the settings. The type is the index of TType; mode 0
// has its apex at the top, mode 1 at the bottom, and mode 2 has two open radii.
struct TFrustumBody {
  int32_t n;
  float h, rt, rb, wt;
  int32_t type;
  int32_t mode;
};

// The edge count comes from the caller because the rows supply it through their own GetEdgeCount.
// The const_cast serves the signature of QGPrimitive_FrustumOf; the entity is just read here.
TFrustumBody ReadBody(const TQGPrimitive_Entity* owner, int32_t edges) {
  const auto& frustum = QGPrimitive_FrustumOf(const_cast<TQGPrimitive_Entity*>(owner));
  return {edges,
          Quiet(owner, "sizez"),
          Quiet(owner, "radius_top"),
          Quiet(owner, "radius_bottom"),
          Quiet(owner, "wallthickness"),
          frustum.GetTypeIndex(),
          frustum.GetShapeMode()};
}

// The volume and area of the body the mesher builds, cavity or inner mantle included. The
// cavity of a hollow frustum is a pyramid when its mantle closes before the ceiling (rti <= 0)
// or before the floor (rbi <= 0), as the mesher decides.
void BodyVolumeAndArea(const TFrustumBody& b, double& volume, double& area) {
  const TPolygon p{static_cast<double>(b.n)};
  const double h = b.h;
  const double rt = b.rt;
  const double rb = b.rb;
  const double wt = b.wt;
  const bool hollow = b.type == static_cast<int32_t>(TType::Hollow);
  const bool shell = b.type == static_cast<int32_t>(TType::Shell);
  double innerVolume = 0.0;
  double innerArea = 0.0;
  // In the two pyramid modes the radius at the apex is ignored and the other one is the base.
  if (b.mode == 0 || b.mode == 1) {
    const double r = b.mode == 0 ? rb : rt;
    volume = p.Area(r) * h / 3.0;
    area = p.PyramidMantle(r, h) + p.Area(r);
    const double s = std::sqrt(h * h + r * r);
    if (hollow || shell) {
      // A wall of thickness wt measured square to the slant lowers the inner apex by s * wt / r; a
      // hollow body loses a floor of wt as well. For h = 4, r = 3 and wt = 0.6, s is 5 and the
      // apex drops by 1, so hi is 2.4 for hollow and 3 for shell.
      const double hi = hollow ? (h - wt) - s * wt / r : h - s * wt / r;
      // The cavity has the same slope as the outside, so its radius shrinks in proportion to its
      // height: 2.4 * 3 / 4 = 1.8 in that example.
      const double ri = hi * r / h;
      innerVolume = p.Area(ri) * hi / 3.0;
      // A hollow body's cavity has a floor that adds surface. A shell is open at the base, so the
      // opening is taken off the full base already counted in area.
      innerArea = p.PyramidMantle(ri, hi) + (hollow ? p.Area(ri) : -p.Area(ri));
    }
  } else {
    volume = p.FrustumVolume(rt, rb, h);
    area = p.FrustumMantle(rb, rt, h) + p.Area(rt) + p.Area(rb);
    if (hollow) {
      // Floor and ceiling each take one wall thickness from the height.
      const double hi = h - 2.0 * wt;
      const double sl = (rb - rt) / h;
      // The divisor converts the wall, measured square to the slant, into the loss of radius at
      // the top of the floor. With h = 4, rb = 5, rt = 2 and wt = 0.5, sl is 0.75 and the root
      // 1.25, so rbi = 5 - 0.5 / 0.5 = 4.
      const double rbi = rb - wt / (std::sqrt(1.0 + sl * sl) - sl);
      // Follows the same slope over the cavity's height: 4 - 3 * 0.75 = 1.75 in that example. When
      // the top is the wider end sl is negative and the cavity widens upwards.
      const double rti = rbi - hi * sl;
      if (rti <= 0.0) {
        const double hc = rbi * h / rb;
        innerVolume = p.Area(rbi) * hc / 3.0;
        innerArea = p.PyramidMantle(rbi, hc) + p.Area(rbi);
      } else if (rbi <= 0.0) {
        const double hc = rti * h / rt;
        innerVolume = p.Area(rti) * hc / 3.0;
        innerArea = p.PyramidMantle(rti, hc) + p.Area(rti);
      } else {
        innerVolume = p.FrustumVolume(rti, rbi, hi);
        innerArea = p.FrustumMantle(rbi, rti, hi) + p.Area(rti) + p.Area(rbi);
      }
    } else if (shell) {
      const double dr = std::fabs(rb - rt);
      // The wall measured horizontally, which is what both radii lose. For h = 4, dr = 3 and wt =
      // 0.8 it is 0.8 * 5 / 4 = 1.
      const double d = wt * std::sqrt(h * h + dr * dr) / h;
      // The narrower end is no wider than the wall, so the inner mantle closes inside the body.
      // The inner space is then a pyramid with a single opening, and just that one is taken off
      // the area; the closed end keeps its full face.
      if (rt <= d) {
        const double ri = rb - d;
        // The inner pyramid keeps the outer slope, a radius of dr lost over the height h. Since rt
        // <= d, ri is at most dr and hc does not exceed h.
        const double hc = ri * h / dr;
        innerVolume = p.Area(ri) * hc / 3.0;
        innerArea = p.PyramidMantle(ri, hc) - p.Area(ri);
      } else if (rb <= d) {
        const double ri = rt - d;
        const double hc = ri * h / dr;
        innerVolume = p.Area(ri) * hc / 3.0;
        innerArea = p.PyramidMantle(ri, hc) - p.Area(ri);
      } else {
        innerVolume = p.FrustumVolume(rt - d, rb - d, h);
        // Both ends are open, so each loses its inner polygon and becomes a ring.
        innerArea = p.FrustumMantle(rb - d, rt - d, h) - p.Area(rt - d) - p.Area(rb - d);
      }
    }
  }
  // The inner space is taken from the volume, but its walls count towards the surface, so the two
  // signs differ. For a solid body both inner values are still 0.
  volume -= innerVolume;
  area += innerArea;
}

// Multiplies the lengths and the wall by the factor. Growing, the wall goes first so that the
// lower limits it raises stay below the new lengths; shrinking, it goes last.
void ScaleLengths(TQGPrimitive_Entity* owner, float factor, std::initializer_list<const char*> names,
                  bool hasWall) {
  // The products are collected before anything is written. A write runs couplings that may clamp
  // other settings, so a length read later could already have changed and would be scaled from the
  // wrong start.
  std::vector<float> values;
  for (const char* name : names) values.push_back(Quiet(owner, name) * factor);
  const float wall = Quiet(owner, "wallthickness") * factor;
  if (factor > 1.0f && hasWall) owner->SetFloatValue("wallthickness", wall, false);
  size_t i = 0;
  for (const char* name : names) owner->SetFloatValue(name, values[i++], false);
  if (!(factor > 1.0f) && hasWall) owner->SetFloatValue("wallthickness", wall, false);
}

// Takes the count from the row named "edges" rather than from the entity, and gives 0 when there
// is no such row.
int32_t EdgesItemValue(const TQGPrimitive_Entity* owner) {
  auto* item = owner->GetIntegerDisplayItem("edges", false);
  return item ? item->GetValue() : 0;
}

// The rows that scale a body use this to leave the wall setting out of the scaling when the body
// has none.
bool IsSolid(const TQGPrimitive_Entity* owner) {
  return QGPrimitive_FrustumOf(const_cast<TQGPrimitive_Entity*>(owner)).GetTypeIndex() == 0;
}

}  // namespace

// A null owner raises the same error as an owner of another class, since dynamic_cast yields null
// for both. The returned reference can therefore be used without a check.
TQGPrimitive_Entity_Frustum& QGPrimitive_FrustumOf(TQGPrimitive_Entity* owner) {
  auto* frustum = dynamic_cast<TQGPrimitive_Entity_Frustum*>(owner);
  if (!frustum) throw EKorvane("Invalid class typecast");
  return *frustum;
}

TQGPrimitive_Entity_Frustum::TQGPrimitive_Entity_Frustum(TQGPrimitive_Handler* owner,
                                                         std::string name, std::string captionKey,
                                                         std::string descriptionKey,
                                                         int32_t defaultColor)
    : TQGPrimitive_Entity(owner, std::move(name), "QGPRIMITIVE_TAB_BASIC", std::move(captionKey),
                          std::move(descriptionKey), defaultColor) {}

// Holds the count that the tolerance settings derive and the edge rows read back. Values outside 3
// to 1500 are pulled to the nearer bound, so later divisions by the count are defined.
void TQGPrimitive_Entity_Frustum::SetEdgeCount(int32_t count) {
  EdgeCount = std::clamp(count, MinEdges, MaxEdges);
}

// Height and radii ------------------------------------------------------------------------------

void TQGPrimitive_ESF_Height_Frustum::SetValue(float value) {
  // The height must be stored first because the wall's limit is computed from it. The wall in turn
  // hands new minimums to the lengths through SetMin, without writing their values back through
  // SetValue.
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  Reset(Owner, "wallthickness");
}

// Side is decided from the member Name, since the parameter has been moved from by then. A radius
// under another name gets no partner and leaves the shape mode alone.
TQGPrimitive_ESF_Radius_Frustum::TQGPrimitive_ESF_Radius_Frustum(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      Side(Name == "radius_bottom" ? TSide::Bottom
           : Name == "radius_top"  ? TSide::Top
                                   : TSide::None) {}

// Null for a radius without a side and also while the other radius is not registered, so callers
// must test it.
TQGPrimitive_EntitySetting_Float* TQGPrimitive_ESF_Radius_Frustum::Partner() const {
  if (Side == TSide::None) return nullptr;
  return Owner->GetFloatSetting(Side == TSide::Bottom ? "radius_top" : "radius_bottom", false);
}

// A radius smaller than its partner may go down to 0 and form an apex; otherwise Min applies. With
// the partner at 5, an entry of 0 is kept. With the partner at 0, an entry of 0 is raised to Min,
// so a positive Min keeps both from becoming 0.
float TQGPrimitive_ESF_Radius_Frustum::ComputeMin(float value) {
  const auto* partner = Partner();
  if (partner && partner->Value > value) return 0.0f;
  return Min;
}

float TQGPrimitive_ESF_Radius_Frustum::GetMin() { return ComputeMin(Value); }

// The lower limit is worked out for the incoming value, not the stored one, because the entry
// itself decides which radius is the smaller. If the limits should cross, Max wins for a value
// above it.
float TQGPrimitive_ESF_Radius_Frustum::Clamp(float value) {
  const float lower = ComputeMin(value);
  float result = value;
  if (value < lower) result = lower;
  if (value > Max) result = Max;
  return result;
}

// The shape mode has to be set before the wall is reset, as the wall's limit depends on it. The
// tolerance is reset as well because its limits and the edge count follow the radii.
void TQGPrimitive_ESF_Radius_Frustum::SetValue(float value) {
  Value = Clamp(value);
  if (const auto* partner = Partner()) {
    const bool bottom = Side == TSide::Bottom;
    // Mode 2 stands unless a radius is exactly 0. Setting the top to 0 over a bottom of 5 gives
    // mode 0, the upright pyramid; setting the bottom to 0 gives mode 1. The exact comparison
    // works because Clamp returns 0 itself for entries below it.
    int32_t mode = 2;
    if (Value == 0.0f)
      mode = bottom ? 1 : 0;
    else if (partner->Value == 0.0f)
      mode = bottom ? 0 : 1;
    QGPrimitive_FrustumOf(Owner).SetShapeMode(mode);
  }
  Reset(Owner, "wallthickness");
  Reset(Owner, "tolerance");
}

// Wall thickness of the two-radius bodies -------------------------------------------------------

TQGPrimitive_ESF_WallThickness_Frustum::TQGPrimitive_ESF_WallThickness_Frustum(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue, float,
    int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue,
                                       MinOf(owner, "sizez", minValue), 0.0f, decimals) {
  // The base was given 0 as a placeholder and the maximum passed in is ignored, because the real
  // one depends on the sizes. Register height and radii before the wall; an absent one is read as
  // 0.
  Max = GetWallLimit();
}

// Gives the thickest wall the present dimensions leave room for. The wall's own minimum is first
// taken off the dimensions as a margin; in D it cancels out.
float TQGPrimitive_ESF_WallThickness_Frustum::GetWallLimit() {
  const double m = Min;
  const double H = Quiet(Owner, "sizez") - m;
  const double Rb = Quiet(Owner, "radius_bottom") - m;
  const double Rt = Quiet(Owner, "radius_top") - m;
  const double Rmax = std::max(Rb, Rt);
  const double D = std::fabs(Rb - Rt);
  const double L = std::sqrt(D * D + H * H);
  const auto& frustum = QGPrimitive_FrustumOf(Owner);
  if (frustum.GetTypeIndex() == static_cast<int32_t>(TType::Hollow)) {
    // This is the radius of the circle inscribed in the pyramid's cross-section, where wall and
    // floor meet and the cavity vanishes. For D = 3 and H = 4, L is 5 and the limit 12 / 8 = 1.5.
    if (frustum.GetShapeMode() != 2) return static_cast<float>(D * H / (L + D));
    const double slope = D / H;
    // The first term keeps the cavity's radius at the wider end positive, the inverse of the
    // conversion in BodyVolumeAndArea. The second leaves room for both floor and ceiling.
    return static_cast<float>(
        std::min(Rmax * (std::sqrt(1.0 + slope * slope) - slope), H / 2.0 - m));
  }
  // For a shell, and also for a solid body, the horizontal width of the wall, wt * L / H, may
  // reach the larger radius. With Rmax = 5, D = 3 and H = 4 the limit is 4.
  return static_cast<float>(Rmax * H / L);
}

// Max is a stored copy that goes stale when a size, the type or the shape mode changes, so it is
// renewed before the base compares against it.
float TQGPrimitive_ESF_WallThickness_Frustum::Clamp(float value) {
  Max = GetWallLimit();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_WallThickness_Frustum::GetMax() {
  Max = GetWallLimit();
  return Max;
}

// The counterpart of GetWallLimit: once the wall is stored, it works out how small height and
// radii may become around it. The results hold for the present proportions, which is why a change
// of height or radius resets the wall.
void TQGPrimitive_ESF_WallThickness_Frustum::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  const float m = Min;
  const float wt = Value;
  const float h = Quiet(Owner, "sizez");
  const float rt = Quiet(Owner, "radius_top");
  const float rb = Quiet(Owner, "radius_bottom");
  const float dr = std::fabs(rb - rt);
  const float L = std::sqrt(h * h + dr * dr);
  // With equal radii the bottom counts as the larger. The larger one carries the limit from the
  // wall; the smaller gets just m and can still go to 0 through its own ComputeMin.
  const char* larger = rb >= rt ? "radius_bottom" : "radius_top";
  const char* smaller = rb >= rt ? "radius_top" : "radius_bottom";
  switch (static_cast<TType>(QGPrimitive_FrustumOf(Owner).GetTypeIndex())) {
    case TType::Solid:
      RaiseMin(Owner, "sizez", 3.0f * m);
      RaiseMin(Owner, "radius_top", 3.0f * m);
      RaiseMin(Owner, "radius_bottom", 3.0f * m);
      break;
    case TType::Hollow:
      RaiseMin(Owner, "sizez", 2.0f * wt + m);
      // Solves the inscribed-circle limit for the radius. With L = 5, h = 4 and wt = 1.5 it gives
      // 7.5 / 2.5 = 3, the radius for which 1.5 was the limit, plus the margin m.
      RaiseMin(Owner, larger, L * wt / (h - wt) + m);
      RaiseMin(Owner, smaller, m);
      break;
    case TType::Shell:
      // Upright walls have dr = 0 and no apex to keep clear, so the height needs just the margin;
      // the test also avoids dividing by zero.
      RaiseMin(Owner, "sizez", dr != 0.0f ? L * wt / dr + m : m);
      RaiseMin(Owner, larger, L * wt / h + m);
      RaiseMin(Owner, smaller, m);
      break;
  }
}

// Choices ---------------------------------------------------------------------------------------

void TQGPrimitive_ESSL_Type_Frustum::SetItemIndex(int32_t index) {
  // The index is stored before the wall row is updated, and is read back so that the row follows
  // what the setting holds rather than what was asked for.
  TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
  ShowWallRow(Owner, GetItemIndex());
}

void TQGPrimitive_ESSL_GoodTriangles_Frustum::SetItemIndex(int32_t index) {
  TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
  // Indexes 0 and 1 leave the partitions to the user; from 2 on both rows are greyed out. They go
  // together because the edge length is computed from the partition count and writes to it.
  const bool partitioned = !(GetItemIndex() > 1);
  for (const char* name : {"height_partitions", "lateral_edgelength"})
    if (auto* item = Owner->GetDisplayItem(name, false)) item->Settings.Enabled = partitioned;
}

// Rows of the two-radius bodies -----------------------------------------------------------------

TQGPrimitive_EDIF_Diameter_Frustum::TQGPrimitive_EDIF_Diameter_Frustum(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey, int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, name, parentName, std::move(captionKey),
                                           decimals),
      RadiusName(name == "diameter_bottom" ? "radius_bottom"
                 : name == "diameter_top"  ? "radius_top"
                                           : "") {}

// A row named for neither diameter answers -1. A known radius name is looked up with raise set,
// unlike the quiet reads elsewhere.
float TQGPrimitive_EDIF_Diameter_Frustum::GetValue() const {
  if (RadiusName.empty()) return -1.0f;
  return 2.0f * Owner->GetFloatValue(RadiusName, true);
}

void TQGPrimitive_EDIF_Diameter_Frustum::SetValue(float value) {
  if (RadiusName.empty()) return;
  auto* radius = Owner->GetFloatSetting(RadiusName, false);
  // A diameter above twice the radius's maximum is ignored, not clamped: with a maximum of 100,
  // 200 is accepted and 250 dropped. A value that is too small passes on to the radius, whose
  // Clamp lifts it.
  if (radius && value <= 2.0f * radius->GetMax()) radius->SetValue(value / 2.0f);
}

TQGPrimitive_EDIF_EdgeLength_Frustum::TQGPrimitive_EDIF_EdgeLength_Frustum(
    TQGPrimitive_Entity* owner, const std::string& parentName, int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, "lateral_edgelength", parentName,
                                           "QGPRIMITIVE_DISPLAYITEM_LATERAL_EDGE_LENGTH",
                                           decimals) {}

// The slanted line from the bottom corner to the top corner: radii 5 and 2 with height 4 give 5.
float TQGPrimitive_EDIF_EdgeLength_Frustum::GetLateralLength() const {
  const float d = Quiet(Owner, "radius_top") - Quiet(Owner, "radius_bottom");
  const float h = Quiet(Owner, "sizez");
  return std::sqrt(d * d + h * h);
}

float TQGPrimitive_EDIF_EdgeLength_Frustum::GetValue() const {
  const int32_t partitions = Owner->GetIntegerValue("height_partitions", false);
  // The partitions are cuts, so there is one more piece than cuts: a length of 5 with 4 partitions
  // gives pieces of 1. None gives the full length without dividing by zero.
  return GetLateralLength() / static_cast<float>(partitions + 1);
}

void TQGPrimitive_EDIF_EdgeLength_Frustum::SetValue(float value) {
  const float length = GetLateralLength();
  // Written as a negated condition so that a NaN is turned away along with zero, negative values
  // and lengths beyond the whole edge.
  if (!(value > 0.0f && value <= length)) return;
  const double count = std::floor(static_cast<double>(length / value));
  // A tiny length yields a quotient beyond int32_t, and converting that would be undefined, so it
  // is capped at the largest int32_t first.
  Owner->SetIntegerValue("height_partitions",
                         static_cast<int32_t>(std::min(count, 2147483647.0)), false);
}

float TQGPrimitive_EDIF_Volume_Frustum::GetValue() const {
  double volume = 0.0;
  double area = 0.0;
  // The row's GetEdgeCount supplies the sides. Volume and area come from one calculation, and the
  // surface row makes the same call to take the other result.
  BodyVolumeAndArea(ReadBody(Owner, GetEdgeCount()), volume, area);
  return static_cast<float>(volume);
}

// Reaches for the target by scaling the whole body with one factor, which keeps its proportions as
// long as no limit clamps a length. Zero, negative and NaN targets are ignored, and an unchanged
// one returns before any coupling runs.
void TQGPrimitive_EDIF_Volume_Frustum::SetValue(float target) {
  const float current = GetValue();
  if (target == current || !(target > 0.0f)) return;
  ScaleLengths(Owner, ScaleFactor(current, target), {"sizez", "radius_top", "radius_bottom"},
               !IsSolid(Owner));
}

float TQGPrimitive_EDIF_Surface_Frustum::GetValue() const {
  double volume = 0.0;
  double area = 0.0;
  BodyVolumeAndArea(ReadBody(Owner, GetEdgeCount()), volume, area);
  return static_cast<float>(area);
}

// Works like the volume row, but the present surface is what the target is compared with.
void TQGPrimitive_EDIF_Surface_Frustum::SetValue(float target) {
  const float current = GetValue();
  if (target == current || !(target > 0.0f)) return;
  ScaleLengths(Owner, ScaleFactor(current, target), {"sizez", "radius_top", "radius_bottom"},
               !IsSolid(Owner));
}

// Edge count and tolerance ----------------------------------------------------------------------

int32_t TQGPrimitive_EDII_Edges_ConeBase::GetValue() const {
  return QGPrimitive_FrustumOf(Owner).GetEdgeCount();
}

// The count is not stored here. It is turned into the gap between circle and side and written as
// the tolerance, whose SetValue derives the count again, so the tolerance remains the leading
// value and its limits can alter the count asked for.
void TQGPrimitive_EDII_Edges_ConeBase::SetValue(int32_t value) {
  // The result is dropped on purpose: the call raises for an owner that is no frustum before
  // anything is written.
  QGPrimitive_FrustumOf(Owner);
  const int32_t n = std::clamp(value, MinEdges, MaxEdges);
  Owner->SetFloatValue("tolerance", QGPrimitive_Sagitta(GetRadius(), Pi / n), false);
}

float TQGPrimitive_EDII_Edges_ConeSPF::GetRadius() const { return Quiet(Owner, "radius"); }

// RegisteredMin keeps the minimum passed in, because Min is overwritten whenever the limits are
// renewed. The limits are not computed here: they need radii from the derived class, whose
// overrides are not reached while this constructor runs.
TQGPrimitive_ESF_Tolerance_ConeBase::TQGPrimitive_ESF_Tolerance_ConeBase(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      RegisteredMin(minValue) {}

void TQGPrimitive_ESF_Tolerance_ConeBase::ApplyLimits() {
  Max = ComputeMax();
  Min = ComputeMin();
}

// Half the radius is the gap a triangle leaves, r * (1 - cos 60°), so for that radius a larger
// tolerance could not mean fewer sides. A radius of 10 gives 5.
float TQGPrimitive_ESF_Tolerance_ConeBase::ComputeMax() { return GetLimitRadius() / 2.0f; }

float TQGPrimitive_ESF_Tolerance_ConeBase::ComputeMin() {
  // The tolerance of the most sides there may be: a finer one would ask for more.
  return std::max(RegisteredMin, QGPrimitive_Sagitta(GetEdgeRadius(), Pi / MaxEdges));
}

// Both limits follow the radii, so they are renewed before the comparison.
float TQGPrimitive_ESF_Tolerance_ConeBase::Clamp(float value) {
  ApplyLimits();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_Tolerance_ConeBase::GetMax() {
  Max = ComputeMax();
  return Max;
}

float TQGPrimitive_ESF_Tolerance_ConeBase::GetMin() {
  Min = ComputeMin();
  return Min;
}

void TQGPrimitive_ESF_Tolerance_ConeBase::SetValue(float value) {
  // Clamp has to come first, since it also renews the Max passed on below. The edge count is then
  // derived from the clamped value, not from the entry.
  Value = Clamp(value);
  QGPrimitive_FrustumOf(Owner).SetEdgeCount(
      QGPrimitive_SidesForTolerance(GetEdgeRadius(), Value, Max));
}

TQGPrimitive_ESF_Tolerance_ConeSPF::TQGPrimitive_ESF_Tolerance_ConeSPF(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_ESF_Tolerance_ConeBase(owner, std::move(name), defaultValue, minValue,
                                          maxValue, decimals) {
  // Done here because the radius methods of this class can be called from this point on. The
  // radius must already be registered: GetEdgeRadius asks for it with raise set.
  ApplyLimits();
}

float TQGPrimitive_ESF_Tolerance_ConeSPF::GetLimitRadius() { return Quiet(Owner, "radius"); }

float TQGPrimitive_ESF_Tolerance_ConeSPF::GetEdgeRadius() {
  return Owner->GetFloatValue("radius", true);
}

// Single radius ---------------------------------------------------------------------------------

void TQGPrimitive_ESF_Radius_ConeSPF::SetValue(float value) {
  // The radius is stored first; resetting the tolerance then renews its limits and derives the
  // edge count for the new size.
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  Reset(Owner, "tolerance");
}

void TQGPrimitive_ESSL_Type_ConeSPF::SetItemIndex(int32_t index) {
  TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
  ShowWallRow(Owner, GetItemIndex());
}

TQGPrimitive_ESF_WallThickness_ConeSPF::TQGPrimitive_ESF_WallThickness_ConeSPF(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue, float,
    int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue,
                                       MinOf(owner, "radius", MinOf(owner, "sizez", minValue)),
                                       0.0f, decimals) {
  // As with the two-radius wall, the maximum passed in is unused and the limit is taken from
  // height and radius, so register these before the wall.
  Max = GetWallLimit();
}

// Half the cross-section is a right triangle with the legs R and H. A hollow body is limited by
// the inscribed circle, the others by the distance from the right angle to the slant: R = 3 and H
// = 4 give 12 / 8 = 1.5 and 12 / 5 = 2.4.
float TQGPrimitive_ESF_WallThickness_ConeSPF::GetWallLimit() {
  const double m = Min;
  const double R = Quiet(Owner, "radius") - m;
  const double H = Quiet(Owner, "sizez") - m;
  const double hypotenuse = std::sqrt(H * H + R * R);
  if (QGPrimitive_FrustumOf(Owner).GetTypeIndex() == static_cast<int32_t>(TType::Hollow))
    return static_cast<float>(R * H / (hypotenuse + R));
  return static_cast<float>(R * H / hypotenuse);
}

float TQGPrimitive_ESF_WallThickness_ConeSPF::Clamp(float value) {
  Max = GetWallLimit();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_WallThickness_ConeSPF::GetMax() {
  Max = GetWallLimit();
  return Max;
}

// Turns the stored wall into minimums for height and radius, using the present slant s.
void TQGPrimitive_ESF_WallThickness_ConeSPF::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  const float m = Min;
  const float wt = Value;
  const float h = Quiet(Owner, "sizez");
  const float r = Quiet(Owner, "radius");
  const float s = std::sqrt(h * h + r * r);
  switch (static_cast<TType>(QGPrimitive_FrustumOf(Owner).GetTypeIndex())) {
    case TType::Solid:
      RaiseMin(Owner, "sizez", 3.0f * m);
      RaiseMin(Owner, "radius", 3.0f * m);
      break;
    case TType::Hollow:
      // The inner apex lies s * wt / r below the outer one and the floor adds wt. With h = 4, r =
      // 3 and wt = 0.6 this is 1 + 0.6 + m; the open shell below needs 1 + m. The radius minimum,
      // 0.75 + m, is the same for both.
      RaiseMin(Owner, "sizez", s * wt / r + wt + m);
      RaiseMin(Owner, "radius", s * wt / h + m);
      break;
    case TType::Shell:
      RaiseMin(Owner, "sizez", s * wt / r + m);
      RaiseMin(Owner, "radius", s * wt / h + m);
      break;
  }
}

float TQGPrimitive_EDIF_Diameter_ConeSPF::GetValue() const {
  return 2.0f * Quiet(Owner, "radius");
}

void TQGPrimitive_EDIF_Diameter_ConeSPF::SetValue(float value) {
  auto* radius = Owner->GetFloatSetting("radius", false);
  // Both ends are tested here, so a diameter that is too small is ignored rather than raised to
  // the minimum as in the two-radius row.
  if (radius && 2.0f * radius->GetMin() <= value && value <= 2.0f * radius->GetMax())
    radius->SetValue(value / 2.0f);
}

// The slant from the rim to the apex, with the radius standing in for the difference of two radii.
float TQGPrimitive_EDIF_EdgeLength_ConeSPF::GetLateralLength() const {
  const float r = Quiet(Owner, "radius");
  const float h = Quiet(Owner, "sizez");
  return std::sqrt(r * r + h * h);
}

namespace {

// The single-radius body is the upright pyramid of the two-radius one.
TFrustumBody ReadConeBody(const TQGPrimitive_Entity* owner) {
  const auto& frustum = QGPrimitive_FrustumOf(const_cast<TQGPrimitive_Entity*>(owner));
  // A top radius of 0 with mode 0 leads BodyVolumeAndArea into its pyramid branch, with the single
  // radius as the base.
  return {EdgesItemValue(owner), Quiet(owner, "sizez"), 0.0f, Quiet(owner, "radius"),
          Quiet(owner, "wallthickness"), frustum.GetTypeIndex(), 0};
}

}  // namespace

float TQGPrimitive_EDIF_Volume_ConeSPF::GetValue() const {
  double volume = 0.0;
  double area = 0.0;
  BodyVolumeAndArea(ReadConeBody(Owner), volume, area);
  return static_cast<float>(volume);
}

void TQGPrimitive_EDIF_Volume_ConeSPF::SetValue(float target) {
  const float current = GetValue();
  if (target == current || !(target > 0.0f)) return;
  // Height and the single radius are scaled together, and the wall with them unless the body is
  // solid.
  ScaleLengths(Owner, ScaleFactor(current, target), {"sizez", "radius"}, !IsSolid(Owner));
}

float TQGPrimitive_EDIF_Surface_ConeSPF::GetValue() const {
  double volume = 0.0;
  double area = 0.0;
  BodyVolumeAndArea(ReadConeBody(Owner), volume, area);
  return static_cast<float>(area);
}

void TQGPrimitive_EDIF_Surface_ConeSPF::SetValue(float target) {
  const float current = GetValue();
  if (target == current || !(target > 0.0f)) return;
  ScaleLengths(Owner, ScaleFactor(current, target), {"sizez", "radius"}, !IsSolid(Owner));
}

// Frustum cone ----------------------------------------------------------------------------------

float TQGPrimitive_EDII_Edges_FrustumCone::GetRadius() const {
  // The larger radius, the same one the tolerance uses in GetEdgeRadius. If they differed, a count
  // typed in would be converted with one circle and converted back with another.
  return std::max(Quiet(Owner, "radius_bottom"), Quiet(Owner, "radius_top"));
}

TQGPrimitive_ESF_Tolerance_FrustumCone::TQGPrimitive_ESF_Tolerance_FrustumCone(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_ESF_Tolerance_ConeBase(owner, std::move(name), defaultValue, minValue,
                                          maxValue, decimals) {
  ApplyLimits();
}

// The smaller radius limits the tolerance, but a radius of 0 is an apex and is passed over, since
// it would force the maximum to 0. Radii 2 and 5 give a largest tolerance of 1, radii 0 and 5 one
// of 2.5.
float TQGPrimitive_ESF_Tolerance_FrustumCone::GetLimitRadius() {
  const float top = Quiet(Owner, "radius_top");
  const float bottom = Quiet(Owner, "radius_bottom");
  if (top == 0.0f) return bottom;
  if (bottom == 0.0f) return top;
  return std::min(top, bottom);
}

float TQGPrimitive_ESF_Tolerance_FrustumCone::GetEdgeRadius() {
  // With one count for both ends the gap is widest at the larger circle, so meeting the tolerance
  // there meets it at the smaller one too.
  return std::max(Quiet(Owner, "radius_top"), Quiet(Owner, "radius_bottom"));
}

int32_t TQGPrimitive_EDIF_Volume_FrustumCone::GetEdgeCount() const {
  return QGPrimitive_FrustumOf(Owner).GetEdgeCount();
}

int32_t TQGPrimitive_EDIF_Surface_FrustumCone::GetEdgeCount() const {
  return QGPrimitive_FrustumOf(Owner).GetEdgeCount();
}

// Cylinder --------------------------------------------------------------------------------------

float TQGPrimitive_EDIF_EdgeLength_Cylinder::GetLateralLength() const {
  // The walls are upright, so the lateral edge is the height itself.
  return Quiet(Owner, "sizez");
}

namespace {

// Factors for a regular n-sided prism: k * r * r is the area of its cross-section and q * r the
// length of one side.
struct TCylinder {
  double k, q, n, r, h, wt;
  int32_t type;
};

TCylinder ReadCylinder(const TQGPrimitive_Entity* owner) {
  const double n = QGPrimitive_FrustumOf(const_cast<TQGPrimitive_Entity*>(owner)).GetEdgeCount();
  // For n = 4 the factors are k = 2 and q = 1.414, for n = 6 they are k = 2.598 and q = 1.
  return {n * std::sin(2.0 * Pi / n) / 2.0, 2.0 * std::sin(Pi / n), n,
          Quiet(owner, "radius"), Quiet(owner, "sizez"), Quiet(owner, "wallthickness"),
          QGPrimitive_FrustumOf(const_cast<TQGPrimitive_Entity*>(owner)).GetTypeIndex()};
}

}  // namespace

// A hollow cavity stops one wall short of each end, a shell's runs through. With n = 4, r = 3, h =
// 5 and wt = 1 the solid has 90, the hollow body 90 - 24 = 66 and the shell 90 - 40 = 50.
float TQGPrimitive_EDIF_Volume_Cylinder::GetValue() const {
  const TCylinder c = ReadCylinder(Owner);
  const double ri = c.r - c.wt;
  double inner = 0.0;
  if (c.type == static_cast<int32_t>(TType::Hollow)) inner = c.k * ri * ri * (c.h - 2.0 * c.wt);
  if (c.type == static_cast<int32_t>(TType::Shell)) inner = c.k * ri * ri * c.h;
  return static_cast<float>(c.k * c.r * c.r * c.h - inner);
}

void TQGPrimitive_EDIF_Volume_Cylinder::SetValue(float target) {
  const float current = GetValue();
  if (target == current || !(target > 0.0f)) return;
  ScaleLengths(Owner, ScaleFactor(current, target), {"sizez", "radius"}, !IsSolid(Owner));
}

float TQGPrimitive_EDIF_Surface_Cylinder::GetValue() const {
  const TCylinder c = ReadCylinder(Owner);
  const double ri = c.r - c.wt;
  // The hollow body gains the cavity's mantle and its two ends. The shell gains the inner mantle
  // but loses the hole from both outer ends, hence the minus sign.
  double inner = 0.0;
  if (c.type == static_cast<int32_t>(TType::Hollow))
    inner = (c.n * (c.h - 2.0 * c.wt) * c.q + 2.0 * ri * c.k) * ri;
  if (c.type == static_cast<int32_t>(TType::Shell)) inner = (c.n * c.h * c.q - 2.0 * ri * c.k) * ri;
  return static_cast<float>((c.n * c.h * c.q + 2.0 * c.r * c.k) * c.r + inner);
}

void TQGPrimitive_EDIF_Surface_Cylinder::SetValue(float target) {
  const float current = GetValue();
  if (target == current || !(target > 0.0f)) return;
  ScaleLengths(Owner, ScaleFactor(current, target), {"sizez", "radius"}, !IsSolid(Owner));
}

TQGPrimitive_ESF_WallThickness_Cylinder::TQGPrimitive_ESF_WallThickness_Cylinder(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue, float,
    int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue,
                                       MinOf(owner, "radius", MinOf(owner, "sizez", minValue)),
                                       0.0f, decimals) {
  Max = GetWallLimit();
}

// The wall eats into the radius from one side but, in a hollow body, into the height from both, so
// R = 3 and H = 5 allow 2.5. A shell has no floor or ceiling and is limited by R alone.
float TQGPrimitive_ESF_WallThickness_Cylinder::GetWallLimit() {
  const float m = Min;
  const float R = Quiet(Owner, "radius") - m;
  const float H = Quiet(Owner, "sizez") - m;
  switch (static_cast<TType>(QGPrimitive_FrustumOf(Owner).GetTypeIndex())) {
    case TType::Hollow:
      return std::min(R, H / 2.0f);
    case TType::Shell:
      return R;
    default: {
      // A solid body's wall is held by the maximums of height and radius, not by their present
      // values. If either setting is absent the limit is at most 0.
      auto* height = Owner->GetFloatSetting("sizez", false);
      auto* radius = Owner->GetFloatSetting("radius", false);
      return std::min(height ? height->GetMax() : 0.0f, radius ? radius->GetMax() : 0.0f);
    }
  }
}

float TQGPrimitive_ESF_WallThickness_Cylinder::Clamp(float value) {
  Max = GetWallLimit();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_WallThickness_Cylinder::GetMax() {
  Max = GetWallLimit();
  return Max;
}

// Stores the wall, then gives height and radius the minimums that leave m of room inside it.
void TQGPrimitive_ESF_WallThickness_Cylinder::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  const float m = Min;
  const float wt = Value;
  switch (static_cast<TType>(QGPrimitive_FrustumOf(Owner).GetTypeIndex())) {
    case TType::Solid:
      RaiseMin(Owner, "sizez", 3.0f * m);
      RaiseMin(Owner, "radius", 3.0f * m);
      break;
    case TType::Hollow:
      RaiseMin(Owner, "sizez", 2.0f * wt + m);
      RaiseMin(Owner, "radius", wt + m);
      break;
    case TType::Shell:
      // The opening runs through the whole height, so the wall sets no limit there and the solid
      // body's minimum is used.
      RaiseMin(Owner, "sizez", 3.0f * m);
      RaiseMin(Owner, "radius", wt + m);
      break;
  }
}
