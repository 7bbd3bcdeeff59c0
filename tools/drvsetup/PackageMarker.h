// Marks the driver package file as handled by the kit: a file that holds the text "KVD"
// anywhere is left alone; otherwise its last byte is replaced by "_KVD]", so that a file
// ending in "[QRA]" ends in "[QRA_KVD]" (an empty file becomes "_KVD]"). The file is read
// whole, whatever its size.
#ifndef BRINDLE_TOOLS_DRVSETUP_PACKAGEMARKER_H_
#define BRINDLE_TOOLS_DRVSETUP_PACKAGEMARKER_H_

#include <cstdio>

class CPackageMarker {
 public:
  enum class Outcome { kAlreadyMarked, kMarked, kFailed };

  // Works on a stream open for reading and updating; leaves it open.
  static Outcome Mark(FILE* file);
};

#endif  // BRINDLE_TOOLS_DRVSETUP_PACKAGEMARKER_H_
