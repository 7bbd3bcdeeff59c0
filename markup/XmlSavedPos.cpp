// Saved cursors: the maps, saving, restoring and dropping entries of released records.
#include "XmlSavedPos.h"

#include "XmlDoc.h"

namespace {

// Used when SavePos itself creates the map; a map made earlier by SetMapSize keeps its own count.
constexpr int kDefaultSlotCount = 7;

// A new array of count entries, all unused, the last marked SavedPosLast.
SavedPos* NewSlotArray(int count) {
  // The member initializers of SavedPos leave every entry without flags, hence unused. count must
  // be at least 1, since the last entry is marked.
  SavedPos* entries = new SavedPos[count];
  entries[count - 1].savedFlags = SavedPosLast;
  return entries;
}

}  // namespace

// The trailing parentheses null the slots; an entry array is made when a slot is first saved into.
SavedPosMap::SavedPosMap(int count) : slots(new SavedPos*[count]()), slotCount(count) {}

SavedPosMap::~SavedPosMap() {
  for (int s = 0; s < slotCount; ++s) delete[] slots[s];
  delete[] slots;
}

void SavedPosMapArray::GetMap(SavedPosMap*& out, int map, int slotCount) {
  int existing = 0;
  while (maps && maps[existing]) ++existing;
  // An existing map is returned unchanged, and slotCount is ignored for it.
  if (map < existing) {
    out = maps[map];
    return;
  }
  // Room for maps 0 to map plus the null terminator, which the zeroing supplies. With one map
  // present, asking for map 3 allocates five pointers, creates maps 1 to 3 and leaves index 4
  // null.
  SavedPosMap** grown = new SavedPosMap*[map + 2]();
  for (int m = 0; m < existing; ++m) grown[m] = maps[m];
  for (int m = existing; m <= map; ++m) grown[m] = new SavedPosMap(slotCount);
  // Frees just the old pointer array; the maps themselves now belong to the new one.
  delete[] maps;
  maps = grown;
  out = maps[map];
}

void SavedPosMapArray::ReleaseMaps() {
  if (!maps) return;
  for (int m = 0; maps[m]; ++m) delete maps[m];
  delete[] maps;
  maps = nullptr;
}

void SavedPosMapArray::CopySavedPosMaps(const SavedPosMapArray* from) {
  // The old maps go before from is read, so from must be another object.
  ReleaseMaps();
  if (!from || !from->maps) return;
  int count = 0;
  while (from->maps[count]) ++count;
  maps = new SavedPosMap*[count + 1]();
  for (int m = 0; m < count; ++m) {
    const SavedPosMap* source = from->maps[m];
    SavedPosMap* copy = new SavedPosMap(source->slotCount);
    for (int s = 0; s < source->slotCount; ++s) {
      const SavedPos* entries = source->slots[s];
      if (!entries) continue;
      // The array length is stored nowhere, so it is counted up to the SavedPosLast mark. Copying
      // whole entries carries the mark along.
      int n = 1;
      while (!(entries[n - 1].savedFlags & SavedPosLast)) ++n;
      copy->slots[s] = new SavedPos[n];
      for (int i = 0; i < n; ++i) copy->slots[s][i] = entries[i];
    }
    maps[m] = copy;
  }
}

