// Clipping of parts: on each axis the half above or below a position can be hidden and the cut
// faces capped. The settings become clip planes of the parts' models for the render engines;
// for the fixed-function drawing of the measurement modules a culler keeps a clipped copy of a
// mesh's triangles and sharp edges, and a cache keeps one culler per mesh between frames.
#pragma once

#include "foundation/FastBuffers.h"
#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"
#include "render/OGLmodel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TQGM_VirtualMesh;
class TXMLNode;

// A new record holds the reset values.
struct TCullingAxis {
  bool UpperHalf = true;    // the part of the parts above Value is shown
  bool LowerHalf = true;    // the part below Value is shown
  bool ShowSlices = false;  // the cut faces on this axis are capped
  float Value = 0;          // cut position in world millimetres
};

// X, Y, Z, then whether only the selected parts are clipped.
struct TCullingSettings {
  TCullingAxis Axes[3];
  bool OnlySelected = false;
};
static_assert(sizeof(TCullingSettings) == 28, "the clipping settings record is 28 bytes");

// Both halves shown on every axis, no slices, values 0, only-selected off.
void ResetCullingSettings(TCullingSettings& settings);
// Some axis hides a half or shows slices.
bool IsCullingActive(const TCullingSettings& settings);
// The settings apply to a part that is (or is not) selected and some axis hides a half.
bool IsCullingActiveFor(const TCullingSettings& settings, bool partSelected);
// Per axis: it hides a half or shows slices.
std::array<bool, 3> GetCullingAxes(const TCullingSettings& settings);
// Records 0, 1, 2 for X, Y, Z in scene coordinates, capped in the named colours "slices_x",
// "slices_y", "slices_z"; records 3 to 7 off.
TOGLclipPlanes CullingToClipPlanes(const TCullingSettings& settings);

// "OnlySelected" and the children "X", "Y", "Z" with "UpperHalf", "LowerHalf", "ShowSlices"
// and "Value".
void SaveCullingSettings(const TCullingSettings& settings, TXMLNode& node);
// No node: reset. A missing axis or value raises the document's not-found error and leaves the
// settings as they were.
void LoadCullingSettings(TCullingSettings& settings, const TXMLNode* node);

struct TCulledTriangle {
  TVector3f Corners[3];
  TVector3f Normal;
};

struct TCulledSegment {
  TVector3f Ends[2];
};

// A clipped copy of one mesh under a placement, drawn with the fixed-function entry points.
class TMeshCuller {
public:
  TMeshCuller();

  // Rebuilds when the culler is new or the mesh's face count changed, then draws the triangles
  // lit and, when asked, the sharp edges in black.
  void Update(const TCullingSettings& settings, const TQGM_VirtualMesh& mesh, bool drawEdges,
              const TMMatrix& matrix);
  // The rebuild part of Update: true when the copy was rebuilt. Moved vertices or changed
  // settings alone do not rebuild; callers clear their cache when what they show changes.
  bool Refresh(const TCullingSettings& settings, const TQGM_VirtualMesh& mesh,
               const TMMatrix& matrix);
  // Clips every face, and every edge whose faces meet at more than 36 degrees, of the mesh
  // placed by the matrix.
  void Rebuild(const TCullingSettings& settings, const TQGM_VirtualMesh& mesh,
               const TMMatrix& matrix);
  // Needs a current GL context.
  void Draw(bool drawEdges) const;

  int32_t GetTriangleCount() const { return Triangles.Count(); }
  const TCulledTriangle& GetTriangle(int32_t index) const;
  int32_t GetSegmentCount() const { return Segments.Count(); }
  const TCulledSegment& GetSegment(int32_t index) const;
  const TCullingSettings& GetSettings() const { return Settings; }

private:
  TCullingSettings Settings;
  bool RebuildNeeded = true;
  int32_t FaceCount = 0;
  TGenericRecordBuffer Triangles;
  TGenericRecordBuffer Segments;
};

class TQGM_CullingCacheEntry {
public:
  explicit TQGM_CullingCacheEntry(const TUUID& meshKey);

  bool Used = false;
  TUUID MeshKey;
  std::unique_ptr<TMeshCuller> Culler;
};

// One culler per mesh key. Callers clear the marks before a frame, take the cullers of the
// meshes they draw and then remove the unmarked entries.
class TQGM_CullingCache {
public:
  // The entry of the key, appended with a new culler when missing; marked used.
  TQGM_CullingCacheEntry& GetOrCreate(const TUUID& meshKey);
  TQGM_CullingCacheEntry* Find(const TUUID& meshKey) const;
  void ClearMarks();
  void RemoveUnmarked();
  void Clear();
  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }
  TQGM_CullingCacheEntry& GetEntry(int32_t index) const;

private:
  std::vector<std::unique_ptr<TQGM_CullingCacheEntry>> Entries;
};
