// Parsers of the printer's replies to the model-name queries.
//
// A scan reads the bytes received since the query's command was sent, from the first byte,
// and never looks at a byte at or beyond `length`. Replies are recognised by their first byte
// (see the tables in DeviceReply.cpp). A reply that ends with a NUL counts only once that NUL
// has arrived: data cut in the middle of a reply ends the scan without taking the reply, so
// that replies split over several arrivals give the same result as one arrival.
//
// The scans write the model name and device ID they find straight into the caller's
// variables; on a scan without success either may have been written. They hold no state of
// their own and are safe to call from any thread on data nobody changes meanwhile.
#ifndef BRINDLE_REPLACE_DEVICEREPLY_H_
#define BRINDLE_REPLACE_DEVICEREPLY_H_

#include <string>

namespace DeviceReply {

// How an online scan ended.
enum class ScanEnd {
  kEndOfData,        // every byte was examined
  kIncompleteReply,  // the data ends inside a reply whose NUL has not arrived yet
  kIdByte,           // a single ID byte was taken
  kExtendedMarker,   // the extended-ID marker was found: the caller requests the extended ID
};

struct OnlineScan {
  bool success = false;  // a device ID was taken
  ScanEnd end = ScanEnd::kEndOfData;
};

// Scans replies to the online query. `nameReplySeen` carries over the scans of one query:
// it is set by a name reply, and an underscore name reply is ignored once it is set. A scan
// with success that ends in kIncompleteReply has the device ID, but a reply behind it (a name,
// perhaps) is still arriving: the query waits for it before it takes the result.
OnlineScan ScanOnline(const unsigned char* data, unsigned int length, std::string* model,
                      unsigned int* deviceId, bool* nameReplySeen);

// Scans replies to the offline query. True once a device-ID reply (closed by its NUL) whose
// ID byte is not 1 has been taken; the scan stops there.
bool ScanOffline(const unsigned char* data, unsigned int length, std::string* model, unsigned int* deviceId);

}  // namespace DeviceReply

#endif  // BRINDLE_REPLACE_DEVICEREPLY_H_
