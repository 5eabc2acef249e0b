// The sphere and the ellipsoid with their two surface meshers and coupled settings.
#include "primitives/QGPrimitive_Ellipsoid.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Chord.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;
// The upper limit for both edge counts, applied in the setters and in the edge rows. At the limit
// one latitude and longitude surface has 2 * 1500 * 1499 = 4497000 triangles, so the cap in
// BuildBody still has to be checked.
constexpr int32_t MaxEdges = 1500;

const char* const EllipsoidRadii[] = {"radius_x", "radius_y", "radius_z"};

// The choice between one radius and three rests on the primitive's name, so a renamed ellipsoid
// would be treated as having the single setting "radius".
bool IsEllipsoid(const TQGPrimitive_Entity* owner) { return owner->Name == "ellipsoid"; }

// Writes a setting's current value back. The value is not the point: the write goes through the
// setting again, so its limits and whatever it derives are brought in line after another setting
// has changed.
void Reset(TQGPrimitive_Entity* owner, const char* name) {
  owner->SetFloatValue(name, owner->GetFloatValue(name, false), false);
}

// The radius a diameter row shows; the row hangs below it.
std::string BoundRadius(const std::string& diameter, const std::string& parentName) {
  // The result serves both as the parent row and as the setting to read and write, so it has to
  // name a radius setting. A name outside these four falls back to the given parent.
  if (diameter == "diameter") return "radius";
  if (diameter == "diameter_x") return "radius_x";
  if (diameter == "diameter_y") return "radius_y";
  if (diameter == "diameter_z") return "radius_z";
  return parentName;
}

TVector3f Position(const TMeshNodeRecord* node) { return {node->X, node->Y, node->Z}; }

double Length(const TVector3f& v) {
  return std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                   static_cast<double>(v.z) * v.z);
}

// Rows start disabled, so this is also what makes them editable. A negative unitKind leaves the
// row's unit as it is.
TQGPrimitive_EntityDisplayItem* Look(TQGPrimitive_EntityDisplayItem* item, const char* icon,
                                     int unitKind = -1) {
  item->IconName = icon;
  item->Settings.Enabled = true;
  if (unitKind >= 0) item->SetUnitKind(static_cast<uint8_t>(unitKind));
  return item;
}

// The rows both primitives share, after their radii: type, wall, tolerance with the two edge
// counts, good triangles and the triangle count.
void AddCommonRows(TQGPrimitive_EllipsoidBase& e) {
  // The order of creation matters: the wall and tolerance settings read the radii in their
  // constructors, and the edge rows need the tolerance row to exist as their parent.
  auto* type = e.AddSetting<TQGPrimitive_ESSL_Type_Ellipsoid>(
      "type", 0,
      std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW"});
  Look(type->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TYPE"), "option_general");
  auto* wall = e.AddSetting<TQGPrimitive_ESF_WallThickness_Ellipsoid>("wallthickness", 10.0f,
                                                                      0.001f, 5000.0f, 3);
  auto* wallItem =
      Look(wall->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS"),
           "option_length", QGPrimitive_UnitLength);
  // Matches the initial type 0, solid. TQGPrimitive_ESSL_Type_Ellipsoid::SetItemIndex shows the
  // row once the type is hollow.
  wallItem->Settings.Visible = false;
  auto* tolerance = e.AddSetting<TQGPrimitive_ESF_Tolerance_Ellipsoid>("tolerance", 0.1f, 0.001f,
                                                                       1000.0f, 3);
  Look(tolerance->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE"),
       "option_length", QGPrimitive_UnitLength);
  const char* const edgeRows[][2] = {{"edges_w", "QGPRIMITIVE_DISPLAYITEM_EDGES_W"},
                                     {"edges_l", "QGPRIMITIVE_DISPLAYITEM_EDGES_L"}};
  for (const auto& row : edgeRows) {
    auto* item = Look(e.AddDisplayItem<TQGPrimitive_EDII_Edges_Ellipsoid>(row[0], "tolerance",
                                                                          row[1]),
                      "option_general", QGPrimitive_UnitText);
    // The unit kind must be set before the key: a row starts with the kind "none", and with that
    // kind the key would be cleared.
    item->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
  }
  auto* good = e.AddSetting<TQGPrimitive_ESSL_GoodTriangles_Ellipsoid>(
      "good_triangles", 0,
      std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_OFF",
                               "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_ON"});
  Look(good->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES"),
       "option_general");
  auto* triangles = e.AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  triangles->SetUnitKind(QGPrimitive_UnitText);
  triangles->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
}

void AddRadius(TQGPrimitive_Entity& e, const char* name, float value, const char* captionKey,
               const char* diameter, const char* diameterKey) {
  auto* radius =
      e.AddSetting<TQGPrimitive_ESF_Radius_Ellipsoid>(name, value, 0.001f, 10000.0f, 3);
  auto* item = Look(radius->CreateDisplayItem("entity", captionKey), "option_length",
                    QGPrimitive_UnitLength);
  // Keeps the diameter row below the radius folded away at first, as it is a second view of the
  // same value.
  item->Settings.Expanded = false;
  Look(e.AddDisplayItem<TQGPrimitive_EDIF_Diameter_Ellipsoid>(diameter, name, diameterKey, 3),
       "option_length", QGPrimitive_UnitLength);
}

}  // namespace

