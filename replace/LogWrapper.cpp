/*
 * Binds a logging library at run time and builds the comma-separated lines sent to it. Initialize
 * loads the library, fills the four function pointers and starts it; Unload clears them, and the
 * null checks in Log and LogData then drop lines. The entry methods here build their line inside
 * BuildLine from column renderers joined by AddLog, then hand it to SendLine, which chooses the
 * plain or the data call. The pointers and the module name are shared state, so use from several
 * threads must be serialised by the caller.
 */
#include "LogWrapper.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

#include "Functions.h"
#include "LogEntryGuard.h"
#include "ResultCodes.h"

namespace {

constexpr char kLibraryFolder[] = "/opt/norde/brindle/";
constexpr char kLibraryName[] = "libdevicecontrollog.so";
// Formatted text is cut to this many bytes, terminator included.
constexpr size_t kFormatArea = 1024;
constexpr size_t kPacketIdArea = 512;

// A 64-bit value needs at most 16 digits, so the text fits; 0 gives "0" and 255 gives "ff".
std::string Hex(unsigned long long value) {
  char text[32];
  snprintf(text, sizeof text, "%llx", value);
  return text;
}

// Formats into a fixed area, cutting the text at its end; an encoding error gives "".
void FormatInto(char* area, size_t size, const char* format, va_list arguments) {
  // vsnprintf returns the length the full text would need, so cutting isn't an error: 2000
  // characters into 1024 bytes keep the first 1023.
  if (vsnprintf(area, size, format, arguments) < 0) area[0] = '\0';
  area[size - 1] = '\0';
}

}  // namespace

CLogWrapper::CLogWrapper() : CLogWrapper(std::string(kLibraryFolder) + kLibraryName) {}

CLogWrapper::CLogWrapper(std::string libraryPath) : m_libraryPath(std::move(libraryPath)) {}

CLogWrapper::~CLogWrapper() { CLogWrapper::Terminate(); }

unsigned int CLogWrapper::Initialize(void* /*instance*/, const char* module) {
  // A repeated call doesn't start the library again, so one Terminate undoes any number of
  // successful calls.
  if (m_library != nullptr) return ResultCode::kOk;
  if (module != nullptr) m_module = module;
  // Deep binding makes the library prefer its own symbols over same-named global ones; lazy
  // binding resolves its function references at their first call.
  m_library = FUNCTIONS::LoadLibrary(m_libraryPath.c_str(), RTLD_LAZY | RTLD_DEEPBIND);
  if (m_library == nullptr) return ResultCode::kLibraryUnavailable;
  if (!BindSymbols(m_library, Entries(), &FUNCTIONS::GetProcAddress)) {
    // The library was never initialised, so it is not terminated either: a shared logging
    // library counts its users, and an unmatched DCLog_Terminate would close someone else's log.
    Unload();
    return ResultCode::kLibraryUnavailable;
  }
  const unsigned int status = m_initialize();
  // A refused start is not matched by DCLog_Terminate; the library is only unloaded.
  if (status != ResultCode::kOk) Unload();
  return status;
}

void CLogWrapper::Terminate() {
  if (m_library == nullptr) return;
  // This must come before Unload, since the function's code lives in the library.
  if (m_terminate != nullptr) m_terminate();
  Unload();
}

void CLogWrapper::Unload() {
  FUNCTIONS::FreeLibrary(m_library);
  m_library = nullptr;
  // Nulling the pointers keeps Log and LogData from calling into the released library.
  ClearSymbols(Entries());
}

// Each slot pairs an exported name with the address of this object's own pointer, so one table
// serves both binding and clearing.
std::array<SymbolSlot, 4> CLogWrapper::Entries() {
  return {{{"DCLog_Initialize", &m_initialize},
           {"DCLog_Terminate", &m_terminate},
           {"DCLog_Log", &m_log},
           {"DCLog_LogData", &m_logData}}};
}

