// The entries of the service's logging library "/opt/norde/brindle/libdevicecontrollog.so":
// the plug-in binds all four (CLogWrapper); the stand-in libdevicecontrollog.so checks its
// definitions against these types. A log line is sent with the module name it belongs to.
#ifndef BRINDLE_BASE_DEVICELOGAPI_H_
#define BRINDLE_BASE_DEVICELOGAPI_H_

namespace DeviceLogApi {

extern "C" {
typedef unsigned int (*InitializeFunction)();
typedef unsigned int (*TerminateFunction)();
typedef unsigned int (*LogFunction)(const char* module, const char* text);
typedef unsigned int (*LogDataFunction)(const char* module, unsigned int length, unsigned char* data, const char* text);
}

}  // namespace DeviceLogApi

#endif  // BRINDLE_BASE_DEVICELOGAPI_H_
