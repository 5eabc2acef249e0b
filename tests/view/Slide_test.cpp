/*
 * Builds small XML trees for a stored view and checks what TSlide::CreateFromXML makes of them.
 * BasicSlide supplies a complete tree with two parts written by AddPart. The tests then read it as
 * it stands, add a camera, clipping and lock to it, or copy it child by child with one name left
 * out. Together they separate the children a slide can do without, which fall back to defaults,
 * from those whose absence raises EKorvane.
 */
#include "view/Slide.h"

#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const IdentityText =
    "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
// The translation sits in elements 12 to 14, so the text lists the matrix column by column. The
// reading test finds 5, -6 and 7 again as rows 0 to 2 of column 3.
const char* const TranslationText =
    "1 0 0 0 0 1 0 0 0 0 1 0 5 -6 7 1";

// Selection, colour and id are the same for each part. Parts made here differ in visibility, hash
// and matrix, so those are what can show that two parts were not mixed up.
void AddPart(TXMLNode& slide, const char* visible, const char* hash, const char* matrix) {
  TXMLNode& part = *slide.AddChild("bauteil");
  part.WriteText("visible", visible);
  part.WriteText("selected", "1");
  part.WriteText("color", "255");
  part.WriteText("bauteilid", "42");
  part.WriteText("bauteilhash", hash);
  part.WriteText("matrix", matrix);
}

// A stored view with two parts, no camera, no clipping and no lock.
TXMLNode BasicSlide() {
  TXMLNode slide;
  slide.Name = "slide";
  slide.WriteText("lastchange", "45000.5");
  slide.WriteText("description", "Front view");
  TXMLNode& marking = *slide.AddChild("marking");
  marking.AddChild("distance")->WriteText("value", "12.5");
  slide.WriteText("id", "7");
  // Byte i of this hash has the value i, which lets a loop check the order of the bytes. The
  // second part's hash is in lower case and runs downwards from ff, so both spellings of the hex
  // digits are covered.
  AddPart(slide, "1", "000102030405060708090A0B0C0D0E0F", IdentityText);
  // Placed between the two parts so that a reader counting children instead of parts would give
  // the second part the wrong index.
  slide.AddChild("note")->Value = "not a part";
  AddPart(slide, "0", "ffeeddccbbaa99887766554433221100", TranslationText);
  return slide;
}

}  // namespace

TEST(Slide, ConstructionDefaults) {
  TSlide slide;
  EXPECT_EQ(slide.Marking.Name, "marking");
  EXPECT_EQ(slide.Marking.GetChildCount(), 0);
  EXPECT_EQ(slide.Thumbnail.GetWidth(), 100);
  EXPECT_EQ(slide.Thumbnail.GetHeight(), 75);
  // Four bytes per pixel: 100 x 75 x 4 = 30000. The second bitmap has width 0 until something
  // fills it.
  EXPECT_EQ(slide.Thumbnail.GetPixels().size(), 100u * 75u * 4u);
  EXPECT_EQ(slide.SecondBitmap.GetWidth(), 0);
  EXPECT_GT(slide.LastChange, 45000.0);  // a date after 2023
  EXPECT_EQ(slide.GetPartCount(), 0);
  EXPECT_FALSE(slide.Locked);
  EXPECT_FALSE(IsCullingActive(slide.CullingSettings));
  EXPECT_TRUE(slide.Camera.NeverStored);
}

TEST(Slide, ReadsPartsButIgnoresOtherChildren) {
  auto slide = TSlide::CreateFromXML(BasicSlide());
  EXPECT_EQ(slide->LastChange, 45000.5);
  EXPECT_EQ(slide->Description, "Front view");
  EXPECT_EQ(slide->ID, 7);
  EXPECT_FALSE(slide->Locked);
  ASSERT_EQ(slide->Marking.GetChildCount(), 1);
  EXPECT_EQ(slide->Marking.Name, "marking");
  EXPECT_EQ(slide->Marking.GetChild(0)->ReadValue("value"), "12.5");

  ASSERT_EQ(slide->GetPartCount(), 2);
  const TSlideBauteil& first = slide->GetPart(0);
  EXPECT_TRUE(first.Visible);
  EXPECT_TRUE(first.Selected);
  EXPECT_EQ(first.Color, 255);
  EXPECT_EQ(first.PartID, 42);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(first.PartHash[static_cast<size_t>(i)], i);
  const TSlideBauteil& second = slide->GetPart(1);
  EXPECT_FALSE(second.Visible);
  EXPECT_EQ(second.PartHash[0], 0xFF);
  EXPECT_EQ(second.PartHash[15], 0x00);
  EXPECT_EQ(second.Placement.GetField(0, 3), 5.0f);
  EXPECT_EQ(second.Placement.GetField(1, 3), -6.0f);
  EXPECT_EQ(second.Placement.GetField(2, 3), 7.0f);
  // With two parts the valid indices are 0 and 1. Index 2 must raise, and the message names the
  // index asked for.
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { slide->GetPart(2); }), "List index out of bounds (2)");

  // Parts without a camera or clipping: the defaults.
  TViewState defaults;
  // Compared with a freshly constructed TViewState rather than with literal numbers, so this test
  // keeps holding if the defaults change.
  EXPECT_EQ(slide->Camera.Zoom, defaults.Zoom);
  EXPECT_EQ(slide->Camera.Eye[2], defaults.Eye[2]);
  EXPECT_EQ(slide->Camera.OrthoFar, defaults.OrthoFar);
  EXPECT_EQ(slide->Camera.SimpleZoom, defaults.SimpleZoom);
  EXPECT_FALSE(IsCullingActive(slide->CullingSettings));
}

