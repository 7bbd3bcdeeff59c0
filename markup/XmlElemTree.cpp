// The segmented record table: growth by at most one segment at a time.
#include "XmlElemTree.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kSegmentBits = 16;
constexpr int kSegmentSize = 1 << kSegmentBits;

}  // namespace

// Segments are plain record arrays from malloc, so that growing the last one can extend it in
// place; segment 0 of a table that fits lies in the object itself and moves to the heap when it
// grows past it. New records are left uninitialised: every record is written when handed out.
void ElemPosTree::ResizeSegment(int index, int used, int records) {
  ElemPos* segment = used > 0 ? segments[index] : nullptr;
  if (index == 0 && records <= kInlineRecords) {
    segments[0] = inlineRecords;
    return;
  }
  if (segment == inlineRecords) {
    void* moved = std::malloc(sizeof(ElemPos) * static_cast<size_t>(records));
    if (!moved) throw std::bad_alloc();
    std::memcpy(moved, inlineRecords, sizeof(ElemPos) * static_cast<size_t>(used));
    segments[index] = static_cast<ElemPos*>(moved);
    return;
  }
  void* resized = std::realloc(segment, sizeof(ElemPos) * static_cast<size_t>(records));
  if (!resized) throw std::bad_alloc();
  segments[index] = static_cast<ElemPos*>(resized);
}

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
    if (!SegmentsInline()) delete[] segments;
    segments = grown;
    segmentCapacity = capacity;
  }
  int inLast = size - (last << kSegmentBits);
  if (last < target && inLast < kSegmentSize) ResizeSegment(last, inLast, kSegmentSize);
  ResizeSegment(target, target == last ? inLast : 0, n - (target << kSegmentBits));
  size = n;
}

void ElemPosTree::Release() {
  int count = size > 0 ? ((size - 1) >> kSegmentBits) + 1 : 0;
  for (int s = 0; s < count; ++s) {
    if (segments[s] != inlineRecords) std::free(segments[s]);
  }
  if (!SegmentsInline()) delete[] segments;
  segments = inlineSegments;
  size = 0;
  segmentCapacity = kInlineSegments;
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
