// The alignment tool of the parts workspace: a click on a face of a selected part turns the
// selected parts about the clicked point until the face looks along the negative x, y or z axis,
// optionally followed by a move to a distance from the origin. Each change is a step that plays
// as an animation (or at once), can be undone step by step, reset or fixed; everything between
// activation and deactivation is one undo step of the parts' placements.
#pragma once

#include "view/OGLAnimation.h"
#include "workspace/AlignTransformation.h"
#include "workspace/SnapIn_Default.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class TGLPointVertexBuffer;
class TOGLCubePlatformModel;
class TOGLlineModel;
class TOGLmodel;
class TQGM_MeshTree;
class TSnapIn_Alignment;
struct TMeshFaceRecord;

// Plays at most two steps on the main part, the other moved parts and the outline of the
// aligned face: the first step in the first half, the second in the second.
class TOGLAlignmentAnimation : public TOGLAnimation {
public:
  // 1.2 s per step.
  static constexpr double StepDays = 1.2 / 86400.0;

  TOGLAlignmentAnimation(TSnapIn_Alignment* tool, TQGM_MeshTree* tree, int32_t mainPartId,
                         std::vector<int32_t> otherPartIds, TOGLmodel* highlight, bool instant);
  // Clears the tool's reference to it.
  ~TOGLAlignmentAnimation() override;

  // Each step makes the duration the step count times the duration of one step.
  void AddStep(std::unique_ptr<TAlignTransformation> step);
  int32_t GetStepCount() const { return static_cast<int32_t>(Steps.size()); }
  bool IsInstant() const { return Instant; }
  // Plays up to the fraction; once the tool is no longer active the main part only gets its
  // placement at creation back.
  void Apply(double value) override;
  // Every step at once.
  void ApplyAtOnce();
  void ForgetTool() { Tool = nullptr; }
  void ForgetHighlight() { Highlight = nullptr; }

private:
  // increment = the step scaled by the fraction, from the left onto every moved placement.
  void ApplyIncrement(const TAlignTransformation& step, double fraction);
  void ApplyMatrix(const TMMatrix& matrix);

  TSnapIn_Alignment* Tool;
  TQGM_MeshTree* Tree;
  int32_t MainPartId;
  std::vector<int32_t> OtherPartIds;
  TOGLmodel* Highlight;
  bool Instant;
  std::vector<std::unique_ptr<TAlignTransformation>> Steps;
  size_t CurrentStep = 0;
  double Played = 0;
  TMMatrix MainStart;
};

class TSnapIn_Alignment : public TSnapIn_Default {
public:
  static constexpr int32_t AlignedOutlineId = 0x8000000;
  static constexpr int32_t OtherOutlineId = 0x8000001;
  static constexpr int32_t FirstPlateId = 0x8000002;
  // Clicks this close together are one double click, and a click is handled this long after
  // its release (days, as the animation clock).
  static constexpr double ClickDays = 0.4 / 86400.0;
  // A release this many pixels (or more) from the press is a drag, not a click.
  static constexpr int32_t ClickTolerance = 5;

  explicit TSnapIn_Alignment(ISnapIn_DefaultModuleInterface* module);
  ~TSnapIn_Alignment() override;

  std::string GetName() override { return "alignment"; }
  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override { name = "default_alignment"; }
  // The outlines and the locked planes' plates are drawn with the scene.
  void PassObjectA(TOGLmodelRBTree* sceneModels) override;

  bool MouseDown(TOGLstate* state, TMouseButton button, int32_t x, int32_t y,
                 TShiftState shift) override;
  bool MouseUp(TOGLstate* state, TMouseButton button, int32_t x, int32_t y,
               TShiftState shift) override;
  bool DblClick() override;
  // No dragging of parts by their handles while aligning.
  bool AcceptsMode(int32_t kind) override { return kind < 0 || kind > 2; }
  // Handles a click once no second one can follow.
  void Idle() override;

