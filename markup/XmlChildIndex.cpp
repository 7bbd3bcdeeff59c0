// ChildIndex: the groups' storage.
#include "XmlChildIndex.h"

#include <utility>

// Null means no group was built yet for this exact step and attribute pair, which makes FirstChild
// build one.
const ChildIndex::Group* ChildIndex::FindGroup(int parent, Chars step, Chars attrib) const {
  const auto found = byParent.find(parent);
  if (found == byParent.end()) return nullptr;
  for (const Group* group = found->second.get(); group; group = group->next.get()) {
    if (XdSameText()(group->step, step) && XdSameText()(group->attrib, attrib)) return group;
  }
  return nullptr;
}

const ChildIndex::Group* ChildIndex::AddGroup(int parent, Chars step, Chars attrib, bool indexed, int children,
                                              XD_STR pool, const std::vector<Entry>& entries) {
  // An unindexed group stores no values, so it uses up none of the kMaxChildren budget.
  if (!indexed) children = 0;
  if (groupCount >= kMaxGroups || childCount + children > kMaxChildren) Clear();
  auto group = std::make_unique<Group>();
  group->step.assign(step.data(), step.size());
  group->attrib.assign(attrib.data(), attrib.size());
  // A parent with 70000 children exceeds 65536 even after Clear, so its group is kept unindexed.
  group->indexed = indexed && children <= kMaxChildren;
  if (group->indexed) {
    group->pool = std::move(pool);
    // The map's keys point into the pool, so the view is taken only after the move, from the
    // string at its final address.
    const Chars values(group->pool);
    group->first.reserve(entries.size());
    // emplace keeps the first child of a value: the one a search in document order reaches.
    for (const Entry& entry : entries) group->first.emplace(values.substr(entry.start, entry.length), entry.pos);
    childCount += children;
  }
  ++groupCount;
  std::unique_ptr<Group>& head = byParent[parent];
  // The old chain must move into next before head is overwritten, or the parent's other groups
  // would be destroyed.
  group->next = std::move(head);
  head = std::move(group);
  return head.get();
}
