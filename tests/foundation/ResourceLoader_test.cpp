/*
 * Installs a loader as the global one, fetches a stream through it and then removes it, using a
 * counter of live instances to show that the replaced loader is destroyed.
 */
#include "foundation/ResourceLoader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TCountingLoader : public TResourceLoader {
public:
  explicit TCountingLoader(int* alive) : Alive(alive) { ++*Alive; }
  ~TCountingLoader() override { --*Alive; }
  std::unique_ptr<TStream> GetResourceStream(std::string_view name,
                                             std::string_view type) override {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteString(std::string(name) + "." + std::string(type));
    return stream;
  }

private:
  // Points to a variable of the test, which must outlive the installed loader.
  int* Alive;
};

TEST(ResourceLoader, TheInstalledLoaderServesAndIsFreedWhenReplaced) {
  int alive = 0;
  SetResourceLoader(std::make_unique<TCountingLoader>(&alive));
  ASSERT_NE(GetResourceLoader(), nullptr);
  // The stream holds "logo.PNG", 8 characters.
  EXPECT_EQ(GetResourceLoader()->GetResourceStream("logo", "PNG")->GetSize(), 8);
  // Installing null removes the loader, so no global pointer to this test's counter remains.
  SetResourceLoader(nullptr);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(GetResourceLoader(), nullptr);
}

}  // namespace
