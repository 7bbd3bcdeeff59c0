// CLogWrapper: the plug-in's binding to the service's logging library
// "/opt/norde/brindle/libdevicecontrollog.so", and the formatter of every log entry.
//
// Binding. Initialize loads the library and binds DCLog_Initialize, DCLog_Terminate,
// DCLog_Log and DCLog_LogData; either all four are bound and the library has accepted
// DCLog_Initialize (Loaded), or none is and nothing is loaded (Unloaded). Terminate returns to
// Unloaded and may be called any number of times; the destructor calls it.
//
// Entries. A log line is a byte string of comma-separated columns with CSV field escaping.
// Every entry kind builds its line and sends it with the module name given to Initialize.
// While Unloaded the line is built and dropped. No entry operation lets a failure reach its
// caller: a renderer that fails yields its own name as its column, an entry that fails to
// build its line sends its own name as the line, and a failure while sending is ignored.
//
// The object has no lock of its own: callers serialise its use (the plug-in holds its
// library-wide lock around every use).
#ifndef BRINDLE_REPLACE_LOGWRAPPER_H_
#define BRINDLE_REPLACE_LOGWRAPPER_H_

#include <array>
#include <cstdarg>
#include <cstdint>
#include <list>
#include <string>

#include "DeviceLogApi.h"
#include "SymbolBinder.h"

class CLogWrapper {
 public:
  // Type codes of described parameters. The caller passes the code, then a value of the
  // stated type; a code outside this table (callers use kParamEnd) ends the list.
  enum ParamType : unsigned int {
    kParamNumber = 0,         // unsigned int
    kParamNumber64 = 1,       // long long
    kParamNumberT = 2,        // unsigned int
    kParamHandle = 3,         // int (a 32-bit handle)
    kParamSocket = 4,         // int
    kParamText = 5,           // const char*, an input text
    kParamOutNumber = 100,    // unsigned int*
    kParamOutNumber64 = 101,  // long long*
    kParamOutNumberT = 102,   // unsigned int*
    kParamOutHandle = 103,    // void**
    kParamOutSocket = 104,    // int*
    kParamOutText = 105,      // char*, an output text buffer
    kParamData = 200,         // void*, a data block (shown as its address only)
    kParamEnd = 900,
  };

  // One described parameter of a trace or an API entry.
  struct stParam {
    unsigned int type = 0;
    long long number = 0;     // value of a by-value parameter; 0 for pointer codes
    void* pointer = nullptr;  // address or text of a pointer parameter; null for by-value codes
  };

  // The handle that renders as an empty column: all bits set.
  static void* NoHandle() { return reinterpret_cast<void*>(~std::uintptr_t{0}); }

  // Binds the service's library at "/opt/norde/brindle/libdevicecontrollog.so".
  CLogWrapper();
  // Binds the library at `libraryPath` instead (a seam for tests and tools).
  explicit CLogWrapper(std::string libraryPath);
  virtual ~CLogWrapper();
  CLogWrapper(const CLogWrapper&) = delete;
  CLogWrapper& operator=(const CLogWrapper&) = delete;

  // Loads the library and calls DCLog_Initialize. The instance handle is ignored. A non-null
  // `module` becomes the module name of every later line. When already Loaded, returns 0 and
  // changes nothing, not even the module name. Returns 0x20000005 when the library cannot be
  // loaded or lacks an entry point, or DCLog_Initialize's own non-zero status; the object is
  // then Unloaded.
  virtual unsigned int Initialize(void* instance, const char* module);
  // Calls DCLog_Terminate and unloads the library when Loaded; otherwise does nothing.
  virtual void Terminate();

  // Sends one line (ignored when `text` is null or the wrapper is Unloaded).
  void Log(const char* text);
  // Sends one line with a data block of `length` bytes (same conditions as Log).
  void LogData(unsigned int length, unsigned char* data, const char* text);

  bool IsLoaded() const { return m_library != nullptr; }
  const std::string& ModuleName() const { return m_module; }