void CLogWrapper::Log(const char* text) {
  if (text == nullptr || m_log == nullptr) return;
  try {
    m_log(m_module.c_str(), text);
  } catch (...) {
  }
}

void CLogWrapper::LogData(unsigned int length, unsigned char* data, const char* text) {
  if (text == nullptr || m_logData == nullptr) return;
  try {
    m_logData(m_module.c_str(), length, data, text);
  } catch (...) {
  }
}

void CLogWrapper::SendLine(const char* line, unsigned int length, void* data) {
  // The pointer alone decides: a non-null block of length 0 still goes through LogData, and a
  // length without data isn't passed on.
  if (data != nullptr) {
    LogData(length, static_cast<unsigned char*>(data), line);
  } else {
    Log(line);
  }
}

// ---- Column renderers ----

void CLogWrapper::AddLog(std::string& line, std::string item) {
  // The test is on the whole line, so once a kind word is present even an empty column gets its
  // comma: "Info" plus "" gives "Info,".
  if (!line.empty()) line += ',';
  line += item;
}

std::string CLogWrapper::MakeStr(const char* text, bool quoted) {
  if (text == nullptr) return "NULL";
  return logguard::RenderOr("MakeStr", [&]() -> std::string {
    std::string result = quoted ? std::string("\"") + text + "\"" : std::string(text);
    // Stepping by two passes the inserted quote and the original, which would otherwise be found
    // again without end. Quoted ab starts as "ab", becomes ""ab"" by doubling, and """ab""" once
    // enclosed below.
    for (size_t at = result.find('"'); at != std::string::npos; at = result.find('"', at + 2)) {
      result.insert(at, 1, '"');
    }
    if (result.find_first_of("\",\r\n") != std::string::npos) result = "\"" + result + "\"";
    return result;
  });
}

std::string CLogWrapper::MakeNum(unsigned int* value) {
  if (value == nullptr) return "NULL";
  return logguard::RenderOr("MakeNum", [&]() -> std::string {
    return Hex(*value);
  });
}

std::string CLogWrapper::MakeNum64(long long* value) {
  if (value == nullptr) return "NULL";
  return logguard::RenderOr("MakeNum64", [&]() -> std::string {
    const auto bits = static_cast<unsigned long long>(*value);
    const auto high = static_cast<unsigned int>(bits >> 32);
    const auto low = static_cast<unsigned int>(bits);
    // 0x100000002 has high half 1 and prints 100000002, the low half padded to eight digits; -1
    // has a negative high half and prints ffffffff.
    if (static_cast<int>(high) > 0) {
      char text[32];
      snprintf(text, sizeof text, "%x%08x", high, low);
      return text;
    }
    return Hex(low);
  });
}

std::string CLogWrapper::MakeNumT(unsigned int* value) { return MakeNum(value); }

std::string CLogWrapper::MakeSocket(int* value) {
  if (value == nullptr) return "NULL";
  unsigned int bits = static_cast<unsigned int>(*value);
  return MakeNum(&bits);
}

std::string CLogWrapper::MakeHandle(void** handle) {
  if (handle == nullptr) return "NULL";
  // A zero handle isn't special and prints 0.
  if (*handle == NoHandle()) return std::string();
  return logguard::RenderOr("MakeNum", [&]() -> std::string {
    return Hex(reinterpret_cast<std::uintptr_t>(*handle));
  });
}

std::string CLogWrapper::MakeBin(void* pointer) {
  if (pointer == nullptr) return "NULL";
  return logguard::RenderOr("MakeBin", [&]() -> std::string {
    return Hex(reinterpret_cast<std::uintptr_t>(pointer));
  });
}

