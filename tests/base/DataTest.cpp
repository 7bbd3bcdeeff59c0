// CData's sharing rules.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Data.h"

namespace {

const unsigned char kBytes[] = {1, 2, 3, 4};

// Bytes() is null for an empty buffer, so that case is mapped to an empty vector instead of
// building a range from it. Returning vectors lets a failed comparison print the bytes.
std::vector<unsigned char> Contents(const CData& data) {
  return data.Bytes() == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(data.Bytes(), data.Bytes() + data.Length());
}

TEST(DataTest, EmptyBuffersHaveNoBlock) {
  EXPECT_EQ(CData().Length(), 0u);
  EXPECT_EQ(CData(nullptr, 5).Length(), 0u);
  EXPECT_EQ(CData(kBytes, 0).Bytes(), nullptr);
  EXPECT_EQ(CData(CData(), nullptr, 3).Length(), 0u);
}

TEST(DataTest, AppendingBuildsANewBlockAndLeavesTheFirstAlone) {
  const CData first(kBytes, 2);
  // The tail starts at kBytes + 2, so the one byte appended is 3.
  const CData joined(first, kBytes + 2, 1);
  EXPECT_EQ(Contents(joined), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(Contents(first), (std::vector<unsigned char>{1, 2}));
  EXPECT_EQ(Contents(CData(CData(), kBytes, 4)), (std::vector<unsigned char>{1, 2, 3, 4}));
}

TEST(DataTest, AppendingNothingSharesTheBlock) {
  const CData first(kBytes, 2);
  // Equal pointers, not just equal contents, show that no new block was built. A null source and a
  // zero length both count as nothing.
  EXPECT_EQ(CData(first, nullptr, 2).Bytes(), first.Bytes());
  EXPECT_EQ(CData(first, kBytes, 0).Bytes(), first.Bytes());
}

TEST(DataTest, CopiesShareTheBlockAndOutliveTheOriginal) {
  auto original = std::make_unique<CData>(kBytes, 4);
  CData assigned;
  assigned = *original;
  CData copied(*original);
  EXPECT_EQ(assigned.Bytes(), original->Bytes());
  // The original goes first, so the reads below hold only if both copies keep the block alive
  // themselves.
  original.reset();
  EXPECT_EQ(Contents(assigned), (std::vector<unsigned char>{1, 2, 3, 4}));
  EXPECT_EQ(Contents(copied), Contents(assigned));
  assigned = assigned;  // self-assignment keeps the block
  EXPECT_EQ(Contents(assigned), Contents(copied));
  assigned = CData();
  EXPECT_EQ(assigned.Length(), 0u);
  EXPECT_EQ(copied.Length(), 4u);
  CData::ClearReference(nullptr);
}

}  // namespace
