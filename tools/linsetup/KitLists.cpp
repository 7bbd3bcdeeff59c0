/*
 * Parses leading numbers and passes open files, wrapped as FileLines, to the port rule's list
 * searches; the caller still owns and closes each file.
 */
#include "KitLists.h"

namespace KitLists {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

unsigned int LeadingNumber(const char* line) {
  while (IsSpace(*line)) ++line;
  const bool negative = *line == '-';
  if (*line == '-' || *line == '+') ++line;
  unsigned int value = 0;
  for (; *line >= '0' && *line <= '9'; ++line) value = value * 10u + static_cast<unsigned int>(*line - '0');
  // Negation is unsigned as well: "-1" gives 4294967295, just as "4294967297" has wrapped to 1
  // above.
  return negative ? 0u - value : value;
}

bool ListsDeviceId(FILE* file, unsigned int deviceId) {
  FileLines lines(file);
  return PortRule::ListsDeviceId<char>(lines, deviceId, &LeadingNumber);
}

bool ListsModel(FILE* file, const char* deviceName) {
  FileLines lines(file);
  return PortRule::ListsName(lines, deviceName);
}

}  // namespace KitLists
