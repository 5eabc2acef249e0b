// Helpers of the measuring workbenches' GUI tests: the English texts, the widget application
// and a place to keep the images the tests paint, for a look by eye.
#pragma once

#include "foundation/StringResources.h"
#include "tests/shell/WidgetApplication.h"

#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>

namespace measureuitest {

inline void EnglishTexts() {
  static const bool loaded = [] {
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    return true;
  }();
  (void)loaded;
}

inline void EnsureApplication() { EnsureWidgetApplication(); }

// Saved into the folder named by KORVANE_TEST_IMAGES, when it is set.
inline void KeepImage(const QImage& image, const std::string& name) {
  const char* folder = std::getenv("KORVANE_TEST_IMAGES");
  if (folder == nullptr || *folder == 0) return;
  image.save(QString::fromStdString(std::string(folder) + "/" + name));
}

}  // namespace measureuitest
