// Any text as the port table of the port-configuration stand-in, read by the plug-in's port
// registry through the real library binding, as a DeviceReplace call reads it.
//
// The process enters a sandbox once, with the stand-in libportconfig.so at the service's path
// and its state in a temporary folder. For each input the registry loads the ports of class 0
// and of class 1; every port it loads must hold the items the table stores (where they fit its
// 256-byte areas), the list must be in byte-wise name order, every port must be found by its
// own connection identifier, and every port of type 3 must be found by the replacement search
// for its own model and device ID.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "FuzzSupport.h"
#include "PortInfoHandler.h"
#include "PortStore.h"
#include "Sandbox.h"

namespace {

using fuzzsupport::Require;

std::string g_portsFile;

// The stored text of an item as the registry can hold it; false when it would not fit.
bool FittingText(const standin::StoredPort& port, unsigned int item, std::string* text) {
  const auto found = port.items.find(item);
  if (found == port.items.end() || found->second.kind != standin::PortValue::kText) {
    text->clear();
    return true;
  }
  *text = found->second.bytes;
  return text->size() < kPortTextArea && text->find('\0') == std::string::npos;
}

void CheckRecord(const CPortInfo& record, const standin::PortTable& table) {
  const standin::StoredPort* port = table.Find(record.GetPortName());
  if (port == nullptr) return;  // a name the list cut short (a NUL byte in it)
  std::string text;
  if (FittingText(*port, kItemConnection, &text)) Require(record.GetSLN() == text, "a connection identifier changed");
  if (FittingText(*port, kItemDeviceName, &text)) Require(record.GetDeviceName() == text, "a device name changed");
  const auto id = port->items.find(kItemDeviceId);
  if (id != port->items.end() && id->second.kind == standin::PortValue::kNumber) {
    Require(record.GetDeviceID() == id->second.number, "a device ID changed");
  }
}

void LoadClass(unsigned int deviceClass, const standin::PortTable& table) {
  CPortInfoHandler registry;
  Require(registry.Initialize() == 0, "the port configuration library cannot be loaded");
  const unsigned int rc = registry.CreatePortInfo(deviceClass);
  if (rc != 0) return;
  const CPortInfo* previous = nullptr;
  for (const CPortInfo* record : registry.Ports()) {
    Require(previous == nullptr || previous->GetPortName().compare(record->GetPortName()) <= 0,
            "the registry is not in name order");
    if (previous != nullptr) {
      unsigned long level = 0;
      registry.IsCompatibleDeviceName(record->GetDeviceName().c_str(), previous->GetDeviceName().c_str(), &level);
    }
    previous = record;
    CheckRecord(*record, table);
    std::string found;
    Require(registry.SearchPortInfo(record->GetSLN().c_str(), &found), "a port is not found by its connection");
    if (record->GetPortType() != kManagedPortType) continue;
    std::list<std::string> models = {record->GetDeviceName()};
    std::string chosen;
    Require(registry.SearchPortInfo(record->GetDeviceName().c_str(), nullptr, record->GetDeviceID(), &models, false,
                                    &chosen),
            "a port of type 3 is not found by its own model and device ID");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const fuzzsupport::TempFolder state("port-items-fuzz");
  setenv("NORDE_STANDIN_STATE", state.Path().c_str(), 1);
  g_portsFile = state.File("ports");
  std::string error;
  const std::string library = "/opt/norde/brindle/libportconfig.so";
  if (!sandbox::EnterSandbox({{std::string(STANDINS_DIR) + "/libportconfig.so", library, 0755}}, &error)) {
    std::fprintf(stderr, "port items fuzzer: %s\n", error.c_str());
    std::abort();
  }
  // Held for the whole run, so that the registry's loads and unloads never unmap it.
  Require(dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr, "cannot load the stand-in");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzzsupport::WriteFile(g_portsFile, text);
  const standin::PortTable table = standin::PortStore::Parse(text);
  LoadClass(0, table);
  LoadClass(1, table);
  return 0;
}
