// Anchors, unit words and a viewport for the marking tests.
#pragma once

#include "foundation/StringResources.h"
#include "measure/MeshMarking.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace markingtest {

// A part anchor on an unplaced part.
inline std::unique_ptr<TMeshMarking_MeshObjectAnchor> At(TVector3f position,
                                                         TVector3f vector = {0, 0, 1}) {
  return std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID::CreateNew(), vector, position);
}

inline void ExpectNear(TVector3f expected, TVector3f actual, float tolerance = 1e-4f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// The English unit words the texts use, for the length of a test.
class TEnglishWords {
public:
  TEnglishWords() {
    StringResources().AddString("GENERAL_MM", "mm");
    StringResources().AddString("GENERAL_INCH", "in");
    StringResources().AddString("GENERAL_DEG", "°");
    StringResources().AddString("GENERAL_DIAMETER", "Ø");
    StringResources().AddString("GENERAL_CMSQUARE", "cm²");
    StringResources().AddString("GENERAL_CMCUBIC", "cm³");
    StringResources().AddString("MEASURING_NOVALUE", "<no value>");
    StringResources().AddString("MEASURING_AREA", "Area");
  }
  ~TEnglishWords() { StringResources().Clear(); }
  TEnglishWords(const TEnglishWords&) = delete;
  TEnglishWords& operator=(const TEnglishWords&) = delete;
};

// An unrotated view of 800 x 600 pixels showing 100 mm across: 8 pixels per millimetre, the
// origin in the middle.
inline TViewPort TopView() {
  TViewPort viewport(0, 0, 800, 600);
  viewport.ScaleZoom(100.0f / viewport.GetZoom());
  viewport.UpdateProjection();
  return viewport;
}

}  // namespace markingtest
