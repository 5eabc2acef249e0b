// The 3D-view module base.
#include "view/ui/KorvaneModule_OGL.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "render/OGLconfig.h"
#include "render/OGLlabelModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "render/OGLviewModels.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "view/ConsoleOutput.h"
#include "view/OGLPlatformModels.h"
#include "view/ViewPort.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Runs the 3D view of a module: it acquires a render engine, keeps a camera state and collects the
// models to draw. Modules that do not render their own scene pass input, resizing and rendering to
// the base class. Camera changes go through UpdateRenderState, which fits the depth range and
// hands the state to the engine, and a "dorender" event asks for the picture. Animations write
// into the same camera state and are stepped by Idle. Activate must run before model lists reach
// the engine through UpdateEngineModelLists.
constexpr const char* SettingGroup = "setting";
constexpr double Margin = 0.03;
// Times and durations here are fractions of a day, so this is three seconds: the longest Idle goes
// without asking for a picture.
constexpr double EngineIdleRender = 3.0 / 86400.0;

struct TOrientationName {
  const char* Name;
  uint8_t Code;
};
// The codes must agree with OrientationButtons: a button's name is looked up here when clicked,
// and its code there decides whether it shows as checked.
constexpr TOrientationName OrientationNames[] = {
    {"orientation_iso", 7},   {"orientation_front", 5}, {"orientation_back", 6},
    {"orientation_left", 3},  {"orientation_right", 4}, {"orientation_top", 1},
    {"orientation_bottom", 2}};

// The orientation tool bar's buttons in their order, with their hint keys and codes.
struct TOrientationButton {
  const char* Name;
  const char* HintKey;
  uint8_t Code;
};
constexpr TOrientationButton OrientationButtons[] = {
    {"orientation_iso", "TOOLBARHINT_ORIENTATION_ISO", 7},
    {"orientation_top", "TOOLBARHINT_ORIENTATION_TOP", 1},
    {"orientation_bottom", "TOOLBARHINT_ORIENTATION_BOTTOM", 2},
    {"orientation_left", "TOOLBARHINT_ORIENTATION_LEFT", 3},
    {"orientation_right", "TOOLBARHINT_ORIENTATION_RIGHT", 4},
    {"orientation_front", "TOOLBARHINT_ORIENTATION_FRONT", 5},
    {"orientation_back", "TOOLBARHINT_ORIENTATION_BACK", 6}};

// Up must not be parallel to the direction, so top and bottom, which look along z, take y and -y
// where the others take z.
struct TPresetDirection {
  TVector3d Direction;
  TVector3d Up;
};
// Codes 1 to 7: from the centre towards the eye, and the up vector.
constexpr TPresetDirection PresetDirections[] = {
    {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}},
    {{1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {0, 0, 1}},  {{0, 1, 0}, {0, 0, 1}},
    {{-1, -1, 1}, {0, 0, 1}}};

// InitView reads these settings without defaults of its own, so the constructor registers them
// first. The sizes are hundredths: "20" becomes 0.2.
void RegisterSettings() {
  TConfigHandler& config = ConfigHandler();
  config.RegisterDefault(SettingGroup, "coordsize", "20");
  config.RegisterDefault(SettingGroup, "coordshowplanes", "1");
  config.RegisterDefault(SettingGroup, "coordplanethickness", "10");
  config.RegisterDefault(SettingGroup, "coordminplanesize", "25");
  config.RegisterDefault(SettingGroup, "coordmaxplanesize", "75");
  config.RegisterDefault(SettingGroup, "animatedperspective", "1");
}

TOGLcolor4f NamedColor(const std::string& name) {
  // Red is in the lowest byte: 0x0000FF gives (1, 0, 0, 1). Alpha is fixed at 1.
  const auto c = static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor(name));
  return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>((c >> 16) & 0xFF) / 255.0f, 1.0f};
}

double Diagonal(const TOutboxRecord& box) {
  const double dx = static_cast<double>(box.Maximum.x) - box.Minimum.x;
  const double dy = static_cast<double>(box.Maximum.y) - box.Minimum.y;
  const double dz = static_cast<double>(box.Maximum.z) - box.Minimum.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool AnimatedPerspective() {
  return ConfigHandler().GetBoolDefault(SettingGroup, "animatedperspective", true);
}

uint32_t ShiftToState(TShiftState shift) {
  uint32_t flags = 0;
  if (shift & ssShift) flags |= OGLShiftShift;
  if (shift & ssCtrl) flags |= OGLShiftCtrl;
  return flags;
}

}  // namespace

TKorvaneModule_OGL_Virtual::TKorvaneModule_OGL_Virtual(TKorvaneModule_Virtual* parent,
                                                       bool rendersOwnScene)
    : TKorvaneModule_Virtual(parent), OwnScene(rendersOwnScene) {
  RegisterSettings();
  if (OwnScene) {
    InitView();
    Resize();
  }
}