// Base -----------------------------------------------------------------------------------------

TQGPrimitive_EllipsoidBase::TQGPrimitive_EllipsoidBase(TQGPrimitive_Handler* owner,
                                                       std::string name, std::string captionKey,
                                                       std::string descriptionKey,
                                                       int32_t defaultColor)
    : TQGPrimitive_Entity(owner, std::move(name), "QGPRIMITIVE_TAB_BASIC", std::move(captionKey),
                          std::move(descriptionKey), defaultColor) {}

TQGPrimitive_EllipsoidBase::~TQGPrimitive_EllipsoidBase() = default;

// Three sides are the fewest that close a ring around the axis.
void TQGPrimitive_EllipsoidBase::SetEdgesL(int32_t count) {
  EdgesL = std::clamp(count, 3, MaxEdges);
}

// Two segments from pole to pole are the fewest that leave a ring of nodes between the poles;
// BuildUVSurface indexes that ring without checking for it.
void TQGPrimitive_EllipsoidBase::SetEdgesW(int32_t count) {
  EdgesW = std::clamp(count, 2, MaxEdges);
}

// Leaves all zeros, not the identity. SetScale relies on this for the elements off the diagonal.
void TQGPrimitive_EllipsoidBase::ResetMatrix() {
  for (auto& row : Matrix)
    for (float& value : row) value = 0.0f;
}