std::string CLogWrapper::MakeBinHex(unsigned char* data, unsigned int length) {
  if (data == nullptr) return "NULL";
  return logguard::RenderOr("MakeBinHex", [&]() -> std::string {
    static const char kDigits[] = "0123456789abcdef";
    std::string result;
    // Room for two digits and a space per byte; 0x0a and 0xff give "0a ff".
    result.reserve(length * 3u);
    for (unsigned int i = 0; i < length; ++i) {
      if (i != 0) result += ' ';
      result += kDigits[data[i] >> 4];
      result += kDigits[data[i] & 15];
    }
    return result;
  });
}

std::string CLogWrapper::MakeNumList(unsigned int* values, unsigned int count) {
  if (values == nullptr) return "NULL";
  return logguard::RenderOr("MakeNumList", [&]() -> std::string {
    std::string result;
    for (unsigned int i = 0; i < count; ++i) {
      // A colon keeps the list within one column: 1 and 31 give "1:1f".
      if (!result.empty()) result += ':';
      result += MakeNum(&values[i]);
    }
    return result;
  });
}

std::string CLogWrapper::MakeFormat(const char* format, va_list arguments) {
  char area[kFormatArea];
  FormatInto(area, sizeof area, format, arguments);
  // Going through MakeStr quotes the text when it holds a comma, so it stays one column.
  return MakeStr(area, false);
}

// ---- Entry kinds ----

namespace {

// Starts a line with the columns every entry kind shares: kind word, handle, result column.
std::string EntryHead(const char* kind, void* handle, const std::string& resultColumn) {
  std::string line;
  CLogWrapper::AddLog(line, kind);
  // The address passed is that of the local parameter, so "NULL" can't appear. With kind "Info",
  // handle 0x1f and no result the head is "Info,1f,", and the next AddLog adds a second comma.
  CLogWrapper::AddLog(line, CLogWrapper::MakeHandle(&handle));
  CLogWrapper::AddLog(line, resultColumn);
  return line;
}

}  // namespace

void CLogWrapper::InfoLog(void* handle, const char* text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string line;
  const char* entry = logguard::BuildLine(line, "InfoLog", [&](std::string& out) {
    out = EntryHead("Info", handle, std::string());
    AddLog(out, MakeStr(text, false));
    if (format != nullptr) AddLog(out, MakeFormat(format, arguments));
  });
  // The lambda borrows the argument list, which must be ended in the function that started it;
  // BuildLine lets no exception out, so this line is reached.
  va_end(arguments);
  // The entry may point into the local line, which therefore has to live until SendLine returns.
  SendLine(entry, 0, nullptr);
}

void CLogWrapper::ErrorLog(void* handle, const char* text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string line;
  const char* entry = logguard::BuildLine(line, "ErrorLog", [&](std::string& out) {
    out = EntryHead("Error", handle, std::string());
    AddLog(out, MakeStr(text, false));
    if (format != nullptr) AddLog(out, MakeFormat(format, arguments));
  });
  va_end(arguments);
  SendLine(entry, 0, nullptr);
}

void CLogWrapper::PowerLog(void* handle, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string line;
  const char* entry = logguard::BuildLine(line, "PowerLog", [&](std::string& out) {
    out = EntryHead("Power", handle, std::string());
    // Without a format the line ends with the empty result column, as in "Power,1f,".
    if (format != nullptr) AddLog(out, MakeFormat(format, arguments));
  });
  va_end(arguments);
  SendLine(entry, 0, nullptr);
}

void CLogWrapper::ThreadLog(void* handle, const char* threadName, unsigned int end, const char* extra) {
  std::string line;
  const char* entry = logguard::BuildLine(line, "ThreadLog", [&](std::string& out) {
    out = EntryHead("Thread", handle, std::string());
    AddLog(out, MakeStr(threadName, false));
    // Any non-zero value counts as the end.
    AddLog(out, end == 0 ? "Start" : "End");
    if (extra != nullptr) AddLog(out, MakeStr(extra, false));
  });
  SendLine(entry, 0, nullptr);
}

