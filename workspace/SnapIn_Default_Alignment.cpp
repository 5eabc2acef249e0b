// The alignment tool of the parts workspace and its animation.
#include "workspace/SnapIn_Default_Alignment.h"

#include "foundation/Config.h"
#include "foundation/OGLmodelRBTree.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLlineModel.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/MessageDialogs.h"
#include "view/GLPointVertexBuffer.h"
#include "view/OGLPlatformModels.h"
#include "view/ViewPort.h"
#include "view/ui/KorvaneModule_OGL.h"

#include <cmath>
#include <cstdlib>

namespace {

// Turns clicks on part faces into steps that lay the selected parts along an axis, and plays those
// steps as an animation or at once. Activate records the selected parts and their matrices; a
// click then outlines its face at once but is acted on later, from Idle, when a double click can
// be told apart. HandleClick prepares an animation, adds steps to it and to Handler, and runs it.
// Handler is the list that undo and the constraint plates work from, and Deactivate compares
// matrices to close the undo record.
constexpr const char* Group = "alignment";
constexpr float OutlineLimitDegrees = 0.1f;
constexpr uint8_t OutlineLoadFlags = 11;  // normals, colours and ids
constexpr TOGLpackedColor OutlineColour = 0xFF00FFFFu;  // yellow, opaque
// Same byte order as the outline colour: alpha 128, blue 240, green 201, red 166, which is a
// half-transparent light blue.
constexpr uint32_t PlateColour = (128u << 24) | (240u << 16) | (201u << 8) | 166u;

TVector3f Cross(TVector3f a, TVector3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(TVector3f a, TVector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(TVector3f v) { return std::sqrt(Dot(v, v)); }

// Compares with exact zero, so a very small turn or shift still counts as a step.
bool IsNeutral(const TAlignTransformation& step) {
  return step.Angle == 0 && step.Translation.x == 0 && step.Translation.y == 0 &&
         step.Translation.z == 0;
}

// The GL matrix takes the elements in transposed order; a plain copy would put the translation in
// the wrong place.
void CopyMatrix(const TMMatrix& from, TOGLmatrix& to) {
  std::array<float, 16> values{};
  from.GetTransposedArray(values);
  std::copy(values.begin(), values.end(), to.begin());
}

TOGLmatrix ToOGL(const TMMatrix& m) {
  TOGLmatrix result{};
  CopyMatrix(m, result);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Animation.

TOGLAlignmentAnimation::TOGLAlignmentAnimation(TSnapIn_Alignment* tool, TQGM_MeshTree* tree,
                                               int32_t mainPartId,
                                               std::vector<int32_t> otherPartIds,
                                               TOGLmodel* highlight, bool instant)
    : Tool(tool),
      Tree(tree),
      MainPartId(mainPartId),
      OtherPartIds(std::move(otherPartIds)),
      Highlight(highlight),
      Instant(instant) {
  SetEasing(EasingLinear);
  Duration = StepDays;
  // Remembered so that Apply can put the main part back when the tool is no longer active.
  if (TQGM_MeshTreeMesh* main = Tree->FindMeshByID(MainPartId)) MainStart = main->Matrix;
}

// Lets the tool drop its plain pointer to this object, which would otherwise dangle once the view
// frees the animation.
TOGLAlignmentAnimation::~TOGLAlignmentAnimation() {
  if (Tool != nullptr) Tool->AnimationFreed(this);
}

// Each step gets the same playing time, so three steps last three times StepDays.
void TOGLAlignmentAnimation::AddStep(std::unique_ptr<TAlignTransformation> step) {
  Steps.push_back(std::move(step));
  Duration = StepDays * static_cast<double>(Steps.size());
}

// Parts are looked up by id on each call, so one that has left the tree meanwhile is skipped. The
// matrix is multiplied from the left, on top of the part's own placement, and the outline gets the
// same matrix so that it stays on its face.
void TOGLAlignmentAnimation::ApplyMatrix(const TMMatrix& matrix) {
  std::vector<int32_t> ids{MainPartId};
  ids.insert(ids.end(), OtherPartIds.begin(), OtherPartIds.end());
  for (int32_t id : ids)
    if (TQGM_MeshTreeMesh* part = Tree->FindMeshByID(id)) {
      part->Matrix.MultiplyLeft(matrix);
      part->UpdateOutbox(false);
    }
  if (Highlight != nullptr)
    Highlight->ModelMatrix = OGLMultiplyMatrix(ToOGL(matrix), Highlight->ModelMatrix);
}

// Applies a share of one step on top of what the parts already have. The share is relative, so the
// caller must pass just the part not yet played.
void TOGLAlignmentAnimation::ApplyIncrement(const TAlignTransformation& step, double fraction) {
  if (fraction == 0) return;
  TAlignTransformation increment;
  increment.AssignScaled(step, fraction);
  TMMatrix matrix;
  increment.GetMatrix(matrix);
  ApplyMatrix(matrix);
}

// Maps the play position, 0 to 1, to a step and a share of it. With two steps, 0.75 gives 1.5:
// step 1, half done. If step 0 stood at 0.6, its missing 0.4 is applied first, then half of step
// 1.
void TOGLAlignmentAnimation::Apply(double value) {
  if (Tool == nullptr || !Tool->IsActive()) {
    if (TQGM_MeshTreeMesh* main = Tree->FindMeshByID(MainPartId)) {
      main->Matrix = MainStart;
      main->UpdateOutbox(false);
    }
    return;
  }
  // Without this, Steps.size() - 1 below would wrap round to a huge index.
  if (Steps.empty()) return;
  const double count = static_cast<double>(Steps.size());
  // At value 1 the floor equals the number of steps; the limit keeps the last step, and the
  // fraction then comes out as 1, its full end.
  const size_t target = std::min(static_cast<size_t>(std::floor(value * count)), Steps.size() - 1);
  const double fraction = std::clamp(value * count - static_cast<double>(target), 0.0, 1.0);
  // A step that play passes is applied to its end before the next begins.
  while (CurrentStep < target) {
    ApplyIncrement(*Steps[CurrentStep], 1 - Played);
    ++CurrentStep;
    Played = 0;
  }
  ApplyIncrement(*Steps[CurrentStep], fraction - Played);
  Played = fraction;
}

// Joins the steps into one matrix, each multiplied from the left so that it acts after those
// before it, and moves the parts once. It must not follow a partial Apply, since it ignores what
// has been played.
void TOGLAlignmentAnimation::ApplyAtOnce() {
  TMMatrix composed;
  TMMatrix step;
  for (const auto& s : Steps) {
    s->GetMatrix(step);
    composed.MultiplyLeft(step);
  }
  ApplyMatrix(composed);
}

// ---------------------------------------------------------------------------------------------
// Tool.

TSnapIn_Alignment::TSnapIn_Alignment(ISnapIn_DefaultModuleInterface* module)
    : TSnapIn_Default(module),
      AlignedOutline(std::make_unique<TGLPointVertexBuffer>(1024)),
      OtherOutline(std::make_unique<TGLPointVertexBuffer>(1024)) {
  TConfigHandler& config = ConfigHandler();
  config.RegisterDefault(Group, "translatetodistance", "1");
  config.RegisterDefault(Group, "autodistance", "0");
  config.RegisterDefault(Group, "useanimation", "1");
  config.LoadGroupByName(Group);
  UseAnimation = config.GetBoolDefault(Group, "useanimation", true);
}

// A running animation belongs to the view and can outlive the tool; it must not call back into a
// freed object from its destructor.
TSnapIn_Alignment::~TSnapIn_Alignment() {
  if (Animation != nullptr) Animation->ForgetTool();
}

TQGM_MeshTree* TSnapIn_Alignment::ActiveTree() const {
  return GetDefaultModule() != nullptr ? GetDefaultModule()->GetActiveMeshTree() : nullptr;
}

// Gives null for an invalid pick and for a part that is no longer in the tree, so callers have to
// test the result.
TQGM_MeshTreeMesh* TSnapIn_Alignment::PickedPart(const TPick& pick) const {
  TQGM_MeshTree* tree = ActiveTree();
  if (tree == nullptr || !pick.IsValid()) return nullptr;
  return tree->FindMeshByID(pick.PartId);
}

// Mode 4 is X and 5 is Y; other values, including the 6 that Activate sets, give Z.
TVector3f TSnapIn_Alignment::AxisOfMode() const {
  switch (AlignMode) {
    case 4: return {1, 0, 0};
    case 5: return {0, 1, 0};
    default: return {0, 0, 1};
  }
}

TOGLlineModel* TSnapIn_Alignment::GetOutlineModel(bool aligned) const {
  return aligned ? AlignedHighlight.get() : OtherHighlight.get();
}

// An index outside the list throws std::out_of_range.
TOGLCubePlatformModel* TSnapIn_Alignment::GetPlate(int32_t index) const {
  return Plates.at(static_cast<size_t>(index)).get();
}

// Starts a fresh session: state left from the last one is cleared before the selected parts are
// recorded. With nothing selected the tool warns and asks to be closed.
void TSnapIn_Alignment::Activate() {
  Active = true;
  ClearPicks();
  LastAligned = {};
  Changed = false;
  HeightChosen = false;
  DoubleClick = false;
  // A negative time means that no click is waiting; Idle tests for it.
  PendingClickTime = -1.0;
  LastClickTime = 0;
  AlignedOutline->Clear();
  OtherOutline->Clear();
  AlignMode = 6;
  PickMode = 3;
  AlignedParts.clear();
  StartMatrices.clear();
  ActivationMatrices.clear();
  Handler.Clear();
  TModuleEventHandler& events = ModuleEventHandler();
  if (TQGM_MeshTree* tree = ActiveTree())
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      if (!part->Selected) continue;
      AlignedParts.insert(part->GetID());
      // Two copies with different lives: Reset goes back to this one and FixPosition moves it
      // forward, while the activation copy stays unchanged until Deactivate looks for moved parts.
      StartMatrices[part->GetID()] = part->Matrix;
      ActivationMatrices[part->GetID()] = part->Matrix;
    }
  if (!AlignedParts.empty()) {
    // Opened before a step can move anything, so the undo record starts from the original
    // placement.
    GetDefaultModule()->BeginTransformUndo(true, 4);
    for (const char* name : {"alignment_updatelistbox", "showcurrentframe", "dorender",
                             "alignment_hidedistancebutton", "alignment_updateuseautodistance"})
      events.CallSimple(name);
    return;
  }
  // Queued rather than called, so the tool is not closed in the middle of its own activation.
  events.QueueSimple("alignment_closesnapin");
  ShowMessageDialog(StringResources().GetString("ALIGNMENT_WARNING_SELECTPART"), mtWarning, mbOK);
}

void TSnapIn_Alignment::Deactivate() {
  Active = false;
  FreeHighlights();
  WithdrawPlates();
  TQGM_MeshTree* tree = ActiveTree();
  bool moved = false;
  if (tree != nullptr)
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      // The selection goes back to the parts taken at activation before the undo record is
      // finished for the selected parts.
      part->SetSelected(AlignedParts.contains(part->GetID()));
      // Parts left elsewhere than at activation are recorded even without Apply.
      const auto start = ActivationMatrices.find(part->GetID());
      if (start != ActivationMatrices.end() && TMMatrix::Distance(start->second, part->Matrix) != 0)
        moved = true;
    }
  if (moved) Changed = true;
  // A turn about the clicked point lifts the parts off the platform or sinks them into it: they
  // go back onto it, as after the other transforms, unless a move along Z put them at a height.
  if (tree != nullptr && moved && !HeightChosen) PutOnPlatform(*tree);
  StartMatrices.clear();
  ActivationMatrices.clear();
  // Comes after the move onto the platform, so that this move belongs to the same undo record.
  if (Changed && GetDefaultModule() != nullptr) GetDefaultModule()->FinishTransformUndo(true);
  DoubleClick = false;
}

// Shifts the parts together by the lowest point of their common box, so their heights relative to
// each other stay. A lowest Z of -2.5 gives a lift of 2.5; an empty box or a lowest Z of 0 needs
// no move.
void TSnapIn_Alignment::PutOnPlatform(TQGM_MeshTree& tree) {
  TOutboxRecord box;
  if (tree.GetExactOutbox(true, box) == 0 || box.Minimum.z == 0) return;
  tree.TranslateParts(true, 0, 0, -box.Minimum.z);
}

// Lends the scene the outlines and plates that exist now. The tool still owns them, so a method
// that frees one has to withdraw it from the view first.
void TSnapIn_Alignment::PassObjectA(TOGLmodelRBTree* sceneModels) {
  if (sceneModels == nullptr) return;
  for (TOGLlineModel* outline : {AlignedHighlight.get(), OtherHighlight.get()})
    if (outline != nullptr) sceneModels->Add(outline);
  for (const auto& plate : Plates) sceneModels->Add(plate.get());
}

// A new press cancels the waiting click, so the first half of a double click is not acted on by
// itself. The position is kept because HandleClick picks there later.
bool TSnapIn_Alignment::MouseDown(TOGLstate*, TMouseButton, int32_t x, int32_t y, TShiftState) {
  MouseDownX = x;
  MouseDownY = y;
  PendingClickTime = -1.0;
  DoubleClick = false;
  return false;
}

bool TSnapIn_Alignment::MouseUp(TOGLstate*, TMouseButton button, int32_t x, int32_t y,
                                TShiftState) {
  // A release further from the press, in either direction, ends a drag and is no click.
  if (std::abs(x - MouseDownX) < ClickTolerance && std::abs(y - MouseDownY) < ClickTolerance &&
      button == mbLeft) {
    const double now = AnimationNow();
    PendingClickTime = now;
    // Must be set before HighlightFace, which keeps an existing pair of outlines when the click is
    // a double one.
    if (now - LastClickTime < ClickDays) DoubleClick = true;
    HighlightFace(x, y);
    LastClickTime = now;
  }
  return false;
}

bool TSnapIn_Alignment::DblClick() {
  DoubleClick = true;
  return true;
}

// Holds a click back until ClickDays have passed, so that DoubleClick is settled before the click
// is handled.
void TSnapIn_Alignment::Idle() {
  if (PendingClickTime < 0) return;
  if (AnimationNow() - PendingClickTime > ClickDays) {
    // Cleared first, so an Idle reached from within HandleClick would not handle the same click
    // again.
    PendingClickTime = -1.0;
    HandleClick();
    // With the last time at 0, the next click cannot count as the second of a pair. DoubleClick is
    // cleared just after HandleClick because the animation reads it there.
    LastClickTime = 0;
    DoubleClick = false;
    return;
  }
  if (UseAnimation) ModuleEventHandler().QueueSimple("dorender");
}

void TSnapIn_Alignment::SetAutoDistance(bool enabled, float distance) {
  AutoDistance = enabled;
  AutoDistanceValue = distance;
}

// Leaves LastAligned alone: TranslateToDistance and UndoStep still need it after the picks are
// gone.
void TSnapIn_Alignment::ClearPicks() {
  MovingPick = {};
  ReferencePick = {};
}

bool TSnapIn_Alignment::IsAnimationRunning() const {
  return Animation != nullptr && Animation->IsRunning();
}

void TSnapIn_Alignment::FinishAnimation() {
  if (IsAnimationRunning()) Animation->Finish();
}

// Compares first, because freeing a prepared or older animation must not clear the pointer to the
// one now running.
void TSnapIn_Alignment::AnimationFreed(const TOGLAlignmentAnimation* animation) {
  if (Animation == animation) Animation = nullptr;
}

// Makes the view rebuild its model lists; a module that is not such a view is left alone.
void TSnapIn_Alignment::DropFromView() {
  if (auto* view = dynamic_cast<TKorvaneModule_OGL_Virtual*>(GetDefaultModule()))
    view->UpdateEngineModelLists();
}

// The slots are emptied first, so a list rebuilt meanwhile does not take the outlines up again.
// The locals keep the models alive until the scene, the animations and the view have let go of
// them, and free them at the end.
void TSnapIn_Alignment::FreeHighlights() {
  std::unique_ptr<TOGLlineModel> aligned = std::move(AlignedHighlight);
  std::unique_ptr<TOGLlineModel> other = std::move(OtherHighlight);
  if (aligned == nullptr && other == nullptr) return;
  TModuleEventHandler& events = ModuleEventHandler();
  for (TOGLlineModel* outline : {aligned.get(), other.get()})
    if (outline != nullptr) events.CallOGLModel("default_removemodel", outline);
  if (Animation != nullptr) Animation->ForgetHighlight();
  if (PreparedAnimation != nullptr) PreparedAnimation->ForgetHighlight();
  DropFromView();
}

// Follows the same order as FreeHighlights: empty the member, withdraw the models, rebuild the
// lists, then free the plates on return.
void TSnapIn_Alignment::WithdrawPlates() {
  if (Plates.empty()) return;
  std::vector<std::unique_ptr<TOGLCubePlatformModel>> plates = std::move(Plates);
  Plates.clear();
  for (const auto& plate : plates) ModuleEventHandler().CallOGLModel("default_removemodel", plate.get());
  DropFromView();
}

void TSnapIn_Alignment::HighlightFace(int32_t x, int32_t y) {
  TQGM_MeshTree* tree = ActiveTree();
  TOGLstate* state = GetDefaultModule() != nullptr ? GetDefaultModule()->GetDefaultOGLState() : nullptr;
  if (tree == nullptr || state == nullptr) return;
  TVector3f hit{};
  int32_t auxiliary = 0;
  TMeshFaceRecord* face = nullptr;
  TQGM_MeshTreeMesh* part = tree->PickAt(x, y, hit, auxiliary, face, GetRenderEngineClass(), *state);
  // Both outlines present means an earlier pair is complete, so a new single click starts over,
  // even one that hits no part.
  if (AlignedHighlight != nullptr && OtherHighlight != nullptr && !DoubleClick) {
    FreeHighlights();
    ClearPicks();
  }
  if (part == nullptr || face == nullptr) return;
  const bool aligned = AlignedParts.contains(part->GetID());
  TGLPointVertexBuffer& buffer = aligned ? *AlignedOutline : *OtherOutline;
  buffer.AddSharpEdgesOfShell(part->GetMeshEntry()->GetMesh(), face, OutlineLimitDegrees,
                              part->Matrix);
  const TOGLrenderEngineClass* engineClass = GetRenderEngineClass();
  if (engineClass == nullptr) return;
  TOGLlineContainer lines;
  // Points come in pairs, one pair per edge. Five points would give two lines, and the unpaired
  // last one is left out.
  for (int32_t i = 0; i + 1 < buffer.GetCount(); i += 2) {
    TOGLline line;
    line.Point1 = buffer.GetPoint(i);
    line.Point2 = buffer.GetPoint(i + 1);
    lines.AddLine(line);
  }
  auto model = std::make_unique<TOGLlineModel>(engineClass->GetRenderScheme(), OutlineLoadFlags, lines);
  model->SetModelId(aligned ? AlignedOutlineId : OtherOutlineId);
  model->SetDepthRangeEnabled(true);
  // Pulls the lines slightly towards the viewer, so that they are not hidden by the face they lie
  // on.
  model->SetDepthRange(0, 0.9998);
  TOGLlineStyle style = model->GetLineStyle();
  style.Width = 1.5f;
  model->SetLineStyle(style);
  model->SetUseVertexColors(true);
  if (model->HasColors()) model->SetAllColors(OutlineColour);
  std::unique_ptr<TOGLlineModel>& slot = aligned ? AlignedHighlight : OtherHighlight;
  // The old outline stays alive until the scene, the animation and the view have dropped it.
  std::unique_ptr<TOGLlineModel> previous = std::move(slot);
  slot = std::move(model);
  if (previous != nullptr) {
    ModuleEventHandler().CallOGLModel("default_removemodel", previous.get());
    // Animations are given the aligned outline and not the other one, so a change of the other
    // needs no call.
    if (aligned && Animation != nullptr) Animation->ForgetHighlight();
    DropFromView();
  }
  ModuleEventHandler().CallOGLModel("default_addmodel", slot.get());
  DropFromView();
}

// Picks again at the press position and acts on the face found there. The plates are rebuilt at
// the end even when the click hit nothing.
void TSnapIn_Alignment::HandleClick() {
  if (GetModule() == nullptr || GetModule()->GetViewPort() == nullptr) return;
  TQGM_MeshTree* tree = ActiveTree();
  TOGLstate* state = GetDefaultModule()->GetDefaultOGLState();
  if (tree != nullptr && state != nullptr) {
    TVector3f hit{};
    int32_t auxiliary = 0;
    TMeshFaceRecord* face = nullptr;
    TQGM_MeshTreeMesh* part =
        tree->PickAt(MouseDownX, MouseDownY, hit, auxiliary, face, GetRenderEngineClass(), *state);
    if (part != nullptr && face != nullptr) {
      // A part recorded at activation is the one to move; a face of another part is taken as the
      // reference.
      TPick& pick = AlignedParts.contains(part->GetID()) ? MovingPick : ReferencePick;
      pick = {face, part->GetID(), hit};
      if (PickMode == 3) {
        if (MovingPick.IsValid()) {
          // The order matters: the steps are added to the prepared animation, so it must exist
          // first, and TranslateToDistance measures from LastAligned. RunAnimation comes last,
          // when the steps are complete.
          CreateAnimation();
          LastAligned = MovingPick;
          AlignToAxis();
          if (AutoDistance) TranslateToDistance(AutoDistanceValue);
          ModuleEventHandler().CallSimple("alignment_updatelistbox");
          RunAnimation();
        }
        ClearPicks();
      }
    }
  }
  RefreshConstraintModels();
}

// Makes a step from the face's present normal to the axis of the mode, lets the earlier steps'
// constraints limit it, and records it. The parts do not move until RunAnimation.
void TSnapIn_Alignment::AlignToAxis() {
  TQGM_MeshTreeMesh* part = PickedPart(MovingPick);
  if (part == nullptr) return;
  const TVector3f reference{0, 0, 0};
  const TVector3f target = AxisOfMode();
  const TVector3f normal = QGM_GetTransformedFaceNormal(MovingPick.Face, &part->Matrix);
  auto step = std::make_unique<TAlignTransformation_AlignPlanes>(MovingPick.Point, reference,
                                                                 target, normal, AlignMode);
  // A separate full copy, so that the wanted step is still at hand while the constraints change
  // the other one.
  const std::unique_ptr<TAlignTransformation> full = step->CreateScaled(1);
  TAlignConstraintHandler(Handler).Apply(*full, *step);
  if (TViewPort* view = GetModule()->GetViewPort()) {
    // The world length of a screen offset of 10 sets the size of the plates, so they follow the
    // zoom at the time of the alignment. A zero length keeps the previous scale.
    const TVector3f ten = view->ScreenOffsetToWorld(10, 0);
    if (Length(ten) > 0) ViewScale = Length(ten);
  }
  // A step with no effect would otherwise take up an entry in the list and an undo.
  if (IsNeutral(*step)) return;
  // The animation gets its own copy, made before the step itself moves into Handler.
  if (PreparedAnimation != nullptr) PreparedAnimation->AddStep(step->CreateScaled(1));
  Handler.Add(std::move(step));
}

// Moves along the axis until the last aligned point lies at the distance. On Z, with the point at
// 12 and a distance of 5, the shift is -7. The parts move just when CreateAnimation was called
// before and RunAnimation follows.
void TSnapIn_Alignment::TranslateToDistance(float distance) {
  const TVector3f n = AxisOfMode();
  // Tells Deactivate to leave the parts at this height instead of putting them back on the
  // platform.
  if (n.z != 0) HeightChosen = true;
  const float current = Dot(n, LastAligned.Point);
  const float delta = distance - current;
  const TVector3f t{delta * n.x, delta * n.y, delta * n.z};
  // The stored point goes along with the parts, so a second call measures from the new place.
  LastAligned.Point = {LastAligned.Point.x + t.x, LastAligned.Point.y + t.y,
                       LastAligned.Point.z + t.z};
  auto step = std::make_unique<TAlignTransformation_TranslatePlane>(t, distance);
  if (PreparedAnimation != nullptr) PreparedAnimation->AddStep(step->CreateScaled(1));
  Handler.Add(std::move(step));
  RefreshConstraintModels();
  ModuleEventHandler().CallSimple("alignment_updatelistbox");
}

// Prepares an empty animation for the steps to come. Without a tree or a main part none is made,
// and RunAnimation then finds nothing to play.
void TSnapIn_Alignment::CreateAnimation() {
  TQGM_MeshTree* tree = ActiveTree();
  TQGM_MeshTreeMesh* main = PickedPart(MovingPick);
  // The picks are cleared after each handled click, so UndoStep finds its part through the last
  // aligned face.
  if (main == nullptr) main = PickedPart(LastAligned);
  if (tree == nullptr || main == nullptr) return;
  std::vector<int32_t> others;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    if (part != main && part->Selected && AlignedParts.contains(part->GetID()))
      others.push_back(part->GetID());
  }
  PreparedAnimation = std::make_unique<TOGLAlignmentAnimation>(
      this, tree, main->GetID(), std::move(others), AlignedHighlight.get(),
      DoubleClick || !UseAnimation);
  PreparedAnimation->Start();
}

// Takes the prepared animation over, so it cannot run twice, and drops it if no step was added.
void TSnapIn_Alignment::RunAnimation() {
  std::unique_ptr<TOGLAlignmentAnimation> animation = std::move(PreparedAnimation);
  if (animation == nullptr || animation->GetStepCount() == 0) return;
  if (animation->IsInstant()) {
    animation->ApplyAtOnce();
    Changed = true;
    animation.reset();
    // A double click aligns and closes the tool in one go; the closing is queued until this call
    // has finished.
    if (DoubleClick) ModuleEventHandler().QueueSimple("alignment_closesnapin");
    return;
  }
  // Kept as a plain pointer, since ownership passes to the view. It is set before the hand-over,
  // so the animation's destructor can clear it whenever it is freed.
  Animation = animation.get();
  if (auto* view = dynamic_cast<TKorvaneModule_OGL_Virtual*>(GetDefaultModule()))
    view->AddAnimation(std::move(animation));
}

// Plays the last step scaled by -1 and then removes it from the list. The animation holds its own
// copy, so it may still be running when the original is deleted.
void TSnapIn_Alignment::UndoStep() {
  if (Handler.GetCount() == 0) return;
  CreateAnimation();
  if (PreparedAnimation != nullptr)
    PreparedAnimation->AddStep(Handler.GetItem(Handler.GetCount() - 1)->CreateScaled(-1));
  RunAnimation();
  Handler.Delete(Handler.GetCount() - 1);
  ModuleEventHandler().CallSimple("alignment_updatelistbox");
  RefreshConstraintModels();
}

void TSnapIn_Alignment::PlaceAt(const TMMatrix& matrix, TQGM_MeshTreeMesh& part) {
  part.Matrix = matrix;
  part.UpdateOutbox(false);
}

// Sets the matrices straight back to the start position, without playing the steps backwards. That
// position is the one at activation, or at the last FixPosition.
void TSnapIn_Alignment::Reset() {
  if (TQGM_MeshTree* tree = ActiveTree())
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      const auto start = StartMatrices.find(part->GetID());
      if (part->Selected && start != StartMatrices.end()) PlaceAt(start->second, *part);
    }
  FreeHighlights();
  Handler.Clear();
  ClearPicks();
  // The chosen height went with the steps, so Deactivate may put the parts on the platform again.
  HeightChosen = false;
  RefreshConstraintModels();
}

