/*
 * Scans the command line once, moving one pointer forward and setting a flag for each mode found.
 */
#include "SetupModes.h"

SetupModes SetupModes::Parse(const WCHAR* commandLine) {
  SetupModes modes;
  const WCHAR* at = commandLine;
  while (*at != 0) {
    if (*at != '-' && *at != '/') {
      ++at;
      continue;
    }
    // At a trailing "-" this reads the terminator, and the skip below then stops at once.
    const WCHAR option = *++at;
    if (option == 'p' || option == 'P') {
      modes.removeQueues = true;
      ++at;
    } else if (option == 'c' || option == 'C') {
      modes.replaceModules = true;
      ++at;
    } else {
      while (*at != 0 && *at != ' ') ++at;
    }
  }
  if (!modes.removeQueues && !modes.replaceModules) {
    modes.removeQueues = true;
    modes.replaceModules = true;
  }
  return modes;
}
