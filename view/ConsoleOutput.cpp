// The on-screen console of the 3D view.
#include "view/ConsoleOutput.h"

#include "foundation/CrashLogger.h"
#include "render/OGLlabelModel.h"
#include "render/OGLstate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// Keeps the console's timed lines and shows them as a label that fades in and out. Times are
// fractional days, so the constants here turn milliseconds and seconds into that unit. On each
// Update, Poll drops expired entries and takes in new logger warnings. If that changed anything,
// the text is rebuilt or a fade is started. The fades write PopScale and Alpha back into the
// console, and Update applies both to the label at its end.
constexpr double MillisecondsPerDay = 86400000.0;
constexpr double HalfSecond = 0.5 / 86400.0;

double ToDays(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count() / 86400.0;
}

// Rounds down to whole seconds before converting to local time. For example, 0.5 days gives 43200
// seconds, shown as 12:00:00 where local time is UTC.
std::string ClockText(double days) {
  const auto seconds = static_cast<std::time_t>(std::floor(days * 86400.0));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace

void TQMS_ConsoleOutput::AddMessage(const std::string& text, int32_t displayMilliseconds,
                                    double time) {
  // The expiry counts from the message's own time, not from the moment it is added: 100000 ms adds
  // about 0.00116 days. A warning picked up late is therefore shown for a shorter time.
  Entries.push_back({text, time, time + displayMilliseconds / MillisecondsPerDay});
}

bool TQMS_ConsoleOutput::Poll() {
  const double now = AnimationNow();
  bool changed = false;
  // Runs backwards because erasing shifts only the entries behind i, which have already been
  // checked.
  for (size_t i = Entries.size(); i-- > 0;)
    if (now > Entries[i].Expiry) {
      Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  TCrashLogger* logger = GetCrashLogger();
  if (logger != nullptr && now > LastPollTime + HalfSecond) {
    LastPollTime = now;
    const int32_t count = logger->GetWarningCount();
    for (int32_t i = 0; i < count; ++i) {
      const TCrashLoggerWarning warning = logger->GetWarning(i);
      // Each accepted id raises the mark, so a warning is not added again at the next poll. This
      // relies on the logger listing warnings in ascending id order.
      if (warning.Id > LastWarningId && warning.Level <= LevelThreshold) {
        LastWarningId = warning.Id;
        AddMessage(warning.Text, DisplayMilliseconds, ToDays(warning.Time));
        changed = true;
      }
    }
  }
  return changed;
}

std::string TQMS_ConsoleOutput::BuildText(double now) const {
  std::string text;
  if (Entries.size() > static_cast<size_t>(ShownLines)) text = "...\r\n";
  // With five entries, first is 2 and entries 2, 3 and 4 are candidates. The loop still tests
  // their expiry, because Poll may have just added a warning whose time is already up.
  const size_t first = Entries.size() > static_cast<size_t>(ShownLines)
                           ? Entries.size() - static_cast<size_t>(ShownLines)
                           : 0;
  for (size_t i = first; i < Entries.size(); ++i)
    if (now < Entries[i].Expiry)
      text += "[ " + ClockText(Entries[i].Time) + " ] " + Entries[i].Text + "\r\n";
  return text;
}

TQMS_ConsoleOutput_OGL::TQMS_ConsoleOutput_OGL(uint8_t renderScheme, TAnimationSink animationSink)
    : AnimationSink(std::move(animationSink)) {
  Info.PositioningMode = 1;
  Info.ScreenX = 5;
  Info.ScreenY = 5;
  Info.Alignment = 0;
  Info.ScreenDepth = 0.1;
  Info.Margins = {7, 7, 7, 7};
  Info.FrameWidth = 2;
  Info.TextColor = {255, 255, 255, 255};
  Info.FrameColor = {255, 255, 255, 255};
  Info.BackgroundColor = {0, 0, 0, 255};
  Label = std::make_unique<TOGLlabelModel>(renderScheme, Info);
  Label->SetModelId(ModelId);
}

TQMS_ConsoleOutput_OGL::~TQMS_ConsoleOutput_OGL() = default;

void TQMS_ConsoleOutput_OGL::Update(const TOGLstate& state) {
  // As wide as the view with the same gap to its right edge as to its left: longer lines wrap.
  const int32_t maxWidth =
      std::max<int32_t>(static_cast<int32_t>(state.Viewport.Width) - 2 * Info.ScreenX, 1);
  Info.MaxWidth = maxWidth;
  if (Poll()) {
    if (!Entries.empty()) {
      Info.Text = BuildText(AnimationNow());
      Label->SetLabelInfo(Info);
      // Only the step from no entries to some starts a fade in; further messages just replace the
      // text. LastShownCount must therefore be updated after both tests.
      if (LastShownCount == 0 && AnimationSink)
        AnimationSink(std::make_unique<TConsoleAnimation>(this, 0, RestingAlpha, 0.3 / 86400.0,
                                                          true));
    } else if ((LastShownCount > 0 || Label->Visible) && AnimationSink) {
      AnimationSink(
          std::make_unique<TConsoleAnimation>(this, RestingAlpha, 0, 0.3 / 86400.0, true));
    }
    LastShownCount = static_cast<int32_t>(Entries.size());
  } else {
    // Builds the text again only when the view's width changed.
    Label->SetLabelInfo(Info);
  }
  // A text built again comes lit.
  Label->SetLightingEnabled(false);
  Label->UpdatePlacement(state);
  // Scales the first three columns and leaves elements 12 to 15, the translation, alone, so the
  // label grows about its own origin without moving.
  const double s = PopScale;
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 4; ++row) Label->ModelMatrix[4 * column + row] *= s;
  Label->SetAlpha(static_cast<float>(Alpha));
}

TConsoleAnimation::TConsoleAnimation(TQMS_ConsoleOutput_OGL* console, double fromAlpha,
                                     double toAlpha, double durationDays, bool pop)
    : TOGLAlphaAnimation(&console->GetLabelModel(), fromAlpha, toAlpha, durationDays),
      Console(console), From(fromAlpha), To(toAlpha), Pop(pop) {}

// The base class runs first so that GetAlpha returns the new value. It is copied to the console
// because Update sets the label's alpha from there and would otherwise undo the fade. Halfway
// through either fade, PopScale is 1.15.
void TConsoleAnimation::Apply(double value) {
  TOGLAlphaAnimation::Apply(value);
  if (Pop)
    Console->PopScale = From >= To ? (1 - value) + value * 1.3 : value + (1 - value) * 1.3;
  Console->Alpha = GetAlpha();
}
