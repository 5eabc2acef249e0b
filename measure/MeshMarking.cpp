/*
 * Places the anchor points of measurement markings in the world, formats measured values, lays out
 * and draws label boxes, and reads and writes markings and anchors as XML. A marking owns its
 * anchors, while a constructed anchor holds plain pointers to other markings, which must therefore
 * outlive it. Update anchors before reading their positions, because that recalculates the
 * markings they refer to. Constructed anchors read from XML start with ids and null pointers, and
 * need SetMarking before they give real positions. Drawing and hit testing share ComposeLabel and
 * LayoutLabel, so the box and its clickable area agree.
 */
#include "measure/MeshMarking.h"

#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/XmlNode.h"
#include "measure/MarkingMath.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "render/OpenGLWrapper.h"
#include "render/PortableTextRenderer.h"
#include "scene/QGM_MeshManager.h"
#include "view/ViewPort.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

using namespace ogl;
using namespace marking;

namespace {

// In pixels, applied to each screen axis separately.
constexpr int32_t kPickTolerance = 3;

[[noreturn]] void RaiseIndexError(int32_t index) {
  throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
}

// The stored annotation text: every line ended by CR LF; a bare LF ends a line as well.
std::vector<std::string> SplitAnnotations(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // Tells an unfinished last line from the end of the text: "a\r\nb" gives "a" and "b", while
  // "a\r\n" gives just "a". Empty lines in between are kept, so "a\r\n\r\nb" gives three entries.
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Drops a CR only when an LF follows; a lone CR stays in the line as an ordinary character.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free helpers

std::string GetUnitText(TMarkingValueUnit unit) {
  if (unit == mvuLength) return GetLengthUnitName();
  if (unit == mvuAngle) return StringResources().GetString("GENERAL_DEG");
  return "";
}

TVector3f DirectionToAnchorLocal(const TMeshMarking_Anchor& anchor, TVector3f direction) {
  // The stored vector belongs to the part's frame, so a world direction goes through the inverse
  // placement. For a foreign anchor this is the placement of the anchor it stands for.
  const TMMatrix inverse = anchor.GetMeshMatrix().Inverted();
  inverse.RotateXYZ(direction.x, direction.y, direction.z);
  return direction;
}

bool IsNearScreenPoint(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t tolerance) {
  // The accepted area is a square, not a circle: with tolerance 3, an offset of (3, 3) still
  // counts as near.
  return std::abs(ax - bx) <= tolerance && std::abs(ay - by) <= tolerance;
}

float ArrowConeLength(float vectorLength, float size) {
  // A third of the vector, held between 0.2 and 2 times the size. With size 1, a vector of 3 gives
  // 1, a vector of 9 is cut from 3 to 2, and a vector of 0.3 is raised from 0.1 to 0.2.
  float length = vectorLength / 3;
  length = std::min(length, 2 * size);
  return std::max(length, 0.2f * size);
}

namespace {

// The basis of the circle helpers: false when the first direction is too short.
bool CircleBasis(TVector3f centre, TVector3f p1, TVector3f p2, TVector3f& u, TVector3f& w) {
  const TVector3f d = Sub(p1, centre);
  const TVector3f g = Sub(p2, centre);
  // The limit applies to the squared length, so p1 must be more than about 0.003 away from the
  // centre.
  if (Dot(d, d) < 1e-5f) return false;
  u = Normalised(d);
  // The double cross product lies in the plane of the three points, perpendicular to u, and points
  // to the side away from p2. With d = (1, 0, 0) and g = (0, 1, 0) it gives (0, -1, 0).
  w = Normalised(CrossF(d, CrossF(d, g)));
  return true;
}

void Vertex(TVector3f v) { glVertex3f(v.x, v.y, v.z); }

}  // namespace

// p1 and p2 fix the plane and the starting direction, while the size comes from radius alone. The
// circle therefore need not pass through either point.
void DrawCircleGL(TVector3f centre, TVector3f p1, TVector3f p2, float radius) {
  TVector3f u, w;
  if (!CircleBasis(centre, p1, p2, u, w)) return;
  glBegin(GL_LINE_STRIP);
  // Runs to 360 inclusive, because a line strip does not close itself; the last vertex repeats the
  // first.
  for (int i = 0; i <= 360; ++i) {
    const double a = i * std::numbers::pi / 180;
    Vertex(Add(centre, Scale(Add(Scale(w, static_cast<float>(std::sin(a))),
                                 Scale(u, static_cast<float>(std::cos(a)))),
                             radius)));
  }
  glEnd();
}

// The angle is in radians and starts at the direction of p1. As the second basis vector points
// away from p2, a positive angle sweeps away from p2 and a negative one towards it. Nothing is
// drawn when p1 is too close to the centre.
void DrawArcGL(TVector3f centre, TVector3f p1, TVector3f p2, float angle, float radius) {
  TVector3f u, w;
  if (!CircleBasis(centre, p1, p2, u, w)) return;
  glBegin(GL_LINE_STRIP);
  // The arc is cut into 300 steps whatever its angle, so an angle of 1.5 advances by 0.005 per
  // step and i = 300 lands exactly on the end.
  for (int i = 0; i <= 300; ++i) {
    const double a = static_cast<double>(angle) * i / 300;
    Vertex(Add(centre, Scale(Add(Scale(w, static_cast<float>(std::sin(a))),
                                 Scale(u, static_cast<float>(std::cos(a)))),
                             radius)));
  }
  glEnd();
}

void DrawArrowCone(TVector3f tip, TVector3f d, float size) {
  const float length = ArrowConeLength(Length(d), size);
  d = Normalised(d);
  TVector3f h{0, 0, 1};
  // The helper axis must not be parallel to d, or the cross product below would vanish. Arrows
  // along z therefore use the y axis instead.
  if (std::fabs(std::fabs(d.z) - 1) < 1e-4f) h = {0, 1, 0};
  const TVector3f u = Normalised(CrossF(h, d));
  const TVector3f v = Normalised(CrossF(u, d));
  const TVector3f base = Sub(tip, Scale(d, length));
  const float rim = 0.3f * length;
  // Gives corner i of a twelve-sided rim in steps of 30 degrees; corner 12 coincides with corner
  // 0, so the last side closes the cone.
  auto rimPoint = [&](int i) {
    const double a = i * std::numbers::pi / 6;
    return Add(base, Scale(Sub(Scale(u, static_cast<float>(std::cos(a))),
                               Scale(v, static_cast<float>(std::sin(a)))),
                           rim));
  };
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 12; ++i) {
    const TVector3f a = rimPoint(i);
    const TVector3f b = rimPoint(i + 1);
    // Each side has one flat normal, taken from the cross product of its two edges. Swapping a and
    // b would turn the normal inwards.
    const TVector3f n = Normalised(CrossF(Sub(a, tip), Sub(b, tip)));
    glNormal3f(n.x, n.y, n.z);
    Vertex(tip);
    Vertex(a);
    Vertex(b);
  }
  glEnd();
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(-d.x, -d.y, -d.z);
  Vertex(base);
  for (int i = 0; i <= 12; ++i) {
    const double a = i * std::numbers::pi / 6;
    // The sign of v is opposite to that in rimPoint, so the base runs round the other way and its
    // winding agrees with the normal -d.
    Vertex(Add(base, Scale(Add(Scale(v, static_cast<float>(std::sin(a))),
                               Scale(u, static_cast<float>(std::cos(a)))),
                           rim)));
  }
  glEnd();
}

// ---------------------------------------------------------------------------------------------
// Anchors

bool TMeshMarking_Anchor::DependsOn(const TMeshMarking*) const { return false; }

// The normal comes before the position, although the members are declared the other way round.
// Both have the same type, so swapped arguments would compile without a message.
TMeshMarking_MeshObjectAnchor::TMeshMarking_MeshObjectAnchor(const TUUID& partUUID,
                                                             TVector3f normal, TVector3f position)
    : PartUUID(partUUID), Position(position), Normal(normal) {}

std::unique_ptr<TMeshMarking_MeshObjectAnchor> TMeshMarking_MeshObjectAnchor::CreateFromXML(
    const TXMLNode& node) {
  TVector3f position, normal;
  node.ReadVector("position", position.x, position.y, position.z);
  node.ReadVector("normal", normal.x, normal.y, normal.z);
  TUUID uuid;
  if (const TXMLNode* child = node.FindChild("uuid", false)) {
    uuid = TUUID::CreateFromString(child->Value);
  } else {
    // Older projects name the part by the digest of its geometry.
    const TUUID digestBytes = TUUID::CreateFromString(node.ReadValue("hash"));
    TMeshDigest digest;
    // The digest text is parsed as a UUID just to obtain its bytes, so TMeshDigest must have room
    // for all bytes of a UUID.
    std::copy(digestBytes.GetBytes().begin(), digestBytes.GetBytes().end(), digest.begin());
    // The lookup goes by the meshes the manager knows at this moment, so they must be loaded
    // before the marking is read. SaveToXML writes the resulting UUID and not the digest.
    if (const TQGM_MeshManagerEntry* entry = MeshManager().FindEntryByHash(digest))
      uuid = entry->GetUUID();
    else
      uuid = TUUID::CreateNew();
  }
  return std::make_unique<TMeshMarking_MeshObjectAnchor>(uuid, normal, position);
}

TVector3f TMeshMarking_MeshObjectAnchor::GetPosition() const {
  TVector3f p = Position;
  Placement.TransformXYZ(p.x, p.y, p.z);
  return p;
}

TVector3f TMeshMarking_MeshObjectAnchor::DirectionToWorld(TVector3f direction) const {
  Placement.RotateXYZ(direction.x, direction.y, direction.z);
  return direction;
}

TVector3f TMeshMarking_MeshObjectAnchor::GetVector(uint8_t kind) const {
  const TVector3f n = Normal;
  // Turns two tangents of the surface and rebuilds the normal from them, so the result stays
  // perpendicular to the surface even if the placement scales unevenly. With an unturned part and
  // n = (0, 0, 1), t1 is (0, -1, 0), t2 is (-1, 0, 0) and their cross product is (0, 0, -1), which
  // is the reversed normal.
  if (kind == 0) {
    // Uses the y axis once n lies close to the x axis, because a helper parallel to n would give
    // no tangent.
    const TVector3f h = std::fabs(n.x) >= 0.9f ? TVector3f{0, 1, 0} : TVector3f{1, 0, 0};
    TVector3f t1 = CrossF(h, n);
    TVector3f t2 = CrossF(t1, n);
    t1 = Normalised(t1);
    t2 = Normalised(t2);
    Placement.RotateXYZ(t1.x, t1.y, t1.z);
    Placement.RotateXYZ(t2.x, t2.y, t2.z);
    return Normalised(CrossF(t1, t2));
  }
  if (kind == 1) return DirectionToWorld(n);
  return {1, 0, 0};
}

void TMeshMarking_MeshObjectAnchor::SaveToXML(TXMLNode& node) const {
  node.WriteString("type", "mesh", true);
  node.WriteString("uuid", PartUUID.ToString(), true);
  node.WriteVector("position", Position.x, Position.y, Position.z);
  node.WriteVector("normal", Normal.x, Normal.y, Normal.z);
}

TMeshMarking* TMeshMarking_ConstructedAnchor::GetMarking(int32_t index) const {
  // A null result has two meanings: the index is outside the list, or the entry has not been
  // resolved yet.
  if (index < 0 || index >= GetMarkingCount()) return nullptr;
  return Markings[index];
}

void TMeshMarking_ConstructedAnchor::AddMarking(TMeshMarking* marking, int32_t id) {
  // Both lists grow together, so an index means the same entry in Markings and in Ids.
  Markings.push_back(marking);
  Ids.push_back(id);
}

void TMeshMarking_ConstructedAnchor::Update() {
  // Skips unresolved entries and markings already calculated, so a marking shared by several
  // anchors is not recalculated for each of them.
  for (TMeshMarking* marking : Markings)
    if (marking && !marking->Calculated) marking->Recalculate();
}

bool TMeshMarking_ConstructedAnchor::DependsOn(const TMeshMarking* marking) const {
  // Follows references through any number of markings. No visited list is kept, so the search
  // relies on references that do not run in a circle.
  for (const TMeshMarking* entry : Markings)
    if (entry && (entry == marking || entry->DependsOn(marking))) return true;
  return false;
}

bool TMeshMarking_ConstructedAnchor::IsComplete() const {
  return std::none_of(Markings.begin(), Markings.end(),
                      [](const TMeshMarking* m) { return m == nullptr; });
}

void TMeshMarking_ConstructedAnchor::SaveToXML(TXMLNode& node) const {
  node.WriteInteger("markingcount", GetMarkingCount());
  // Writes the current Id of the marking rather than the one kept in Ids, so a renumbered marking
  // is saved under its new number. An unresolved entry is written as -1.
  for (int32_t i = 0; i < GetMarkingCount(); ++i)
    node.WriteInteger("marking" + std::to_string(i), Markings[i] ? Markings[i]->Id : -1);
}

void TMeshMarking_ConstructedAnchor::LoadReferences(const TXMLNode& node) {
  const int32_t count = node.ReadInteger("markingcount");
  for (int32_t i = 0; i < count; ++i)
    AddMarking(nullptr, node.ReadInteger("marking" + std::to_string(i)));
}

TMeshMarking_ForeignAnchor::TMeshMarking_ForeignAnchor(TMeshMarking* marking,
                                                       int32_t anchorIndex)
    : AnchorIndex(anchorIndex) {
  AddMarking(marking, marking ? marking->Id : -1);
}

std::unique_ptr<TMeshMarking_ForeignAnchor> TMeshMarking_ForeignAnchor::CreateFromXML(
    const TXMLNode& node) {
  // Uses new directly because the default constructor is private, which std::make_unique cannot
  // reach.
  std::unique_ptr<TMeshMarking_ForeignAnchor> anchor(new TMeshMarking_ForeignAnchor());
  anchor->LoadReferences(node);
  anchor->AnchorIndex = node.ReadInteger("index");
  return anchor;
}

// The forwarding methods go through here and fall back to neutral results while the marking is
// unresolved: the origin, a default matrix, the direction unchanged. The anchor found may itself
// be a foreign one, in which case the call is passed on again.
const TMeshMarking_Anchor* TMeshMarking_ForeignAnchor::Referenced() const {
  const TMeshMarking* marking = GetMarking(0);
  if (!marking) return nullptr;
  return &marking->GetAnchor(AnchorIndex);
}

TVector3f TMeshMarking_ForeignAnchor::GetPosition() const {
  const TMeshMarking_Anchor* anchor = Referenced();
  return anchor ? anchor->GetPosition() : TVector3f{0, 0, 0};
}

TMMatrix TMeshMarking_ForeignAnchor::GetMeshMatrix() const {
  const TMeshMarking_Anchor* anchor = Referenced();
  return anchor ? anchor->GetMeshMatrix() : TMMatrix();
}

TVector3f TMeshMarking_ForeignAnchor::DirectionToWorld(TVector3f direction) const {
  const TMeshMarking_Anchor* anchor = Referenced();
  return anchor ? anchor->DirectionToWorld(direction) : direction;
}

bool TMeshMarking_ForeignAnchor::HasDirection() const {
  const TMeshMarking_Anchor* anchor = Referenced();
  return anchor ? anchor->HasDirection() : true;
}

TVector3f TMeshMarking_ForeignAnchor::GetVector(uint8_t kind) const {
  const TMeshMarking* marking = GetMarking(0);
  // Checks the index itself, so a bad one yields a zero vector here, whereas going through
  // Referenced would raise.
  if (!marking || AnchorIndex < 0 || AnchorIndex >= marking->GetAnchorCount()) return {0, 0, 0};
  return marking->GetAnchor(AnchorIndex).GetVector(kind);
}

void TMeshMarking_ForeignAnchor::SaveToXML(TXMLNode& node) const {
  TMeshMarking_ConstructedAnchor::SaveToXML(node);
  node.WriteString("type", "foreign", true);
  node.WriteInteger("index", AnchorIndex);
}

TMeshMarking_CircleCenterAnchor::TMeshMarking_CircleCenterAnchor(TMeshMarking* marking) {
  AddMarking(marking, marking ? marking->Id : -1);
}

std::unique_ptr<TMeshMarking_CircleCenterAnchor> TMeshMarking_CircleCenterAnchor::CreateFromXML(
    const TXMLNode& node) {
  std::unique_ptr<TMeshMarking_CircleCenterAnchor> anchor(new TMeshMarking_CircleCenterAnchor());
  anchor->LoadReferences(node);
  return anchor;
}

void TMeshMarking_CircleCenterAnchor::SaveToXML(TXMLNode& node) const {
  TMeshMarking_ConstructedAnchor::SaveToXML(node);
  // The base class writes just the references, so this text is what tells the anchor from other
  // constructed ones.
  node.WriteString("type", "circlecenter", true);
}

TMeshMarking_DistanceCenterAnchor::TMeshMarking_DistanceCenterAnchor(TMeshMarking* marking) {
  AddMarking(marking, marking ? marking->Id : -1);
}

std::unique_ptr<TMeshMarking_DistanceCenterAnchor>
TMeshMarking_DistanceCenterAnchor::CreateFromXML(const TXMLNode& node) {
  std::unique_ptr<TMeshMarking_DistanceCenterAnchor> anchor(
      new TMeshMarking_DistanceCenterAnchor());
  anchor->LoadReferences(node);
  return anchor;
}

void TMeshMarking_DistanceCenterAnchor::SaveToXML(TXMLNode& node) const {
  TMeshMarking_ConstructedAnchor::SaveToXML(node);
  node.WriteString("type", "distancecenter", true);
}

// ---------------------------------------------------------------------------------------------
// The marking base

void TMeshMarking::AddAnchor(TAnchorPtr anchor) { Anchors.push_back(std::move(anchor)); }

TMeshMarking_Anchor& TMeshMarking::GetAnchor(int32_t index) const {
  if (index < 0 || index >= GetAnchorCount()) RaiseIndexError(index);
  return *Anchors[index];
}

void TMeshMarking::UpdateAnchors() {
  // Set before the anchors are updated, so a constructed anchor that leads back to this marking
  // finds it calculated and does not start it again.
  Calculated = true;
  for (const TAnchorPtr& anchor : Anchors) anchor->Update();
}

bool TMeshMarking::DependsOn(const TMeshMarking* marking) const {
  return std::any_of(Anchors.begin(), Anchors.end(),
                     [marking](const TAnchorPtr& a) { return a->DependsOn(marking); });
}

void TMeshMarking::ResetSpecification() {
  TMarkingValueUnit unit;
  // The sign is dropped, so a value of -12.5 gives 12.5 for the nominal value and both borders, a
  // tolerance range of zero width. The unit is not needed here.
  SpecifiedValue = static_cast<float>(std::fabs(GetValue(unit)));
  LowerBorder = SpecifiedValue;
  UpperBorder = SpecifiedValue;
}

double TMeshMarking::GetValue(TMarkingValueUnit& unit) const {
  unit = mvuLength;
  return 0;
}

void TMeshMarking::GetMeasurePoints(TVector3f& a, TVector3f& b) const {
  a = {0, 0, 0};
  b = {0, 0, 0};
}

void TMeshMarking::DrawAnchorPoints() {
  glBegin(GL_POINTS);
  for (const TAnchorPtr& anchor : Anchors) Vertex(anchor->GetPosition());
  glEnd();
}

uint8_t TMeshMarking::PickAnchor(TViewPort& viewport, int32_t x, int32_t y, TVector3f& point) {
  // When no anchor is near, the result is pcNothing and point keeps the value the caller gave it.
  uint8_t code = pcNothing;
  for (int32_t i = 0; i < GetAnchorCount(); ++i) {
    const TVector3f position = Anchors[i]->GetPosition();
    int32_t px, py;
    viewport.WorldToScreen(position, px, py);
    if (!IsNearScreenPoint(px, py, x, y, kPickTolerance)) continue;
    point = position;
    if (i <= 3) code = static_cast<uint8_t>(pcAnchor0 + i);
  }
  return code;
}

TAnchorPtr TMeshMarking::GetDerivedAnchor(uint8_t code) {
  // Code 4, for instance, yields a foreign anchor for anchor 2. The codes for centres and foot
  // points give null here and are left to the kinds that have such points. The new anchor keeps a
  // pointer to this marking without owning it.
  if (code >= pcAnchor0 && code <= pcAnchor0 + 3)
    return std::make_unique<TMeshMarking_ForeignAnchor>(this, code - pcAnchor0);
  return nullptr;
}

void TMeshMarking::MoveText(TVector3f worldDelta) {
  if (Anchors.empty()) return;
  // The drag arrives in world coordinates but is added in the frame of anchor 0, so the label
  // keeps its place relative to the part when the part moves.
  TextVector = Add(TextVector, DirectionToAnchorLocal(*Anchors[0], worldDelta));
}

TVector3f TMeshMarking::WorldTextVector() const {
  if (Anchors.empty()) return TextVector;
  return Anchors[0]->DirectionToWorld(TextVector);
}

TVector3f TMeshMarking::ProjectedTextOffset(TVector3f a, TVector3f b) {
  const TVector3f d = Sub(a, b);
  // Written as a negated comparison so that NaN coordinates leave here too, along with coinciding
  // points, before the division by the length.
  if (!(Dot(d, d) > 0)) return TextVector;
  const TVector3f t = WorldTextVector();
  const TVector3f n = Normalised(d);
  // Removes the share along the measured line: t = (3, 4, 0) with n = (1, 0, 0) leaves (0, 4, 0).
  // The result is stored back, so dragging a label along the line has no lasting effect.
  const TVector3f offset = Sub(t, Scale(n, Dot(t, n)));
  if (!Anchors.empty()) TextVector = DirectionToAnchorLocal(*Anchors[0], offset);
  return offset;
}

std::string TMeshMarking::FormatNumber(double value) const {
  const int digits = std::clamp(Digits, 0, 30);
  // The buffer covers the worst case: a sign, 309 digits before the point, the point and 30
  // decimals make 341 characters.
  char buffer[512];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

std::string TMeshMarking::FormatLength(double millimetres) const {
  // The factor is the number of millimetres in one display unit: with 25.4 and two digits, 50.8
  // becomes "2.00" plus the unit name.
  return FormatNumber(millimetres / LengthUnitFactor.load()) + " " + GetLengthUnitName();
}

std::string TMeshMarking::FormatPoint(TVector3f p) const {
  const double unit = LengthUnitFactor.load();
  return FormatNumber(p.x / unit) + "/" + FormatNumber(p.y / unit) + "/" +
         FormatNumber(p.z / unit);
}

std::string TMeshMarking::GetToleranceText() const {
  TMarkingValueUnit unit;
  // Called just for the unit. Borders are stored in millimetres for lengths, hence the division
  // below, while other values are printed as stored.
  GetValue(unit);
  if (unit == mvuLength) {
    const double size = LengthUnitFactor.load();
    return "(" + FormatNumber(LowerBorder / size) + "-" + FormatNumber(UpperBorder / size) + " " +
           GetLengthUnitName() + ")";
  }
  return "(" + FormatNumber(LowerBorder) + "-" + FormatNumber(UpperBorder) + " " +
         GetUnitText(unit) + ")";
}

// ---------------------------------------------------------------------------------------------
// Labels

TMarkingLabel TMeshMarking::ComposeLabel(bool inspectionDisplay) const {
  // The steps build on each other: value, question title, inspection text, then number. With the
  // value question, all three show flags, one digit, an actual value of 10.2, nominal 10, borders
  // 9.5 and 10.5 and number 3, the inspection text in millimetres is "(3) 10.2 mm | 10.0 mm
  // (9.5-10.5 mm)".
  TMarkingLabel label = GetLabel();
  std::string& text = label.Text;
  if (!ShowMeasure) text.clear();
  if (QuestionType == 2 && !QuestionTitle.empty())
    text = text.empty() ? QuestionTitle : text + " (" + QuestionTitle + ")";
  if (inspectionDisplay) {
    if (QuestionType == 1) {
      TMarkingValueUnit unit;
      GetValue(unit);
      auto valueText = [&](double x) {
        if (unit == mvuLength) return FormatLength(x);
        return FormatNumber(x) + " " + GetUnitText(unit);
      };
      // The measured value is discarded, so ShowMeasure has no influence on a value question in
      // inspection display; the three flags below decide.
      text.clear();
      if (ShowActual)
        text = HasActualValue ? valueText(ActualValue)
                              : StringResources().GetString("MEASURING_NOVALUE");
      if (ShowNominal) {
        if (!text.empty()) text += " | ";
        text += valueText(SpecifiedValue);
      }
      if (ShowTolerance) {
        if (!text.empty()) text += " ";
        text += GetToleranceText();
      }
    } else if (QuestionType == 2) {
      text = QuestionTitle;
    }
  }
  // Comes last because the inspection branches replace the text and would wipe out a number added
  // earlier.
  if (Number != 0) text = "(" + std::to_string(Number) + ") " + text;
  return label;
}

void TMeshMarking::LayoutLabel(TViewPort& viewport, const TMarkingLabel& label, int32_t margin,
                               int32_t& width, int32_t& height, int32_t& left,
                               int32_t& top) const {
  int32_t qx, qy, rx, ry;
  viewport.WorldToScreen(label.LabelPoint, qx, qy);
  viewport.WorldToScreen(label.LeaderPoint, rx, ry);
  const int32_t dx = qx - rx;
  const int32_t dy = qy - ry;
  int32_t unused, lineHeight;
  // One fixed line height, taken from "X", serves all lines, so the spacing does not depend on the
  // letters in a line.
  GetTextExtent("X", unused, lineHeight);
  width = 0;
  height = 0;
  auto addLine = [&](const std::string& line) {
    int32_t w, h;
    GetTextExtent(line, w, h);
    width = std::max(width, w);
    height += lineHeight + 3;
  };
  for (const std::string& line : Annotations) addLine(line);
  if (!label.Text.empty()) addLine(label.Text);
  // Takes off the gap after the last line: two lines of height 12 give 15 + 15 - 3 = 27. With no
  // lines the height is -3, which the minimum of 6 then replaces.
  height -= 3;
  height = std::max(height, 6);
  width = std::max(width, 6);
  if (!label.PlaceBeside) {
    left = qx - width / 2;
    top = qy - height / 2;
  } else if (std::abs(dx) < std::abs(dy)) {
    left = qx - width / 2;
    top = dy < 0 ? qy - height : qy;
  } else if (dx < 0) {
    left = qx - width;
    top = qy - height / 2;
  } else {
    left = qx + margin;
    top = qy - height / 2 + margin;
  }
}

void TMeshMarking::RenderLabel(TViewPort& viewport, const TMarkingLabel& label,
                               int32_t margin) const {
  int32_t width, height, left, top;
  LayoutLabel(viewport, label, margin, width, height, left, top);
  int32_t shadow = 2;
  // The box moves one pixel towards its shadow and the shadow shrinks by one, so a selected label
  // looks pressed in. LayoutLabel knows nothing of this shift.
  if (Selected) {
    ++left;
    ++top;
    shadow = 1;
  }
  DrawTextBox({left, top}, {width, height}, BackgroundColor, Highlighted, false, shadow, margin,
              false, Transparency / 10.0f, BorderColor);
  GLSetColor(TextColor, 1);
  int32_t unused, lineHeight;
  GetTextExtent("X", unused, lineHeight);
  int32_t y = top;
  auto drawLine = [&](const std::string& line) {
    int32_t w, h;
    GetTextExtent(line, w, h);
    DrawText2D({left + (width - w) / 2, y}, line, false);
    // Must match the line step in LayoutLabel, or the text would run out of the box.
    y += lineHeight + 3;
  };
  if (!label.Text.empty()) drawLine(label.Text);
  for (const std::string& line : Annotations) drawLine(line);
}

void TMeshMarking::DrawLabel(TViewPort& viewport, bool inspectionDisplay) const {
  RenderLabel(viewport, ComposeLabel(inspectionDisplay), 3);
}

bool TMeshMarking::HitTestLabel(TViewPort& viewport, int32_t x, int32_t y,
                                bool inspectionDisplay) const {
  int32_t width, height, left, top;
  // Margin and inspectionDisplay must be the same as in DrawLabel, since both change where the box
  // lies or how large it is. The edges count as inside.
  LayoutLabel(viewport, ComposeLabel(inspectionDisplay), 3, width, height, left, top);
  return left <= x && x <= left + width && top <= y && y <= top + height;
}

// ---------------------------------------------------------------------------------------------
// XML

void TMeshMarking::SaveToXML(TXMLNode& node) const {
  node.WriteInteger("id", Id);
  node.WriteString("type", GetMarkingTypeText(GetKind()), true);
  node.WriteInteger("linecolor", LineColor);
  node.WriteInteger("textcolor", TextColor);
  node.WriteInteger("bordercolor", BorderColor);
  node.WriteInteger("backgroundcolor", BackgroundColor);
  node.WriteInteger("transparency", Transparency);
  node.WriteInteger("usezbuffer", UseZBuffer ? 1 : 0);
  node.WriteVector("textvector", TextVector.x, TextVector.y, TextVector.z);
  std::string annotations;
  // Ends each line with CR LF, which SplitAnnotations undoes on loading. An annotation that itself
  // contains an LF comes back as several lines.
  for (const std::string& line : Annotations) annotations += line + "\r\n";
  node.WriteString("annotations", annotations, true);
  node.WriteFloat("specifiedvalue", SpecifiedValue);
  node.WriteFloat("lowerborder", LowerBorder);
  node.WriteFloat("upperborder", UpperBorder);
  node.WriteInteger("showmeasure", ShowMeasure ? 1 : 0);
  node.WriteInteger("questiontype", QuestionType);
  node.WriteString("questiontitle", QuestionTitle, true);
  for (int32_t i = 0; i < GetAnchorCount(); ++i)
    Anchors[i]->SaveToXML(*node.GetOrAddChild("anchor" + std::to_string(i)));
}

void TMeshMarking::LoadFromXML(const TXMLNode& node) {
  Id = node.ReadInteger("id");
  LineColor = node.ReadInteger("linecolor");
  TextColor = node.ReadInteger("textcolor");
  BorderColor = node.ReadInteger("bordercolor");
  BackgroundColor = node.ReadInteger("backgroundcolor");
  // Keeps the opacity passed to the text box, a tenth of this value, between 0 and 1.
  Transparency = std::clamp(node.ReadInteger("transparency"), 0, 10);
  UseZBuffer = node.ReadInteger("usezbuffer") != 0;
  node.ReadVector("textvector", TextVector.x, TextVector.y, TextVector.z);
  Annotations = SplitAnnotations(node.ReadValue("annotations"));
  // From here on, an entry absent from the node leaves the member's current value in place.
  // Anchors are not read by this method.
  SpecifiedValue = static_cast<float>(node.ReadFloatDefault("specifiedvalue", SpecifiedValue));
  LowerBorder = static_cast<float>(node.ReadFloatDefault("lowerborder", LowerBorder));
  UpperBorder = static_cast<float>(node.ReadFloatDefault("upperborder", UpperBorder));
  ShowMeasure = node.ReadIntegerDefault("showmeasure", ShowMeasure ? 1 : 0) != 0;
  QuestionType = static_cast<uint8_t>(node.ReadIntegerDefault("questiontype", QuestionType));
  QuestionTitle = node.ReadString("questiontitle", QuestionTitle);
}

namespace {

struct TKindRecord {
  const char* TypeText;
  int32_t AnchorCount;
};

// Indexed by the numeric value of TMeshMarkingKind, so the order must follow the enum: Circle is 6
// and finds "circleradius" with 3 anchors. A new kind needs its record at the matching position.
constexpr TKindRecord kKinds[] = {
    {"", 0},           {"pointpoint", 2},   {"pointedge", 2},    {"pointface", 2},
    {"edgeedge", 2},   {"annotation", 1},   {"circleradius", 3}, {"sphereradius", 4},
    {"angle", 3},      {"wallthickness", 2}, {"angleedgeedge", 2}};

}  // namespace

std::string GetMarkingTypeText(TMeshMarkingKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kKinds) ? kKinds[index].TypeText : "";
}

TMeshMarkingKind FindMarkingKind(const std::string& typeText) {
  // Starts at 1 because record 0 stands for None, which is also the answer for an unknown text.
  for (size_t i = 1; i < std::size(kKinds); ++i)
    if (typeText == kKinds[i].TypeText) return static_cast<TMeshMarkingKind>(i);
  return TMeshMarkingKind::None;
}

int32_t GetMarkingAnchorCount(TMeshMarkingKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kKinds) ? kKinds[index].AnchorCount : 0;
}
