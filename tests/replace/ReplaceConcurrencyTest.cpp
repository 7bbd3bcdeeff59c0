// Many threads of one service process calling DeviceReplace at once: the library lock
// serialises them, so every connection ends up bound to exactly one port.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PluginRun.h"

namespace {

TEST(Concurrency, EightThreadsBindEachConnectionToExactlyOnePort) {
  testsupport::PluginRun run;
  run.SeedPorts({standin::MakePort("PORT1", 1, "USB-A")});
  const std::vector<std::string> ids = {"USB-A", "USB-B", "usb-b", "NET-1", "NET-2", "NET-3", "USB-C"};
  std::string command = "concurrent 1 8 50";
  for (const std::string& id : ids) command += " " + id;
  const std::vector<std::string> lines = run.Host(command + "\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "calls=400 failures=0");

  // "USB-B" and "usb-b" are one connection: identifiers compare without regard to case.
  std::map<std::string, int> portsPerConnection;
  for (const standin::StoredPort& port : run.Ports().Snapshot().ports) {
    std::string connection = port.items.at(1).bytes;
    for (char& c : connection) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    ++portsPerConnection[connection];
  }
  const std::map<std::string, int> expected = {{"USB-A", 1}, {"USB-B", 1}, {"NET-1", 1},
                                               {"NET-2", 1}, {"NET-3", 1}, {"USB-C", 1}};
  EXPECT_EQ(portsPerConnection, expected);
}

// Class-0 calls talk to printers whose replies arrive on the simulator's own threads, while
// other threads of the service wait for the library lock.
TEST(Concurrency, ClassZeroSwapsAndNewPrintersFromManyThreads) {
  testsupport::PluginRun run;
  run.SeedPorts({standin::MakePort("FRONT", 0, "USB-GONE", 32, "QL-R55")});
  std::string printers;
  const std::vector<std::pair<std::string, std::string>> devices = {
      {"USB-NEW", "QL-R55IV"}, {"NET-1", "PT-P900"}, {"NET-2", "PT-P950"}, {"USB-LAB", "QL-820"}};
  for (const auto& device : devices) {
    printers += "printer " + device.first + "\nmodel " + device.second + "\ndevice-id 32\n";
  }
  run.SetPrinters(printers);
  const std::vector<std::string> lines = run.Host("concurrent 0 6 8 USB-NEW NET-1 NET-2 USB-LAB net-1\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "calls=48 failures=0");

  std::map<std::string, std::string> portOfConnection;
  for (const standin::StoredPort& port : run.Ports().Snapshot().ports) {
    std::string connection = port.items.at(1).bytes;
    for (char& c : connection) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(portOfConnection.emplace(connection, port.name).second) << "two ports for " << connection;
  }
  EXPECT_EQ(portOfConnection.size(), 4u);
  EXPECT_EQ(portOfConnection["USB-NEW"], "FRONT");  // the later model took the old port over
}

}  // namespace
