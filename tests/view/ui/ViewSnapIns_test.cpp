#include "view/ui/ViewSnapIns.h"

#include "foundation/Config.h"
#include "shell/KorvaneModule.h"
#include "tests/common/ProcessSettings.h"
#include "tests/render/FakeGL.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// Only the simple camera of the snap-ins' module interface is answered.
class TPortModule : public ISnapIn_ModuleInterface {
public:
  TViewPort Port{0, 0, 400, 300};
  TViewPort* GetViewPort() const override { return const_cast<TViewPort*>(&Port); }
  TOpenGLWrapper* GetGLWrapper() const override { return nullptr; }
  TModuleMenuTreeEntryData* AddPopupMenuEventEntry(const std::string&, const std::string&,
                                                   const std::string&, const std::string&,
                                                   const std::string&, uint8_t,
                                                   int32_t) override {
    return nullptr;
  }
  TModuleMenuTreeEntryData* AddPopupMenuEntry(const std::string&, const std::string&,
                                              const std::string&, std::function<void(TObject*)>,
                                              const std::string&, uint8_t, int32_t) override {
    return nullptr;
  }
  void ShowPopupMenu(const std::string&, int32_t, int32_t, bool) override {}
};

class ViewSnapIns : public ::testing::Test {
protected:
  void SetUp() override {
    ConfigHandler().RegisterDefault("setting", "coordshowplanes", "1");
    ConfigHandler().RegisterDefault("setting", "backgroundgradientstrength", "40");
    Planes.emplace("setting", "coordshowplanes", "1");
    Strength.emplace("setting", "backgroundgradientstrength", "40");
  }
  TFakeGL GL;
  TPortModule Module;
  // The settings as they were before the test, restored when it ends.
  std::optional<TScopedSetting> Planes;
  std::optional<TScopedSetting> Strength;
};

}  // namespace

TEST_F(ViewSnapIns, TheCrossIsHitInsideItsCornerAndNeverOnTheBorder) {
  Module.Port.SetOrientation(7);
  TSnapIn_CoordSystem cross(&Module);
  cross.Draw();
  const auto rect = cross.GetCornerRect();
  // Zoom 200 over 400 x 300 pixels: visible 200 x 150, the square is 0.2 x 150 = 30 units,
  // 60 pixels, in the lower-left corner.
  EXPECT_EQ(rect, (std::array<int32_t, 4>{0, 240, 60, 300}));
  // The middle of the square is on the cross (a slab in front of the origin sphere).
  EXPECT_TRUE(cross.HitTest(30, 270));
  EXPECT_NE(cross.GetHovered(), TSnapIn_CoordSystem::HoverNothing);
  // On the border: outside, whatever lies there.
  for (const auto& [x, y] : {std::pair{0, 270}, std::pair{30, 240}, std::pair{60, 270},
                             std::pair{30, 300}})
    EXPECT_FALSE(cross.HitTest(x, y)) << x << "," << y;
  EXPECT_EQ(cross.GetHovered(), TSnapIn_CoordSystem::HoverNothing);
  // Without the planes nothing is ever hit.
  const TScopedSetting noPlanes("setting", "coordshowplanes", "0");
  EXPECT_FALSE(cross.HitTest(30, 270));
  GL.Calls.clear();
  cross.Draw();
  EXPECT_TRUE(GL.Called("glBegin(1)"));  // the axis lines
  EXPECT_FALSE(GL.Called("glBegin(8)"));  // no sphere bands
}

TEST_F(ViewSnapIns, GradientStrengthIsKeptWithinAFullAlpha) {
  struct Case {
    int32_t strength;
    float alpha;
  };
  for (const Case c : {Case{150, 1.0f}, Case{0, 0.0f}, Case{40, 0.4f}, Case{-5, 0.0f}}) {
    const TScopedSetting strength("setting", "backgroundgradientstrength",
                                  std::to_string(c.strength));
    EXPECT_FLOAT_EQ(TSnapIn_Background_Gradient::BottomAlpha(), c.alpha) << c.strength;
  }
  const TScopedSetting strength("setting", "backgroundgradientstrength", "150");
  TSnapIn_Background_Gradient background(&Module);
  background.DrawBackground(Module.Port);
  const auto colours = GL.CallsStartingWith("glColor4f");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0], "glColor4f(0, 0, 0, 0)");
  EXPECT_EQ(colours[1], "glColor4f(0, 0, 0, 1)");
}
