#include "KitLists.h"

#include <cstring>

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
  return negative ? 0u - value : value;
}

bool ListsDeviceId(FILE* file, unsigned int deviceId) {
  char line[kLineBuffer];
  while (fgets(line, sizeof line, file) != nullptr) {
    if (LeadingNumber(line) == deviceId) return true;
  }
  return false;
}

bool ListsModel(FILE* file, const char* deviceName) {
  const size_t nameLength = strlen(deviceName);
  char line[kLineBuffer];
  while (fgets(line, sizeof line, file) != nullptr) {
    if (char* carriageReturn = strchr(line, '\r')) *carriageReturn = '\0';
    if (char* lineFeed = strchr(line, '\n')) *lineFeed = '\0';
    if (strncmp(line, deviceName, nameLength) == 0) return true;
  }
  return false;
}

bool MatchesModelConstant(const char* deviceName, unsigned int serviceVersion) {
  return serviceVersion >= kModelConstantVersion && strncmp(kModelConstant, deviceName, strlen(deviceName)) == 0;
}

}  // namespace KitLists