  // Column renderers. Hexadecimal is lower case, without prefix or leading zeros.
  // Appends `item` to `line`, preceded by "," unless `line` is empty.
  static void AddLog(std::string& line, std::string item);
  // "NULL" for null; otherwise the text (between double quotes when `quoted`) with its quote
  // characters doubled, enclosed in one more pair of quotes when it holds '"', ',', CR or LF.
  static std::string MakeStr(const char* text, bool quoted);
  static std::string MakeNum(unsigned int* value);
  // Values whose high half is positive print both halves; others only the low half.
  static std::string MakeNum64(long long* value);
  static std::string MakeNumT(unsigned int* value);
  static std::string MakeSocket(int* value);
  // Empty for the handle with all bits set; "NULL" for a null address; else the handle in hex.
  static std::string MakeHandle(void** handle);
  // The pointer value itself in hex ("NULL" for null); the bytes are not read.
  static std::string MakeBin(void* pointer);
  // Each byte as two hex digits, separated by single spaces; "NULL" for a null pointer.
  static std::string MakeBinHex(unsigned char* data, unsigned int length);
  // MakeNum of each value, joined by ":"; "NULL" for a null array.
  static std::string MakeNumList(unsigned int* values, unsigned int count);
  // The arguments formatted by `format` (cut at 1023 characters), rendered by MakeStr.
  static std::string MakeFormat(const char* format, va_list arguments);

  // Entry kinds. Texts are rendered by MakeStr, unquoted; numbers by MakeNum.
  // Info,<handle>,,<text>[,<formatted>]
  void InfoLog(void* handle, const char* text, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Error,<handle>,,<text>[,<formatted>]
  void ErrorLog(void* handle, const char* text, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Power,<handle>,,[<formatted>]
  void PowerLog(void* handle, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Thread,<handle>,,<name>,Start|End[,<extra>]
  void ThreadLog(void* handle, const char* threadName, unsigned int end, const char* extra);
  // Read,<handle>,,<length>, with the data block when `data` is not null.
  void ReadLog(void* handle, unsigned int length, void* data);
  // ReadE,<handle>,,<length>, with the data block when `data` is not null.
  void ReadVorxLog(void* handle, unsigned int length, void* data);
  // Write,<handle>,,<number>,<length>, with the data block when `data` is not null.
  void WriteLog(void* handle, unsigned int number, unsigned int length, void* data);
  // Event,<handle>,,<source>,<number>,<count>,<values>,<length>,<data>,<context>; the data
  // column is the bytes in hex when `dump`, else the data pointer.
  void EventLog(void* handle, void* source, unsigned int number, unsigned int count, unsigned int* values,
                unsigned int length, unsigned char* data, void* context, bool dump);
  // ->,<handle>,,<request>,PacketID = <id>[,<formatted text, not escaped>]
  void ReceiveRequestLog(void* handle, const char* request, unsigned int packetId, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // <-,<handle>,<result>,<request>,PacketID = <id>[,<formatted text, not escaped>]
  void ResponseRequestLog(void* handle, const char* request, unsigned int packetId, unsigned int result,
                          const char* format, ...) __attribute__((format(printf, 6, 7)));
  // API,<handle>,,<name>,<number1>,<number2>,<text>[,<parameters>], the parameters given as
  // pairs of type code and value ended by a code outside the table; outputs shown by value.
  void APILog(void* handle, const char* name, unsigned int number1, unsigned int number2, const char* text, ...);

  // Parameter lists. Reads pairs of type code and value from `arguments` and appends a record
  // for each, up to the first code outside the table (which is consumed). When a record
  // cannot be allocated the list is emptied. A null list reads nothing.
  static void CreateParamsList(va_list arguments, std::list<stParam>* params);
  // Renders every record, comma-joined. `addressesOnly` shows output parameters as their
  // addresses; otherwise by the value they point to. A record that fails renders as "Error".
  static std::string OutputParams(std::list<stParam>* params, bool addressesOnly);

 private:
  void Unload();
  // The entries in the order they are bound.
  std::array<SymbolSlot, 4> Entries();
  void SendLine(const char* line, unsigned int length, void* data);

  void* m_library = nullptr;
  DeviceLogApi::InitializeFunction m_initialize = nullptr;
  DeviceLogApi::TerminateFunction m_terminate = nullptr;
  DeviceLogApi::LogFunction m_log = nullptr;
  DeviceLogApi::LogDataFunction m_logData = nullptr;
  std::string m_module;
  std::string m_libraryPath;
};

#endif  // BRINDLE_REPLACE_LOGWRAPPER_H_
