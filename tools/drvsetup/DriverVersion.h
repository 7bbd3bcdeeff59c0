// The installed version of the driver product, from the registry value "DisplayVersion" of
// its uninstall entry (HKLM), in the form major.minor.build.
#ifndef BRINDLE_TOOLS_DRVSETUP_DRIVERVERSION_H_
#define BRINDLE_TOOLS_DRVSETUP_DRIVERVERSION_H_

#include "WinPlat.h"

struct DriverVersion {
  int major = 0;
  int minor = 0;
  int build = 0;

  // Reads the version. False when the key or value is missing, the value is longer than 129
  // characters, or its text has fewer than two ".".
  static bool Read(DriverVersion* version);
  // Parses "major.minor.build": each part is leading white space, an optional sign and
  // decimal digits up to the first other character (no digits give 0; values beyond an int
  // saturate). False when the text has fewer than two ".".
  static bool Parse(const WCHAR* text, DriverVersion* version);
  // Major 4 with minor 50 to 53.
  bool IsSupported() const;
};

#endif  // BRINDLE_TOOLS_DRVSETUP_DRIVERVERSION_H_
