// Win32 types, constants and records of the simulated Windows machine.
//
// The names, sizes and layouts follow the Windows headers, so that code written against this
// layer reads and behaves as Win32 code. Only what the kit's tools use is declared. Wide
// characters are 16 bits (char16_t), as on Windows.
#ifndef BRINDLE_WINPLAT_SIM_WIN32TYPES_H_
#define BRINDLE_WINPLAT_SIM_WIN32TYPES_H_

#include <cstddef>
#include <cstdint>

#define WINAPI
// The count includes the terminating null, so the longest name that fits szExeFile in
// PROCESSENTRY32W below is 259 characters.
#define MAX_PATH 260

typedef int BOOL;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef unsigned char BYTE;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef uint16_t WORD;
// The width is fixed at 32 bits because unsigned long is 64 bits on LP64 hosts such as Linux,
// which would shift the fields of the records below.
typedef uint32_t DWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef int32_t LONG;
typedef LONG LSTATUS;
// The type must stay signed: SUCCEEDED and FAILED look only at the sign, which is the top bit of
// the code.
typedef LONG HRESULT;
typedef unsigned int UINT;
typedef uintptr_t ULONG_PTR;
typedef intptr_t INT_PTR;
typedef size_t SIZE_T;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* LPCCH;
// char16_t is a type of its own, so wide literals for these functions are written u"..." and not
// L"...", whose characters are 32 bits on Linux.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;

#define TRUE 1
#define FALSE 0

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// The handle types point to structs that are never defined, so the compiler rejects an SC_HANDLE
// where an HKEY is expected. HANDLE is a plain void pointer and gives no such check: each of the
// other handle types converts to it silently.
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct SC_HANDLE__* SC_HANDLE;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;
// The signature is only a placeholder. A caller must cast the pointer to the real function type
// before calling through it.
typedef INT_PTR(WINAPI* FARPROC)();

// All bits are set, so this value is not null. Windows functions that report failure with it, such
// as CreateFile and CreateToolhelp32Snapshot, need a comparison with this constant; a null test
// would take the failure for a valid handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Win32 error codes.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_READY 21L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
// Registry queries report a buffer that is too small with this code, while many other Windows
// functions use ERROR_INSUFFICIENT_BUFFER. A retry loop must test for the one its function
// returns.
#define ERROR_MORE_DATA 234L
// This is the normal end of an enumeration, not a failure of it.
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_DEPENDENT_SERVICES_RUNNING 1051L
#define ERROR_INVALID_SERVICE_CONTROL 1052L
#define ERROR_SERVICE_REQUEST_TIMEOUT 1053L
#define ERROR_SERVICE_ALREADY_RUNNING 1056L
#define ERROR_SERVICE_DISABLED 1058L
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_SERVICE_CANNOT_ACCEPT_CTRL 1061L
#define ERROR_SERVICE_NOT_ACTIVE 1062L
#define ERROR_SERVICE_DEPENDENCY_FAIL 1068L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_INVALID_ACL 1336L
#define ERROR_INVALID_SID 1337L
#define ERROR_INVALID_SECURITY_DESCR 1338L
#define ERROR_ALLOTTED_SPACE_EXCEEDED 1344L
#define RPC_S_SERVER_UNAVAILABLE 1722L

// HRESULT values.
#define S_OK static_cast<HRESULT>(0)
// The literal does not fit in a signed 32-bit value; the cast wraps it to -2147467259, which is
// what makes FAILED true.
#define E_FAIL static_cast<HRESULT>(0x80004005)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057)
// Zero and negative codes pass through unchanged, so ERROR_SUCCESS becomes S_OK and an existing
// HRESULT is not wrapped twice. A positive code keeps its low 16 bits under 0x80070000:
// ERROR_INVALID_PARAMETER is 87, or 0x57, and gives 0x80070057, the same value as E_INVALIDARG.
// The argument is evaluated twice, so it must have no side effects.
#define HRESULT_FROM_WIN32(code) \
  (static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code) \
                                   : static_cast<HRESULT>(((code) & 0x0000FFFF) | 0x80070000))
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
// The value is DELETE, READ_CONTROL, WRITE_DAC and WRITE_OWNER combined; SYNCHRONIZE is not part
// of it, which is why FILE_ALL_ACCESS adds it separately and comes to 0x1F01FF.
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
#define FILE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1FF)

// Registry.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
// The root keys are fixed numbers cast to handles, not addresses, so they must never be
// dereferenced. The source number is unsigned, so a 64-bit host fills the upper half with zeros.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
// The data is a run of null-terminated strings closed by one more null, so its length cannot be
// found by looking for the first null.
#define REG_MULTI_SZ 7
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
// The two WOW64 flags choose the 64-bit or 32-bit registry view and are combined with the access
// rights in the same argument. At most one of them may be given.
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
// This is READ_CONTROL with KEY_SET_VALUE and KEY_CREATE_SUB_KEY. It lacks KEY_QUERY_VALUE, so a
// handle opened with it alone has no right to read values.
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Service control manager.
#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_ALL_ACCESS 0xF003F
#define SERVICE_QUERY_CONFIG 0x0001
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008
#define SERVICE_START 0x0010
#define SERVICE_STOP 0x0020
#define SERVICE_ALL_ACCESS 0xF01FF
#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_INTERROGATE 0x00000004
#define SERVICE_STOPPED 0x00000001
#define SERVICE_START_PENDING 0x00000002
#define SERVICE_STOP_PENDING 0x00000003
#define SERVICE_RUNNING 0x00000004
// These three are filters for enumerating services and must not be mixed with the states above,
// whose numbers overlap: 1 is SERVICE_STOPPED as a state but SERVICE_ACTIVE as a filter, and 3 is
// SERVICE_STOP_PENDING or SERVICE_STATE_ALL.
#define SERVICE_ACTIVE 0x00000001
#define SERVICE_INACTIVE 0x00000002
#define SERVICE_STATE_ALL 0x00000003
#define SERVICE_WIN32_OWN_PROCESS 0x00000010
#define SERVICE_ACCEPT_STOP 0x00000001
typedef struct _SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;
// On Windows the two names point into the same caller buffer that holds the array, so an entry is
// valid only as long as that buffer. The buffer must also be larger than the entries alone.
typedef struct _ENUM_SERVICE_STATUSW {
  LPWSTR lpServiceName;
  LPWSTR lpDisplayName;
  SERVICE_STATUS ServiceStatus;
} ENUM_SERVICE_STATUSW, *LPENUM_SERVICE_STATUSW;

