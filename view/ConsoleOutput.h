// The on-screen console: the most recent warnings of the crash logger as a small text box in
// the top-left corner of the 3D view, each line for 100 seconds. It fades in when messages
// appear, fades out when the last one expires and brightens while the mouse is over it.
#pragma once

#include "foundation/OGLlabelModel.h"
#include "view/OGLAnimation.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TOGLlabelModel;
class TOGLstate;

struct TQMS_ConsoleOutputEntry {
  std::string Text;
  double Time = 0;    // days, as the animation clock
  double Expiry = 0;  // days
};

class TQMS_ConsoleOutput {
public:
  static constexpr int32_t DisplayMilliseconds = 100000;
  static constexpr int32_t ShownLines = 3;

  // Appends an entry that expires display time (ms) after its time.
  void AddMessage(const std::string& text, int32_t displayMilliseconds, double time);
  // Drops expired entries and, at most every half second, takes the new warnings of level 4 or
  // more severe from the crash logger. True when anything changed.
  bool Poll();
  // The last three entries that have not expired, oldest first, each "[ HH:MM:SS ] text" and
  // CR LF, after a line "..." when there are more than three entries.
  std::string BuildText(double now) const;
  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }
  const TQMS_ConsoleOutputEntry& GetEntry(int32_t index) const {
    return Entries.at(static_cast<size_t>(index));
  }

  int32_t LevelThreshold = 4;

protected:
  std::vector<TQMS_ConsoleOutputEntry> Entries;
  double LastPollTime = 0;
  int32_t LastWarningId = 0;
};

using TAnimationSink = std::function<void(std::unique_ptr<TOGLAnimation>)>;

class TQMS_ConsoleOutput_OGL : public TQMS_ConsoleOutput {
public:
  static constexpr int32_t ModelId = 0x40000001;
  static constexpr double RestingAlpha = 0.7;

  // The label hangs from pixel (5, 5) of the view: white text and frame on black, margin 7.
  TQMS_ConsoleOutput_OGL(uint8_t renderScheme, TAnimationSink animationSink);
  ~TQMS_ConsoleOutput_OGL();

  // Refreshes the text when polling found a change, starts the fades and places the label;
  // lines wider than the view wrap.
  void Update(const TOGLstate& state);
  TOGLlabelModel& GetLabelModel() { return *Label; }
  const TOGLlabelInfo& GetLabelInfo() const { return Info; }

  double PopScale = 1.0;
  double Alpha = 0;

private:
  TOGLlabelInfo Info;
  std::unique_ptr<TOGLlabelModel> Label;
  TAnimationSink AnimationSink;
  int32_t LastShownCount = 0;
};

// A fade of the console's label; with pop the label shrinks from 1.3 to 1 while fading in and
// grows from 1 to 1.3 while fading out.
class TConsoleAnimation : public TOGLAlphaAnimation {
public:
  TConsoleAnimation(TQMS_ConsoleOutput_OGL* console, double fromAlpha, double toAlpha,
                    double durationDays, bool pop);
  void Apply(double value) override;

private:
  TQMS_ConsoleOutput_OGL* Console;
  double From;
  double To;
  bool Pop;
};