// Fills Matrix with the axis and angle rotation in transposed form, so Matrix times a column
// vector turns by -angle. The axis need not have unit length. At a length of 0.0001 or less x, y
// and z stay 0 and the matrix is cos(angle) times the identity, practically the identity for the
// tiny angles that give such an axis in GetArcNodes.
void TQGPrimitive_EllipsoidBase::SetRotation(const TVector3f& axis, float angle) {
  ResetMatrix();
  const double length = Length(axis);
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  if (length > 0.0001) {
    x = axis.x / length;
    y = axis.y / length;
    z = axis.z / length;
  }
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  const double rows[3][3] = {{c + t * x * x, t * x * y + s * z, t * x * z - s * y},
                             {t * x * y - s * z, c + t * y * y, t * y * z + s * x},
                             {t * x * z + s * y, t * y * z - s * x, c + t * z * z}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Matrix[i][j] = static_cast<float>(rows[i][j]);
}

void TQGPrimitive_EllipsoidBase::SetScale(float sx, float sy, float sz) {
  ResetMatrix();
  Matrix[0][0] = sx;
  Matrix[1][1] = sy;
  Matrix[2][2] = sz;
}

// Makes two poles and nL meridians of nW - 1 nodes each, then joins neighbouring meridians by
// strips. The radii only scale the sine and cosine terms, so sphere and ellipsoid share the code
// and the triangle count.
void TQGPrimitive_EllipsoidBase::BuildUVSurface(TQGM_BasicMesh& mesh, const TVector3f& centre,
                                                float rx, float ry, float rz) {
  const int32_t nW = EdgesW;
  const int32_t nL = EdgesL;
  Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(mesh);
  // Builder is a member bound to this mesh, so it is released on every way out, exceptions
  // included, and cannot be left pointing at a mesh that is gone.
  const TScopeGuard freeBuilder([&] { Builder.reset(); });
  auto node = [&](double x, double y, double z) {
    TMeshNodeRecord* n = mesh.AddNode();
    n->X = static_cast<float>(x);
    n->Y = static_cast<float>(y);
    n->Z = static_cast<float>(z);
    return n;
  };
  TMeshNodeRecord* south = node(centre.x, centre.y, centre.z - rz);
  TMeshNodeRecord* north = node(centre.x, centre.y, centre.z + rz);
  const double dW = Pi / nW;
  const double dL = 2.0 * Pi / nL;
  // Nodes per meridian without the poles. With nW = 2 this is 1: a strip is then just its two pole
  // triangles and the quad loop does not run.
  const int32_t m = nW - 1;
  std::vector<TMeshNodeRecord*> first;
  // The meridian at angle 0 is kept in its own vector because the last strip needs it again. Index
  // 0 lies next to the north pole, index m - 1 next to the south pole.
  for (int32_t i = 0; i < m; ++i) {
    const double theta = (i + 1) * dW;
    first.push_back(node(centre.x + rx * std::sin(theta), centre.y, centre.z + rz * std::cos(theta)));
  }
  // Joins meridian b to the next one, c, counter-clockwise as seen from outside. It yields 2 pole
  // triangles and m - 1 quads, so 2 * m triangles. The order of the arguments decides which way
  // the faces look.
  auto strip = [&](const std::vector<TMeshNodeRecord*>& b, const std::vector<TMeshNodeRecord*>& c) {
    Builder->AddTriangle(north, b[0], c[0]);
    Builder->AddTriangle(south, c[m - 1], b[m - 1]);
    for (int32_t i = 0; i + 1 < m; ++i) Builder->AddQuad(b[i], b[i + 1], c[i + 1], c[i]);
  };
  std::vector<TMeshNodeRecord*> previous = first;
  for (int32_t j = 1; j < nL; ++j) {
    const double phi = j * dL;
    std::vector<TMeshNodeRecord*> current;
    current.reserve(m);
    for (int32_t i = 0; i < m; ++i) {
      const double theta = (i + 1) * dW;
      current.push_back(node(centre.x + rx * std::cos(phi) * std::sin(theta),
                             centre.y + ry * std::sin(phi) * std::sin(theta),
                             centre.z + rz * std::cos(theta)));
    }
    strip(previous, current);
    previous = std::move(current);
  }
  // Closes the ring with the nodes of the first meridian instead of new ones at angle 2 * Pi, so
  // no seam of duplicate nodes appears.
  strip(previous, first);
}

// Gives the number of parts an icosahedron edge is split into. Here a is half the angle one small
// edge may span, and the icosahedron edge is taken as an arc of Pi / 3, so n = (Pi / 3) / (2 * a).
// With a = 0.0447 that is 11.7, rounded to 12. An ellipsoid is judged by its mean radius.
int32_t TQGPrimitive_EllipsoidBase::GeodesicSubdivision(float rx, float ry, float rz) const {
  const float t = GetFloatValue("tolerance", true);
  const float r = (rx + ry + rz) / 3.0f;
  const double a = QGPrimitive_ClampedArcSine(QGPrimitive_ChordSine(r, t));
  const int32_t n = QGPrimitive_RoundEven(Pi / a / 6.0);
  // A tolerance too coarse for one subdivision, or no number at all, leaves the icosahedron.
  return n < 1 ? 1 : n;
}

// Must stay in step with the two meshers, since BuildBody tests the cap with it. EdgesW = 4 and
// EdgesL = 8 give 2 * 8 * 3 = 48; a subdivision of 12 gives 20 * 144 = 2880. The sum is a double,
// so a huge subdivision does not overflow an integer. Other indices build nothing and count 0.
double TQGPrimitive_EllipsoidBase::SurfaceTriangles(int32_t goodTriangles, float rx, float ry,
                                                    float rz) const {
  if (goodTriangles == 0) return 2.0 * EdgesL * (EdgesW - 1);
  if (goodTriangles == 1) {
    const double n = GeodesicSubdivision(rx, ry, rz);
    return 20.0 * n * n;
  }
  return 0.0;
}

// Works on a sphere around the origin in a temporary mesh, then stretches the finished nodes to
// the three radii and moves them to the centre. The curator merges nodes by position, so working
// apart also keeps it from joining this surface to one already in the target mesh.
void TQGPrimitive_EllipsoidBase::BuildGeodesicSurface(TQGM_BasicMesh& mesh,
                                                      const TVector3f& centre, float rx, float ry,
                                                      float rz) {
  const int32_t n = GeodesicSubdivision(rx, ry, rz);
  TQGM_BasicMesh temporary;
  Curator = std::make_unique<TQGPrimitive_NodeCurator>(temporary, 0.0001f);
  // Declared after the temporary mesh and therefore run before that mesh is destroyed: both
  // helpers refer to it and must go first, also when an exception leaves the function.
  const TScopeGuard freeHelpers([&] {
    Builder.reset();
    Curator.reset();
  });
  const float phi = 1.6180340051651f;
  // The twelve corners of an icosahedron with edge length 2. Corners 0 and 1 are neighbours, which
  // is why their distance serves as the edge length below.
  TVector3f v[12] = {{0, 1, phi},  {0, -1, phi},  {0, 1, -phi},  {0, -1, -phi},
                     {1, phi, 0},  {-1, phi, 0},  {1, -phi, 0},  {-1, -phi, 0},
                     {phi, 0, 1},  {phi, 0, -1},  {-phi, 0, 1},  {-phi, 0, -1}};
  for (TVector3f& p : v) {
    const double length = Length(p);
    p = {static_cast<float>(p.x / length), static_cast<float>(p.y / length),
         static_cast<float>(p.z / length)};
  }
  // An icosahedron edge n long makes every small triangle about 1 long, the scale at which the
  // curator's tolerance works.
  const TVector3f edge{v[0].x - v[1].x, v[0].y - v[1].y, v[0].z - v[1].z};
  // The radius of the working sphere. On the unit sphere the edge is about 1.0515, so n = 12 gives
  // s = 11.41.
  const float s = static_cast<float>(n / Length(edge));
  for (TVector3f& p : v) {
    p = {p.x * s, p.y * s, p.z * s};
    Curator->GetNode(p);
  }
  Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(temporary);
  // Corner indices of the twenty faces, listed counter-clockwise as seen from outside.
  // SubdivideFace keeps this direction, so swapping two indices in a row would turn that part of
  // the surface inwards.
  constexpr int Faces[20][3] = {{0, 8, 4},   {9, 8, 6},  {0, 4, 5},   {2, 9, 3},  {9, 6, 3},
                                {11, 3, 7},  {3, 6, 7},  {11, 2, 3},  {5, 2, 11}, {5, 11, 10},
                                {10, 11, 7}, {5, 4, 2},  {4, 8, 9},   {2, 4, 9},  {5, 10, 0},
                                {0, 1, 8},   {8, 1, 6},  {6, 1, 7},   {7, 1, 10}, {10, 1, 0}};
  for (const auto& face : Faces) SubdivideFace(v[face[0]], v[face[1]], v[face[2]], n);
  // The helpers are dropped before the nodes move, because positions the curator has worked with
  // no longer hold afterwards.
  Builder.reset();
  Curator.reset();

  // This has to follow the subdivision, as GetArcNodes uses the same Matrix for its rotations.
  // Dividing by s takes the working radius out again: for rx = 100 and s = 11.41 the factor is
  // about 8.76.
  SetScale(rx / s, ry / s, rz / s);
  for (int32_t i = 0; i < temporary.GetNodeCount(); ++i) {
    TMeshNodeRecord* p = temporary.GetNode(i);
    const float x = p->X;
    const float y = p->Y;
    const float z = p->Z;
    p->X = Matrix[0][0] * x + Matrix[0][1] * y + Matrix[0][2] * z + centre.x;
    p->Y = Matrix[1][0] * x + Matrix[1][1] * y + Matrix[1][2] * z + centre.y;
    p->Z = Matrix[2][0] * x + Matrix[2][1] * y + Matrix[2][2] * z + centre.z;
  }
  mesh.AddMesh(temporary, nullptr, false);
}

// Returns n + 1 nodes at equal angles along the great arc from a to b, both ends included. Only a
// is turned, so a and b must be equally far from the origin and n must be at least 1. Each node
// comes from the curator, so an edge shared by two faces gets the same nodes even when the second
// face walks it in the other direction and lands on slightly different rounded positions.
std::vector<TMeshNodeRecord*> TQGPrimitive_EllipsoidBase::GetArcNodes(const TVector3f& a,
                                                                      const TVector3f& b,
                                                                      int32_t n) {
  std::vector<TMeshNodeRecord*> result(static_cast<size_t>(n) + 1, nullptr);
  result[0] = Curator->GetNode(a);
  result[n] = Curator->GetNode(b);
  const double la = Length(a);
  const double lb = Length(b);
  const double ax = a.x / la, ay = a.y / la, az = a.z / la;
  const double bx = b.x / lb, by = b.y / lb, bz = b.z / lb;
  // Rounding can push the product of two unit vectors just past 1, where acos returns no number;
  // the clamp prevents that.
  const double angle = std::acos(std::clamp(ax * bx + ay * by + az * bz, -1.0, 1.0));
  // b x a: the matrix turns by -angle about it, which takes a towards b.
  const TVector3f axis{static_cast<float>(by * az - bz * ay), static_cast<float>(bz * ax - bx * az),
                       static_cast<float>(bx * ay - by * ax)};
  for (int32_t i = 1; i < n; ++i) {
    SetRotation(axis, static_cast<float>(i * angle / n));
    const TVector3f p{Matrix[0][0] * a.x + Matrix[0][1] * a.y + Matrix[0][2] * a.z,
                      Matrix[1][0] * a.x + Matrix[1][1] * a.y + Matrix[1][2] * a.z,
                      Matrix[2][0] * a.x + Matrix[2][1] * a.y + Matrix[2][2] * a.z};
    result[i] = Curator->GetNode(p);
  }
  return result;
}

// Fills the face row by row from edge ab towards c. Row i has m = n - i segments and gives m quads
// and one triangle, so 2 * m + 1 triangles; with the tip the sum is n * n. For n = 2 that is 3 + 1
// = 4. For n = 1 the loop is skipped and the face itself is the only triangle.
void TQGPrimitive_EllipsoidBase::SubdivideFace(const TVector3f& a, const TVector3f& b,
                                               const TVector3f& c, int32_t n) {
  std::vector<TMeshNodeRecord*> l = GetArcNodes(a, b, n);
  const std::vector<TMeshNodeRecord*> p = GetArcNodes(a, c, n);
  const std::vector<TMeshNodeRecord*> q = GetArcNodes(b, c, n);
  for (int32_t i = 1; i < n; ++i) {
    const int32_t m = n - i;
    // The upper border of the row, running between the points at step i on edges ac and bc. It has
    // one node fewer than l, and the single triangle after the quads fills the gap at the bc end.
    std::vector<TMeshNodeRecord*> r = GetArcNodes(Position(p[i]), Position(q[i]), m);
    for (int32_t j = 0; j < m; ++j) Builder->AddQuad(l[j + 1], r[j + 1], r[j], l[j]);
    Builder->AddTriangle(l[m], l[m + 1], r[m]);
    l = std::move(r);
  }
  // The tip: l has shrunk to two nodes, and p[n] is the node at c.
  Builder->AddTriangle(l[0], l[1], p[n]);
}

void TQGPrimitive_EllipsoidBase::BuildBody(TQGM_BasicMesh& mesh, float rx, float ry, float rz) {
  // Runs on every exit, so TriangleCount holds what the mesh really contains, also after the
  // exception for too many triangles.
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  const int32_t good = GetStringListIndex("good_triangles", true);
  const float w = GetFloatValue("wallthickness", true);
  const int32_t type = GetStringListIndex("type", true);
  // Puts the outer surface's bounding box at the origin, from 0 to twice each radius. The inner
  // surface uses the same centre.
  const TVector3f centre{rx, ry, rz};
  const bool hollow = type == 1;

  // Counted before anything is made: the geodesic subdivision has no bound of its own.
  double triangles = SurfaceTriangles(good, rx, ry, rz);
  // The inner surface has smaller radii but the same tolerance, so its geodesic subdivision can be
  // lower. The latitude and longitude form ignores the radii, and there the count simply doubles.
  if (hollow) triangles += SurfaceTriangles(good, rx - w, ry - w, rz - w);
  const int64_t cap = QGPrimitive_GetMaxTriangleCount();
  if (triangles > static_cast<double>(cap)) throw EQGPrimitiveTooManyTriangles(triangles, cap);

  auto surface = [&](float ax, float ay, float az) {
    if (good == 0)
      BuildUVSurface(mesh, centre, ax, ay, az);
    else if (good == 1)
      BuildGeodesicSurface(mesh, centre, ax, ay, az);
  };
  if (hollow) {
    // The inner surface is built first, so its faces are the ones from this index to the end and
    // can be flipped before the outer surface is added.
    const int32_t first = mesh.GetFaceCount();
    surface(rx - w, ry - w, rz - w);
    // The inner surface faces the cavity.
    for (int32_t i = first; i < mesh.GetFaceCount(); ++i) mesh.FlipFace(mesh.GetFace(i));
  }
  surface(rx, ry, rz);
}

// Sphere and ellipsoid -------------------------------------------------------------------------

TQGPrimitive_Sphere::TQGPrimitive_Sphere(TQGPrimitive_Handler* owner)
    : TQGPrimitive_EllipsoidBase(owner, "sphere", "QGPRIMITIVE_SPHERE_CAPTION",
                                 "QGPRIMITIVE_SPHERE_DESCRIPTION", 0x004080) {
  SetIconName("qgprimitive_sphere");
  AddRadius(*this, "radius", 100.0f, "QGPRIMITIVE_DISPLAYITEM_RADIUS", "diameter",
            "QGPRIMITIVE_DISPLAYITEM_DIAMETER");
  // After the radius, because the wall thickness and tolerance take their limits from it while
  // they are constructed.
  AddCommonRows(*this);
}

void TQGPrimitive_Sphere::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  const float r = GetFloatValue("radius", true);
  BuildBody(mesh, r, r, r);
}

