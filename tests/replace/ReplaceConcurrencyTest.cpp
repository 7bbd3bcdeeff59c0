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
  std::string command = "concurrent 8 50";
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

}  // namespace
