/*
 * Looks up each WOW64 function by name in the already loaded kernel32 on every call; a missing one
 * means false or no action.
 */
#include "Wow64.h"

namespace {

FARPROC Kernel32Function(const char* name) {
  HMODULE kernel32 = GetModuleHandleW(WP_T("kernel32.dll"));
  return kernel32 != nullptr ? GetProcAddress(kernel32, name) : nullptr;
}

}  // namespace

bool CWow64::IsWindows64() {
  // A native 64-bit process also gets false here.
  const auto isWow64Process = winplat::ProcAs<LPFN_ISWOW64PROCESS>(Kernel32Function("IsWow64Process"));
  BOOL wow64 = FALSE;
  return isWow64Process != nullptr && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

void CWow64::DisableRedirection() {
  const auto disable =
      winplat::ProcAs<LPFN_WOW64DISABLEWOW64FSREDIRECTION>(Kernel32Function("Wow64DisableWow64FsRedirection"));
  if (disable != nullptr) disable(&m_oldValue);
}

// Redirection is a per-thread setting, so this must run on the thread that disabled it.
void CWow64::RevertRedirection() {
  const auto revert =
      winplat::ProcAs<LPFN_WOW64REVERTWOW64FSREDIRECTION>(Kernel32Function("Wow64RevertWow64FsRedirection"));
  if (revert != nullptr) revert(m_oldValue);
}