bool CXmlDoc::SavePos(XD_CSTR name, int map) {
  if (InStreamingMode() || !name || map < 0) return false;
  SavedPos entry;
  // The deepest position set is the one saved; RestorePos derives those above it from the record's
  // parents.
  if (posChild) {
    entry.pos = posChild;
    entry.savedFlags = SavedPosChild;
  } else if (posMain) {
    entry.pos = posMain;
    entry.savedFlags = SavedPosMain;
  } else {
    entry.pos = posParent;
  }
  entry.savedFlags |= SavedPosUsed;
  entry.name = name;

  SavedPosMap* target;
  savedPosMaps.GetMap(target, map, kDefaultSlotCount);
  // Hashes with the map's own slot count, because it may differ from the default. RestorePos must
  // hash the same way to find the entry.
  int slot = x_Hash(name, target->slotCount);
  SavedPos*& entries = target->slots[slot];
  int chosen = 0;
  if (!entries) {
    entries = NewSlotArray(2);
  } else {
    for (int i = 0;; ++i) {
      SavedPos& e = entries[i];
      // Used entries come first, so reaching an unused one proves the name is absent. A name
      // already present is overwritten.
      if (!(e.savedFlags & SavedPosUsed) || e.name == entry.name) {
        chosen = i;
        break;
      }
      if (e.savedFlags & SavedPosLast) {
        // The array is full. With its last index i at 1, the 2 entries grow to 14, the mark moves
        // to index 13 and the new cursor goes to index 2.
        SavedPos* grown = new SavedPos[2 * i + 12];
        for (int k = 0; k <= i; ++k) grown[k] = entries[k];
        // The copied mark would otherwise end later scans at the old length.
        grown[i].savedFlags &= ~SavedPosLast;
        grown[2 * i + 11].savedFlags = SavedPosLast;
        delete[] entries;
        entries = grown;
        chosen = i + 1;
        break;
      }
    }
  }
  SavedPos& slotEntry = entries[chosen];
  // The assignment replaces all flags, so the mark of this array place has to be carried over
  // first.
  entry.savedFlags |= slotEntry.savedFlags & SavedPosLast;
  slotEntry = entry;
  return true;
}

bool CXmlDoc::RestorePos(XD_CSTR name, int map) {
  if (InStreamingMode() || !name || map < 0) return false;
  SavedPosMap** maps = savedPosMaps.maps;
  // Goes up one map at a time because the array ends at its null pointer; testing maps[map]
  // directly could read past it.
  for (int m = 0; m <= map; ++m) {
    if (!maps || !maps[m]) return false;  // never saved into
  }
  SavedPosMap* target = maps[map];
  const SavedPos* entries = target->slots[x_Hash(name, target->slotCount)];
  if (!entries) return false;
  for (int i = 0;; ++i) {
    const SavedPos& e = entries[i];
    if (!(e.savedFlags & SavedPosUsed)) return false;
    if (e.name == name) {
      int pos = e.pos;
      if (e.savedFlags & SavedPosChild) {
        int main = Elem(pos).parent;
        x_SetPos(Elem(main).parent, main, pos);
      } else if (e.savedFlags & SavedPosMain) {
        x_SetPos(Elem(pos).parent, pos, 0);
      } else {
        x_SetPos(pos, 0, 0);
      }
      return true;
    }
    if (e.savedFlags & SavedPosLast) return false;
  }
}

// Takes effect only if the map does not exist yet, so it has to come before the first save into
// it. Missing maps below it get the same slot count.
void CXmlDoc::SetMapSize(int slotCount, int map) {
  if (slotCount < 1 || map < 0) return;
  SavedPosMap* target;
  savedPosMaps.GetMap(target, map, slotCount);
}

// Drops cursors on deleted records and closes the gaps, keeping the used-first order that the
// scans in SavePos and RestorePos depend on. It has to run while the records still carry
// ElemFlagDeleted.
void CXmlDoc::x_CheckSavedPos() {
  SavedPosMap** maps = savedPosMaps.maps;
  if (!maps) return;
  for (int m = 0; maps[m]; ++m) {
    SavedPosMap* map = maps[m];
    for (int s = 0; s < map->slotCount; ++s) {
      SavedPos* entries = map->slots[s];
      if (!entries) continue;
      int count = 1;
      while (!(entries[count - 1].savedFlags & SavedPosLast)) ++count;
      int kept = 0;
      for (int i = 0; i < count && (entries[i].savedFlags & SavedPosUsed); ++i) {
        if (Elem(entries[i].pos).IsFlag(ElemFlagDeleted)) continue;
        // With the second of three entries deleted, the third moves to index 1 and index 2 is
        // cleared below.
        if (kept != i) {
          entries[kept].name = entries[i].name;
          entries[kept].pos = entries[i].pos;
          // The mark belongs to the place in the array, not to the cursor, so it does not move
          // along.
          entries[kept].savedFlags = entries[i].savedFlags & ~SavedPosLast;
        }
        ++kept;
      }
      for (int k = kept; k < count; ++k) {
        entries[k].name.clear();
        entries[k].pos = 0;
        // Clears SavedPosUsed but leaves the mark on the final entry, without which scans would
        // run off the array.
        entries[k].savedFlags &= SavedPosLast;
      }
    }
  }
}
