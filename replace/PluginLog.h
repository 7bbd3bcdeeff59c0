// The plug-in's log: the global log object and the error entries of its failure paths.
//
// g_LogWrapper is opened with the module name "SRV" at the start of every DeviceReplace call
// and closed before the call returns; between those, and only under g_lokLock, the plug-in
// writes to it. While it is closed the entries below are built and dropped.
#ifndef BRINDLE_REPLACE_PLUGINLOG_H_
#define BRINDLE_REPLACE_PLUGINLOG_H_

#include "LogWrapper.h"

extern CLogWrapper g_LogWrapper;

// Module name of every line the plug-in writes.
constexpr char kPluginLogModule[] = "SRV";

// The port configuration library at `path` cannot be loaded:
//   Error,0,,PORT CONFIGURATION WRAPPER,<path> File Load Error
void LogPortConfigLoadError(CLogWrapper& log, const char* path);

// The compatible-device table (a property file) at `path` cannot be loaded:
//   Error,,,GetCompatiDevice,<path>
// The path is always shown as text, whatever characters it holds.
void LogCompatiDeviceLoadError(CLogWrapper& log, const char* path);

#endif  // BRINDLE_REPLACE_PLUGINLOG_H_
