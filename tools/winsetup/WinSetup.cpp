/*
 * Runs the setup as a chain of steps in which the first failure ends the run. The service version
 * is read first, because it decides whether there is work at all and is later handed to the port
 * pruner. Each service library is loaded from the kit folder by a helper whose local binding
 * releases it on return. The completion property is written last, so a run that failed midway
 * starts over next time.
 */
#include "WinSetup.h"

#include <list>
#include <new>
#include <vector>

#include "KitConstants.h"
#include "PortPruner.h"
#include "PropertyHandler.h"
#include "ServiceLibraries.h"

namespace {

constexpr int kCreate = CSIDL_FLAG_CREATE;

const XD_CHAR kCompletionKey[] = XD_T("REPLACE_PATCH_APPLY_DONE");

typedef WCHAR PathBuffer[MAX_PATH];

// The system folder `csidl` followed by "norde\brindle\", both created when missing; false
// when the system does not report the folder or the path does not fit.
bool FormKitFolder(int csidl, PathBuffer& path) {
  if (FAILED(SHGetFolderPathW(nullptr, csidl | kCreate, nullptr, 0, path))) return false;
  if (!PathAppendW(path, WP_T("norde"))) return false;
  // The result is ignored because the folder usually exists already, which also counts as an
  // error; a folder that is really missing shows up when a file in it is used.
  _wmkdir(path);
  if (!PathAppendW(path, WP_T("brindle"))) return false;
  _wmkdir(path);
  // The closing backslash lets callers append a file name by plain concatenation.
  return wcscat_s(path, MAX_PATH, WP_T("\\")) == 0;
}

bool FormServicePath(const WCHAR* fileName, winplat::WideString* path) {
  PathBuffer folder;
  if (!FormKitFolder(CSIDL_PROGRAM_FILES, folder)) return false;
  *path = winplat::WideString(folder) + fileName;
  return true;
}

winplat::WideString PropertyFilePath() {
  PathBuffer folder;
  if (!FormKitFolder(CSIDL_COMMON_APPDATA, folder)) return WP_T("brd.setting");
  return winplat::WideString(folder) + WP_T("brd.setting");
}

// Only reinterprets the pointer, so it is valid no longer than `text` stays alive and unchanged.
const XD_CHAR* AsDocText(const winplat::WideString& text) { return reinterpret_cast<const XD_CHAR*>(text.c_str()); }

// The installed service's version; false when "BRDIF.DLL" cannot be used.
bool ReadServiceVersion(unsigned int* version) {
  winplat::WideString path;
  if (!FormServicePath(WP_T("BRDIF.DLL"), &path)) return false;
  CServiceInterface service;
  if (service.Initialize(path) != 0) return false;
  if (service.BRD_Initialize() != 0) return false;
  *version = 0;
  service.BRD_GetBRDVersion(0, version);
  service.BRD_Terminate();
  return true;
}

// The zero-separated port names; false when the library gives no list.
bool ReadPortNames(CPortConfiguration& ports, std::list<winplat::WideString>* names) {
  unsigned int count = 0;
  // Without a buffer the call only reports the needed size; plain success here means there are no
  // ports, and `names` stays empty.
  const unsigned int sizeResult = ports.BRD_EnumPortName(nullptr, &count, nullptr);
  if (sizeResult == kBrdOk) return true;
  if (sizeResult != kBrdBufferTooSmall || count == 0) return false;
  std::vector<WCHAR> list;
  try {
    list.assign(count, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // `count` goes in as the capacity in characters and comes back as the length of the list.
  if (ports.BRD_EnumPortName(nullptr, &count, list.data()) != kBrdOk) return false;
  // The library may report fewer characters on the second call, never more than it was given.
  SplitString(list.data(), count < list.size() ? count : static_cast<unsigned int>(list.size()), names);
  return true;
}

bool PrunePorts(unsigned int serviceVersion) {
  winplat::WideString path;
  if (!FormServicePath(WP_T("PortConfig.DLL"), &path)) return false;
  CPortConfiguration ports;
  if (ports.Initialize(path) != 0) return false;
  std::list<winplat::WideString> names;
  if (!ReadPortNames(ports, &names)) return false;
  CPortPruner pruner(ports, serviceVersion);
  // The names were all collected beforehand, so deleting a port cannot disturb the enumeration.
  for (const winplat::WideString& name : names) {
    if (!pruner.Prune(name)) return false;
  }
  return true;
}

}  // namespace

DWORD WinSetupMain() {
  unsigned int version = 0;
  if (!ReadServiceVersion(&version)) return kWinSetupFailure;
  if (version > Kit::kLastVersionToPatch) return kWinSetupSuccess;

  const winplat::WideString propertyPath = PropertyFilePath();
  CPropertyHandler properties;
  // Mode 0 tests only that the file exists, and the test comes first so that Load is not tried on
  // a missing file.
  if (_waccess_s(propertyPath.c_str(), 0) != 0 || properties.Load(AsDocText(propertyPath)) != 0) return kWinSetupFailure;
  unsigned int done = 0;
  // Only the presence of the property counts; the value in `done` is not looked at.
  if (properties.Get(kCompletionKey, &done)) return kWinSetupSuccess;

  winplat::WideString pluginTarget;
  if (!FormServicePath(WP_T("Replace.DLL"), &pluginTarget)) return kWinSetupFailure;
  // FALSE overwrites an existing copy, so a run repeated after a later failure gets past this
  // step.
  if (!CopyFileW(WP_T("Replace.DLL"), pluginTarget.c_str(), FALSE)) return kWinSetupCopyFailure;

  if (!PrunePorts(version)) return kWinSetupFailure;
  return properties.Set(kCompletionKey, 1u) ? kWinSetupSuccess : kWinSetupFailure;
}
