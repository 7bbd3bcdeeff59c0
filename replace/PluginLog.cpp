#include "PluginLog.h"

void LogPortConfigLoadError(CLogWrapper& log, const char* path) {
  log.ErrorLog(nullptr, "PORT CONFIGURATION WRAPPER", "%s File Load Error", path);
}

void LogCompatiDeviceLoadError(CLogWrapper& log, const char* path) {
  // The path goes in as an argument, never as the format: a '%' in it must stay text.
  log.ErrorLog(CLogWrapper::NoHandle(), "GetCompatiDevice", "%s", path);
}
