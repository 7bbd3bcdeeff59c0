// The entries of the service's communication library (the BR_ functions), which the plug-in
// loads from a path it is given and binds all of (CDeviceIO); the stand-in libprintersim.so
// is built from these declarations.
//
// A connection is named by a descriptor holding its identifier; BR_Open gives a handle, and
// received bytes arrive through the callback registered for that handle.
#ifndef BRINDLE_BASE_DEVICECOMMAPI_H_
#define BRINDLE_BASE_DEVICECOMMAPI_H_

// The descriptor of a connection, passed by address to BR_Open and BR_IsPortAlive.
struct BRConnectionDescriptor {
  unsigned int header;            // DeviceCommApi::kDescriptorHeader
  unsigned int kind;              // DeviceCommApi::kConnectionKind for the ports this system manages
  unsigned int mode;              // the open mode; 0 for the liveness check
  const char* const* parameters;  // a one-entry block holding the connection identifier
};

extern "C" {
// Callback of BR_RegisterCallback: event code, a number, an address, data length, data,
// context. Event DeviceCommApi::kReceivedData carries received bytes.
typedef unsigned int (*BRCallback)(unsigned int code, unsigned int number, unsigned int* address, unsigned int length,
                                   unsigned char* data, void* context);
}

namespace DeviceCommApi {

constexpr unsigned int kDescriptorHeader = 0x10000;
constexpr unsigned int kConnectionKind = 3;
// The event code of a callback that delivers received bytes.
constexpr unsigned int kReceivedData = 0x10000000;
// BR_GetProperty(handle, 0, kPowerProperty, area) writes the power state into the area's
// first word.
constexpr unsigned int kPowerProperty = 4;

extern "C" {
typedef unsigned int (*OpenFunction)(BRConnectionDescriptor* descriptor, unsigned int* handle);
// BR_Close, BR_Lock and BR_Unlock.
typedef unsigned int (*HandleFunction)(unsigned int handle);
typedef unsigned int (*SendFunction)(unsigned int handle, unsigned int mode, unsigned int timeout,
                                     const unsigned char* data, unsigned int length, unsigned int* sent);
typedef unsigned int (*RegisterCallbackFunction)(unsigned int reserved, unsigned int handle, BRCallback callback,
                                                 void* context);
typedef unsigned int (*UnRegisterCallbackFunction)(unsigned int reserved, unsigned int handle);
typedef unsigned int (*GetPropertyFunction)(unsigned int handle, unsigned int group, unsigned int property, void* area);
typedef unsigned int (*SetPropertyFunction)(unsigned int handle, unsigned int group, unsigned int property,
                                            unsigned int value, unsigned int reserved);
typedef unsigned int (*IsPortAliveFunction)(BRConnectionDescriptor* descriptor);
}

}  // namespace DeviceCommApi

#endif  // BRINDLE_BASE_DEVICECOMMAPI_H_
