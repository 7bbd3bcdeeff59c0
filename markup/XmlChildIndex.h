// ChildIndex: for a path step name[@attrib='value'] searched from a parent's first child, the
// first child the step matches, looked up by value instead of found by visiting the siblings.
//
// A group is the children of one parent seen through one step name and one attribute name. It
// is built on its first lookup by one pass over the children: the caller's reader tells, for
// each child in document order, whether the step's name matches and what raw value the step
// would compare (or that it cannot be told without the general comparison). The first child
// holding each value is kept. A group is not indexed when it has fewer than kMinChildren
// children or when the reader cannot tell for one of them: lookups then answer kUnknown and
// the caller searches as usual.
//
// Everything held is valid for one change stamp and one set of document flags only: a lookup
// with any other drops all groups first, so no edit needs to tell the index anything. At most
// kMaxGroups groups over at most kMaxChildren children are kept; a group that would pass
// either bound clears them all first. One instance serves one document and is not safe to
// share between threads. A copy starts empty.
#ifndef BRINDLE_MARKUP_XMLCHILDINDEX_H_
#define BRINDLE_MARKUP_XMLCHILDINDEX_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "XmlChar.h"

class ChildIndex {
 public:
  static constexpr int kMinChildren = 8;
  static constexpr int kMaxGroups = 1024;
  static constexpr int kMaxChildren = 1 << 16;
  using Chars = XD_STRVIEW;

  // What the reader tells of a child: kOther: the step does not match it, whatever the value;
  // kValue: it matches exactly when value equals the raw value given; kUndecided: neither.
  enum class Child { kOther, kValue, kUndecided };
  // The first child holding the value; kUnknown: the group is not indexed.
  static constexpr int kUnknown = -1;

  ChildIndex() = default;
  ChildIndex(const ChildIndex&) {}
  ChildIndex& operator=(const ChildIndex&) {
    Clear();
    return *this;
  }

  // The first of the children (firstChild, then next(pos) until 0) that the step holding value
  // matches, 0 when none does, or kUnknown. read(pos, &raw) -> Child reads a child for the
  // group (step, attrib) of parent.
  template <typename NextSibling, typename ReadChild>
  int FirstChild(uint64_t stamp, int flags, int parent, Chars step, Chars attrib, Chars value, int firstChild,
                 NextSibling next, ReadChild read) {
    if (stamp != groupsStamp || flags != groupsFlags) {
      Clear();
      groupsStamp = stamp;
      groupsFlags = flags;
    }
    const Group* group = FindGroup(parent, step, attrib);
    if (!group) {
      std::vector<Entry> entries;
      XD_STR pool;
      bool indexed = true;
      int children = 0;
      for (int pos = firstChild; pos && indexed; pos = next(pos)) {
        ++children;
        Chars raw;
        switch (read(pos, &raw)) {
          case Child::kOther: break;
          case Child::kValue:
            entries.push_back(Entry{pos, static_cast<int>(pool.size()), static_cast<int>(raw.size())});
            pool.append(raw.data(), raw.size());
            break;
          case Child::kUndecided: indexed = false; break;
        }
      }
      group = AddGroup(parent, step, attrib, indexed && children >= kMinChildren, children, std::move(pool), entries);
    }
    if (!group->indexed) return kUnknown;
    const auto found = group->first.find(value);
    return found == group->first.end() ? 0 : found->second;
  }

  void Clear() {
    byParent.clear();
    groupCount = 0;
    childCount = 0;
  }

 private:
  struct Entry {
    int pos;
    int start;   // in the pool
    int length;
  };
  struct Group {
    XD_STR step;
    XD_STR attrib;
    bool indexed;
    XD_STR pool;  // the raw values, one after another; never changed once the map refers to it
    std::unordered_map<Chars, int, std::hash<Chars>, XdSameText> first;  // raw value -> first child holding it
    std::unique_ptr<Group> next;           // another group of the same parent
  };

  const Group* FindGroup(int parent, Chars step, Chars attrib) const;
  const Group* AddGroup(int parent, Chars step, Chars attrib, bool indexed, int children, XD_STR pool,
                        const std::vector<Entry>& entries);

  uint64_t groupsStamp = 0;
  int groupsFlags = 0;
  std::unordered_map<int, std::unique_ptr<Group>> byParent;  // the groups of each parent, chained
  int groupCount = 0;
  int childCount = 0;  // of the indexed groups
};

#endif  // BRINDLE_MARKUP_XMLCHILDINDEX_H_
