// The log file of the logging-library stand-in: one record a line, in the order of the calls.
//
// The file is "devicecontrollog.log" in the stand-ins' state folder (see StandinState.h).
// Fields are separated by a TAB; inside a field a backslash, TAB, CR and LF are written as
// \\, \t, \r and \n, so a record always stays on one line. Records:
//   init <TAB> <status>                               DCLog_Initialize returned <status> (hex)
//   term                                              DCLog_Terminate was called
//   log  <TAB> <module> <TAB> <line>                  DCLog_Log
//   data <TAB> <module> <TAB> <line> <TAB> <bytes>    DCLog_LogData; bytes as "01 ab ff"
// Appends are atomic across processes (an flock on "devicecontrollog.log.lock").
#ifndef BRINDLE_STANDINS_DEVICELOGFILE_H_
#define BRINDLE_STANDINS_DEVICELOGFILE_H_

#include <string>
#include <vector>

namespace standin {

struct DeviceLogRecord {
  enum Kind { kInitialize, kTerminate, kLine, kData };
  Kind kind = kLine;
  unsigned int status = 0;           // kInitialize
  std::string module;                // kLine, kData
  std::string line;                  // kLine, kData
  std::vector<unsigned char> data;   // kData
};

// The log file of the current state folder.
std::string DeviceLogPath();

// Appends one record to the log file of the current state folder. False when it cannot be
// written.
bool AppendDeviceLogRecord(const DeviceLogRecord& record);

// Reads every record of a log file; an absent file has none. Lines that are not records are
// skipped.
std::vector<DeviceLogRecord> ReadDeviceLog(const std::string& path);

// One record as a person reads it: "[SRV] <line>", with " | <bytes>" for a data record, and
// "(log opened: <status>)" / "(log closed)" for the library's lifecycle.
std::string DescribeDeviceLogRecord(const DeviceLogRecord& record);

}  // namespace standin

#endif  // BRINDLE_STANDINS_DEVICELOGFILE_H_