TQGPrimitive_Ellipsoid::TQGPrimitive_Ellipsoid(TQGPrimitive_Handler* owner)
    : TQGPrimitive_EllipsoidBase(owner, "ellipsoid", "QGPRIMITIVE_ELLIPSOID_CAPTION",
                                 "QGPRIMITIVE_ELLIPSOID_DESCRIPTION", 0x78B4F0) {
  SetIconName("qgprimitive_ellipsoid");
  AddRadius(*this, "radius_x", 100.0f, "QGPRIMITIVE_DISPLAYITEM_RADIUS_X", "diameter_x",
            "QGPRIMITIVE_DISPLAYITEM_DIAMETER_X");
  AddRadius(*this, "radius_y", 50.0f, "QGPRIMITIVE_DISPLAYITEM_RADIUS_Y", "diameter_y",
            "QGPRIMITIVE_DISPLAYITEM_DIAMETER_Y");
  AddRadius(*this, "radius_z", 200.0f, "QGPRIMITIVE_DISPLAYITEM_RADIUS_Z", "diameter_z",
            "QGPRIMITIVE_DISPLAYITEM_DIAMETER_Z");
  // After all three radii. The smallest, 50, limits the wall to 49.999, and the mean, about
  // 116.67, limits the tolerance to about 58.33.
  AddCommonRows(*this);
}

