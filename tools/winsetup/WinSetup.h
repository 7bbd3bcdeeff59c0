// winsetup: installs the device-replacement plug-in into the installed service on Windows
// and prunes the service's ports once.
//
// Run from the kit folder, which holds "Replace.DLL", "VBZR.txt" and "devicelist.txt". It
// reads the service version through "BRDIF.DLL" in the service folder (program files, then
// "norde\brindle\"); a version above 0x305FFFF needs nothing. Otherwise it loads the property
// file "brd.setting" (common application data, then "norde\brindle\"; the current directory
// when the system reports no such folder), which must exist; when the number property
// "REPLACE_PATCH_APPLY_DONE" is present the work was done before. Otherwise it copies the
// plug-in into the service folder, deletes the ports that the kit's lists do not cover
// (PortPruner.h) through "PortConfig.DLL", and sets the property to 1. Both folders are
// created when missing. It prints nothing and never stops or starts the service.
//
// Results: 0 success (also when there was nothing to do), 0x80000012 the plug-in could not be
// copied (the ports are untouched then), 0x80000001 any other failure. What was done before a
// failure stays done.
#ifndef BRINDLE_TOOLS_WINSETUP_WINSETUP_H_
#define BRINDLE_TOOLS_WINSETUP_WINSETUP_H_

#include "ResultCodes.h"
#include "WinPlat.h"

constexpr DWORD kWinSetupSuccess = ResultCode::kOk;
constexpr DWORD kWinSetupFailure = ResultCode::kGeneralFailure;
constexpr DWORD kWinSetupCopyFailure = ResultCode::kModuleCopyFailure;

DWORD WinSetupMain();

#endif  // BRINDLE_TOOLS_WINSETUP_WINSETUP_H_
