/*
 * Checks that a panel shows one frame at a time and that frames are notified only when the shown
 * frame changes. Frames are kept under a case-blind name, or under a module id in the content
 * variant.
 */
#include "shell/ModuleFrameHandler.h"

#include <gtest/gtest.h>

#include <QStackedWidget>
#include <string>
#include <vector>

#include "WidgetApplication.h"

namespace {

// The log is held by reference, so it must still exist whenever a notification arrives.
class TLoggingFrame : public QWidget, public IModuleFrame {
 public:
  TLoggingFrame(std::string name, std::vector<std::string>& log)
      : Name(std::move(name)), Log(log) {}
  void UpdateTexts() override { Log.push_back(Name + " texts"); }
  void FrameShown() override { Log.push_back(Name + " shown"); }
  void FrameHidden() override { Log.push_back(Name + " hidden"); }

 private:
  std::string Name;
  std::vector<std::string>& Log;
};

TEST(ModuleFrameHandler, ShowsOneFrameAndNotifiesOnlyOnChange) {
  EnsureWidgetApplication();
  QStackedWidget panel;
  std::vector<std::string> log;
  TModuleFrameHandler frames(&panel);
  frames.AddFrame("Default_VolumeCut", new TLoggingFrame("cut", log));
  frames.AddFrame("repair", new TLoggingFrame("repair", log));
  auto* plain = new QWidget();
  frames.AddFrame("plain", plain);
  // Adding a frame refreshes its texts at once; the plain widget has no IModuleFrame and is passed
  // over.
  EXPECT_EQ(log, (std::vector<std::string>{"cut texts", "repair texts"}));
  EXPECT_EQ(panel.count(), 0);

  log.clear();
  frames.ShowFrame("default_volumecut");
  frames.ShowFrame("DEFAULT_VOLUMECUT");
  frames.ShowFrame("nosuchframe");
  frames.ShowFrame("repair");
  frames.HideAll();
  frames.ShowFrame("repair");
  frames.ShowFrame("plain");
  // The repeated name and the unknown one add no entries. HideAll sends no hidden call but drops
  // the current frame, so showing repair again logs repair shown a second time.
  EXPECT_EQ(log, (std::vector<std::string>{"cut shown", "cut hidden", "repair shown",
                                           "repair shown", "repair hidden"}));
  EXPECT_EQ(frames.GetCurrent(), plain);
  EXPECT_EQ(panel.count(), 1);
  EXPECT_EQ(panel.currentWidget(), plain);

  // The frame added last under a name wins.
  auto* second = new QWidget();
  frames.AddFrame("PLAIN", second);
  EXPECT_EQ(frames.FindFrame("plain"), second);
  log.clear();
  frames.RetranslateAll();
  // Both are logged although neither is on show, so hidden frames keep up with the language too.
  EXPECT_EQ(log, (std::vector<std::string>{"cut texts", "repair texts"}));
}

TEST(ModuleFrameHandler, ContentFramesAreKeyedByModuleId) {
  EnsureWidgetApplication();
  QStackedWidget panel;
  TModuleContentFrameHandler frames(&panel);
  auto* gallery = new QWidget();
  frames.AddFrame(gallery, 12);
  frames.ShowFrame(13);
  // An unknown id leaves the current frame as it was, here still none.
  EXPECT_EQ(frames.GetCurrent(), nullptr);
  frames.ShowFrame(12);
  EXPECT_EQ(panel.currentWidget(), gallery);
}

}  // namespace
