// A growable array of points (three singles each) that tools fill with points or line segments
// (consecutive pairs) and hand to GL as one vertex array.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <memory>

class TQGM_VirtualMesh;
struct TMeshFaceRecord;

class TGLPointVertexBuffer {
public:
  static constexpr int32_t GrowthStep = 1024;

  explicit TGLPointVertexBuffer(int32_t initialCapacity);

  // The slot of one more point; a full block first grows by 1,024 points, keeping its contents.
  TVector3f& Append();
  void AddPoint(const TVector3f& point) { Append() = point; }
  void AddLine(const TVector3f& p1, const TVector3f& p2);
  TVector3f GetPoint(int32_t index) const { return Data[static_cast<size_t>(index)]; }
  // The first point, for GL vertex arrays: valid only until the next append.
  const TVector3f* GetData() const { return Data.get(); }
  int32_t GetCount() const { return Count; }
  int32_t GetCapacity() const { return Capacity; }
  // Count := 0; the block stays, so a buffer refilled every frame allocates nothing.
  void Clear() { Count = 0; }

  // Clears the buffer and walks from the start face over edges flatter than the limit
  // (degrees), appending every edge where the walk meets a steeper face, transformed by the
  // matrix. Face tags are overwritten.
  void AddSharpEdgesOfShell(TQGM_VirtualMesh& mesh, TMeshFaceRecord* startFace, float limitDegrees,
                            const TMMatrix& matrix);
  // 360 one-degree segments of the circle of radius r about c in the plane of c, a and b,
  // starting at c + r (a - c) / |a - c|.
  void AddCircle(const TVector3f& c, const TVector3f& a, float r, const TVector3f& b);

private:
  std::unique_ptr<TVector3f[]> Data;
  int32_t Capacity;
  int32_t Count = 0;
};