// Process snapshots.
#define TH32CS_SNAPPROCESS 0x00000002
typedef struct tagPROCESSENTRY32W {
  // The caller sets this to sizeof(PROCESSENTRY32W) before the first Process32FirstW call, which
  // fails otherwise.
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *LPPROCESSENTRY32W;

// Spooler.
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
typedef struct _devicemodeW* LPDEVMODEW;
// The strings and the descriptor lie behind the record in the buffer passed to GetPrinter or
// EnumPrinters. Callers ask for the needed size first, and copying the record alone leaves its
// pointers tied to the old buffer.
typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PVOID pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W;
typedef struct _DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  // This is a list of null-terminated names closed by an extra null, unlike the single strings
  // around it.
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W;
typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

// Shell folders (CSIDL values) and SHGetFolderPath flags.
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_SYSTEMX86 0x0029
#define CSIDL_PROGRAM_FILESX86 0x002a
// The flag is combined with a folder number: CSIDL_COMMON_APPDATA with it is 0x8023, which asks
// for the folder to be created if it is missing.
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Security: identifiers, access lists and descriptors.
typedef PVOID PSID;
typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;
// A SID has variable length. SubAuthority is declared with one element, but SubAuthorityCount
// gives the real number, so the size is 8 + 4 * count bytes. The Administrators group,
// S-1-5-32-544, has two and takes 16 bytes, while sizeof(SID) is 12.
typedef struct _SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
} SID;
#define SID_REVISION 1
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L

// This is only the header; the entries follow it directly in memory. AclSize covers the header,
// the entries and any unused room, and being a WORD it limits a list to 65535 bytes.
typedef struct _ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
} ACL, *PACL;
#define ACL_REVISION 2
#define ACL_REVISION_DS 4
typedef struct _ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  // The size includes this header and the SID, and adding it to the entry's address gives the next
  // entry.
  WORD AceSize;
} ACE_HEADER, *PACE_HEADER;
#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1
#define OBJECT_INHERIT_ACE 0x1
#define CONTAINER_INHERIT_ACE 0x2
#define INHERITED_ACE 0x10
typedef struct _ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  // This is the first DWORD of the SID, which runs on past the record. An entry therefore takes
  // sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) plus the SID length: 12 - 4 + 16 = 24 bytes for
  // Administrators.
  DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE;
typedef enum _ACL_INFORMATION_CLASS {
  AclRevisionInformation = 1,
  AclSizeInformation
} ACL_INFORMATION_CLASS;
typedef struct _ACL_SIZE_INFORMATION {
  DWORD AceCount;
  DWORD AclBytesInUse;
  DWORD AclBytesFree;
} ACL_SIZE_INFORMATION, *PACL_SIZE_INFORMATION;
// Given to AddAce as the starting index, this value appends the entries at the end of the list.
#define MAXDWORD 0xffffffff

typedef PVOID PSECURITY_DESCRIPTOR;
typedef WORD SECURITY_DESCRIPTOR_CONTROL, *PSECURITY_DESCRIPTOR_CONTROL;
typedef DWORD SECURITY_INFORMATION;
// Absolute form: the parts are pointers.
typedef struct _SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  // A null pointer with SE_DACL_PRESENT set grants everyone full access, whereas a list with no
  // entries grants access to nobody. The two must not be confused.
  PACL Dacl;
} SECURITY_DESCRIPTOR;
// Self-relative form (SE_SELF_RELATIVE set): the parts are byte offsets from the start.
typedef struct _SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  // An offset of zero means that the part is absent. With four DWORD offsets the header is 20
  // bytes on any host, while the absolute form grows with the pointer size.
  DWORD Owner;
  DWORD Group;
  DWORD Sacl;
  DWORD Dacl;
} SECURITY_DESCRIPTOR_RELATIVE;
#define SECURITY_DESCRIPTOR_REVISION 1
#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))
#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_DACL_AUTO_INHERIT_REQ 0x0100
#define SE_DACL_AUTO_INHERITED 0x0400
#define SE_DACL_PROTECTED 0x1000
// Test this bit before reading past Control: the two forms share their first fields and differ
// from Owner on.
#define SE_SELF_RELATIVE 0x8000

// Code pages.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
// With this flag a malformed sequence makes the conversion fail with ERROR_NO_UNICODE_TRANSLATION
// instead of being replaced or dropped.
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

#endif  // BRINDLE_WINPLAT_SIM_WIN32TYPES_H_
