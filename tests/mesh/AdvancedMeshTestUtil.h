// Meshes and checks for the advanced-mesh tests: spheres, tori, triangle soups, and the
// invariants every edit must keep (node-edge links, live counts).
#pragma once

#include "mesh/QGM_Mesh_Advanced.h"
#include "tests/common/TestMeshes.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace advtest {

using testmeshes::TTriangle;

// A UV sphere: a fan at each pole and two triangles per quad between; 2 x slices x (stacks - 1)
// faces, outward oriented. The jitter moves every node by up to that much along each axis.
inline std::unique_ptr<TQGM_BasicMesh> MakeSphere(int slices, int stacks, float radius = 1.0f,
                                                  std::mt19937* random = nullptr,
                                                  float jitter = 0.0f) {
  // Node order is the north pole at 0, then stacks - 1 rings of slices nodes each, then the south
  // pole. With 80 slices and 61 stacks that is 2 + 60 * 80 = 4,802 nodes and 2 * 80 * 60 = 9,600
  // faces.
  std::vector<TVector3f> nodes;
  nodes.reserve(2 + static_cast<size_t>(stacks - 1) * static_cast<size_t>(slices));
  std::uniform_real_distribution<float> offset(-jitter, jitter);
  const auto add = [&](float x, float y, float z) {
    // Offsets are drawn in x, y, z order, node by node, poles included. Another order would give
    // another mesh for the same seed and break the digests pinned in the reducer tests.
    if (random != nullptr) {
      x += offset(*random);
      y += offset(*random);
      z += offset(*random);
    }
    nodes.push_back({x, y, z});
  };
  add(0.0f, 0.0f, radius);
  // The loop leaves out 0 and stacks, where a ring would shrink to a pole and yield coinciding
  // nodes.
  for (int i = 1; i < stacks; ++i) {
    const double polar = std::numbers::pi * i / stacks;
    for (int j = 0; j < slices; ++j) {
      const double azimuth = 2.0 * std::numbers::pi * j / slices;
      add(static_cast<float>(radius * std::sin(polar) * std::cos(azimuth)),
          static_cast<float>(radius * std::sin(polar) * std::sin(azimuth)),
          static_cast<float>(radius * std::cos(polar)));
    }
  }
  add(0.0f, 0.0f, -radius);
  const int south = static_cast<int>(nodes.size()) - 1;
  // Rings count from 1, after the north pole. The modulo closes each ring: with 4 slices, ring(2,
  // 4) is 1 + 4 + 0 = 5, the same node as ring(2, 0).
  const auto ring = [slices](int i, int j) { return 1 + (i - 1) * slices + (j % slices); };
  std::vector<TTriangle> faces;
  faces.reserve(2 * static_cast<size_t>(slices) * static_cast<size_t>(stacks - 1));
  for (int j = 0; j < slices; ++j) faces.push_back({0, ring(1, j), ring(1, j + 1)});
  // There are stacks - 2 bands between the fans; with 2 stacks there are none, and both fans share
  // the single ring.
  for (int i = 1; i + 1 < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      faces.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      // Both triangles use the diagonal from ring(i, j) to ring(i + 1, j + 1), in opposite
      // directions, as a consistently oriented surface requires.
      faces.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  }
  // Seen from below, the ring runs the other way round, so j + 1 comes before j to keep the
  // normals outward.
  for (int j = 0; j < slices; ++j)
    faces.push_back({south, ring(stacks - 1, j + 1), ring(stacks - 1, j)});
  return testmeshes::MakeMesh(nodes, faces);
}

