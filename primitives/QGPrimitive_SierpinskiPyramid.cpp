// The Sierpinski pyramid.
#include "primitives/QGPrimitive_SierpinskiPyramid.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Offers the settings of a Sierpinski pyramid, computes its volume, surface, triangle count and
// edge length by formula, and meshes it by recursion. After n steps there are 4^n copies on a
// triangle or 5^n on a square, each with base and height divided by 2^n, and both the formulas and
// the recursion rest on that. Step count and lengths limit each other, so that the smallest copy
// keeps a minimum size. The rows find the pyramid through their owner, and a typed-in volume or
// surface goes back into height and base length as one common factor.
constexpr double Sqrt3 = std::numbers::sqrt3;

std::vector<std::string> StepItems() {
  std::vector<std::string> items;
  for (int i = 0; i <= 7; ++i) items.push_back("QGPRIMITIVE_DISPLAYITEM_STEP" + std::to_string(i));
  return items;
}

// The size of the smallest pyramid at that many steps: 2^steps x 0.0002.
float StepSize(int32_t steps) { return static_cast<float>(std::ldexp(0.0002, steps)); }

// One reading of the settings for the formulas. Base is kept beside Square because Triangles has
// to tell an index that is neither 0 nor 1 from the triangular base.
struct TPyramidValues {
  int32_t Steps;
  bool Square;
  int32_t Base;
  double BaseLength;
  double Height;
};

TPyramidValues Read(const TQGPrimitive_Entity& e) {
  TPyramidValues v{};
  v.Steps = e.GetStringListIndex("steps", false);
  v.Base = e.GetStringListIndex("base", false);
  // An index other than 1 counts as triangular for volume, surface and edge length.
  v.Square = v.Base == 1;
  v.BaseLength = e.GetFloatValue("baselength", false);
  v.Height = e.GetFloatValue("sizez", false);
  return v;
}

// Height first, then base length, each through its setting so that its limits apply.
void Scale(TQGPrimitive_Entity& e, double factor) {
  // Both lengths are read before either is written, so the factor applies to the old pair: a
  // factor of 2 turns 100 and 150 into requests for 200 and 300.
  const TPyramidValues v = Read(e);
  e.SetFloatValue("sizez", static_cast<float>(factor * v.Height), false);
  e.SetFloatValue("baselength", static_cast<float>(factor * v.BaseLength), false);
}

// Hands the item back so that the unit kind can be set in the same statement.
TQGPrimitive_EntityDisplayItem* Look(TQGPrimitive_EntityDisplayItem* item, const char* icon) {
  item->IconName = icon;
  item->Settings.Enabled = true;
  return item;
}

}  // namespace

