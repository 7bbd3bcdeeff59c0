// The modes of drvsetup chosen on its command line.
#ifndef BRINDLE_TOOLS_DRVSETUP_SETUPMODES_H_
#define BRINDLE_TOOLS_DRVSETUP_SETUPMODES_H_

#include "WinPlat.h"

struct SetupModes {
  bool removeQueues = false;    // p
  bool replaceModules = false;  // c

  // Options start with "-" or "/". A "p" or "c" (any case) right after the option character
  // selects its mode and scanning goes on right after the letter; any other character there
  // skips to the next space. Everything else is ignored, so "-pc" selects only p. Without
  // any option both modes are on.
  static SetupModes Parse(const WCHAR* commandLine);
  bool Both() const { return removeQueues && replaceModules; }
};

#endif  // BRINDLE_TOOLS_DRVSETUP_SETUPMODES_H_