  // For the side frame.
  void SetAlignMode(uint8_t mode) { AlignMode = mode; }
  void SetPickMode(uint8_t mode) { PickMode = mode; }
  void SetAutoDistance(bool enabled, float distance);
  void UndoStep();
  // Every aligned part back to its pose at activation (or at the last fix).
  void Reset();
  // The current poses become the ones Reset returns to.
  void FixPosition();
  void MarkApplied() { Changed = true; }
  void ClearPicks();
  // A move of the last aligned face to the distance (millimetres) along the axis.
  void TranslateToDistance(float distance);
  bool IsAnimationRunning() const;
  void FinishAnimation();
  TOGLAlignmentAnimation* GetAnimation() const { return Animation; }
  void AnimationFreed(const TOGLAlignmentAnimation* animation);

  const TAlignmentHandler& GetHandler() const { return Handler; }
  bool IsActive() const { return Active; }
  bool IsChanged() const { return Changed; }
  bool IsAligned(int32_t partId) const { return AlignedParts.contains(partId); }
  uint8_t GetAlignMode() const { return AlignMode; }
  uint8_t GetPickMode() const { return PickMode; }
  TOGLlineModel* GetOutlineModel(bool aligned) const;
  int32_t GetPlateCount() const { return static_cast<int32_t>(Plates.size()); }
  TOGLCubePlatformModel* GetPlate(int32_t index) const;

  bool UseAnimation = true;

private:
  struct TPick {
    TMeshFaceRecord* Face = nullptr;
    int32_t PartId = -1;
    TVector3f Point{0, 0, 0};
    bool IsValid() const { return Face != nullptr; }
  };

  TQGM_MeshTree* ActiveTree() const;
  TQGM_MeshTreeMesh* PickedPart(const TPick& pick) const;
  TVector3f AxisOfMode() const;
  void HighlightFace(int32_t x, int32_t y);
  void HandleClick();
  void AlignToAxis();
  void CreateAnimation();
  void RunAnimation();
  void FreeHighlights();
  // The module draws the scene again without models this tool is about to free.
  void DropFromView();
  void WithdrawPlates();
  void RefreshConstraintModels();
  void PlaceAt(const TMMatrix& matrix, TQGM_MeshTreeMesh& part);
  // The selected parts moved along Z until the lowest of them stands on the platform.
  void PutOnPlatform(TQGM_MeshTree& tree);

  std::set<int32_t> AlignedParts;
  std::map<int32_t, TMMatrix> StartMatrices;
  // The poses at activation: a tool left with the parts elsewhere records them for undo.
  std::map<int32_t, TMMatrix> ActivationMatrices;
  TAlignmentHandler Handler;
  uint8_t AlignMode = 6;
  uint8_t PickMode = 3;
  bool AutoDistance = false;
  float AutoDistanceValue = 0;
  TPick MovingPick;
  TPick ReferencePick;
  TPick LastAligned;
  int32_t MouseDownX = 0;
  int32_t MouseDownY = 0;
  double PendingClickTime = -1.0;
  double LastClickTime = 0;
  bool DoubleClick = false;
  float ViewScale = 1;
  std::unique_ptr<TGLPointVertexBuffer> AlignedOutline;
  std::unique_ptr<TGLPointVertexBuffer> OtherOutline;
  std::unique_ptr<TOGLlineModel> AlignedHighlight;
  std::unique_ptr<TOGLlineModel> OtherHighlight;
  TOGLAlignmentAnimation* Animation = nullptr;
  // The animation being prepared, until it is handed on.
  std::unique_ptr<TOGLAlignmentAnimation> PreparedAnimation;
  std::vector<std::unique_ptr<TOGLCubePlatformModel>> Plates;
  bool Changed = false;
  // A move to a distance along Z placed the parts at a height of the user's choosing.
  bool HeightChosen = false;
  bool Active = false;
};
