#include "shell/QMS_ModuleSnapIn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/DragDropHandler.h"

namespace {

std::vector<std::string> Log;

class TTestSnapIn : public TQMS_ModuleSnapIn {
 public:
  TTestSnapIn(std::string name, bool canActivate = true)
      : TQMS_ModuleSnapIn(nullptr), Name(std::move(name)), Allowed(canActivate) {}
  std::string GetName() override { return Name; }
  void Activate() override { Log.push_back("activate " + Name); }
  void Deactivate() override { Log.push_back("deactivate " + Name); }
  bool CanActivate() override { return Allowed; }

  std::string Name;
  bool Allowed;
};

TEST(ModuleSnapInHandler, ActivatesOneSnapInAtATime) {
  Log.clear();
  TQMS_ModuleSnapInHandler handler;
  auto* cut = new TTestSnapIn("VolumeCut");
  auto* locked = new TTestSnapIn("locked", false);
  handler.AddSnapIn(cut);
  handler.AddSnapIn(locked);
  EXPECT_NE(cut->GetId(), locked->GetId());
  EXPECT_EQ(handler.FindSnapIn("volumecut"), nullptr);
  EXPECT_EQ(handler.FindSnapIn("VolumeCut"), cut);

  struct Case {
    std::string name;
    TQMS_ModuleSnapIn* active;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"VolumeCut", cut, {"activate VolumeCut"}},
      {"VolumeCut", cut, {"deactivate VolumeCut", "activate VolumeCut"}},
      {"locked", nullptr, {"deactivate VolumeCut"}},
      {"VolumeCut", cut, {"activate VolumeCut"}},
      {"nothing", nullptr, {"deactivate VolumeCut"}},
  };
  for (const Case& c : cases) {
    Log.clear();
    handler.ActivateSnapIn(c.name);
    EXPECT_EQ(handler.ActiveSnapIn, c.active) << c.name;
    EXPECT_EQ(Log, c.log) << c.name;
  }
  std::string text1 = "x", text2 = "y";
  EXPECT_FALSE(cut->GetStatusTexts(text1, text2));
  EXPECT_EQ(text1 + text2, "");

  // A second snap-in of a name hides the first from the lookup; both stay.
  auto* second = new TTestSnapIn("VolumeCut");
  handler.AddSnapIn(second);
  EXPECT_EQ(handler.FindSnapIn("VolumeCut"), second);
  EXPECT_EQ(handler.GetSnapInCount(), 3);
}

class TTrackedItem : public TDragDropItem {
 public:
  TTrackedItem(int32_t kind, int& alive) : Kind(kind), Alive(alive) { ++Alive; }
  ~TTrackedItem() override { --Alive; }
  int32_t GetItemKind() const override { return Kind; }

 private:
  int32_t Kind;
  int& Alive;
};

TEST(DragDropHandler, OwnsItsItemsBetweenDrags) {
  int alive = 0;
  TDragDropHandler handler;
  EXPECT_FALSE(handler.GetDragging());
  handler.BeginDrag();
  handler.AddItem(new TTrackedItem(10, alive));
  handler.AddItem(new TTrackedItem(11, alive));
  handler.AddItem(new TTrackedItem(5, alive));
  EXPECT_TRUE(handler.GetDragging());
  handler.DeleteItem(1);
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(handler.GetItem(1)->GetItemKind(), 5);
  handler.BeginDrag();
  EXPECT_EQ(alive, 0);
  handler.AddItem(new TTrackedItem(6, alive));
  handler.EndDrag();
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(handler.GetDragging());
}

}  // namespace
