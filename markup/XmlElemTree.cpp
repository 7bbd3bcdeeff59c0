// The segmented record table: growth by at most one segment at a time.
#include "XmlElemTree.h"

#include <cstring>

namespace {

constexpr int kSegmentBits = 16;
constexpr int kSegmentSize = 1 << kSegmentBits;

}  // namespace

void ElemPosTree::GrowElemPosTree(int n) {
  int last = size > 0 ? (size - 1) >> kSegmentBits : 0;
  int target = (n - 1) >> kSegmentBits;
  if (target > last + 1) {
    n = (last + 2) << kSegmentBits;
    target = last + 1;
  }
  if (segmentCapacity <= target) {
    int capacity = 2 * (target + 2);
    ElemPos** grown = new ElemPos*[capacity]();
    if (size > 0) {
      std::memcpy(grown, segments, sizeof(ElemPos*) * (((size - 1) >> kSegmentBits) + 1));
    }
    delete[] segments;
    segments = grown;
    segmentCapacity = capacity;
  }
  int inLast = size - (last << kSegmentBits);
  if (last < target && inLast < kSegmentSize) {
    ElemPos* full = new ElemPos[kSegmentSize]();
    if (inLast > 0) {
      std::memcpy(full, segments[last], sizeof(ElemPos) * inLast);
      delete[] segments[last];
    }
    segments[last] = full;
  }
  ElemPos* grown = new ElemPos[n - (target << kSegmentBits)]();
  if (target == last && inLast > 0) {
    std::memcpy(grown, segments[target], sizeof(ElemPos) * inLast);
    delete[] segments[target];
  }
  segments[target] = grown;
  size = n;
}

void ElemPosTree::Release() {
  if (segments) {
    int count = size > 0 ? ((size - 1) >> kSegmentBits) + 1 : 0;
    for (int s = 0; s < count; ++s) {
      delete[] segments[s];
    }
    delete[] segments;
  }
  segments = nullptr;
  size = 0;
  segmentCapacity = 0;
}

void ElemPosTree::CopyFrom(const ElemPosTree& other) {
  Release();
  if (other.size == 0) {
    return;
  }
  while (size < other.size) {
    GrowElemPosTree(other.size);
  }
  int count = ((other.size - 1) >> kSegmentBits) + 1;
  for (int s = 0; s < count; ++s) {
    int records = (s + 1 < count) ? kSegmentSize : other.size - (s << kSegmentBits);
    std::memcpy(segments[s], other.segments[s], sizeof(ElemPos) * records);
  }
}
