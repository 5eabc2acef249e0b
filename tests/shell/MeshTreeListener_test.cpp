// The scene trees look for their model-tree sections in the model tree of the module handler.
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "tests/shell/WidgetApplication.h"

#include <gtest/gtest.h>

#include <memory>

TEST(MeshTreeListener, FollowsTheModuleHandlerAndEndsWithIt) {
  EnsureWidgetApplication();
  // Drops a handler left by an earlier test, so that the one found below comes from this module
  // handler.
  FreeMeshTreeHandler();
  InstallMeshTreeListener();
  // Installing twice must still leave one working connection.
  InstallMeshTreeListener();

  auto modules = std::make_unique<TKorvaneModuleHandler>(nullptr, nullptr, nullptr, nullptr);
  TKorvaneTreeHandler* modelTree = modules->GetModelTreeHandler();
  ASSERT_NE(FindMeshTreeHandler(), nullptr);
  EXPECT_EQ(MeshTreeHandler().GetListenerList(), modelTree);
  TUUID engine = TUUID::CreateNew();
  EXPECT_EQ(MeshTreeHandler().AddTree(&engine)->GetListeners(), modelTree);

  // modelTree belongs to modules and dangles from here on, so only the absence of the mesh tree
  // handler is checked.
  modules.reset();
  EXPECT_EQ(FindMeshTreeHandler(), nullptr) << "freed with the module handler";
}