void TQGPrimitive_Ellipsoid::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  BuildBody(mesh, GetFloatValue("radius_x", true), GetFloatValue("radius_y", true),
            GetFloatValue("radius_z", true));
}

// Radius ---------------------------------------------------------------------------------------

TQGPrimitive_ESF_Radius_Ellipsoid::TQGPrimitive_ESF_Radius_Ellipsoid(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      BaseMin(minValue),
      Kind(Name == "radius" ? 1 : 0) {
  // BaseMin keeps the fixed lower limit, while Min moves with the type and the wall. Kind is taken
  // from the member Name because the parameter has been moved from by then.
  Min = ComputeMin();
}

// With the type hollow and a wall of 10 the limit is 10.001, so the inner radius used by BuildBody
// stays positive. A solid body ignores the stored wall.
float TQGPrimitive_ESF_Radius_Ellipsoid::ComputeMin() {
  // A hollow body keeps room for its wall.
  if (Owner->GetStringListIndex("type", false) != 0)
    return BaseMin + Owner->GetFloatValue("wallthickness", false);
  return BaseMin;
}

float TQGPrimitive_ESF_Radius_Ellipsoid::GetMin() { return ComputeMin(); }

// The type or the wall may have changed since the last call, so the limit is refreshed before the
// base class applies it.
float TQGPrimitive_ESF_Radius_Ellipsoid::Clamp(float value) {
  Min = ComputeMin();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

// Passes the new radius on to the settings that depend on it: first the wall thickness, then the
// tolerance.
void TQGPrimitive_ESF_Radius_Ellipsoid::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  if (auto* wall = Owner->GetFloatSetting("wallthickness", false)) {
    float bound = Value - BaseMin;
    if (Kind == 0) {
      // The thinnest direction decides for an ellipsoid. Radii of 100, 50 and 200 give a bound of
      // 49.999; a difference of 0 or less is passed over.
      bound = Owner->GetFloatValue("radius_x", false);
      for (const char* name : EllipsoidRadii) {
        const float d = Owner->GetFloatValue(name, false) - BaseMin;
        if (d > 0.0f && d <= bound) bound = d;
      }
    }
    // This matters for a solid body: its radius may fall below the hidden wall value, which would
    // no longer fit if the type became hollow.
    if (wall->Value > bound) wall->SetValue(bound);
    wall->SetMax(bound);
  }
  // The largest tolerance and both edge counts depend on the radius, and the tolerance's SetValue
  // derives the counts again.
  Reset(Owner, "tolerance");
}

// Wall thickness --------------------------------------------------------------------------------

TQGPrimitive_ESF_WallThickness_Ellipsoid::TQGPrimitive_ESF_WallThickness_Ellipsoid(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      SingleRadius(IsEllipsoid(owner) ? 0 : 1) {
  // The radii already exist, so the default can be fitted to them here. Value and Default are
  // assigned directly, and a later return to the default stays within the limits the body had at
  // construction.
  Max = ComputeMax();
  const float value = std::min(std::max(defaultValue, Min), Max);
  Value = value;
  Default = value;
}

// The smallest positive radius less Min, so some cavity is left: a radius of 100 allows 99.999.
// When the radius is no larger than Min, Min itself is returned.
float TQGPrimitive_ESF_WallThickness_Ellipsoid::ComputeMax() {
  float r = 0.0f;
  if (SingleRadius) {
    r = Owner->GetFloatValue("radius", false);
  } else {
    r = Owner->GetFloatValue("radius_x", false);
    for (const char* name : EllipsoidRadii) {
      const float value = Owner->GetFloatValue(name, false);
      if (value > 0.0f && value < r) r = value;
    }
  }
  return Min < r ? r - Min : Min;
}

float TQGPrimitive_ESF_WallThickness_Ellipsoid::Clamp(float value) {
  Max = ComputeMax();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_WallThickness_Ellipsoid::GetMax() {
  Max = ComputeMax();
  return Max;
}

// Tolerance -------------------------------------------------------------------------------------

TQGPrimitive_ESF_Tolerance_Ellipsoid::TQGPrimitive_ESF_Tolerance_Ellipsoid(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals) {
  if (IsEllipsoid(owner))
    RadiusNames = {"radius_x", "radius_y", "radius_z"};
  else
    RadiusNames = {"radius"};
  // Hollow radii have a raised minimum, but taking the smaller of the two values keeps the
  // tolerance's lower limit from rising above the one given.
  Min = std::min(minValue, GetSmallestRadiusMin());
  Max = GetMaxTolerance();
}

float TQGPrimitive_ESF_Tolerance_Ellipsoid::GetMeanRadius() {
  float sum = 0.0f;
  for (const std::string& name : RadiusNames) sum += Owner->GetFloatValue(name, false);
  return sum / static_cast<float>(RadiusNames.size());
}

// The longitude edges run around the z axis, so the last name, radius_z, is left out: radii of
// 100, 50 and 200 give 75. A sphere has one name and returns it directly.
float TQGPrimitive_ESF_Tolerance_Ellipsoid::GetEquatorRadius() {
  if (RadiusNames.size() == 1) return Owner->GetFloatValue(RadiusNames[0], false);
  float sum = 0.0f;
  for (size_t i = 0; i + 1 < RadiusNames.size(); ++i) sum += Owner->GetFloatValue(RadiusNames[i], false);
  return sum / static_cast<float>(RadiusNames.size() - 1);
}

// For a mean radius of 100 the limit is 50, or 15 with the geodesic mesher. The factor 0.5 is the
// sagitta of a triangle in a circle, 1 - cos(Pi / 3), in line with the minimum of three longitude
// edges.
float TQGPrimitive_ESF_Tolerance_Ellipsoid::GetMaxTolerance() {
  const float factor = Owner->GetStringListIndex("good_triangles", false) == 1 ? 0.15f : 0.5f;
  return factor * GetMeanRadius();
}

float TQGPrimitive_ESF_Tolerance_Ellipsoid::GetSmallestRadiusMin() {
  // A start value above the threshold tested below, so finding no radius setting shows up as 0.
  float smallest = 10000001.0f;
  for (const std::string& name : RadiusNames)
    if (auto* radius = Owner->GetFloatSetting(name, false))
      smallest = std::min(smallest, radius->GetMin());
  return smallest >= 10000000.0f ? 0.0f : smallest;
}

float TQGPrimitive_ESF_Tolerance_Ellipsoid::Clamp(float value) {
  Max = GetMaxTolerance();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_Tolerance_Ellipsoid::GetMax() {
  Max = GetMaxTolerance();
  return Max;
}

// The tolerance is the source of both edge counts; the edge rows store nothing themselves.
// Whatever changes a radius or the mesher therefore ends here by way of Reset.
void TQGPrimitive_ESF_Tolerance_Ellipsoid::SetValue(float value) {
  TQGPrimitive_EntitySetting_Float::SetValue(value);
  const float rW = GetMeanRadius();
  const float rL = GetEquatorRadius();
  const float t = Value;
  // Latitude: n segments on a half circle; longitude: n sides of the full circle.
  int32_t nW = 2;
  // From 0.3 of the mean radius upwards the minimum of two segments is used directly. Below that,
  // a half angle of 0.0447 gives Pi / 0.0447 / 2 = 35.1, so 35 segments.
  if (!(t >= 0.3f * rW))
    nW = QGPrimitive_RoundEven(Pi / QGPrimitive_ClampedArcSine(QGPrimitive_ChordSine(rW, t)) / 2.0);
  const int32_t nL = QGPrimitive_SidesForTolerance(rL, t, Max);
  // Only the shared base class has edge counts; for another owner the tolerance is just stored.
  // The setters apply the limits of 2 or 3 and 1500.
  if (auto* base = dynamic_cast<TQGPrimitive_EllipsoidBase*>(Owner)) {
    base->SetEdgesL(nL);
    base->SetEdgesW(nW);
  }
}

// Choices ---------------------------------------------------------------------------------------

void TQGPrimitive_ESSL_Type_Ellipsoid::SetItemIndex(int32_t index) {
  // Stored first, since the visibility below and the radius minimum both read the new index.
  TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
  if (auto* item = Owner->GetDisplayItem("wallthickness", false))
    item->Settings.Visible = GetItemIndex() != 0;
  Reset(Owner, "wallthickness");
}

void TQGPrimitive_ESSL_GoodTriangles_Ellipsoid::SetItemIndex(int32_t index) {
  TQGPrimitive_EntitySetting_StringList::SetItemIndex(index);
  auto* latitude = Owner->GetDisplayItem("edges_w", false);
  auto* longitude = Owner->GetDisplayItem("edges_l", false);
  if (latitude && longitude) {
    // The geodesic mesher takes its subdivision from the tolerance and ignores the edge counts, so
    // their rows are hidden with it.
    latitude->Settings.Visible = GetItemIndex() != 1;
    longitude->Settings.Visible = GetItemIndex() != 1;
  }
  // The limit differs between the meshers: with a radius of 100 a tolerance of 40 is valid for the
  // first but must come down to 15 for the geodesic one.
  Reset(Owner, "tolerance");
}

// Rows ------------------------------------------------------------------------------------------

TQGPrimitive_EDII_Edges_Ellipsoid::TQGPrimitive_EDII_Edges_Ellipsoid(
    TQGPrimitive_Entity* owner, std::string name, const std::string& parentName,
    std::string captionKey)
    : TQGPrimitive_EntityDisplayItem_Integer(owner, name, parentName, std::move(captionKey)),
      Kind(name == "edges_w" ? 0 : name == "edges_l" ? 1 : -1),
      SingleRadius(!IsEllipsoid(owner)) {}

// Must give the same radius the tolerance uses for that count, the mean for latitude and the
// equator for longitude. Otherwise the tolerance worked out in SetValue would lead back to a
// different count.
float TQGPrimitive_EDII_Edges_Ellipsoid::GetRadius() const {
  if (Kind == -1) return 0.0f;
  if (SingleRadius) return Owner->GetFloatValue("radius", false);
  const float x = Owner->GetFloatValue("radius_x", false);
  const float y = Owner->GetFloatValue("radius_y", false);
  const float z = Owner->GetFloatValue("radius_z", false);
  return Kind == 0 ? (x + y + z) / 3.0f : (x + y) * 0.5f;
}

int32_t TQGPrimitive_EDII_Edges_Ellipsoid::GetValue() const {
  const auto* base = dynamic_cast<const TQGPrimitive_EllipsoidBase*>(Owner);
  if (!base || Kind == -1) return 3;
  return Kind == 0 ? base->EdgesW : base->EdgesL;
}

// Turns the wanted count into the tolerance that produces it. A latitude segment spans Pi / n and
// a longitude side 2 * Pi / n, and the sagitta takes half of that: for n = 4, Pi / 8 and Pi / 4.
void TQGPrimitive_EDII_Edges_Ellipsoid::SetValue(int32_t value) {
  int32_t n = std::max(value, Kind == 1 ? 3 : 2);
  n = std::min(n, MaxEdges);
  const float r = GetRadius();
  float t = Owner->GetFloatValue("tolerance", false);
  if (Kind == 0) t = QGPrimitive_Sagitta(r, Pi / (2.0 * n));
  if (Kind == 1) t = QGPrimitive_Sagitta(r, Pi / n);
  // Writing the tolerance sets both counts, so editing one edge row also changes the other. A row
  // of neither kind writes the old tolerance back.
  Owner->SetFloatValue("tolerance", t, false);
}

TQGPrimitive_EDIF_Diameter_Ellipsoid::TQGPrimitive_EDIF_Diameter_Ellipsoid(
    TQGPrimitive_Entity* owner, const std::string& name, const std::string& parentName,
    std::string captionKey, int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, name, BoundRadius(name, parentName),
                                           std::move(captionKey), decimals),
      RadiusName(BoundRadius(name, parentName)) {}

float TQGPrimitive_EDIF_Diameter_Ellipsoid::GetValue() const {
  return 2.0f * Owner->GetFloatValue(RadiusName, false);
}

void TQGPrimitive_EDIF_Diameter_Ellipsoid::SetValue(float value) {
  auto* radius = Owner->GetFloatSetting(RadiusName, false);
  // A diameter outside twice the radius limits is dropped, not clamped, and the old value stays.
  // For a hollow body with a wall of 10 the smallest accepted diameter is 20.002.
  if (radius && 2.0f * radius->GetMin() <= value && value <= 2.0f * radius->GetMax())
    radius->SetValue(value / 2.0f);
}
