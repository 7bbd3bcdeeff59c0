// The entries of the service's Linux port configuration library
// "/opt/norde/brindle/libportconfig.so" that the kit calls: the plug-in binds all of them
// (CConfigWrapper), linsetup the first four (CPortLibrary); the stand-in libportconfig.so
// checks its definitions against these types.
//
// Plain C functions. Texts are bytes, sizes count bytes; a list of names is the names one
// after another, each ended by a NUL byte. The first argument is a server name, always null.
// Results are the codes of ResultCodes.h: 0, kBufferTooSmall with the size needed, ...
#ifndef BRINDLE_BASE_PORTCONFIGAPI_H_
#define BRINDLE_BASE_PORTCONFIGAPI_H_

namespace PortConfigApi {

extern "C" {
// The functions linsetup binds.
typedef unsigned int (*EnumPortNameFunction)(char* server, unsigned int* size, char* buffer);
typedef unsigned int (*GetPortConfigNumberFunction)(char* server, char* port, unsigned int item, unsigned int* value);
typedef unsigned int (*GetPortConfigStringFunction)(char* server, char* port, unsigned int item, unsigned int* size,
                                                    char* buffer);
typedef unsigned int (*DelPortFunction)(char* server, char* port);

// The others the plug-in binds.
typedef unsigned int (*SetPortConfigNumberFunction)(char* server, char* port, unsigned int item, unsigned int value);
typedef unsigned int (*SetPortConfigStringFunction)(char* server, char* port, unsigned int item, char* text);
typedef unsigned int (*AddPortFunction)(char* server, unsigned int* size, char* buffer);
typedef unsigned int (*GetPortCapabilityValueFunction)(char* server, char* port, unsigned int capability,
                                                       unsigned int index, unsigned int* value);
typedef unsigned int (*GetPortCapabilityDefaultFunction)(char* server, unsigned int capability, unsigned int* value);
typedef unsigned int (*GetPortCapabilityRangeFunction)(char* server, unsigned int capability, unsigned int* minimum,
                                                       unsigned int* maximum);
typedef unsigned int (*EnumPortCapabilityValueFunction)(char* server, unsigned int capability, unsigned int* size,
                                                        unsigned int* values);
typedef unsigned int (*DelPortConfigFunction)(char* server, char* port, unsigned int item);
typedef unsigned int (*SetCustomValueBinaryFunction)(char* server, char* port, char* key, unsigned int size,
                                                     unsigned char* data);
typedef unsigned int (*SetCustomValueStringFunction)(char* server, char* port, char* key, char* text);
typedef unsigned int (*SetCustomValueNumberFunction)(char* server, char* port, char* key, unsigned int value);
typedef unsigned int (*GetCustomValueBinaryFunction)(char* server, char* port, char* key, unsigned int* size,
                                                     unsigned char* data);
typedef unsigned int (*GetCustomValueStringFunction)(char* server, char* port, char* key, unsigned int* size,
                                                     char* text);
typedef unsigned int (*GetCustomValueNumberFunction)(char* server, char* port, char* key, unsigned int* value);
typedef unsigned int (*DelCustomValueFunction)(char* server, char* port, char* key);
typedef unsigned int (*EnumCustomValueFunction)(char* server, char* port, unsigned int* size, char* buffer);
}

}  // namespace PortConfigApi

#endif  // BRINDLE_BASE_PORTCONFIGAPI_H_