TKorvaneModule_OGL_Virtual::~TKorvaneModule_OGL_Virtual() {
  // Animations hold plain pointers to the camera state and the console, so they have to go before
  // either of them.
  Animations.clear();
  Console.reset();
  if (OwnScene) DoneView();
}

bool TKorvaneModule_OGL_Virtual::EngineAcquired() const {
  return EngineClass != nullptr && TOGLrenderEngineRegistry::IsEngineAcquired(*EngineClass);
}

TOGLrenderEngine* TKorvaneModule_OGL_Virtual::GetEngine() const {
  // Null unless the engine class is known and acquired; callers test for that instead of asking
  // twice.
  return EngineAcquired() ? TOGLrenderEngineRegistry::GetEngine(*EngineClass) : nullptr;
}

void TKorvaneModule_OGL_Virtual::InitView() {
  EngineClass = TOGLrenderEngineRegistry::GetPreferredEngineClass();
  if (EngineClass == nullptr) throw EKorvane("No valid render engine found.");
  try {
    TOGLrenderEngineRegistry::AcquireEngine(*EngineClass);
  } catch (const std::exception&) {
    // A preferred engine that cannot start on this driver gives way to the fallback.
    EngineClass = TOGLrenderEngineRegistry::GetFallbackEngineClass();
    if (EngineClass == nullptr) throw EKorvane("No valid render engine found.");
    // When the fallback cannot start either, its exception leaves InitView.
    TOGLrenderEngineRegistry::AcquireEngine(*EngineClass);
  }
  const TOGLrenderScheme scheme = EngineClass->GetRenderScheme();

  State = std::make_unique<TOGLstate>();
  GetOGLState()->ChangeFlags = OGLStateViewport | OGLStateView | OGLStateProjection | OGLStateLights;
  GetOGLState()->SetLightCount(1);
  if (TOGLscreen* screen = TOGLrenderEngineRegistry::GetScreen())
    GetOGLState()->SetViewportFromScreen(*screen);
  // A stand-by box of 100 units gives the camera something to frame until ResetView brings the
  // real one.
  SceneBox = {{0, 0, 0, 0}, {100, 100, 100, 0}};
  GetOGLState()->SetViewToOutbox({-1, -1, 0.75}, {0, 0, 1}, Margin, SceneBox);

  SceneModels.Clear();
  OverlayModels.Clear();

  TConfigHandler& config = ConfigHandler();
  CoordSystem = std::make_unique<TOGLcoordsystemModel>(scheme, 25);
  CoordSystem->SetSize(static_cast<float>(config.GetInt(SettingGroup, "coordsize")) / 100.0f);
  CoordSystem->SetPlanesVisible(config.GetBool(SettingGroup, "coordshowplanes"));
  CoordSystem->SetPlaneThickness(
      static_cast<float>(config.GetInt(SettingGroup, "coordplanethickness")) / 100.0f);
  CoordSystem->SetMinPlaneSize(
      static_cast<float>(config.GetInt(SettingGroup, "coordminplanesize")) / 100.0f);
  CoordSystem->SetMaxPlaneSize(
      static_cast<float>(config.GetInt(SettingGroup, "coordmaxplanesize")) / 100.0f);
  CoordSystem->SetXColor(NamedColor("coordsystem_x"));
  CoordSystem->SetYColor(NamedColor("coordsystem_y"));
  CoordSystem->SetZColor(NamedColor("coordsystem_z"));
  CoordSystem->SetModelId(CoordSystemModelId);
  // Maps the model into the front third of the depth buffer, ahead of scene parts whose depth is
  // above 0.33. The console label gets the same range.
  CoordSystem->SetDepthRange(0, 0.33);
  CoordSystem->SetDepthRangeEnabled(true);

  // The console hands its animations to this module's list. The callback keeps a pointer to the
  // module, so the console must not outlive it.
  Console = std::make_unique<TQMS_ConsoleOutput_OGL>(
      scheme, [this](std::unique_ptr<TOGLAnimation> animation) { AddAnimation(std::move(animation)); });
  Console->GetLabelModel().SetDepthRange(0, 0.33);
  Console->GetLabelModel().SetDepthRangeEnabled(true);

  BoxPlatform = std::make_unique<TOGLCubePlatformModel>(scheme, TVector3d{100, 100, 100}, 10, 10,
                                                        0xFF000000u);
  BoxPlatform->SetModelId(BoxPlatformModelId);
  BoxPlatform->Visible = false;
  // A positive offset pushes the faces slightly back in depth, so that anything lying in the same
  // plane stays visible without flicker.
  BoxPlatform->SetPolygonOffset(1.0f, 1.0f);
  BoxPlatform->SetPolygonOffsetEnabled(true);
  CylinderPlatform =
      std::make_unique<TOGLCylinderPlatformModel>(scheme, TVector3d{100, 100, 100}, 0xFF000000u);
  CylinderPlatform->SetModelId(CylinderPlatformModelId);
  CylinderPlatform->SetPolygonOffset(1.0f, 1.0f);
  CylinderPlatform->SetPolygonOffsetEnabled(true);
  CylinderPlatform->Visible = false;
  // Drawable 1 of the cylinder platform is shown only where the engine supports transparency.
  if (!EngineClass->SupportsTransparency())
    if (TOGLdrawable* wall = CylinderPlatform->GetDrawable(1)) wall->Visible = false;
  ConsoleHover = false;
}

