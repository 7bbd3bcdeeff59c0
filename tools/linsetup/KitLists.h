// linsetup's reading of the kit's line lists (KitConstants.h), from files the caller has
// opened, for the port rule (PortRule.h): the device ID list, one leading decimal number a
// line, and the model list, one name a line. Lines are read with the rule's 256-byte buffer: a
// line is taken up to 255 bytes, and a longer line is read in pieces, each piece taken as a
// line of its own. Any bytes are accepted (NUL bytes end a line's text early); nothing is read
// outside the buffer.
#ifndef BRINDLE_TOOLS_LINSETUP_KITLISTS_H_
#define BRINDLE_TOOLS_LINSETUP_KITLISTS_H_

#include <cstdio>

#include "PortRule.h"

namespace KitLists {

// The lines of an open file, as the port rule reads them.
class FileLines {
 public:
  explicit FileLines(FILE* file) : m_file(file) {}
  // The next line, or the next piece of a longer one; false at the end.
  bool Next(char (&line)[PortRule::kLineCapacity]) { return fgets(line, sizeof line, m_file) != nullptr; }

 private:
  FILE* m_file;
};

// The leading decimal number of a line as atoi reads it: leading white space and one sign are
// skipped, digits are read up to the first other byte, no digits give 0. Numbers beyond the
// 32-bit range are taken modulo 2^32, so that both builds of the tool read them alike.
unsigned int LeadingNumber(const char* line);

// Reads `file` from its current position until a line whose leading number equals
// `deviceId`, or to its end. True when such a line was found.
bool ListsDeviceId(FILE* file, unsigned int deviceId);

// Reads `file` from its current position until a line that begins with the whole of
// `deviceName` (after the line is cut at its first carriage return and then at its first
// line feed), or to its end. True when such a line was found; an empty name matches any line.
bool ListsModel(FILE* file, const char* deviceName);

}  // namespace KitLists

#endif  // BRINDLE_TOOLS_LINSETUP_KITLISTS_H_
