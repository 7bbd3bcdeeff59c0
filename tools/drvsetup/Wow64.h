// The WOW64 facts a 32-bit tool needs: whether it runs on 64-bit Windows, and switching the
// file-system redirection of System32 off and back. The kernel32 functions are looked up at
// run time, so the tool also runs on Windows versions without them.
#ifndef BRINDLE_TOOLS_DRVSETUP_WOW64_H_
#define BRINDLE_TOOLS_DRVSETUP_WOW64_H_

#include "WinPlat.h"

class CWow64 {
 public:
  // True when "IsWow64Process" exists, succeeds on this process and reports true.
  static bool IsWindows64();
  // Switches the redirection off when "Wow64DisableWow64FsRedirection" exists, keeping the
  // value to restore; RevertRedirection restores it when "Wow64RevertWow64FsRedirection"
  // exists. Both do nothing otherwise.
  void DisableRedirection();
  void RevertRedirection();

 private:
  PVOID m_oldValue = nullptr;
};

#endif  // BRINDLE_TOOLS_DRVSETUP_WOW64_H_
