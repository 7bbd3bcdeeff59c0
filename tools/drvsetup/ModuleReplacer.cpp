/*
 * Copies the replacement modules over the installed ones, if asked between a stop and a start of
 * the spooler. Run prepares redirection and the spooler around ReplaceAndMark, which finds the
 * program's folder, has PlanCopies build the full list of source and destination pairs, copies
 * them in order and then has the package file marked. A path that cannot be built therefore ends
 * the work before the first copy. Errors travel back as return values.
 */
#include "ModuleReplacer.h"

#include "LastError.h"
#include "PackageMarker.h"
#include "ServiceController.h"
#include "Wow64.h"

using winplat::WideString;

namespace {

const WCHAR kModuleFolder[] = WP_T("Module\\");
const WCHAR kZenthropModule[] = WP_T("NORDE\\NORDE Quarra 4\\Zenthrop\\QRAZth.dll");
const WCHAR kLanguageModule[] = WP_T("qraqlco.dll");
const WCHAR kPackageFolder64[] = WP_T("spool\\drivers\\x64\\3\\");
const WCHAR kPackageFolder32[] = WP_T("spool\\drivers\\w32x86\\3\\");
const WCHAR kPackageFile[] = WP_T("QRA_Package.ini");

// `folder` + "\" + `name`, when it fits in a path buffer.
DWORD JoinPath(const WideString& folder, LPCWSTR name, WideString* path) {
  WideString joined = folder;
  if (joined.empty() || joined.back() != '\\') joined += '\\';
  joined += name;
  // The size leaves out the terminator, so 2047 characters is the longest path accepted. The
  // output is written only on success.
  if (joined.size() >= CModuleReplacer::kPathCharacters) return ERROR_FILENAME_EXCED_RANGE;
  *path = joined;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CModuleReplacer::Run(bool controlSpooler) {
  const bool windows64 = CWow64::IsWindows64();
  CWow64 wow64;
  // With redirection on, a 32-bit process would have its System32 paths sent to SysWOW64, and the
  // 64-bit language module would land in the wrong folder.
  if (windows64) wow64.DisableRedirection();
  CServiceController spooler(WP_T("Spooler"));
  if (controlSpooler) {
    spooler.LoadDependents();
    spooler.Stop();
  }
  const DWORD result = ReplaceAndMark(windows64);
  // Start is asked for after a failed copy as well, which is why the copying, with its early
  // returns, sits in a method of its own.
  if (controlSpooler) spooler.Start();
  if (windows64) wow64.RevertRedirection();
  return result;
}

DWORD CModuleReplacer::ReplaceAndMark(bool windows64) {
  WideString here;
  if (!OwnFolder(&here)) return kNoOwnFolder;
  std::vector<Copy> copies;
  const DWORD planned = PlanCopies(windows64, here, &copies);
  if (planned != ERROR_SUCCESS) return planned;
  for (const Copy& copy : copies) {
    // Cleared so that a code left by an earlier call cannot pass for this copy's error. The FALSE
    // below lets the copy overwrite an installed module.
    SetLastError(ERROR_SUCCESS);
    if (!CopyFileW(copy.source.c_str(), copy.destination.c_str(), FALSE)) return LastErrorOr(ERROR_FILE_NOT_FOUND);
  }
  WideString package;
  const DWORD located = PackageFile(windows64, &package);
  if (located != ERROR_SUCCESS) return located;
  // This mode opens an existing file and does not create one, so a machine without the package
  // gets no stray file.
  FILE* file = _wfopen(package.c_str(), WP_T("r+"));
  if (file == nullptr) return ERROR_SUCCESS;  // no package to mark
  CPackageMarker::Mark(file);
  fclose(file);
  return ERROR_SUCCESS;
}

bool CModuleReplacer::OwnFolder(WideString* folder) {
  WCHAR path[kPathCharacters] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, kPathCharacters);
  // A cut-off path would name the wrong folder.
  if (length == 0 || length >= kPathCharacters) return false;
  const WCHAR* lastBackslash = wcsrchr(path, '\\');
  if (lastBackslash == nullptr) return false;
  // The + 1 keeps the backslash: C:\Kit\setup.exe gives C:\Kit\, to which kModuleFolder can be
  // appended directly.
  folder->assign(path, static_cast<size_t>(lastBackslash - path) + 1);
  return true;
}

DWORD CModuleReplacer::PlanCopies(bool windows64, const WideString& here, std::vector<Copy>* copies) {
  // The folders are found in this order; the error of the last one that fails is the result.
  WideString programs64, system, programs32;
  DWORD programs64Result = ERROR_SUCCESS, programs32Result = ERROR_SUCCESS;
  // This variable names the 64-bit Program Files folder even in a 32-bit process, where
  // CSIDL_PROGRAM_FILES would give the x86 one.
  if (windows64) programs64Result = ExpandedFolder(WP_T("%ProgramW6432%"), &programs64);
  const DWORD systemResult = KnownFolder(CSIDL_SYSTEM, &system);
  programs32Result = KnownFolder(windows64 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES, &programs32);
  DWORD result = ERROR_SUCCESS;
  for (DWORD folderResult : {programs64Result, systemResult, programs32Result}) {
    if (folderResult != ERROR_SUCCESS) result = folderResult;
  }
  if (result != ERROR_SUCCESS) return result;

  const WideString modules = here + kModuleFolder;
  // A pair is listed even when one of its paths was too long; result then holds the error, and
  // ReplaceAndMark returns without using the list.
  const auto add = [&](LPCWSTR sourceName, const WideString& folder, LPCWSTR target) {
    Copy copy;
    DWORD step = JoinPath(folder, target, &copy.destination);
    if (step == ERROR_SUCCESS) step = JoinPath(modules, sourceName, &copy.source);
    if (step != ERROR_SUCCESS) result = step;
    copies->push_back(copy);
  };
  if (windows64) {
    // The 64 suffix exists only on the source side: both modules are installed as QRAZth.dll, each
    // under its own Program Files folder.
    add(WP_T("QRAZth64.dll"), programs64, kZenthropModule);
    add(WP_T("QRAZth.dll"), programs32, kZenthropModule);
    add(WP_T("qraqlco64.dll"), system, kLanguageModule);
  } else {
    add(WP_T("QRAZth.dll"), programs32, kZenthropModule);
    add(WP_T("qraqlco.dll"), system, kLanguageModule);
  }
  return result;
}

DWORD CModuleReplacer::KnownFolder(int csidl, WideString* folder) {
  WCHAR path[MAX_PATH] = {};
  SetLastError(ERROR_SUCCESS);
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, path))) return LastErrorOr(ERROR_PATH_NOT_FOUND);
  *folder = path;
  return ERROR_SUCCESS;
}

DWORD CModuleReplacer::ExpandedFolder(LPCWSTR text, WideString* folder) {
  WCHAR path[kPathCharacters] = {};
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = ExpandEnvironmentStringsW(text, path, kPathCharacters);
  if (needed == 0) return LastErrorOr(ERROR_PATH_NOT_FOUND);
  // The returned count includes the terminator, so exactly 2048 still fits.
  if (needed > kPathCharacters) return ERROR_FILENAME_EXCED_RANGE;
  *folder = path;
  return ERROR_SUCCESS;
}

DWORD CModuleReplacer::PackageFile(bool windows64, WideString* path) {
  WideString system;
  const DWORD result = KnownFolder(CSIDL_SYSTEM, &system);
  if (result != ERROR_SUCCESS) return result;
  WideString folder;
  const DWORD joined = JoinPath(system, windows64 ? kPackageFolder64 : kPackageFolder32, &folder);
  if (joined != ERROR_SUCCESS) return joined;
  return JoinPath(folder, kPackageFile, path);
}
