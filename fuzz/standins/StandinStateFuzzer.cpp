// Any bytes as a state file of the Linux stand-ins; the first byte chooses the file:
//   0  "faults": rules consumed for calls with and without attributes, and switches
//   1  "ports": the port table, which must read the same after it was written again
//   2  "devicecontrollog.log": records, which must read the same after they were appended again
//   3  "brdif-version": the version the service interface stand-in reports
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeviceLogFile.h"
#include "FuzzSupport.h"
#include "PortStore.h"
#include "StandinState.h"
#include "StateFolder.h"

extern "C" unsigned int BRD_Initialize();
extern "C" unsigned int BRD_GetBRDVersion(char*, unsigned int* version);
extern "C" unsigned int BRD_Terminate();

namespace {

using fuzzsupport::Require;

void Faults(const std::string& text) {
  fuzzstate::StateFolder::Get().Write("faults", text);
  for (int call = 0; call < 3; ++call) {
    standin::Faults::Consume("BRD_GetPortConfigString", {{"port", "P1"}, {"item", "4"}});
    standin::Faults::Consume("BRD_AddPort");
  }
  standin::Faults::Has("enum-size-zero");
}

void Ports(const std::string& text) {
  const std::string once = standin::PortStore::Serialize(standin::PortStore::Parse(text));
  Require(standin::PortStore::Serialize(standin::PortStore::Parse(once)) == once,
          "the port table reads differently after it was written");
  fuzzstate::StateFolder::Get().Write("ports", text);
  standin::PortStore store;
  store.Update([](standin::PortTable& table) {
    table.AddGenerated();
    return true;
  });
}

bool SameRecord(const standin::DeviceLogRecord& a, const standin::DeviceLogRecord& b) {
  return a.kind == b.kind && a.status == b.status && a.module == b.module && a.line == b.line && a.data == b.data;
}

void DeviceLog(const std::string& text) {
  fuzzstate::StateFolder::Get().Write("devicecontrollog.log", text);
  const std::vector<standin::DeviceLogRecord> records = standin::ReadDeviceLog(standin::DeviceLogPath());
  fuzzstate::StateFolder::Get().Remove("devicecontrollog.log");
  for (const standin::DeviceLogRecord& record : records) {
    standin::DescribeDeviceLogRecord(record);
    Require(standin::AppendDeviceLogRecord(record), "a log record cannot be appended");
  }
  const std::vector<standin::DeviceLogRecord> again = standin::ReadDeviceLog(standin::DeviceLogPath());
  Require(again.size() == records.size(), "log records were lost when written again");
  for (size_t i = 0; i < records.size(); ++i) {
    Require(SameRecord(again[i], records[i]), "a log record reads differently after it was written");
  }
}

void Version(const std::string& text) {
  fuzzstate::StateFolder::Get().Write("brdif-version", text);
  fuzzstate::StateFolder::Get().Remove("brdif.log");
  unsigned int version = 0;
  BRD_Initialize();
  BRD_GetBRDVersion(nullptr, &version);
  BRD_Terminate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: Faults(text); break;
    case 1: Ports(text); break;
    case 2: DeviceLog(text); break;
    default: Version(text); break;
  }
  return 0;
}