void TKorvaneModule_OGL_Virtual::DoneView() {
  if (EngineClass != nullptr && TOGLrenderEngineRegistry::IsEngineAcquired(*EngineClass)) {
    if (TOGLrenderEngine* engine = TOGLrenderEngineRegistry::GetEngine(*EngineClass))
      engine->ClearModelLists();
    TOGLrenderEngineRegistry::ReleaseEngine(*EngineClass);
  }
  SceneModels.Clear();
  OverlayModels.Clear();
  CoordSystem.reset();
  State.reset();
  BoxPlatform.reset();
  CylinderPlatform.reset();
}

TOGLmodelRBTree* TKorvaneModule_OGL_Virtual::CollectSceneModels() {
  // The tree is rebuilt from the active snap-in and the two platforms. A model put in by
  // AddSceneModel is therefore gone after the next collection and has to be added again.
  SceneModels.Clear();
  if (TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler())
    if (snapIns->ActiveSnapIn != nullptr) snapIns->ActiveSnapIn->PassObjectA(&SceneModels);
  if (BoxPlatform) SceneModels.Add(BoxPlatform.get());
  if (CylinderPlatform) SceneModels.Add(CylinderPlatform.get());
  return &SceneModels;
}

TOGLmodelRBTree* TKorvaneModule_OGL_Virtual::CollectOverlayModels() {
  OverlayModels.Clear();
  if (CoordSystem) OverlayModels.Add(CoordSystem.get());
  if (Console) OverlayModels.Add(&Console->GetLabelModel());
  if (TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler())
    if (snapIns->ActiveSnapIn != nullptr) snapIns->ActiveSnapIn->PassObjectB(&OverlayModels);
  return &OverlayModels;
}

void TKorvaneModule_OGL_Virtual::UpdateEngineModelLists() {
  TOGLrenderEngine* engine = GetEngine();
  // The engine comes from a registry by its class and may be serving another module, so an
  // inactive view must not replace its lists.
  if (engine == nullptr || !ViewActive) return;
  engine->ClearModelLists();
  engine->SetSceneModels(CollectSceneModels());
  engine->SetOverlayModels(CollectOverlayModels());
}

void TKorvaneModule_OGL_Virtual::AddSceneModel(TOGLmodelBase* model) {
  TOGLrenderEngine* engine = GetEngine();
  if (model == nullptr || engine == nullptr) return;
  // The tree stores the caller's pointer; the model has to stay alive until it is removed or the
  // lists are rebuilt.
  SceneModels.Add(model);
  engine->SetSceneModels(&SceneModels);
}

void TKorvaneModule_OGL_Virtual::AddOverlayModel(TOGLmodelBase* model) {
  TOGLrenderEngine* engine = GetEngine();
  if (model == nullptr || engine == nullptr) return;
  OverlayModels.Add(model);
  engine->SetOverlayModels(&OverlayModels);
}

void TKorvaneModule_OGL_Virtual::RemoveSceneModel(TOGLmodelBase* model) {
  TOGLrenderEngine* engine = GetEngine();
  if (model == nullptr || engine == nullptr) return;
  // The model is found by its id, not its address, so the id must still be the one it was added
  // with.
  SceneModels.Remove(static_cast<uint32_t>(model->GetModelId()), false);
  engine->SetSceneModels(&SceneModels);
}

void TKorvaneModule_OGL_Virtual::RemoveOverlayModel(TOGLmodelBase* model) {
  TOGLrenderEngine* engine = GetEngine();
  if (model == nullptr || engine == nullptr) return;
  OverlayModels.Remove(static_cast<uint32_t>(model->GetModelId()), false);
  engine->SetOverlayModels(&OverlayModels);
}