TEST(Slide, ReadsCameraClippingAndLock) {
  struct Case {
    const char* locked;  // nullptr: no "locked" child
    bool isLocked;
  };
  // The lock is read as a number, and a value other than zero locks, so -3 does too. Text that is
  // no number, the empty text and a missing child all leave the slide unlocked without raising.
  const Case cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"-3", true},
                        {"yes", false},   {"", false}};
  for (const Case& c : cases) {
    TXMLNode node = BasicSlide();
    TViewState camera;
    camera.Eye[2] = 250;
    camera.Zoom = 1.5;
    // The camera values become direct children of the slide node, whereas the clipping goes into a
    // child of its own named "Culling". 250 and 1.5 differ from the zeros of a constructed camera,
    // so finding them proves that they were read.
    camera.SaveToXML(node);
    TCullingSettings clipping;
    clipping.Axes[2].LowerHalf = false;
    SaveCullingSettings(clipping, *node.AddChild("Culling"));
    if (c.locked != nullptr) node.WriteText("locked", c.locked);

    auto slide = TSlide::CreateFromXML(node);
    EXPECT_EQ(slide->Locked, c.isLocked) << (c.locked ? c.locked : "none");
    EXPECT_EQ(slide->Camera.Eye[2], 250.0);
    EXPECT_EQ(slide->Camera.Zoom, 1.5);
    EXPECT_FALSE(slide->CullingSettings.Axes[2].LowerHalf);
    EXPECT_EQ(slide->GetPartCount(), 2);
  }
}

TEST(Slide, MissingMarkingGivesAnEmptyMarking) {
  TXMLNode node = BasicSlide();
  TXMLNode reduced;
  // Assign brings the source's name along with its content and replaces the empty one given to
  // AddChild. Without that the required children would not be found in the copy.
  for (int i = 0; i < node.GetChildCount(); ++i)
    if (node.GetChild(i)->Name != "marking") reduced.AddChild("")->Assign(*node.GetChild(i));
  auto slide = TSlide::CreateFromXML(reduced);
  EXPECT_EQ(slide->Marking.Name, "marking");
  EXPECT_EQ(slide->Marking.GetChildCount(), 0);
}

TEST(Slide, MissingRequiredChildRaises) {
  const char* const slideKeys[] = {"lastchange", "description", "id"};
  for (const char* key : slideKeys) {
    TXMLNode node = BasicSlide();
    TXMLNode reduced;
    for (int i = 0; i < node.GetChildCount(); ++i)
      if (node.GetChild(i)->Name != key) reduced.AddChild("")->Assign(*node.GetChild(i));
    try {
      TSlide::CreateFromXML(reduced);
      // Reached when nothing was raised. ADD_FAILURE records the key and lets the loop go on, so
      // one run reports each key that fails.
      ADD_FAILURE() << key;
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Value ") + key + " not found");
    }
  }

  const char* const partKeys[] = {"visible",     "selected",    "color",
                                  "bauteilid",   "bauteilhash", "matrix"};
  for (const char* key : partKeys) {
    // The slide keeps its two complete parts and gets a third one that lacks a single child. The
    // error can therefore come from the third part alone, which also shows that parts after the
    // first are checked.
    TXMLNode node = BasicSlide();
    TXMLNode reduced;
    reduced.Name = "bauteil";
    const TXMLNode& part = *node.FindChild("bauteil", true);
    for (int i = 0; i < part.GetChildCount(); ++i)
      if (part.GetChild(i)->Name != key) reduced.AddChild("")->Assign(*part.GetChild(i));
    node.AddChild("")->Assign(reduced);
    try {
      TSlide::CreateFromXML(node);
      ADD_FAILURE() << key;
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Value ") + key + " not found");
    }
  }
}
