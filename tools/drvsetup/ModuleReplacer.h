// Replaces the driver product's two modules with the copies in the "Module" folder beside the
// running program, then marks the driver package file (CPackageMarker). On 64-bit Windows it
// installs the 64-bit and the 32-bit module of the first and the 64-bit one of the second,
// with the System32 redirection switched off; on 32-bit Windows the 32-bit ones. When asked
// to, it stops the spooler (with its running dependents) before and starts it after.
#ifndef BRINDLE_TOOLS_DRVSETUP_MODULEREPLACER_H_
#define BRINDLE_TOOLS_DRVSETUP_MODULEREPLACER_H_

#include <vector>

#include "WinPlat.h"

class CModuleReplacer {
 public:
  // 0 when every module was copied (whether or not a package file was there to mark); 3 when
  // the program's own folder cannot be found; otherwise the Win32 error of the path or copy
  // that failed. Modules copied before a failure stay copied; the package is then not marked.
  DWORD Run(bool controlSpooler);

  // Own folder, path and buffer limits (characters, terminator included).
  static constexpr DWORD kPathCharacters = 2048;
  static constexpr DWORD kNoOwnFolder = 3;

 private:
  struct Copy {
    winplat::WideString source;
    winplat::WideString destination;
  };

  DWORD ReplaceAndMark(bool windows64);
  // The running program's folder with its final backslash; false when it has none.
  static bool OwnFolder(winplat::WideString* folder);
  // The copies for this Windows; the Win32 error of the last folder or path that failed, or 0.
  static DWORD PlanCopies(bool windows64, const winplat::WideString& here, std::vector<Copy>* copies);
  static DWORD KnownFolder(int csidl, winplat::WideString* folder);
  static DWORD ExpandedFolder(LPCWSTR text, winplat::WideString* folder);
  static DWORD PackageFile(bool windows64, winplat::WideString* path);
};

#endif  // BRINDLE_TOOLS_DRVSETUP_MODULEREPLACER_H_
