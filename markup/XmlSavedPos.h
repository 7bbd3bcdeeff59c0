// Named saved cursors of a markup document.
//
// Maps are numbered; each map is a small hash table of slots, each slot a heap array of SavedPos
// entries whose used entries come first and whose last entry carries SavedPosLast. A saved
// cursor holds a record position, so it survives edits of the text around it. Not thread-safe;
// owned by one CXmlDoc.
#ifndef BRINDLE_MARKUP_XMLSAVEDPOS_H_
#define BRINDLE_MARKUP_XMLSAVEDPOS_H_

#include "XmlChar.h"

enum XmlSavedPosFlag : int {
  SavedPosMain = 1,   // pos is a main position
  SavedPosChild = 2,  // pos is a child position (neither bit: a parent position)
  SavedPosUsed = 4,   // the entry holds a cursor
  SavedPosLast = 8,   // the last entry of its array
};

struct SavedPos {
  XD_STR name;
  int pos = 0;
  int savedFlags = 0;
};

struct SavedPosMap {
  explicit SavedPosMap(int slotCount);
  ~SavedPosMap();
  SavedPosMap(const SavedPosMap&) = delete;
  SavedPosMap& operator=(const SavedPosMap&) = delete;

  SavedPos** slots;  // slotCount entries, each null or an array ending in SavedPosLast
  int slotCount;
};

class SavedPosMapArray {
 public:
  SavedPosMapArray() = default;
  ~SavedPosMapArray() { ReleaseMaps(); }
  SavedPosMapArray(const SavedPosMapArray&) = delete;
  SavedPosMapArray& operator=(const SavedPosMapArray&) = delete;

  // Gives map number map, creating it and every missing map below it with slotCount slots.
  void GetMap(SavedPosMap*& out, int map, int slotCount);
  // Frees every map and every array; no map exists afterwards.
  void ReleaseMaps();
  // Replaces these maps by a deep copy of from's.
  void CopySavedPosMaps(const SavedPosMapArray* from);

  // Null-terminated array of maps, indexed by map number; null while no map exists.
  SavedPosMap** maps = nullptr;
};

#endif  // BRINDLE_MARKUP_XMLSAVEDPOS_H_
