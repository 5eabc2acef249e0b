// The rhombicuboctahedron.
#include "primitives/QGPrimitive_Rhombenkuboktaeder.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <array>

namespace {

// The six squares that face the axes, corners counter-clockwise seen from outside; each corner
// as the signs of (x, y, z) times a (the half edge) or c (the half width) per axis.
struct TCorner {
  int8_t x, y, z;  // -1 or 1 times a; -2 or 2 times c
};

constexpr TCorner Corners[24] = {{-1, -2, -1}, {1, -2, -1}, {1, -2, 1}, {-1, -2, 1},   // y = -c
                                 {-1, 2, -1},  {1, 2, -1},  {1, 2, 1},  {-1, 2, 1},    // y = +c
                                 {-2, -1, -1}, {-2, -1, 1}, {-2, 1, 1}, {-2, 1, -1},   // x = -c
                                 {2, -1, -1},  {2, -1, 1},  {2, 1, 1},  {2, 1, -1},    // x = +c
                                 {-1, -1, 2},  {1, -1, 2},  {1, 1, 2},  {-1, 1, 2},    // z = +c
                                 {-1, -1, -2}, {1, -1, -2}, {1, 1, -2}, {-1, 1, -2}};  // z = -c

// The edges between the squares, after the 24 around them.
constexpr std::array<int, 2> JoiningEdges[24] = {
    {4, 23},  {5, 22},  {5, 15},  {6, 14},  {6, 18}, {7, 19},  {7, 10}, {4, 11},
    {0, 20},  {1, 21},  {1, 12},  {2, 13},  {2, 17}, {3, 16},  {3, 9},  {0, 8},
    {21, 12}, {22, 15}, {13, 17}, {14, 18}, {16, 9}, {19, 10}, {8, 20}, {11, 23}};

// Four edges in cyclic order per square; the diagonal joins the node of the fourth and first
// to the node of the second and third.
constexpr std::array<int, 4> Squares[18] = {
    {0, 1, 2, 3},     {4, 7, 6, 5},    {8, 9, 10, 11},  {12, 15, 14, 13}, {16, 17, 18, 19},
    {20, 23, 22, 21}, {4, 25, 22, 24}, {5, 27, 14, 26}, {6, 29, 18, 28},  {7, 31, 10, 30},
    {0, 32, 20, 33},  {1, 34, 12, 35}, {2, 36, 16, 37}, {3, 38, 8, 39},   {21, 41, 15, 40},
    {13, 43, 17, 42}, {19, 45, 9, 44}, {11, 47, 23, 46}};

constexpr std::array<int, 3> Triangles[8] = {{25, 26, 41}, {27, 28, 43}, {29, 30, 45},
                                             {31, 24, 47}, {34, 33, 40}, {36, 35, 42},
                                             {38, 37, 44}, {32, 39, 46}};

float Coordinate(int8_t sign, float a, float c) {
  switch (sign) {
    case -2:
      return -c;
    case 2:
      return c;
    case -1:
      return -a;
    default:
      return a;
  }
}

}  // namespace

TQGPrimitive_Rhombenkuboktaeder::TQGPrimitive_Rhombenkuboktaeder(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity(owner, "Rhombenkuboktaeder", "QGPRIMITIVE_TAB_BASIC",
                          "QGPRIMITIVE_RHOMBENKUBOKTAEDER_CAPTION",
                          "QGPRIMITIVE_RHOMBENKUBOKTAEDER_DESCRIPTION", 0x004080) {
  SetIconName("qgprimitive_Rhombenkuboktaeder");
  auto* width = AddDisplayItem<TQGPrimitive_RDI_LENGTH>("di_length", "entity",
                                                        "QGPRIMITIVE_DISPLAYITEM_SIZEX", 3);
  width->IconName = "option_length";
  width->Settings.Enabled = true;
  width->SetUnitKind(QGPrimitive_UnitLength);
  auto* edge =
      AddSetting<TQGPrimitive_EntitySetting_Float>("prop_edge_length", 100.0f, 0.01f, 1000.0f, 3);
  auto* edgeItem = edge->CreateDisplayItem("di_length", "QGPRIMITIVE_DISPLAYITEM_TRIANGLELENGTH");
  edgeItem->IconName = "option_length";
  edgeItem->Settings.Enabled = true;
  edgeItem->SetUnitKind(QGPrimitive_UnitLength);
  auto* triangles = AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  triangles->SetUnitKind(QGPrimitive_UnitText);
  triangles->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
}

void TQGPrimitive_Rhombenkuboktaeder::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  const float length = GetFloatValue("prop_edge_length", true);
  const float a = static_cast<float>(length * 0.5);
  const float c = static_cast<float>(length * 1.2071067811865475);

  TMeshNodeRecord* nodes[24];
  for (auto& node : nodes) node = mesh.AddNode();
  for (int i = 0; i < 24; ++i) {
    nodes[i]->X = Coordinate(Corners[i].x, a, c);
    nodes[i]->Y = Coordinate(Corners[i].y, a, c);
    nodes[i]->Z = Coordinate(Corners[i].z, a, c);
  }
  TMeshEdgeRecord* edges[48];
  for (int g = 0; g < 6; ++g)
    for (int k = 0; k < 4; ++k)
      edges[4 * g + k] = mesh.AddEdge(nodes[4 * g + k], nodes[4 * g + (k + 1) % 4]);
  for (int i = 0; i < 24; ++i)
    edges[24 + i] = mesh.AddEdge(nodes[JoiningEdges[i][0]], nodes[JoiningEdges[i][1]]);
  for (const auto& q : Squares)
    mesh.AddFaceWithNewEdge(edges[q[0]], edges[q[1]], edges[q[2]], edges[q[3]]);
  for (const auto& t : Triangles) mesh.AddFace(edges[t[0]], edges[t[1]], edges[t[2]]);
}

float TQGPrimitive_RDI_LENGTH::GetValue() const {
  return static_cast<float>(Owner->GetFloatValue("prop_edge_length", true) * WidthPerEdge);
}

void TQGPrimitive_RDI_LENGTH::SetValue(float value) {
  Owner->SetFloatValue("prop_edge_length", static_cast<float>(value / WidthPerEdge), true);
}