TQGPrimitive_SierpinskiPyramid::TQGPrimitive_SierpinskiPyramid(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity(owner, "sierpinskipyramid", "QGPRIMITIVE_TAB_MATH",
                          "QGPRIMITIVE_SIERPINSKIPYRAMID_CAPTION",
                          "QGPRIMITIVE_SIERPINSKIPYRAMID_DESCRIPTION", 0x4C9B9B) {
  SetIconName("qgprimitive_sierpinski_pyramid");
  // Has to be added before the two lengths, whose constructors ask the owner for the step index to
  // work out their lower limit.
  auto* steps = AddSetting<TQGPrimitive_ESSL_Steps_SierpinskiPyramid>("steps", 0, StepItems());
  auto* base = AddSetting<TQGPrimitive_EntitySetting_StringList>(
      "base", 0,
      std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_BASE_TRI",
                               "QGPRIMITIVE_DISPLAYITEM_BASE_QUAD"});
  auto* length = AddSetting<TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid>(
      "baselength", 150.0f, 0.001f, 10000.0f, 3);
  auto* height = AddSetting<TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid>(
      "sizez", 100.0f, 0.001f, 10000.0f, 3);

  Look(steps->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_STEPS"), "option_general");
  Look(base->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_BASE"), "option_general");
  Look(length->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_BASELENGTH"), "option_length")
      ->SetUnitKind(QGPrimitive_UnitLength);
  Look(height->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_SIZEZ"), "option_length")
      ->SetUnitKind(QGPrimitive_UnitLength);
  Look(AddDisplayItem<TQGPrimitive_EDIF_Volume_SierpinskiPyramid>("entity", 3), "option_general")
      ->SetUnitKind(QGPrimitive_UnitVolume);
  Look(AddDisplayItem<TQGPrimitive_EDIF_Surface_SierpinskiPyramid>("entity", 3), "option_general")
      ->SetUnitKind(QGPrimitive_UnitArea);
  auto* triangles = AddDisplayItem<TQGPrimitive_EDII_Triangles_SierpinskiPyramid>("entity");
  // Look is not used for this row and the next, since it would enable them; both are switched off
  // by their constructors because their values are computed.
  triangles->IconName = "option_general";
  triangles->Settings.Expanded = true;
  triangles->SetUnitKind(QGPrimitive_UnitText);
  triangles->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
  auto* edge = AddDisplayItem<TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid>(
      "trianglelength", "triangles", "QGPRIMITIVE_DISPLAYITEM_TRIANGLELENGTH", 3);
  edge->IconName = "option_general";
  edge->SetUnitKind(QGPrimitive_UnitLength);
}

TQGPrimitive_SierpinskiPyramid::~TQGPrimitive_SierpinskiPyramid() = default;

// Counts the copies and multiplies by the volume of one. With base 150 and height 100 a square
// pyramid has 750000 at step 0 and 5 x 93750 = 468750 at step 1, so a step keeps 5/8 of the
// volume, and 4/8 on a triangle.
double TQGPrimitive_SierpinskiPyramid::Volume() const {
  const TPyramidValues v = Read(*this);
  // Divides by 2^steps: 150 at 3 steps becomes 18.75.
  const double b = std::ldexp(v.BaseLength, -v.Steps);
  const double h = std::ldexp(v.Height, -v.Steps);
  if (v.Square) return std::pow(5.0, v.Steps) * (b * b * h / 3.0);
  return std::pow(4.0, v.Steps) * (b * b * 0.25 * Sqrt3 * h / 3.0);
}

// Every small pyramid counts with its base, as it is meshed closed. A square base of 150 with
// height 100 has a slant height of 125, hence 2 x 150 x 125 + 22500 = 60000; step 1 gives 75000.
// On a triangle the total stays the same at each step, since four copies have a quarter of the
// area each.
double TQGPrimitive_SierpinskiPyramid::Surface() const {
  const TPyramidValues v = Read(*this);
  const double b = std::ldexp(v.BaseLength, -v.Steps);
  const double h = std::ldexp(v.Height, -v.Steps);
  if (v.Square) return std::pow(5.0, v.Steps) * (2.0 * b * std::sqrt(h * h + 0.25 * b * b) + b * b);
  // Distance from the centre of the base triangle to a side. With the height it gives the slant
  // height of a side face, and three faces of half base times slant height make the factor 1.5.
  const double apothem = b * Sqrt3 / 6.0;
  return std::pow(4.0, v.Steps) *
         (b * b * 0.25 * Sqrt3 + 1.5 * b * std::sqrt(h * h + apothem * apothem));
}

// A small pyramid has 4 triangles on a triangular base and 6 on a square one, where the base quad
// counts as two. Step 7 gives 4 x 16384 = 65536 or 6 x 78125 = 468750. Another base index gives 0,
// matching BuildMesh, which then adds nothing.
int32_t TQGPrimitive_SierpinskiPyramid::Triangles() const {
  const TPyramidValues v = Read(*this);
  if (v.Base == 0) return 4 * static_cast<int32_t>(std::lround(std::pow(4.0, v.Steps)));
  if (v.Base == 1) return 6 * static_cast<int32_t>(std::lround(std::pow(5.0, v.Steps)));
  return 0;
}

// Works on the full-size pyramid and halves at the end, since all copies have the same shape. For
// a triangular base of 150 and height 100, e is 86.6 and the lateral edge 132.3, which is shorter
// than 150 and so is the result at step 0.
double TQGPrimitive_SierpinskiPyramid::TriangleLength() const {
  const TPyramidValues v = Read(*this);
  const double b = v.BaseLength;
  // Horizontal distance from a base corner to the point below the apex: half the diagonal of the
  // square, or the circumradius of the triangle.
  const double e = v.Square ? std::sqrt(0.5 * b * b)
                            : std::sqrt(std::pow(b * Sqrt3 / 6.0, 2) + std::pow(0.5 * b, 2));
  const double lateral = std::sqrt(e * e + v.Height * v.Height);
  return std::ldexp(std::min(b, lateral), -v.Steps);
}

void TQGPrimitive_SierpinskiPyramid::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  const int32_t steps = GetStringListIndex("steps", true);
  const int32_t base = GetStringListIndex("base", true);
  const float h = GetFloatValue("sizez", true);
  const float b = GetFloatValue("baselength", true);
  // The count is known by formula, so the cap is checked before the recursion starts.
  const double triangles = Triangles();
  const int64_t cap = QGPrimitive_GetMaxTriangleCount();
  if (triangles > static_cast<double>(cap)) throw EQGPrimitiveTooManyTriangles(triangles, cap);

  // Members rather than locals because the recursion and Mid reach them through the object. They
  // exist only while BuildMesh runs, so the two recursive methods must not be called outside it.
  Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(mesh);
  Curator = std::make_unique<TQGPrimitive_NodeCurator>(mesh, 0.0001f);
  // Runs on an exception too, so neither helper outlives the call for which its mesh was passed
  // in.
  const TScopeGuard release([&] {
    Curator.reset();
    Builder.reset();
  });
  auto node = [&](double x, double y, double z) {
    return Curator->GetNode({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
  };
  // The corners a, bb, c run counter-clockwise seen from above, which the winding in the recursion
  // relies on. For a base of 150, c lies at (75, 129.9) and the apex stands over the centroid at
  // (75, 43.3).
  if (base == 0) {
    TMeshNodeRecord* a = node(0, 0, 0);
    TMeshNodeRecord* bb = node(b, 0, 0);
    TMeshNodeRecord* c = node(0.5 * b, 0.8660254037844386 * b, 0);
    TMeshNodeRecord* d = node(0.5 * b, b * Sqrt3 / 6.0, h);
    BuildTriangularPyramid(a, bb, c, d, steps);
  } else if (base == 1) {
    TMeshNodeRecord* a = node(0, 0, 0);
    TMeshNodeRecord* bb = node(b, 0, 0);
    TMeshNodeRecord* c = node(b, b, 0);
    TMeshNodeRecord* d = node(0, b, 0);
    TMeshNodeRecord* e = node(0.5 * b, 0.5 * b, h);
    BuildSquarePyramid(a, bb, c, d, e, steps);
  }
}

// Asks the curator instead of adding a node, so that copies meeting at this midpoint get the same
// one.
TMeshNodeRecord* TQGPrimitive_SierpinskiPyramid::Mid(TMeshNodeRecord* x, TMeshNodeRecord* y) {
  return Curator->GetNode(
      {x->X + 0.5f * (y->X - x->X), x->Y + 0.5f * (y->Y - x->Y), x->Z + 0.5f * (y->Z - x->Z)});
}

// Each level replaces the pyramid by four half-size ones, one at each corner, and leaves the space
// between them empty. Nodes are requested on the way down, while triangles are added at the last
// level only.
void TQGPrimitive_SierpinskiPyramid::BuildTriangularPyramid(TMeshNodeRecord* a, TMeshNodeRecord* b,
                                                            TMeshNodeRecord* c, TMeshNodeRecord* d,
                                                            int32_t steps) {
  if (steps <= 0) {
    // The base is listed backwards so that it faces down; the three sides then face outwards.
    Builder->AddTriangle(c, b, a);
    Builder->AddTriangle(b, c, d);
    Builder->AddTriangle(c, a, d);
    Builder->AddTriangle(a, b, d);
    return;
  }
  TMeshNodeRecord* m0 = Mid(a, b);
  TMeshNodeRecord* m1 = Mid(b, c);
  TMeshNodeRecord* m2 = Mid(a, c);
  TMeshNodeRecord* m3 = Mid(a, d);
  TMeshNodeRecord* m4 = Mid(b, d);
  TMeshNodeRecord* m5 = Mid(c, d);
  // Each copy keeps one old corner in its old place in the argument list and fills the others with
  // midpoints. That keeps the base order counter-clockwise at every level; swapping two arguments
  // would turn the faces of that whole branch inside out.
  BuildTriangularPyramid(a, m0, m2, m3, steps - 1);
  BuildTriangularPyramid(m0, b, m1, m4, steps - 1);
  BuildTriangularPyramid(m2, m1, c, m5, steps - 1);
  BuildTriangularPyramid(m3, m4, m5, d, steps - 1);
}

// Four copies stand on the corners of the base and meet at its centre m4; the fifth sits on top.
// Its base corners m5 to m8 are the apexes of the lower four, which is where the levels touch.
void TQGPrimitive_SierpinskiPyramid::BuildSquarePyramid(TMeshNodeRecord* a, TMeshNodeRecord* b,
                                                        TMeshNodeRecord* c, TMeshNodeRecord* d,
                                                        TMeshNodeRecord* e, int32_t steps) {
  if (steps <= 0) {
    Builder->AddTriangle(a, b, e);
    Builder->AddTriangle(b, c, e);
    Builder->AddTriangle(c, d, e);
    Builder->AddTriangle(d, a, e);
    Builder->AddQuad(d, c, b, a);
    return;
  }
  TMeshNodeRecord* m0 = Mid(a, b);
  TMeshNodeRecord* m1 = Mid(b, c);
  TMeshNodeRecord* m2 = Mid(c, d);
  TMeshNodeRecord* m3 = Mid(a, d);
  TMeshNodeRecord* m4 = Mid(a, c);
  TMeshNodeRecord* m5 = Mid(a, e);
  TMeshNodeRecord* m6 = Mid(b, e);
  TMeshNodeRecord* m7 = Mid(c, e);
  TMeshNodeRecord* m8 = Mid(d, e);
  BuildSquarePyramid(a, m0, m4, m3, m5, steps - 1);
  BuildSquarePyramid(m0, b, m1, m4, m6, steps - 1);
  BuildSquarePyramid(m4, m1, c, m2, m7, steps - 1);
  BuildSquarePyramid(m3, m4, m2, d, m8, steps - 1);
  BuildSquarePyramid(m5, m6, m7, m8, e, steps - 1);
}

// Limits -----------------------------------------------------------------------------------------

TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid::
    TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid(TQGPrimitive_Entity* owner,
                                                         std::string name, float defaultValue,
                                                         float minValue, float maxValue,
                                                         int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      BaseMin(minValue) {
  // BaseMin keeps the floor that holds without regard to later steps. Min is always derived from
  // it and not from the previous Min, so the limit drops again when the step count is lowered.
  BaseMin = ComputeMin(minValue);
  Min = ComputeMin(BaseMin);
}

// With a value of 0.001 the step size takes over at 3 steps, where it is 0.0016; 2 steps give
// 0.0008, and 7 steps give 0.0256.
float TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid::ComputeMin(float value) {
  return std::max(value, StepSize(Owner->GetStringListIndex("steps", false)));
}

float TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid::Clamp(float value) {
  Min = ComputeMin(BaseMin);
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid::GetMin() {
  Min = ComputeMin(BaseMin);
  return Min;
}

// The counterpart of the length limits: an index is ignored without an error if its step size does
// not stay below the shorter length. With 0.01 as the shorter length, step 5 needs 0.0064 and
// passes, while step 6 needs 0.0128 and leaves the index as it was.
void TQGPrimitive_ESSL_Steps_SierpinskiPyramid::SetItemIndex(int32_t index) {
  const int32_t steps = ValidateIndex(index);
  const float smallest =
      std::min(Owner->GetFloatValue("baselength", false), Owner->GetFloatValue("sizez", false));
  if (StepSize(steps) < smallest) TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
}

// Rows -------------------------------------------------------------------------------------------

namespace {

// Null for an owner of another type; the rows then show 0.
const TQGPrimitive_SierpinskiPyramid* Pyramid(const TQGPrimitive_Entity* owner) {
  return dynamic_cast<const TQGPrimitive_SierpinskiPyramid*>(owner);
}

}  // namespace

float TQGPrimitive_EDIF_Volume_SierpinskiPyramid::GetValue() const {
  const auto* pyramid = Pyramid(Owner);
  return pyramid ? static_cast<float>(pyramid->Volume()) : 0.0f;
}

void TQGPrimitive_EDIF_Volume_SierpinskiPyramid::SetValue(float value) {
  const float current = GetValue();
  // Written as a negated comparison so that NaN is turned away as well.
  if (value == current || !(value > 0.0f)) return;
  Scale(*Owner, ScaleFactor(current, value));
}

float TQGPrimitive_EDIF_Surface_SierpinskiPyramid::GetValue() const {
  const auto* pyramid = Pyramid(Owner);
  return pyramid ? static_cast<float>(pyramid->Surface()) : 0.0f;
}

// With a square base of 150 and height 100, raising the surface from 60000 to 240000 gives a
// factor of 2, so height 200 and base 300 are requested.
void TQGPrimitive_EDIF_Surface_SierpinskiPyramid::SetValue(float value) {
  const float current = GetValue();
  if (value == current || !(value > 0.0f)) return;
  Scale(*Owner, ScaleFactor(current, value));
}

// Replaces the inherited reading of TriangleCount, so the number follows the settings without a
// mesh being built.
int32_t TQGPrimitive_EDII_Triangles_SierpinskiPyramid::GetValue() const {
  const auto* pyramid = Pyramid(Owner);
  return pyramid ? pyramid->Triangles() : 0;
}

TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid::
    TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid(TQGPrimitive_Entity* owner,
                                                       const std::string& name,
                                                       const std::string& parentName,
                                                       std::string captionKey, int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, name, parentName, std::move(captionKey),
                                           decimals) {
  // The length follows from the other settings and SetValue does nothing, so the row is not
  // offered for input.
  Settings.Enabled = false;
}

float TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid::GetValue() const {
  const auto* pyramid = Pyramid(Owner);
  return pyramid ? static_cast<float>(pyramid->TriangleLength()) : 0.0f;
}
