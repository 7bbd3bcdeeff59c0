// The class-0 steps between the registry and the device: asking a printer who it is, and
// finding a registered port it may take over.
#ifndef BRINDLE_REPLACE_REPLACESEARCH_H_
#define BRINDLE_REPLACE_REPLACESEARCH_H_

#include <string>

class CDeviceIO;
class CPortInfoHandler;

// Opens a connection to the device at `identifier` (mode 1), asks for its model name and
// device ID, and closes the connection; the library stays loaded. Returns 0, 0x80000003
// for a null argument, or the failing open's or query's code.
unsigned int GetPnPDeviceName(CDeviceIO* device, const char* identifier, std::string* model,
                              unsigned int* deviceId);

// Chooses the registered port that a device of `model` and `deviceId` may take over, in four
// passes: the same model (or "*") among ports without a connection, then among all ports;
// then, when neither found one, the models of the compatible-device table and the
// generation rule, among ports without a connection and then among all (a port chosen by
// the last pass wins). `port` is emptied first and stays empty when no port qualifies.
// Returns 0, or 0x80000003 when `registry` or `port` is null.
unsigned int FindReplacePort(CDeviceIO* device, const char* model, unsigned int deviceId, CPortInfoHandler* registry,
                             std::string* port);

#endif  // BRINDLE_REPLACE_REPLACESEARCH_H_
