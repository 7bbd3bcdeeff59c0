// The wide-character C runtime functions of Windows, over 16-bit characters.
//
// On Linux wchar_t is 32 bits, so the C library's wide functions cannot take Windows text;
// these overloads take char16_t strings and behave like the Windows runtime's. File names are
// Windows paths of the simulated machine (see HostPaths.h). Streams opened with _wfopen are
// ordinary FILE streams: the narrow stream functions (fseek, ftell, fread, fprintf, fclose)
// work on them; text mode does not translate line ends.
#ifndef BRINDLE_WINPLAT_SIM_WIDECRT_H_
#define BRINDLE_WINPLAT_SIM_WIDECRT_H_

#include <cstdio>
#include <cstdlib>

#include "Win32Types.h"

typedef int errno_t;

FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode);
// Reads up to count - 1 characters of a line (the line feed included); each byte of the 8-bit
// text becomes one character, as the Windows runtime does in the "C" locale.
WCHAR* fgetws(WCHAR* buffer, int count, FILE* stream);
int _wmkdir(const WCHAR* path);
// 0 when the file exists and allows the access (0 existence, 2 write, 4 read, 6 both).
errno_t _waccess_s(const WCHAR* path, int mode);
int _chdir(const char* path);
int _wchdir(const WCHAR* path);

size_t wcslen(const WCHAR* text);
int wcscmp(const WCHAR* left, const WCHAR* right);
int wcsncmp(const WCHAR* left, const WCHAR* right, size_t count);
int _wcsicmp(const WCHAR* left, const WCHAR* right);
int _wcsnicmp(const WCHAR* left, const WCHAR* right, size_t count);
const WCHAR* wcschr(const WCHAR* text, WCHAR character);
WCHAR* wcschr(WCHAR* text, WCHAR character);
const WCHAR* wcsrchr(const WCHAR* text, WCHAR character);
WCHAR* wcsrchr(WCHAR* text, WCHAR character);
const WCHAR* wcsstr(const WCHAR* text, const WCHAR* part);
WCHAR* wcsstr(WCHAR* text, const WCHAR* part);
// The bounded copies of the Windows runtime: 0 on success; on a destination too small the
// destination becomes "" and the result is ERANGE (EINVAL for null arguments).
errno_t wcscpy_s(WCHAR* destination, size_t size, const WCHAR* source);
errno_t wcsncpy_s(WCHAR* destination, size_t size, const WCHAR* source, size_t count);
errno_t wcscat_s(WCHAR* destination, size_t size, const WCHAR* source);
// Leading white space, an optional sign, decimal digits; 0 without digits.
int _wtoi(const WCHAR* text);

// The command interpreter: `system` runs the command as "cmd /c" would (see README.md).
int WinPlatSystem(const char* command);
#define system(command) WinPlatSystem(command)

#endif  // BRINDLE_WINPLAT_SIM_WIDECRT_H_