// A torus around the z axis: 2 x around x tube faces, outward oriented.
inline std::unique_ptr<TQGM_BasicMesh> MakeTorus(int around, int tube, float major = 2.0f,
                                                 float minor = 0.5f) {
  std::vector<TVector3f> nodes;
  for (int i = 0; i < around; ++i) {
    const double u = 2.0 * std::numbers::pi * i / around;
    for (int j = 0; j < tube; ++j) {
      const double v = 2.0 * std::numbers::pi * j / tube;
      // Distance from the z axis: with the default radii it runs from 2.5 on the outside (v = 0)
      // to 1.5 on the inside (v = pi).
      const double r = major + minor * std::cos(v);
      nodes.push_back({static_cast<float>(r * std::cos(u)), static_cast<float>(r * std::sin(u)),
                       static_cast<float>(minor * std::sin(v))});
    }
  }
  // Both indices wrap, so the last row joins the first in each direction and the surface closes
  // without poles or a seam of doubled nodes.
  const auto at = [&](int i, int j) { return (i % around) * tube + (j % tube); };
  std::vector<TTriangle> faces;
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// The unit cube with every side cut into n x n squares of two triangles, outward oriented.
inline std::unique_ptr<TQGM_BasicMesh> MakeBox(int n) {
  struct TSide {
    TVector3f origin, u, v;  // u x v points outwards
  };
  // The first side, for example, lies at z = 0 with u = (0, 1, 0) and v = (1, 0, 0), so u x v =
  // (0, 0, -1) points out of the cube.
  const TSide sides[] = {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                         {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                         {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::vector<TVector3f> nodes;
  // Maps grid positions to node numbers, so that sides meeting at an edge or corner of the cube
  // share nodes. For n = 2 this gives 26 nodes instead of 6 * 9 = 54; without it the box would
  // fall apart into six open sheets.
  std::map<std::array<int, 3>, int> index;
  const auto node = [&](const TSide& side, int i, int j) {
    const float a = static_cast<float>(i) / static_cast<float>(n);
    const float b = static_cast<float>(j) / static_cast<float>(n);
    const TVector3f p{side.origin.x + a * side.u.x + b * side.v.x,
                      side.origin.y + a * side.u.y + b * side.v.y,
                      side.origin.z + a * side.u.z + b * side.v.z};
    // The key is the position in whole grid steps. Rounding absorbs float error: with n = 3, 1/3
    // times 3 becomes 1 from whichever side it is reached.
    const std::array<int, 3> key{static_cast<int>(std::lround(p.x * static_cast<float>(n))),
                                 static_cast<int>(std::lround(p.y * static_cast<float>(n))),
                                 static_cast<int>(std::lround(p.z * static_cast<float>(n)))};
    // emplace inserts only if the key is new, with the number the next node will get; otherwise it
    // returns the entry already there, and no node is added.
    const auto [found, added] = index.emplace(key, static_cast<int>(nodes.size()));
    if (added) nodes.push_back(p);
    return found->second;
  };
  std::vector<TTriangle> faces;
  for (const TSide& side : sides) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int a = node(side, i, j), b = node(side, i + 1, j), c = node(side, i + 1, j + 1),
                  d = node(side, i, j + 1);
        // From a, b lies along u, d along v and c along both, so both triangles turn from u to v
        // and inherit the outward direction of u x v.
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
      }
    }
  }
  return testmeshes::MakeMesh(nodes, faces);
}

using TCorners = std::array<TVector3f, 3>;

// Every triangle with its own three nodes and edges, as an STL file holds them.
inline std::unique_ptr<TQGM_BasicMesh> MakeSoup(const std::vector<TCorners>& triangles) {
  // Nothing is shared even where corners coincide: two triangles with a common side give 6 nodes
  // and 6 edges, each edge with one face.
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  for (const TCorners& t : triangles) {
    TMeshNodeRecord* nodes[3];
    for (int i = 0; i < 3; ++i) {
      nodes[i] = mesh->AddNode();
      nodes[i]->X = t[static_cast<size_t>(i)].x;
      nodes[i]->Y = t[static_cast<size_t>(i)].y;
      nodes[i]->Z = t[static_cast<size_t>(i)].z;
    }
    // The edges run head to tail, 0-1, 1-2 and 2-0, so the face keeps the corner order of the
    // input.
    mesh->AddFace(mesh->AddEdge(nodes[0], nodes[1]), mesh->AddEdge(nodes[1], nodes[2]),
                  mesh->AddEdge(nodes[2], nodes[0]));
  }
  return mesh;
}

// Three triangles on the node pair (0,0,0)-(3,0,0) with tips (1,1,0), (1,-1,0) and (1,0,1),
// each with its own edge on the pair; the second edge runs the other way. Returns those edges.
inline std::vector<TMeshEdgeRecord*> AddThreeFacesOnOneNodePair(TQGM_VirtualMesh& mesh) {
  const auto node = [&mesh](float x, float y, float z) {
    TMeshNodeRecord* n = mesh.AddNode();
    n->X = x;
    n->Y = y;
    n->Z = z;
    return n;
  };
  TMeshNodeRecord* a = node(0, 0, 0);
  TMeshNodeRecord* b = node(3, 0, 0);
  std::vector<TMeshEdgeRecord*> pair;
  const TVector3f tips[] = {{1, 1, 0}, {1, -1, 0}, {1, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    TMeshNodeRecord* tip = node(tips[i].x, tips[i].y, tips[i].z);
    // An edge record has room for two faces, Face1 and Face2, so three faces on one node pair need
    // separate edges. The middle one is stored from b to a, which exercises code that must match
    // edges whatever their direction.
    TMeshEdgeRecord* ab = i == 1 ? mesh.AddEdge(b, a) : mesh.AddEdge(a, b);
    pair.push_back(ab);
    mesh.AddFace(ab, mesh.AddEdge(b, tip), mesh.AddEdge(tip, a));
  }
  return pair;
}

// Replaces each index by a copy of its node's position, in the form MakeSoup takes. Indices are
// not checked and must lie within nodes.
inline std::vector<TCorners> SoupOf(const std::vector<TVector3f>& nodes,
                                    const std::vector<TTriangle>& faces) {
  std::vector<TCorners> soup;
  for (const TTriangle& f : faces)
    soup.push_back({nodes[static_cast<size_t>(f.a)], nodes[static_cast<size_t>(f.b)],
                    nodes[static_cast<size_t>(f.c)]});
  return soup;
}

// The record count includes deleted edges, so each record is tested; the bool adds 0 or 1.
inline int LiveEdgeCount(const TQGM_VirtualMesh& mesh) {
  int count = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) count += QGM_IsLiveEdge(mesh.GetEdge(i));
  return count;
}

inline int LiveFaceCount(const TQGM_VirtualMesh& mesh) {
  int count = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) count += QGM_IsLiveFace(mesh.GetFace(i));
  return count;
}

