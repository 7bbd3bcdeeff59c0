/*
 * Keeps a table of ports in a text file and lets several threads and processes read or change it.
 * Each access takes the file lock first, then reads the whole file and reuses the last parsed
 * table when path and text are unchanged. Readers get that cached table by reference, while a
 * change works on a copy that is serialized and written back. Snapshot and Replace are built on
 * Read and Update, so they follow the same locking. Serialize and Parse must agree on the line
 * format, since the cache is refreshed only by parsing what was written.
 */
#include "PortStore.h"

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "StandinState.h"

namespace standin {

namespace {

// An empty value becomes "-" because Parse splits lines at white space and would otherwise find no
// word there. FromHex turns "-" back into an empty string, as one character makes no pair.
std::string ToHex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

std::string FormatValue(const PortValue& value) {
  switch (value.kind) {
    case PortValue::kNumber:
      return "num " + std::to_string(value.number);
    case PortValue::kText:
      return "str " + Escape(value.bytes);
    case PortValue::kBinary:
      return "bin " + ToHex(value.bytes);
  }
  return "";
}

// Unknown kinds return false and leave `value` untouched, so Parse can drop the record. A number
// without leading digits reads as 0.
bool ParseValue(const std::string& kind, const std::string& text, PortValue* value) {
  if (kind == "num") {
    value->kind = PortValue::kNumber;
    value->number = static_cast<unsigned int>(strtoul(text.c_str(), nullptr, 10));
  } else if (kind == "str") {
    value->kind = PortValue::kText;
    value->bytes = Unescape(text);
  } else if (kind == "bin") {
    value->kind = PortValue::kBinary;
    value->bytes = FromHex(text);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// The pointer goes into the `ports` vector, so adding or removing a port can invalidate it.
StoredPort* PortTable::Find(const std::string& name) {
  for (StoredPort& port : ports) {
    if (port.name == name) return &port;
  }
  return nullptr;
}

const StoredPort* PortTable::Find(const std::string& name) const {
  return const_cast<PortTable*>(this)->Find(name);
}

// Taken names use up their number too: with nextNumber 1 and PORT1 present, the new port is PORT2
// and nextNumber ends at 3. The reference holds only until `ports` changes again.
StoredPort& PortTable::AddGenerated() {
  std::string name;
  do {
    name = "PORT" + std::to_string(nextNumber++);
  } while (Find(name) != nullptr);
  ports.push_back(StoredPort{name, {}, {}});
  return ports.back();
}

bool PortTable::Remove(const std::string& name) {
  for (auto it = ports.begin(); it != ports.end(); ++it) {
    if (it->name == name) {
      ports.erase(it);
      return true;
    }
  }
  return false;
}

PortStore::PortStore() : m_path(StatePath("ports")) {}

PortStore::PortStore(std::string path) : m_path(std::move(path)) {}

namespace {

// The last table parsed in this process, with the file text it came from: reading the text
// is cheap, parsing it is not.
struct ParsedTable {
  std::string path;
  std::string text;
  PortTable table;
};

std::mutex g_cacheLock;
ParsedTable g_cache;

// Runs `use` on the table of `path`; the caller holds the file lock.
void WithTable(const std::string& path, const std::function<void(const PortTable&)>& use) {
  std::string text = ReadFile(path);
  std::lock_guard<std::mutex> hold(g_cacheLock);
  // Comparing the full text also catches changes made by other processes. There is one cache slot,
  // so stores with different paths displace each other's table.
  if (g_cache.path != path || g_cache.text != text) {
    PortTable table = PortStore::Parse(text);
    g_cache = ParsedTable{path, std::move(text), std::move(table)};
  }
  use(g_cache.table);
}

}  // namespace

void PortStore::Read(const std::function<void(const PortTable&)>& read) const {
  FileLock lock(m_path + ".lock");
  WithTable(m_path, read);
}

bool PortStore::Update(const std::function<bool(PortTable&)>& change) {
  FileLock lock(m_path + ".lock");
  PortTable table;
  // The copy keeps the cache equal to the file text even if `change` edits the table and then
  // returns false, or the write fails.
  WithTable(m_path, [&table](const PortTable& current) { table = current; });
  if (!change(table)) return true;
  return WriteFileAtomically(m_path, Serialize(table));
}

PortTable PortStore::Snapshot() const {
  PortTable copy;
  Read([&copy](const PortTable& table) { copy = table; });
  return copy;
}

bool PortStore::Replace(const PortTable& table) {
  return Update([&table](PortTable& current) {
    current = table;
    return true;
  });
}

std::string PortStore::Serialize(const PortTable& table) {
  std::ostringstream out;
  out << "next " << table.nextNumber << "\n";
  for (const StoredPort& port : table.ports) {
    out << "port " << Escape(port.name) << "\n";
    for (const auto& [item, value] : port.items) out << "item " << item << " " << FormatValue(value) << "\n";
    for (const auto& [key, value] : port.custom) out << "custom " << Escape(key) << " " << FormatValue(value) << "\n";
  }
  return out.str();
}

PortTable PortStore::Parse(const std::string& text) {
  PortTable table;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string keyword, first, kind, value;
    // Words that are absent stay empty: "item 2 num 7" fills all four, "next 5" only two.
    words >> keyword >> first >> kind >> value;
    if (keyword == "next") {
      table.nextNumber = static_cast<unsigned int>(strtoul(first.c_str(), nullptr, 10));
    } else if (keyword == "port") {
      // Later item and custom lines belong to this port until the next port line; those before the
      // first port are skipped.
      table.ports.push_back(StoredPort{Unescape(first), {}, {}});
    } else if (keyword == "item" && !table.ports.empty()) {
      PortValue parsed;
      if (ParseValue(kind, value, &parsed)) {
        table.ports.back().items[static_cast<unsigned int>(strtoul(first.c_str(), nullptr, 10))] = parsed;
      }
    } else if (keyword == "custom" && !table.ports.empty()) {
      PortValue parsed;
      if (ParseValue(kind, value, &parsed)) table.ports.back().custom[Unescape(first)] = parsed;
    }
  }
  return table;
}

StoredPort MakePort(const std::string& name, unsigned int deviceClass, const std::string& connection,
                    unsigned int deviceId, const std::string& deviceName, bool withClass) {
  StoredPort port{name, {}, {}};
  port.items[0] = PortValue{PortValue::kNumber, 3, ""};
  port.items[1] = PortValue{PortValue::kText, 0, connection};
  if (withClass) port.items[2] = PortValue{PortValue::kNumber, deviceClass, ""};
  // Items left out are absent from the map, not stored as 0 or empty text.
  if (deviceId != 0) port.items[3] = PortValue{PortValue::kNumber, deviceId, ""};
  if (!deviceName.empty()) port.items[4] = PortValue{PortValue::kText, 0, deviceName};
  return port;
}

}  // namespace standin
