// The steps of the alignment tool: a turn about a centre followed by a move, kept as parameters
// so that a step can be listed, played by a fraction and undone; the ordered steps composed into
// a matrix; and the lock that keeps later steps from lifting a face off the plane an earlier
// step laid it on. Angles turn as TMMatrix::CreateRotationXYZ does: a positive angle turns x
// towards -y about +z.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TAlignTransformation {
public:
  TAlignTransformation() = default;
  virtual ~TAlignTransformation() = default;
  TAlignTransformation(const TAlignTransformation&) = delete;
  TAlignTransformation& operator=(const TAlignTransformation&) = delete;

  // The translation key that names the step.
  virtual void GetCaptionKey(std::string& text) const { text.clear(); }
  // The same kind from the same inputs with angle and translation multiplied by the factor.
  virtual std::unique_ptr<TAlignTransformation> CreateScaled(double factor) const;
  // The icon of the side frame's list: 1 parallel ... 8 distance, 0 none.
  virtual int32_t GetKindCode() const { return 0; }
  // A second line for the list.
  virtual void GetDetailText(std::string& text) const { text.clear(); }

  // No turn, no move: the axis back to (1, 0, 0).
  void Reset();
  void SetParameters(TVector3f centre, TVector3f axis, float angle, TVector3f translation);
  void Assign(const TAlignTransformation& other);
  void AssignScaled(const TAlignTransformation& other, double factor);
  // T(translation) · T(centre) · R(angle, axis) · T(-centre).
  void GetMatrix(TMMatrix& matrix) const;

  TVector3f Centre{0, 0, 0};
  float Angle = 0;
  TVector3f Axis{1, 0, 0};
  TVector3f Translation{0, 0, 0};
};

// Turns the part normal p relative to the target normal q by the kind: 0 parallel, 1
// antiparallel, 2 orthogonal, 3 anti-orthogonal, 4 to 6 onto the negative x, y or z axis (q is
// that axis). Another kind counts as parallel.
class TAlignTransformation_AlignPlanes : public TAlignTransformation {
public:
  TAlignTransformation_AlignPlanes(TVector3f centre, TVector3f referencePoint, TVector3f q,
                                   TVector3f p, int32_t kind);

  void GetCaptionKey(std::string& text) const override;
  std::unique_ptr<TAlignTransformation> CreateScaled(double factor) const override;
  int32_t GetKindCode() const override;

  TVector3f GetReferencePoint() const { return ReferencePoint; }
  TVector3f GetTargetNormal() const { return TargetNormal; }
  TVector3f GetPartNormal() const { return PartNormal; }
  int32_t GetKind() const { return Kind; }

private:
  TVector3f ReferencePoint;
  TVector3f TargetNormal;
  TVector3f PartNormal;
  int32_t Kind;
};

class TAlignTransformation_PointToPoint : public TAlignTransformation {
public:
  explicit TAlignTransformation_PointToPoint(TVector3f vector);

  void GetCaptionKey(std::string& text) const override;
  std::unique_ptr<TAlignTransformation> CreateScaled(double factor) const override;
  int32_t GetKindCode() const override { return 4; }
};

// A move of a face to a distance (millimetres), which the list shows in the display unit.
class TAlignTransformation_TranslatePlane : public TAlignTransformation {
public:
  TAlignTransformation_TranslatePlane(TVector3f vector, float distance);

  void GetCaptionKey(std::string& text) const override;
  std::unique_ptr<TAlignTransformation> CreateScaled(double factor) const override;
  int32_t GetKindCode() const override { return 8; }
  void GetDetailText(std::string& text) const override;

  float GetDistance() const { return Distance; }

private:
  TVector3f Vector;
  float Distance;
};

// The steps, oldest first; the handler owns them.
class TAlignmentHandler {
public:
  void Add(std::unique_ptr<TAlignTransformation> step);
  int32_t GetCount() const { return static_cast<int32_t>(Steps.size()); }
  TAlignTransformation* GetItem(int32_t index) const;
  void Delete(int32_t index);
  void Clear() { Steps.clear(); }
  // M := step i · M for every step before the index, then the indexed step scaled by the
  // fraction (clamped to [0, 1]; the index to at most count - 1).
  void ApplyPartial(TMMatrix& matrix, int32_t index, double fraction) const;
  void ApplyAll(TMMatrix& matrix) const;

private:
  std::vector<std::unique_ptr<TAlignTransformation>> Steps;
};

class TAlignConstraint {
public:
  virtual ~TAlignConstraint() = default;
  virtual void Apply(const TAlignTransformation& input, TAlignTransformation& output) const = 0;
};

// Keeps a face on the plane of the normal: no move along the normal, and of a turn only what
// turns about the normal.
class TAlignConstraint_LockToPlane : public TAlignConstraint {
public:
  TAlignConstraint_LockToPlane(TVector3f normal, TVector3f point);
  void Apply(const TAlignTransformation& input, TAlignTransformation& output) const override;

  TVector3f GetNormal() const { return Normal; }
  TVector3f GetPoint() const { return Point; }

private:
  TVector3f Normal;
  TVector3f Point;
};

// The locks of the plane alignments of a handler's steps, in step order; a plane alignment that
// the earlier locks cancel adds none.
class TAlignConstraintHandler {
public:
  explicit TAlignConstraintHandler(const TAlignmentHandler& handler);

  // The input through every lock in order; without locks the output stays as it was.
  void Apply(const TAlignTransformation& input, TAlignTransformation& output) const;
  int32_t GetCount() const { return static_cast<int32_t>(Constraints.size()); }
  TAlignConstraint_LockToPlane* GetItem(int32_t index) const;
  // The index of the step whose plane alignment added the lock.
  int32_t GetStepIndex(int32_t index) const { return StepIndexes.at(static_cast<size_t>(index)); }

private:
  void AddFromPlaneAlignment(const TAlignTransformation_AlignPlanes& step, int32_t stepIndex);

  std::vector<std::unique_ptr<TAlignConstraint_LockToPlane>> Constraints;
  std::vector<int32_t> StepIndexes;
};
