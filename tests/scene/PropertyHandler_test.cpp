/*
 * Checks how a property handler creates, finds and merges its entries, of which it holds at most
 * one for a kind. Kinds 1 to 5 are created on demand, and entries stay in the order in which they
 * were first needed.
 */
#include "scene/PropertyHandler.h"

#include <gtest/gtest.h>

TEST(PropertyHandler, NeedEntryCreatesOncePerKnownKind) {
  TPropertyHandler handler;
  TPropertyEntry* colour = handler.NeedEntry(1);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(handler.NeedEntry(1), colour);
  EXPECT_EQ(handler.GetCount(), 1);
  // Values on both sides of the valid range 1 to 5 give null and must not leave an entry behind.
  for (int32_t kind : {0, 6, -1}) {
    EXPECT_EQ(handler.NeedEntry(kind), nullptr) << kind;
  }
  EXPECT_EQ(handler.GetCount(), 1);
  for (int32_t kind = 1; kind <= 5; ++kind) {
    // Kind 1 exists already and is returned again, so the five rounds end with 5 entries, not 6.
    TPropertyEntry* entry = handler.NeedEntry(kind);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetKind(), kind);
    EXPECT_EQ(entry->Level, 0u);
    EXPECT_EQ(handler.FindEntry(kind), entry);
  }
  EXPECT_EQ(handler.GetCount(), 5);
  EXPECT_EQ(handler.GetEntry(5), nullptr);
  EXPECT_EQ(handler.GetEntry(-1), nullptr);
  EXPECT_EQ(handler.GetEntry(0), colour);
}

TEST(PropertyHandler, AssignCopiesLevelsAndValuesAndKeepsOtherKinds) {
  TPropertyHandler source;
  source.Need<TPropertyEntryColor>()->Value = 0x00FF8040;
  source.Need<TPropertyEntryColor>()->Level = 1;
  source.Need<TPropertyEntryName>()->Value = "Bracket";
  TPropertyHandler target;
  target.Need<TPropertyEntryPartNumber>()->Value = 7;
  target.Need<TPropertyEntryName>()->Value = "old";

  target.Assign(&source);
  // Assigning null changes nothing: the three entries checked below are still there.
  target.Assign(nullptr);

  ASSERT_EQ(target.GetCount(), 3);
  EXPECT_EQ(target.Find<TPropertyEntryPartNumber>()->Value, 7);
  EXPECT_EQ(target.Find<TPropertyEntryColor>()->Value, 0x00FF8040u);
  EXPECT_EQ(target.Find<TPropertyEntryColor>()->Level, 1u);
  EXPECT_EQ(target.Find<TPropertyEntryName>()->Value, "Bracket");
  EXPECT_EQ(target.Find<TPropertyEntryExportGroup>(), nullptr);
  // Entries keep their insertion order: the ones the target had, then the new ones.
  EXPECT_EQ(target.GetEntry(0)->GetKind(), 5);
  EXPECT_EQ(target.GetEntry(1)->GetKind(), 2);
  EXPECT_EQ(target.GetEntry(2)->GetKind(), 1);
}
