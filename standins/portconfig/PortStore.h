// The port table of the port-configuration stand-in, kept in the file "ports" of the
// stand-ins' state folder (see StandinState.h).
//
// Every access runs under an exclusive flock of "ports.lock", so several processes and
// threads may read and change the table at once; a change is written through a temporary
// file and a rename, so a reader never sees half a table. Tests and the service simulator
// use this class to seed and inspect the ports that the plug-in and the setup tools see
// through libportconfig.so.
//
// File layout, one record a line, texts escaped with standin::Escape:
//   next <n>                        number for the next generated port name
//   port <name>                     starts a port; ports keep their order
//   item <n> num <value>            a numbered item holding a number
//   item <n> str <text>             a numbered item holding a text
//   custom <key> num|str|bin <v>    a named custom value (bin: hexadecimal bytes)
#ifndef BRINDLE_STANDINS_PORTSTORE_H_
#define BRINDLE_STANDINS_PORTSTORE_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace standin {

struct PortValue {
  enum Kind { kNumber, kText, kBinary } kind = kNumber;
  unsigned int number = 0;
  std::string bytes;  // the text, or the binary bytes
};

struct StoredPort {
  std::string name;
  std::map<unsigned int, PortValue> items;
  std::map<std::string, PortValue> custom;
};

struct PortTable {
  unsigned int nextNumber = 1;
  std::vector<StoredPort> ports;  // in creation (enumeration) order

  StoredPort* Find(const std::string& name);
  const StoredPort* Find(const std::string& name) const;
  // Appends a port with a name no port has yet ("PORT<n>") and returns it.
  StoredPort& AddGenerated();
  bool Remove(const std::string& name);
};

class PortStore {
 public:
  // The table file; by default "ports" in the state folder.
  PortStore();
  explicit PortStore(std::string path);

  // Runs `read` on the current table under the lock.
  void Read(const std::function<void(const PortTable&)>& read) const;
  // Runs `change` under the lock and writes the table back when it returns true.
  // Returns false when the table could not be written.
  bool Update(const std::function<bool(PortTable&)>& change);

  PortTable Snapshot() const;
  bool Replace(const PortTable& table);

  static std::string Serialize(const PortTable& table);
  static PortTable Parse(const std::string& text);

 private:
  std::string m_path;
};

// Convenience for tests and tools: a port of type 3 with the given items. A device ID of 0
// and an empty device name leave those items out; `withClass` false leaves item 2 out.
StoredPort MakePort(const std::string& name, unsigned int deviceClass, const std::string& connection,
                    unsigned int deviceId = 0, const std::string& deviceName = "", bool withClass = true);

}  // namespace standin

#endif  // BRINDLE_STANDINS_PORTSTORE_H_