void TKorvaneModule_OGL_Virtual::UpdateRenderState() {
  TOGLrenderEngine* engine = GetEngine();
  if (engine == nullptr || !GetOGLState()) return;
  if (GetOGLState()->ProjectionMode == 0) CoordSystem->UpdateForView(*GetOGLState());
  const double cx = (static_cast<double>(SceneBox.Minimum.x) + SceneBox.Maximum.x) / 2;
  const double cy = (static_cast<double>(SceneBox.Minimum.y) + SceneBox.Maximum.y) / 2;
  const double cz = (static_cast<double>(SceneBox.Minimum.z) + SceneBox.Maximum.z) / 2;
  TVector3d eye{}, centre{}, up{};
  GetOGLState()->GetLookAt(eye, centre, up);
  const double offset =
      std::sqrt((cx - centre.x) * (cx - centre.x) + (cy - centre.y) * (cy - centre.y) +
                (cz - centre.z) * (cz - centre.z));
  // A sphere of this radius about the camera's centre surely holds the whole box: a cube of 100
  // has a diagonal of 173.2, and a centre 50 units off gives 223.2. It is set before the depth
  // range is updated and the state goes to the engine.
  GetOGLState()->SetSceneRadius(Diagonal(SceneBox) + offset);
  GetOGLState()->UpdateDepthRange();
  engine->SetState(*GetOGLState());
  if (EngineClass->SupportsBackgroundGradient()) {
    // The background colour is 0x00BBGGRR; the engines take RGBA bytes with alpha on top.
    const auto base = static_cast<uint32_t>(GetOGLConfig().background) | 0xFF000000u;
    // The limits keep the factor below between 0 and 1, so no channel turns negative or grows past
    // its byte.
    const double strength = std::clamp(GetOGLConfig().backgroundgradientstrength, 0, 100);
    uint32_t darker = base & 0xFF000000u;
    // Darkens blue, green and red one by one and leaves alpha alone: at strength 40 a channel of
    // 200 becomes 200 * 0.6 = 120.
    for (int shift = 0; shift < 24; shift += 8) {
      const double channel = static_cast<double>((base >> shift) & 0xFF) * (1 - 0.01 * strength);
      darker |= static_cast<uint32_t>(std::nearbyint(channel)) << shift;
    }
    engine->SetBackgroundColors({darker, darker, base, base});
    engine->SetBackgroundGradientEnabled(true);
  }
  if (Console) Console->Update(*GetOGLState());
  if (TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler())
    if (snapIns->ActiveSnapIn != nullptr) snapIns->ActiveSnapIn->PassObjectC(GetOGLState());
}

void TKorvaneModule_OGL_Virtual::Render() {
  if (!OwnScene) {
    TKorvaneModule_Virtual::Render();
    return;
  }
  if (TOGLrenderEngine* engine = GetEngine()) engine->Render();
}

void TKorvaneModule_OGL_Virtual::HandleOrientationCommand(const std::string& name) {
  for (const TOrientationName& entry : OrientationNames) {
    if (name != entry.Name) continue;
    // Two cameras follow one command: the view port turns at once, and a module with its own scene
    // then also turns its render state. Unknown names do nothing.
    GetViewPort()->SetOrientation(entry.Code);
    ModuleEventHandler().CallSimple("dorender");
    if (OwnScene) SetOrientation(entry.Code);
    return;
  }
}

double TKorvaneModule_OGL_Virtual::DurationDays(int32_t durationMs) {
  // Any negative duration selects the default; 86400000 is the number of milliseconds in a day.
  return durationMs < 0 ? DefaultCameraAnimationDays : durationMs / 86400000.0;
}

