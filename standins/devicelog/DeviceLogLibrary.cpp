// libdevicecontrollog.so stand-in: the service's logging library.
//
// Contract kept (what the plug-in relies on):
//  - DCLog_Initialize returns 0 when the library is ready; DCLog_Terminate ends that use;
//  - DCLog_Log and DCLog_LogData take the caller's module name and a line of text (and a
//    data block) and return 0; a null text is refused with 0x80000003 and nothing is kept.
// Every call is appended, in order, to the log file of the state folder (DeviceLogFile.h), so
// that tests and the service simulator can read what a caller logged.
//
// Fault rules (see StandinState.h): "DCLog_Initialize <code>" makes DCLog_Initialize return
// <code>. Variants of the library that lack one entry point are built beside it.
#include <string>
#include <type_traits>
#include <vector>

#include "DeviceLogApi.h"
#include "DeviceLogFile.h"
#include "ResultCodes.h"
#include "StandinState.h"

namespace {

using ResultCode::kBadArgument;
using ResultCode::kOk;

using standin::DeviceLogRecord;

unsigned int AppendLine(DeviceLogRecord::Kind kind, const char* module, const char* text,
                        std::vector<unsigned char> data) {
  if (text == nullptr) return kBadArgument;
  DeviceLogRecord record;
  record.kind = kind;
  record.module = module != nullptr ? module : "";
  record.line = text;
  record.data = std::move(data);
  standin::AppendDeviceLogRecord(record);
  return kOk;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned int DCLog_Initialize() {
  DeviceLogRecord record;
  record.kind = DeviceLogRecord::kInitialize;
  record.status = standin::Faults::Consume("DCLog_Initialize").value_or(kOk);
  standin::AppendDeviceLogRecord(record);
  return record.status;
}

__attribute__((visibility("default"))) unsigned int DCLog_Terminate() {
  DeviceLogRecord record;
  record.kind = DeviceLogRecord::kTerminate;
  standin::AppendDeviceLogRecord(record);
  return kOk;
}

__attribute__((visibility("default"))) unsigned int DCLog_Log(const char* module, const char* text) {
  return AppendLine(DeviceLogRecord::kLine, module, text, {});
}

__attribute__((visibility("default"))) unsigned int DCLog_LogData(const char* module, unsigned int length,
                                                                  unsigned char* data, const char* text) {
  std::vector<unsigned char> bytes;
  if (data != nullptr) bytes.assign(data, data + length);
  return AppendLine(DeviceLogRecord::kData, module, text, std::move(bytes));
}

}  // extern "C"

// The entries have the types the kit binds them with (DeviceLogApi.h).
static_assert(std::is_same_v<decltype(&DCLog_Initialize), DeviceLogApi::InitializeFunction>);
static_assert(std::is_same_v<decltype(&DCLog_Terminate), DeviceLogApi::TerminateFunction>);
static_assert(std::is_same_v<decltype(&DCLog_Log), DeviceLogApi::LogFunction>);
static_assert(std::is_same_v<decltype(&DCLog_LogData), DeviceLogApi::LogDataFunction>);
