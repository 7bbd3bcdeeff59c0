// Saved cursors: saving, restoring, slots growing, and entries dropped with their elements.
#include <gtest/gtest.h>

#include "XmlDoc.h"
#include "XmlDocCheck.h"

namespace {

using xmltest::Narrow;

// Entries of the slot that name hashes to in map 0 (0 when the slot is empty).
int SlotSize(const CXmlDoc& doc, const XD_CHAR* name) {
  // Map 0 must already exist: nothing here tests for an absent map array, so a test has to save a
  // cursor before it measures a slot.
  const SavedPosMap* map = doc.GetSavedPosMaps().maps[0];
  const SavedPos* entries = map->slots[CXmlDoc::x_Hash(name, map->slotCount)];
  if (!entries) return 0;
  // No length is stored with the entries; the last one carries SavedPosLast instead. Counting up
  // to it gives the places allocated, free ones included, so a slot with a single saved cursor can
  // report 2.
  int n = 1;
  while (!(entries[n - 1].savedFlags & SavedPosLast)) ++n;
  return n;
}

class SavedCursors : public testing::Test {
 protected:
  SavedCursors() : doc(XD_T("<r><a><x/><y/></a><b/><c/></r>")) {}
  CXmlDoc doc;
};

TEST_F(SavedCursors, RestoreReturnsToParentMainAndChild) {
  ASSERT_TRUE(doc.FindElem(XD_T("r")));
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.FindElem(XD_T("a")));
  ASSERT_TRUE(doc.FindChildElem(XD_T("y")));
  const int parent = doc.GetParentPos(), main = doc.GetMainPos(), child = doc.GetChildPos();
  // The empty string is a usable name, unlike null, which SavePos refuses.
  ASSERT_TRUE(doc.SavePos(XD_T("")));
  doc.ResetPos();
  ASSERT_TRUE(doc.RestorePos(XD_T("")));
  EXPECT_EQ(doc.GetParentPos(), parent);
  EXPECT_EQ(doc.GetMainPos(), main);
  EXPECT_EQ(doc.GetChildPos(), child);

  doc.ResetMainPos();  // only a parent position
  ASSERT_TRUE(doc.SavePos(XD_T("top"), 3));
  ASSERT_TRUE(doc.FindElem(XD_T("c")));
  ASSERT_TRUE(doc.RestorePos(XD_T("top"), 3));
  EXPECT_EQ(doc.GetParentPos(), parent);
  EXPECT_EQ(doc.GetMainPos(), 0);
  // With a parent but no main position, a search without a name starts at the parent's first
  // child, so it yields a rather than something after c.
  EXPECT_TRUE(doc.FindElem());
  EXPECT_EQ(Narrow(doc.GetTagName()), "a");
}

TEST_F(SavedCursors, UnknownNamesAndNullNamesFailWithoutMoving) {
  ASSERT_TRUE(doc.FindElem(XD_T("r")));
  // Nothing has been saved yet, so this restore also covers a document without a single entry.
  EXPECT_FALSE(doc.RestorePos(XD_T("never")));
  EXPECT_FALSE(doc.SavePos(nullptr));
  EXPECT_FALSE(doc.RestorePos(nullptr));
  EXPECT_EQ(Narrow(doc.GetTagName()), "r");
}

TEST_F(SavedCursors, SavingANameAgainOverwritesItsEntry) {
  ASSERT_TRUE(doc.FindElem(XD_T("r/b")));
  ASSERT_TRUE(doc.SavePos(XD_T("k")));
  ASSERT_TRUE(doc.FindElem(XD_T("c")));
  ASSERT_TRUE(doc.SavePos(XD_T("k")));
  // Two separate entries for k would fit into two places as well, so the size alone does not prove
  // the overwrite; the restore below does, by yielding c and not b.
  EXPECT_EQ(SlotSize(doc, XD_T("k")), 2);
  doc.ResetPos();
  ASSERT_TRUE(doc.RestorePos(XD_T("k")));
  EXPECT_EQ(Narrow(doc.GetTagName()), "c");
}

TEST_F(SavedCursors, ACrowdedSlotGrowsFromTwoToFourteenEntries) {
  // "a", "h" and "o" fall into the same of 7 slots.
  ASSERT_EQ(CXmlDoc::x_Hash(XD_T("a"), 7), CXmlDoc::x_Hash(XD_T("h"), 7));
  // The character codes are 97, 104 and 111, and each leaves 6 when divided by 7.
  ASSERT_EQ(CXmlDoc::x_Hash(XD_T("a"), 7), CXmlDoc::x_Hash(XD_T("o"), 7));
  const XD_CHAR* names[] = {XD_T("a"), XD_T("h"), XD_T("o")};
  // Only the first path starts at the root. The other two are found as later siblings of the
  // position before them, so the order matters.
  const XD_CHAR* paths[] = {XD_T("r/a"), XD_T("b"), XD_T("c")};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(doc.FindElem(paths[i]));
    ASSERT_TRUE(doc.SavePos(names[i]));
    EXPECT_EQ(SlotSize(doc, names[i]), i < 2 ? 2 : 14);
  }
  const char* expected[] = {"a", "b", "c"};
  // Growing must carry the earlier entries over, hence all three are restored. ResetPos keeps a
  // failed restore from passing on a position left by the previous round.
  for (int i = 0; i < 3; ++i) {
    doc.ResetPos();
    ASSERT_TRUE(doc.RestorePos(names[i]));
    EXPECT_EQ(Narrow(doc.GetTagName()), expected[i]);
  }
}