void TKorvaneModule_OGL_Virtual::RunStateAnimation(std::unique_ptr<TOGLStateAnimation> animation) {
  if (AnimatedPerspective()) {
    AddAnimation(std::move(animation));
    return;
  }
  // With animation switched off the same object is started and finished at once, so the camera
  // reaches its last key without steps in between.
  animation->Start();
  animation->Finish();
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_OGL_Virtual::SetOrientation(uint8_t code) {
  if (!GetOGLState()) return;
  auto animation = std::make_unique<TOGLStateAnimation>(GetOGLState());
  // Taken as a copy, so it stays valid whatever adding the next key does to the stored ones.
  const TOGLCameraKey current = animation->AddKeyState(*GetOGLState());
  TOGLCameraKey& target = animation->AddKeyForOrientation(*GetOGLState(), code, SceneBox);
  // Only the direction of the preset is wanted, so its eye is moved along to the present centre:
  // eye (50, 50, 550) and centre (50, 50, 50) with a present centre of (10, 0, 0) give eye (10, 0,
  // 500). Centre and zoom follow below.
  target.Eye = {target.Eye.x - target.Center.x + current.Center.x,
                target.Eye.y - target.Center.y + current.Center.y,
                target.Eye.z - target.Center.z + current.Center.z};
  target.Center = current.Center;
  target.Zoom = current.Zoom;
  animation->SetEasing(TOGLAnimation::EasingSmooth);
  animation->Duration = DefaultCameraAnimationDays;
  RunStateAnimation(std::move(animation));
  // Set as soon as the turn starts, so the tool bar shows the target while the camera may still be
  // moving.
  OrientationCode = code;
  UpdateToolbarStates();
}

void TKorvaneModule_OGL_Virtual::ZoomToBox(const TOutboxRecord& box, uint8_t code,
                                           int32_t durationMs) {
  if (!GetOGLState()) return;
  // The scene box only grows here, so zooming to a small part does not shrink the depth range that
  // UpdateRenderState derives from it. ResetView is the place that replaces it.
  SceneBox.Minimum.x = std::min(SceneBox.Minimum.x, box.Minimum.x);
  SceneBox.Minimum.y = std::min(SceneBox.Minimum.y, box.Minimum.y);
  SceneBox.Minimum.z = std::min(SceneBox.Minimum.z, box.Minimum.z);
  SceneBox.Maximum.x = std::max(SceneBox.Maximum.x, box.Maximum.x);
  SceneBox.Maximum.y = std::max(SceneBox.Maximum.y, box.Maximum.y);
  SceneBox.Maximum.z = std::max(SceneBox.Maximum.z, box.Maximum.z);
  auto animation = std::make_unique<TOGLStateAnimation>(GetOGLState());
  animation->AddKeyState(*GetOGLState());
  animation->AddKeyForOrientation(*GetOGLState(), code, box);
  animation->SetEasing(TOGLAnimation::EasingSmooth);
  animation->Duration = DurationDays(durationMs);
  RunStateAnimation(std::move(animation));
}

void TKorvaneModule_OGL_Virtual::ResetView(const TOutboxRecord& box, int32_t durationMs) {
  // A box with practically no extent cannot be framed, so view and scene box stay as they are.
  if (!GetOGLState() || Diagonal(box) <= 0.0001) return;
  SceneBox = box;
  // This lower, slightly different view becomes the first key in ZoomToBox, so the reset ends with
  // a short move into the iso view.
  GetOGLState()->SetViewToOutbox({-1, -1, 0.5}, {0, 0, 1}, Margin, box);
  GetOGLState()->SetZoom(0.8);
  ZoomToBox(box, 7, durationMs);
}

void TKorvaneModule_OGL_Virtual::FitViewToBox(const TOutboxRecord& box, uint8_t code) {
  if (!GetOGLState()) return;
  if (Diagonal(box) > 0.0001) {
    // Code 0 keeps the present direction and only fits the box; codes above 7 have no entry in the
    // table and leave the direction and fit alone. The table starts at code 1, hence the index
    // code - 1.
    if (code == 0) {
      GetOGLState()->ZoomToOutbox(box, Margin);
    } else if (code <= 7) {
      const TPresetDirection& preset = PresetDirections[code - 1];
      GetOGLState()->SetViewToOutbox(preset.Direction, preset.Up, Margin, box);
    }
  }
  // From here on everything also runs for an empty box, which still resets zoom and lights and
  // asks for a picture.
  GetOGLState()->SetZoom(1.0);
  GetOGLState()->SetLightCount(1);
  UpdateRenderState();
  NeedsRepaint = true;
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_OGL_Virtual::AnimateToState(const TOGLstate& target, int32_t durationMs) {
  if (!GetOGLState()) return;
  if (!AnimatedPerspective()) {
    GetOGLState()->Assign(target);
    UpdateRenderState();
    ModuleEventHandler().CallSimple("dorender");
    return;
  }
  auto animation = std::make_unique<TOGLStateAnimation>(GetOGLState());
  animation->AddKeyState(*GetOGLState());
  // The target is added as a key, and the live state then moves from its present values to it.
  animation->AddKeyState(target);
  animation->SetEasing(TOGLAnimation::EasingSmooth);
  animation->Duration = DurationDays(durationMs);
  AddAnimation(std::move(animation));
  UpdateRenderState();
}

void TKorvaneModule_OGL_Virtual::Zoom(int32_t amount) {
  if (!OwnScene) {
    TKorvaneModule_Virtual::Zoom(amount);
    return;
  }
  if (!GetOGLState()) return;
  // The exponent makes steps multiply, so an amount and its negative cancel out: 200 scales by
  // about 0.37 and -200 by about 2.72. The limits keep the zoom positive and finite.
  const double zoom = std::clamp(std::exp(-amount / 200.0) * GetOGLState()->Zoom, 1e-9, 1e11);
  auto animation = std::make_unique<TOGLStateAnimation>(GetOGLState());
  animation->AddKeyState(*GetOGLState());
  // The second key is the present camera with only the zoom replaced, written through the returned
  // reference.
  animation->AddKeyState(*GetOGLState()).Zoom = zoom;
  animation->SetEasing(TOGLAnimation::EasingSmooth);
  animation->Duration = DefaultCameraAnimationDays;
  RunStateAnimation(std::move(animation));
}

void TKorvaneModule_OGL_Virtual::AddAnimation(std::unique_ptr<TOGLAnimation> animation) {
  if (animation == nullptr) return;
  // Two camera animations would write the same state in turn, so a new one replaces the old.
  // Console animations carry on.
  if (dynamic_cast<TOGLStateAnimation*>(animation.get()) != nullptr) StopCameraAnimations();
  animation->Start();
  if (ViewActive) {
    Animations.push_back(std::move(animation));
    return;
  }
  // An inactive view does not queue the animation but takes its end state at once.
  animation->Finish();
  animation.reset();
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_OGL_Virtual::StopCameraAnimations() {
  // The animations are dropped without Finish, so the camera stays where it has got to and a drag
  // or wheel step continues from there.
  std::erase_if(Animations, [](const std::unique_ptr<TOGLAnimation>& animation) {
    return dynamic_cast<TOGLStateAnimation*>(animation.get()) != nullptr;
  });
}

void TKorvaneModule_OGL_Virtual::Idle(bool& done) {
  if (OwnScene) {
    const double now = AnimationNow();
    bool renderDue = now - LastAnimationFrame > EngineIdleRender;
    // Runs backwards because erasing an entry moves the later ones, which have been visited by
    // then. A finished animation is removed on the pass after its last step.
    for (size_t i = Animations.size(); i-- > 0;) {
      if (Animations[i]->IsRunning()) {
        Animations[i]->Step();
        renderDue = true;
      } else {
        Animations.erase(Animations.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (renderDue) {
      LastAnimationFrame = now;
      UpdateRenderState();
      ModuleEventHandler().CallSimple("dorender");
    }
  }
  TKorvaneModule_Virtual::Idle(done);
}

uint8_t TKorvaneModule_OGL_Virtual::OrientationForAxis(int32_t axis, uint8_t currentCode) {
  const uint8_t codes[] = {3, 5, 1};
  if (axis < 0 || axis > 2) return 0;
  const uint8_t code = codes[axis];
  // Picking the same axis again flips to the opposite side, whose code is one higher: axis 0 gives
  // 3 (left) and then 4 (right). An axis outside 0 to 2, such as -1, gives 0.
  return currentCode == code ? static_cast<uint8_t>(code + 1) : code;
}

bool TKorvaneModule_OGL_Virtual::PickFaceAt(int32_t x, int32_t y) {
  if (EngineClass == nullptr) return false;
  if (!TOGLrenderEngineRegistry::IsEngineAcquired(*EngineClass))
    throw EKorvane("Invalid render engine for picking triangles.");
  TOGLrenderEngine* engine = GetEngine();
  if (engine == nullptr || !EngineClass->SupportsPicking() || !CoordSystem || !GetOGLState()) return false;
  // The engine gets the present camera first, so that the pick matches what the mouse points at.
  engine->SetState(*GetOGLState());
  engine->SetPickModel(CoordSystem.get());
  int32_t picked = -1;
  const auto height = static_cast<int32_t>(GetOGLState()->GetViewport().Height);
  // The mouse counts y from the top and the engine from the bottom: with a height of 600, y = 150
  // is passed as 450.
  if (!engine->Pick(picked, x, height - y, 2)) return false;
  const uint8_t code = OrientationForAxis(picked, OrientationCode);
  if (code == 0) return false;
  SetOrientation(code);
  return true;
}

double TKorvaneModule_OGL_Virtual::WheelZoomFactor(int32_t delta, TShiftState shift) {
  // Ctrl gives fine steps and wins over Shift, which gives coarse ones: a delta of 120 scales by
  // about 0.997, 0.9 and, without keys, 0.967. Large deltas reach zero or less, which MouseWheel
  // discards.
  const double divisor = (shift & ssCtrl) ? 36000.0 : (shift & ssShift) ? 1200.0 : 3600.0;
  return 1.0 - delta / divisor;
}

bool TKorvaneModule_OGL_Virtual::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                           TShiftState shift, int32_t x, int32_t y) {
  if (!OwnScene || !GetOGLState()) return TKorvaneModule_Virtual::MouseDown(selection, button, shift, x, y);
  // A running animation would overwrite the camera while the user drags it.
  StopCameraAnimations();
  bool result = false;
  const TOGLviewport viewport = GetOGLState()->GetViewport();
  if (button == mbLeft) {
    GetOGLState()->DragMode = 1;
    if (ZoomRectangleMode) {
      // The capture comes before the first rectangle is shown, and HideSelectionRectangle releases
      // it. The rectangle starts with both corners on the pressed pixel.
      CaptureSceneForOverlay();
      SelectionRect[0] = SelectionRect[2] = x;
      SelectionRect[1] = SelectionRect[3] = y;
    } else {
      result = PickFaceAt(x, y);
    }
  } else if (button == mbRight) {
    // These drag modes are not the view port's: here the right button is 3 and the remaining ones
    // 2, there it is the other way round.
    GetOGLState()->DragMode = 3;
    const double w = viewport.Width, h = viewport.Height;
    // Presses in the outer 15 percent roll the view: in 800 x 600 that is x below 120 or above 680
    // and y below 90 or above 510.
    GetOGLState()->RollMode = x < 0.15 * w || x > 0.85 * w || y < 0.15 * h || y > 0.85 * h;
  } else {
    GetOGLState()->DragMode = 2;
  }
  GetOGLState()->LastMouseX = x;
  GetOGLState()->LastMouseY = y;
  return result;
}

bool TKorvaneModule_OGL_Virtual::MouseMove(TRectangleSelection* selection, TShiftState shift,
                                           int32_t x, int32_t y) {
  if (!OwnScene || !GetOGLState()) return TKorvaneModule_Virtual::MouseMove(selection, shift, x, y);
  if (!EngineAcquired()) return false;
  bool result = false;
  if (!CameraDragSuppressed) {
    // Must be set first, because MouseDrag is given only the position.
    GetOGLState()->DragShiftState = ShiftToState(shift);
    result = GetOGLState()->MouseDrag(x, y);
  }
  if (ZoomRectangleMode) {
    SelectionRect[2] = x;
    SelectionRect[3] = y;
    ShowSelectionRectangle(SelectionRect[0], SelectionRect[1], x, y);
    result = true;
  }
  NeedsRepaint = true;
  if (Console) {
    TOGLlabelModel& label = Console->GetLabelModel();
    if (label.HitTest(*GetOGLState(), x, y)) {
      // The hover flag makes the label grow once on entry rather than on each move over it. The
      // animation lasts 0.1 seconds, written in days.
      if (!ConsoleHover && Console->PopScale == 1.0) {
        AddAnimation(std::make_unique<TConsoleAnimation>(Console.get(), 0.7, 1.0, 0.1 / 86400.0,
                                                         false));
        ModuleEventHandler().CallCursor("setcursor", CursorHandPoint);
      }
      ConsoleHover = true;
      return result;
    }
    if (ConsoleHover) {
      if (label.Visible && Console->PopScale == 1.0)
        AddAnimation(std::make_unique<TConsoleAnimation>(Console.get(), 1.0, 0.7, 0.1 / 86400.0,
                                                         false));
      ModuleEventHandler().CallCursor("setcursor", CursorDefault);
      ConsoleHover = false;
    }
  }
  return result;
}

bool TKorvaneModule_OGL_Virtual::MouseUp(TRectangleSelection* selection, TMouseButton button,
                                         TShiftState shift, int32_t x, int32_t y) {
  if (!OwnScene || !GetOGLState()) return TKorvaneModule_Virtual::MouseUp(selection, button, shift, x, y);
  bool result = false;
  if (ZoomRectangleMode) {
    // The rectangle is applied to a copy, so the live camera is still at its old place when the
    // animation takes it as the first key.
    auto target = TOGLstate::CreateCopy(*GetOGLState());
    target->ZoomToScreenRect(SelectionRect[0], SelectionRect[1], x, y);
    AnimateToState(*target, -1);
    HideSelectionRectangle();
    result = true;
    UpdateRenderState();
    ZoomRectangleMode = false;
  } else if (Console && Console->GetLabelModel().HitTest(*GetOGLState(), x, y)) {
    ModuleEventHandler().CallCursor("setcursor", CursorDefault);
    ModuleEventHandler().QueueSimple("korvane_open_warnings");
  }
  // Releasing any button ends the drag, and with it a suppression of camera dragging, which
  // therefore has to be set anew for the next one.
  GetOGLState()->RollMode = false;
  GetOGLState()->DragMode = 0;
  GetOGLState()->DragShiftState = 0;
  CameraDragSuppressed = false;
  return result;
}

bool TKorvaneModule_OGL_Virtual::MouseWheel(TRectangleSelection* selection, TShiftState shift,
                                            int32_t wheelDelta, QPoint mousePos,
                                            bool& wheelHandled) {
  if (!OwnScene || !GetOGLState())
    return TKorvaneModule_Virtual::MouseWheel(selection, shift, wheelDelta, mousePos,
                                              wheelHandled);
  StopCameraAnimations();
  const double factor = WheelZoomFactor(wheelDelta, shift);
  if (factor > 0) {
    GetOGLState()->ScaleZoom(factor);
    UpdateRenderState();
  }
  // The wheel counts as handled even when the factor was discarded.
  wheelHandled = true;
  return true;
}

void TKorvaneModule_OGL_Virtual::CaptureSceneForOverlay() {
  if (TOGLrenderEngine* engine = GetEngine())
    if (EngineClass->SupportsSceneCapture()) engine->CaptureScene();
}

void TKorvaneModule_OGL_Virtual::ShowSelectionRectangle(int32_t x1, int32_t y1, int32_t x2,
                                                        int32_t y2) {
  TOGLrenderEngine* engine = GetEngine();
  if (engine == nullptr || !GetOGLState() || !EngineClass->SupportsRenderMode(OGLRenderSelectionRectangle) ||
      !EngineClass->SupportsSelectionRectangle())
    return;
  const auto height = static_cast<int32_t>(GetOGLState()->GetViewport().Height);
  // The engine stays in this mode until HideSelectionRectangle returns it to the scene.
  engine->SetRenderMode(OGLRenderSelectionRectangle);
  engine->SetSelectionRectangle(x1, height - y1, x2, height - y2);
}

void TKorvaneModule_OGL_Virtual::ShowSelectionSquare(int32_t x1, int32_t y1, int32_t x2,
                                                     int32_t y2) {
  TOGLrenderEngine* engine = GetEngine();
  if (engine == nullptr || !GetOGLState() || !EngineClass->SupportsRenderMode(OGLRenderSelectionSquare) ||
      !EngineClass->SupportsSelectionSquare())
    return;
  const auto height = static_cast<int32_t>(GetOGLState()->GetViewport().Height);
  engine->SetRenderMode(OGLRenderSelectionSquare);
  engine->SetSelectionSquare(x1, height - y1, x2, height - y2);
}

void TKorvaneModule_OGL_Virtual::HideSelectionRectangle() {
  TOGLrenderEngine* engine = GetEngine();
  if (engine == nullptr) return;
  engine->SetRenderMode(OGLRenderScene);
  if (EngineClass->SupportsSceneCapture()) engine->ReleaseSceneCapture();
}

void TKorvaneModule_OGL_Virtual::Activate() {
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
  Animations.clear();
  if (!OwnScene || !GetOGLState()) return;
  if (Console) Console->Update(*GetOGLState());
  // Must be set before UpdateEngineModelLists, which does nothing for an inactive view.
  ViewActive = true;
  CameraDragSuppressed = false;
  if (TOGLscreen* screen = TOGLrenderEngineRegistry::GetScreen())
    GetOGLState()->SetViewportFromScreen(*screen);
  UpdateEngineModelLists();
  UpdateRenderState();
}

void TKorvaneModule_OGL_Virtual::Deactivate() {
  // Finishing moves the camera to its target, so the view does not come back stuck halfway.
  for (auto& animation : Animations) animation->Finish();
  Animations.clear();
  ViewActive = false;
}

void TKorvaneModule_OGL_Virtual::Resize() {
  if (!OwnScene || !GetOGLState()) {
    TKorvaneModule_Virtual::Resize();
    return;
  }
  if (TOGLscreen* screen = TOGLrenderEngineRegistry::GetScreen())
    GetOGLState()->SetViewportFromScreen(*screen);
  // An inactive view only notes the new size; Activate reads the screen again and passes the state
  // to the engine.
  if (ViewActive) UpdateRenderState();
}

void TKorvaneModule_OGL_Virtual::AddIcons() {
  TKorvaneModule_Virtual::AddIcons();
  if (IconList == nullptr) return;
  for (const char* name : {"orientation_iso", "orientation_front", "orientation_back",
                           "orientation_left", "orientation_right", "orientation_bottom",
                           "orientation_top"})
    IconList->AddResourceIcon(name);
}

void TKorvaneModule_OGL_Virtual::BuildToolbar() {
  TKorvaneModule_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("orientation", "TOOLBARHINT_VIEW", GetModuleId(), 1);
  // No click method of their own: a click reaches the module's tool-button handler.
  for (const TOrientationButton& button : OrientationButtons)
    bar->AddCheckButton(button.Name, button.Name, {}, true, button.HintKey, false);
}

void TKorvaneModule_OGL_Virtual::UpdateToolbarStates() {
  TKorvaneModule_Virtual::UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  // Compares with this module's own code, not the view port's. A code without a button, such as 0,
  // leaves all of them unchecked.
  for (const TOrientationButton& button : OrientationButtons)
    ToolbarHandler->SetButtonChecked(button.Name, OrientationCode == button.Code);
}

void TKorvaneModule_OGL_Virtual::RenderToBitmap(QImage& bitmap, int32_t width, int32_t height) {
  if (!OwnScene || !GetOGLState()) {
    TKorvaneModule_Virtual::RenderToBitmap(bitmap, width, height);
    return;
  }
  TOGLrenderEngine* engine = GetEngine();
  if (engine == nullptr) return;
  int32_t maxWidth = 0, maxHeight = 0;
  engine->GetMaxViewportSize(maxWidth, maxHeight);
  // An engine that reports no maximum leaves the size as asked.
  if (maxWidth > 0) width = std::min(width, maxWidth);
  if (maxHeight > 0) height = std::min(height, maxHeight);
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The camera borrows the picture's size; Resize below takes the screen's size back, on the error
  // path as well.
  GetOGLState()->SetViewport(0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  UpdateRenderState();
  // Has to follow UpdateRenderState, which may set the gradient colours and would overwrite the
  // white.
  engine->SetBackgroundColors({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  std::vector<uint32_t> pixels;
  try {
    engine->ReadPixels(pixels);
    // A read that came back short is no picture of the scene (a white one would pass for an
    // empty scene): it raises, and the caller's bitmap stays as it was.
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
      throw EKorvane("Erroneous framebuffer.");
  } catch (...) {
    Resize();
    throw;
  }
  bitmap = QImage(width, height, QImage::Format_RGB888);
  for (int32_t row = 0; row < height; ++row) {
    // Rows come from the bottom: the first one read is the image's last.
    const uint32_t* source = pixels.data() + static_cast<size_t>(row) * width;
    // Image lines are padded to multiples of four bytes, so each one is fetched by number instead
    // of running a single pointer through the image.
    uchar* target = bitmap.scanLine(height - 1 - row);
    for (int32_t column = 0; column < width; ++column) {
      const uint32_t rgba = source[column];
      // Red is the lowest byte of a pixel, and alpha is dropped because the image has three bytes
      // per pixel.
      target[3 * column] = static_cast<uchar>(rgba & 0xFF);
      target[3 * column + 1] = static_cast<uchar>((rgba >> 8) & 0xFF);
      target[3 * column + 2] = static_cast<uchar>((rgba >> 16) & 0xFF);
    }
  }
  Resize();
}
