// The segmented record table: growth by at most one segment, contents kept.
#include <gtest/gtest.h>

#include "XmlElemTree.h"

namespace {

// Grows a segmented record table in steps and checks that its records survive, then checks that
// packed lengths, level and flags keep to their own bits. One growth call may stop short of the
// requested size, so reaching it takes repeated calls.
TEST(ElemPosTree, GrowsAtMostOneSegmentPastTheLastAndKeepsRecords) {
  ElemPosTree tree;
  tree.GrowElemPosTree(8);
  EXPECT_EQ(tree.GetSize(), 8);
  tree.At(7).start = 77;
  tree.GrowElemPosTree(300000);  // clamped to the end of segment 1
  EXPECT_EQ(tree.GetSize(), 2 << 16);
  EXPECT_EQ(tree.At(7).start, 77);
  tree.At((2 << 16) - 1).start = 99;
  // Each call adds at most 65536 records: 131072 becomes 196608, then 262144, and the last step
  // stops at the requested 300000.
  for (int expected : {3 << 16, 4 << 16, 300000}) {
    tree.GrowElemPosTree(300000);
    EXPECT_EQ(tree.GetSize(), expected);
  }
  EXPECT_EQ(tree.At((2 << 16) - 1).start, 99);
  ElemPosTree copy;
  copy.CopyFrom(tree);
  EXPECT_EQ(copy.GetSize(), 300000);
  EXPECT_EQ(copy.At(7).start, 77);
  tree.Release();
  EXPECT_EQ(tree.GetSize(), 0);
}

TEST(ElemPos, BitFieldsStayInTheirWords) {
  ElemPos e{};
  e.SetStartTagLength(ElemMaxStartTagLength);
  e.SetEndTagLength(ElemMaxEndTagLength);
  EXPECT_EQ(e.tagLengths, 0xFFFFFFFFu);
  // Going down from the maximum shows that old bits are cleared, not merely OR-ed over.
  e.SetEndTagLength(4);
  EXPECT_EQ(e.StartTagLength(), ElemMaxStartTagLength);
  EXPECT_EQ(e.EndTagLength(), 4);
  e.SetLevel(ElemMaxLevel);
  e.SetFlags(ElemFlagFirst | ElemFlagNoEndTag);
  // The level fills the low 16 bits; both flags together give 0x00180000 above it.
  EXPECT_EQ(e.levelFlags, 0x0018FFFFu);
  e.ClearFlags(ElemFlagFirst);
  EXPECT_EQ(e.Level(), ElemMaxLevel);
  EXPECT_EQ(e.Flags(), ElemFlagNoEndTag);
}

}  // namespace
