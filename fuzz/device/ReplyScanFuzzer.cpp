// Fuzz target for the reply scanners: arbitrary received bytes, scanned by the online and
// the offline scanner, from a buffer of exactly their length (ASan reports any read past
// it). Every scan must end, and the online scanner must stop where it says it stopped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeviceReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> exact(data, data + size);
  const unsigned int length = static_cast<unsigned int>(exact.size());
  std::string model;
  unsigned int deviceId = 0;
  bool nameReplySeen = false;
  const DeviceReply::OnlineScan online =
      DeviceReply::ScanOnline(exact.data(), length, &model, &deviceId, &nameReplySeen);
  if (online.end == DeviceReply::ScanEnd::kIdByte && !online.success) abort();
  if (model.size() > size) abort();
  std::string offlineModel;
  unsigned int offlineId = 0;
  if (DeviceReply::ScanOffline(exact.data(), length, &offlineModel, &offlineId) && size < 5) abort();
  if (offlineModel.size() > size) abort();
  return 0;
}