// Nodes that some live edge uses.
inline int NodesInUse(const TQGM_Mesh_Advanced& mesh) {
  // A node counts when its chain of edge links has a first entry; a node left without edges does
  // not count, whether or not it was deleted.
  int count = 0;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i)
    count += mesh.GetNodeEdgeLinks(mesh.GetNode(i)) != nullptr;
  return count;
}

// Live edges with exactly one face. Edges without faces are left out, a closed mesh gives 0, and a
// soup of one triangle gives 3.
inline int BorderEdgeCount(const TQGM_VirtualMesh& mesh) {
  int count = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    count += QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) == 1;
  }
  return count;
}

// Empty when every live edge sits once in the chain of each of its nodes, no chain holds
// anything else, and every live face is linked from its three edges; otherwise what is wrong.
inline std::string CheckLinks(const TQGM_Mesh_Advanced& mesh) {
  // Counts, for each edge index, the links found over all node chains. The checks run in order,
  // and the first problem found is the one returned.
  std::vector<int> seen(static_cast<size_t>(mesh.GetEdgeCount()), 0);
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = mesh.GetNode(i);
    if (node->Tag != i) return "node " + std::to_string(i) + " has a tag other than its index";
    for (const TNodeEdgeLink* link = mesh.GetNodeEdgeLinks(node); link != nullptr;
         link = link->Next) {
      // Liveness is tested before the end nodes are read, so a link to a deleted edge is reported
      // as such and not as one that fails to touch the node.
      if (!QGM_IsLiveEdge(link->Edge))
        return "node " + std::to_string(i) + " links a deleted edge";
      if (link->Edge->Node1 != node && link->Edge->Node2 != node)
        return "node " + std::to_string(i) + " links edge " +
               std::to_string(link->Edge->Index) + " that does not touch it";
      ++seen[static_cast<size_t>(link->Edge->Index)];
    }
  }
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    // One link from each of its two nodes makes 2; a lower count means a link is missing, a higher
    // one that a link was added twice.
    const int links = seen[static_cast<size_t>(i)];
    if (links != 2) return "edge " + std::to_string(i) + " has " + std::to_string(links) + " links";
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    // The reverse direction: the face names its edges, and each of them has to name the face back
    // in one of its two slots.
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      if (edge->Face1 != face && edge->Face2 != face)
        return "face " + std::to_string(i) + " is not linked from its edge";
  }
  return "";
}

// Straight-line distance in single precision: from a node at the origin to (3, 4, 0) it is 5.
// Compare it with a tolerance, since the root is rounded.
inline float Distance(const TMeshNodeRecord* node, TVector3f p) {
  const float dx = node->X - p.x;
  const float dy = node->Y - p.y;
  const float dz = node->Z - p.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace advtest
