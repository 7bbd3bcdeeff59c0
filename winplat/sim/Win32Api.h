// Win32 operations of the simulated Windows machine.
//
// Each function has the Win32 name, arguments and results, and sets the calling thread's last
// error as Win32 does. They act on the machine whose state folder the environment variable
// WINPLAT_MACHINE names (see README.md beside this file); without it the machine is empty and
// every operation that needs it fails. Any operation can be made to fail with a chosen code
// through the machine's fault rules.
#ifndef BRINDLE_WINPLAT_SIM_WIN32API_H_
#define BRINDLE_WINPLAT_SIM_WIN32API_H_

#include "Win32Types.h"

// --- kernel32: errors, clock, modules, WOW64, handles ---
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);
// The virtual clock: GetTickCount reads it, Sleep advances it at once.
DWORD WINAPI GetTickCount();
void WINAPI Sleep(DWORD milliseconds);
HANDLE WINAPI GetCurrentProcess();
BOOL WINAPI CloseHandle(HANDLE handle);
// "kernel32.dll" and "advapi32.dll" are always loaded; a null name gives the program itself.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
// Finds the simulated exports of kernel32.dll and advapi32.dll by name, and symbols of
// libraries loaded with LoadLibraryW.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// Loads a host shared library for a Windows path ("X.DLL" may also be found as "X.so").
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
BOOL WINAPI FreeLibrary(HMODULE module);
// The running program's Windows path (drive Z: is the host's root, as under wine).
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64Process);
BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* oldValue);
BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID oldValue);
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
BOOL WINAPI CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
UINT WINAPI GetACP();
BOOL WINAPI IsValidCodePage(UINT codePage);
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteCount,
                               LPWSTR wide, int wideCount);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideCount,
                               LPSTR multiByte, int multiByteCount, LPCCH defaultChar,
                               LPBOOL usedDefaultChar);

// --- Process snapshots ---
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

// --- advapi32: registry ---
LSTATUS WINAPI RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                               DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES security,
                               PHKEY result, LPDWORD disposition);
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataSize);
LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataSize);
LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);
LSTATUS WINAPI RegCloseKey(HKEY key);

// --- advapi32: service control manager ---
SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
BOOL WINAPI QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL WINAPI StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);
BOOL WINAPI EnumDependentServicesW(SC_HANDLE service, DWORD serviceState,
                                   LPENUM_SERVICE_STATUSW services, DWORD bufferSize,
                                   LPDWORD bytesNeeded, LPDWORD servicesReturned);
BOOL WINAPI CloseServiceHandle(SC_HANDLE handle);

// --- advapi32: security ---
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                                     DWORD sub0, DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4,
                                     DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
PVOID WINAPI FreeSid(PSID sid);
DWORD WINAPI GetLengthSid(PSID sid);
BOOL WINAPI EqualSid(PSID sid1, PSID sid2);
BOOL WINAPI InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision);
BOOL WINAPI GetAclInformation(PACL acl, LPVOID information, DWORD informationLength,
                              ACL_INFORMATION_CLASS informationClass);
BOOL WINAPI GetAce(PACL acl, DWORD aceIndex, LPVOID* ace);
BOOL WINAPI AddAce(PACL acl, DWORD aceRevision, DWORD startingAceIndex, LPVOID aceList,
                   DWORD aceListLength);
BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid);
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL daclPresent,
                                      PACL* dacl, LPBOOL daclDefaulted);
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                                      BOOL daclDefaulted);
BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                                         PSECURITY_DESCRIPTOR_CONTROL control, LPDWORD revision);
// Exported by advapi32.dll; callers look it up with GetProcAddress.
BOOL WINAPI SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                                         SECURITY_DESCRIPTOR_CONTROL bitsOfInterest,
                                         SECURITY_DESCRIPTOR_CONTROL bitsToSet);
// Only the access list part (DACL_SECURITY_INFORMATION) is kept by the machine.
BOOL WINAPI GetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION requested,
                             PSECURITY_DESCRIPTOR descriptor, DWORD length, LPDWORD lengthNeeded);
BOOL WINAPI SetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION information,
                             PSECURITY_DESCRIPTOR descriptor);

// --- winspool ---
BOOL WINAPI EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE printerEnum,
                          DWORD bufferSize, LPDWORD bytesNeeded, LPDWORD returned);
BOOL WINAPI EnumPrinterDriversW(LPWSTR name, LPWSTR environment, DWORD level, LPBYTE driverInfo,
                                DWORD bufferSize, LPDWORD bytesNeeded, LPDWORD returned);
BOOL WINAPI OpenPrinterW(LPWSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
BOOL WINAPI DeletePrinter(HANDLE printer);
BOOL WINAPI ClosePrinter(HANDLE printer);

// --- shell32 and shlwapi ---
HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more);

// --- kernel32: files opened by handle (FileApi.cpp) ---
// Files are host files. Share modes are modelled for the opens the kit makes, across processes
// too: an open that writes without sharing writing holds the file exclusively, an open that
// only reads and does not share writing holds it shared, and an open that meets a holder of
// the other kind fails with ERROR_SHARING_VIOLATION (as does a fault rule). Opening never
// waits; a FIFO or device opens as a handle whose GetFileType is not FILE_TYPE_DISK.
// ReadFile, WriteFile and SetEndOfFile take fault rules with the attribute `name` (the file's
// name), ReadFile and WriteFile also `offset` (the file pointer in decimal); a rule for
// "WriteFileTorn" makes WriteFile write the first half of its bytes and then fail with the
// rule's code, as a write cut off by a full disk.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped);
BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
DWORD WINAPI GetFileType(HANDLE file);
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer,
                             DWORD moveMethod);
// Cuts or extends the file at the file pointer; extending allocates the space (ERROR_DISK_FULL
// when the disk has too little), as it does on NTFS.
BOOL WINAPI SetEndOfFile(HANDLE file);
DWORD WINAPI GetFileAttributesW(LPCWSTR fileName);
BOOL WINAPI DeleteFileW(LPCWSTR fileName);
// The system's message for an error number (FORMAT_MESSAGE_FROM_SYSTEM, no inserts), with
// its trailing CR LF; 0 for numbers the machine has no message for.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                            LPWSTR buffer, DWORD size, void* arguments);

#endif  // BRINDLE_WINPLAT_SIM_WIN32API_H_