void CLogWrapper::ReadLog(void* handle, unsigned int length, void* data) {
  std::string line;
  const char* entry = logguard::BuildLine(line, "ReadLog", [&](std::string& out) {
    out = EntryHead("Read", handle, std::string());
    AddLog(out, MakeNum(&length));
  });
  // The bytes travel beside the line; if building failed, the entry name is sent with them
  // instead.
  SendLine(entry, length, data);
}

void CLogWrapper::ReadVorxLog(void* handle, unsigned int length, void* data) {
  std::string line;
  const char* entry = logguard::BuildLine(line, "ReadVorxLog", [&](std::string& out) {
    out = EntryHead("ReadE", handle, std::string());
    AddLog(out, MakeNum(&length));
  });
  SendLine(entry, length, data);
}

void CLogWrapper::WriteLog(void* handle, unsigned int number, unsigned int length, void* data) {
  std::string line;
  const char* entry = logguard::BuildLine(line, "WriteLog", [&](std::string& out) {
    out = EntryHead("Write", handle, std::string());
    AddLog(out, MakeNum(&number));
    AddLog(out, MakeNum(&length));
  });
  // The length appears as text and also sizes the block, while the number is only printed.
  SendLine(entry, length, data);
}

void CLogWrapper::EventLog(void* handle, void* source, unsigned int number, unsigned int count,
                           unsigned int* values, unsigned int length, unsigned char* data, void* context,
                           bool dump) {
  std::string line;
  const char* entry = logguard::BuildLine(line, "EventLog", [&](std::string& out) {
    out = EntryHead("Event", handle, std::string());
    AddLog(out, MakeBin(source));
    AddLog(out, MakeNum(&number));
    AddLog(out, MakeNum(&count));
    AddLog(out, MakeNumList(values, count));
    AddLog(out, MakeNum(&length));
    // A dump puts the bytes in the line itself, so data must then hold length readable bytes;
    // otherwise only its address is printed and the block isn't touched.
    AddLog(out, dump ? MakeBinHex(data, length) : MakeBin(data));
    AddLog(out, MakeBin(context));
  });
  SendLine(entry, 0, nullptr);
}

namespace {

// The request columns shared by the two request entries: the packet identifier and, when a
// format is given, its text appended verbatim after a ",".
void AddRequestTail(std::string& line, unsigned int packetId, const char* format, va_list arguments) {
  char packet[kPacketIdArea] = {};
  snprintf(packet, sizeof packet, "PacketID = %x", packetId);
  CLogWrapper::AddLog(line, CLogWrapper::MakeStr(packet, false));
  if (format != nullptr) {
    char area[kFormatArea];
    FormatInto(area, sizeof area, format, arguments);
    // The text skips MakeStr, so commas in it start new columns: "a,b" adds two.
    line += ',';
    line += area;
  }
}

}  // namespace

void CLogWrapper::ReceiveRequestLog(void* handle, const char* request, unsigned int packetId, const char* format,
                                    ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string line;
  const char* entry = logguard::BuildLine(line, "ReceiveRequestLog", [&](std::string& out) {
    out = EntryHead("->", handle, std::string());
    AddLog(out, MakeStr(request, false));
    AddRequestTail(out, packetId, format, arguments);
  });
  va_end(arguments);
  SendLine(entry, 0, nullptr);
}

void CLogWrapper::ResponseRequestLog(void* handle, const char* request, unsigned int packetId, unsigned int result,
                                     const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string line;
  const char* entry = logguard::BuildLine(line, "ResponseRequestLog", [&](std::string& out) {
    // Unlike a received request, a response fills the result column: result 0 with handle 0x1f
    // gives "<-,1f,0".
    out = EntryHead("<-", handle, MakeNum(&result));
    AddLog(out, MakeStr(request, false));
    AddRequestTail(out, packetId, format, arguments);
  });
  va_end(arguments);
  SendLine(entry, 0, nullptr);
}
