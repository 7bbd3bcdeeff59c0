// The Win32 platform of the kit's Windows tools.
//
// Tools include this header and nothing else of the platform. On Windows it brings the real
// Win32 API; elsewhere it brings the same names, types and behaviour over a simulated Windows
// machine (sim/, described in sim/README.md). Wide text is 16 bits on both (WCHAR: wchar_t on
// Windows, char16_t elsewhere); write wide literals as WP_T("text").
#ifndef BRINDLE_WINPLAT_WINPLAT_H_
#define BRINDLE_WINPLAT_WINPLAT_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <direct.h>
#include <io.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <tlhelp32.h>
#include <winspool.h>

#include <cwchar>
#define WP_T_(text) L##text
#else
#include "sim/Win32Api.h"
#include "sim/Win32Types.h"
#include "sim/WideCrt.h"
#define WP_T_(text) u##text
#endif

// A wide string literal: WP_T("Spooler").
#define WP_T(text) WP_T_(text)

namespace winplat {

typedef std::basic_string<WCHAR> WideString;

// A function found with GetProcAddress, as its real type.
template <class Function>
Function ProcAs(FARPROC proc) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace winplat

// Functions of kernel32.dll and advapi32.dll that tools look up at run time.
typedef BOOL(WINAPI* LPFN_ISWOW64PROCESS)(HANDLE, PBOOL);
typedef BOOL(WINAPI* LPFN_WOW64DISABLEWOW64FSREDIRECTION)(PVOID*);
typedef BOOL(WINAPI* LPFN_WOW64REVERTWOW64FSREDIRECTION)(PVOID);
typedef BOOL(WINAPI* LPFN_SETSECURITYDESCRIPTORCONTROL)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                                        SECURITY_DESCRIPTOR_CONTROL);

#endif  // BRINDLE_WINPLAT_WINPLAT_H_