// Makes the present placement the new start for Reset and forgets the steps, which can then no
// longer be undone one by one. The activation matrices stay, so Deactivate still notices the move.
void TSnapIn_Alignment::FixPosition() {
  FreeHighlights();
  Handler.Clear();
  ClearPicks();
  WithdrawPlates();
  if (TQGM_MeshTree* tree = ActiveTree())
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      if (part->Selected && StartMatrices.contains(part->GetID()))
        StartMatrices[part->GetID()] = part->Matrix;
    }
}

// Builds the plates anew from the steps in Handler, so it has to be called after a change to that
// list. The old ones go first, and with no constraint left none are shown.
void TSnapIn_Alignment::RefreshConstraintModels() {
  WithdrawPlates();
  const TAlignConstraintHandler locks(Handler);
  const TOGLrenderEngineClass* engineClass = GetRenderEngineClass();
  if (engineClass == nullptr || locks.GetCount() == 0) return;
  const float s = ViewScale;
  for (int32_t i = 0; i < locks.GetCount(); ++i) {
    const TAlignConstraint_LockToPlane& lock = *locks.GetItem(i);
    // The point moves with the steps after the one that laid the face down.
    TMMatrix after;
    TMMatrix step;
    // For a lock laid down by step 0 of three, steps 1 and 2 are joined and carry its point to
    // where the face is now.
    for (int32_t k = locks.GetStepIndex(i) + 1; k < Handler.GetCount(); ++k) {
      Handler.GetItem(k)->GetMatrix(step);
      after.MultiplyLeft(step);
    }
    const TVector3f point = after.TransformPoint(TMVector(lock.GetPoint())).GetRecord();
    auto plate = std::make_unique<TOGLCubePlatformModel>(
        engineClass->GetRenderScheme(), TVector3d{100.0 * s, 100.0 * s, 0}, 10 * s, 10 * s,
        PlateColour);
    plate->SetModelId(FirstPlateId + i);
    const TVector3f n = lock.GetNormal();
    // The turn that tips a flat plate onto the normal: for a normal of (1, 0, 0) the axis is (0,
    // 1, 0) and the angle -acos(0), a quarter turn.
    const TVector3f axis = Cross({0, 0, 1}, n);
    TMMatrix placement = TMMatrix::CreateTranslationXYZ(point.x, point.y, point.z);
    // A normal along Z leaves no axis to turn about, and the plate already lies right. The clamp
    // keeps rounding from pushing acos out of its range, which would give NaN.
    if (Length(axis) > 0.0001f)
      placement.Multiply(TMMatrix::CreateRotationXYZ(
          axis.x, axis.y, axis.z, -std::acos(std::clamp(n.z / Length(n), -1.0f, 1.0f))));
    // Multiplied last and so applied first: the plate, 100 * s wide, is centred on its origin
    // before it is turned and moved to the point.
    placement.Multiply(TMMatrix::CreateTranslationXYZ(-50 * s, -50 * s, 0));
    CopyMatrix(placement, plate->ModelMatrix);
    ModuleEventHandler().CallOGLModel("default_addmodel", plate.get());
    Plates.push_back(std::move(plate));
  }
  DropFromView();
}