TEST_F(SavedCursors, RemovedElementsDropTheirEntriesAndKeepOthers) {
  ASSERT_TRUE(doc.FindElem(XD_T("r/a")));
  ASSERT_TRUE(doc.FindChildElem(XD_T("y")));
  ASSERT_TRUE(doc.SavePos(XD_T("a")));  // child position y
  ASSERT_TRUE(doc.FindElem(XD_T("b")));
  ASSERT_TRUE(doc.SavePos(XD_T("h")));
  ASSERT_TRUE(doc.FindElem(XD_T("c")));
  ASSERT_TRUE(doc.SavePos(XD_T("o")));
  // The main position stands on c, the last child, and a named search goes forward from there.
  // Clearing it while keeping the parent lets the search for a begin again at the first child of
  // r.
  doc.ResetMainPos();
  ASSERT_TRUE(doc.FindElem(XD_T("a")));
  ASSERT_TRUE(doc.RemoveElem());  // takes y with it
  EXPECT_FALSE(doc.RestorePos(XD_T("a")));
  ASSERT_TRUE(doc.RestorePos(XD_T("o")));
  EXPECT_EQ(Narrow(doc.GetTagName()), "c");
  ASSERT_TRUE(doc.RestorePos(XD_T("h")));
  EXPECT_EQ(Narrow(doc.GetTagName()), "b");
  // The freed entry is reused rather than growing the slot again.
  ASSERT_TRUE(doc.SavePos(XD_T("v")));
  // The code of v is 118, and 118 % 7 is 6 too, so v shares the slot of h and the size read
  // through h covers it.
  EXPECT_EQ(SlotSize(doc, XD_T("h")), 14);
  EXPECT_EQ(Narrow(doc.GetDoc()), "<r><b/><c/></r>");
}

TEST_F(SavedCursors, EditsMoveTextButNotSavedCursors) {
  ASSERT_TRUE(doc.FindElem(XD_T("r/c")));
  ASSERT_TRUE(doc.SavePos(XD_T("c")));
  doc.ResetMainPos();
  ASSERT_TRUE(doc.x_AddElem(XD_T("new"), XD_T("text"), NodeInsertBefore));
  ASSERT_TRUE(doc.RestorePos(XD_T("c")));
  EXPECT_EQ(Narrow(doc.GetTagName()), "c");
  // Writing an attribute depends on where the tag of c now stands in the text, so a restored
  // cursor with an outdated offset would show up here or in the consistency check.
  EXPECT_TRUE(doc.AddAttrib(XD_T("k"), XD_T("v")));
  EXPECT_EQ(xmltest::CheckConsistency(doc), "");
}

TEST_F(SavedCursors, ANewParseDropsEverySavedCursor) {
  ASSERT_TRUE(doc.FindElem(XD_T("r")));
  ASSERT_TRUE(doc.SavePos(XD_T("r")));
  // The text is unchanged, yet parsing it again discards the map array itself, and a later restore
  // must cope with its absence.
  doc.SetDoc(doc.GetDoc());
  EXPECT_EQ(doc.GetSavedPosMaps().maps, nullptr);
  EXPECT_FALSE(doc.RestorePos(XD_T("r")));
}

TEST_F(SavedCursors, MapSizesAndCopiesOfMaps) {
  doc.SetMapSize(3, 2);
  const SavedPosMapArray& maps = doc.GetSavedPosMaps();
  ASSERT_NE(maps.maps, nullptr);
  EXPECT_EQ(maps.maps[0]->slotCount, 3);
  EXPECT_EQ(maps.maps[2]->slotCount, 3);
  // A null pointer after the highest map ends the array.
  EXPECT_EQ(maps.maps[3], nullptr);
  ASSERT_TRUE(doc.FindElem(XD_T("r")));
  ASSERT_TRUE(doc.SavePos(XD_T("x"), 2));
  SavedPosMapArray copy;
  copy.CopySavedPosMaps(&maps);
  EXPECT_EQ(copy.maps[2]->slots[CXmlDoc::x_Hash(XD_T("x"), 3)][0].name, XD_T("x"));
}

}  // namespace
