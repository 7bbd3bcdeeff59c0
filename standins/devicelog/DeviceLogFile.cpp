/*
 * Turns log records into TAB-separated lines and back. Appending builds the line first and then
 * writes it under a lock; reading splits each line, undoes the escapes and picks the record kind
 * from the first field and the number of fields. The writer in RecordLine and the reader in
 * ReadDeviceLog must agree on both, or records are silently skipped. The descriptions for people
 * are a separate format that is not read back here.
 */
#include "DeviceLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "StandinState.h"

namespace standin {

namespace {

constexpr char kLogName[] = "devicecontrollog.log";

// The backslash is escaped as well, so that a typed backslash followed by "t" comes back as those
// two characters and not as a TAB.
std::string EscapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeField(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      // Covers the doubled backslash, and drops the backslash of an unknown escape: \q becomes q.
      default: out += text[i];
    }
  }
  return out;
}

// Splits before unescaping, so an escaped TAB inside a field never counts as a separator. There is
// always at least one field, even for an empty line, which lets callers use fields[0] unchecked. A
// trailing TAB yields an empty last field, so a data record without bytes still has four.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab = line.find('\t'); ; tab = line.find('\t', start)) {
    fields.push_back(UnescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::string HexBytes(const std::vector<unsigned char>& data) {
  std::string out;
  // Room for a space, two hex digits and the NUL.
  char byte[4];
  for (size_t i = 0; i < data.size(); ++i) {
    snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", data[i]);
    out += byte;
  }
  return out;
}

std::vector<unsigned char> ParseHexBytes(const std::string& text) {
  std::vector<unsigned char> data;
  std::istringstream in(text);
  for (std::string word; in >> word;) data.push_back(static_cast<unsigned char>(strtoul(word.c_str(), nullptr, 16)));
  return data;
}

std::string RecordLine(const DeviceLogRecord& record) {
  switch (record.kind) {
    case DeviceLogRecord::kInitialize: {
      char status[16];
      snprintf(status, sizeof status, "%x", record.status);
      return std::string("init\t") + status;
    }
    case DeviceLogRecord::kTerminate:
      return "term";
    case DeviceLogRecord::kLine:
      return "log\t" + EscapeField(record.module) + "\t" + EscapeField(record.line);
    case DeviceLogRecord::kData:
      return "data\t" + EscapeField(record.module) + "\t" + EscapeField(record.line) + "\t" + HexBytes(record.data);
  }
  return std::string();
}

}  // namespace

std::string DeviceLogPath() { return StatePath(kLogName); }

bool AppendDeviceLogRecord(const DeviceLogRecord& record) {
  const std::string path = DeviceLogPath();
  const std::string text = RecordLine(record) + "\n";
  FileLock lock(path + ".lock");
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The whole line goes out in a single write; a short count is reported as failure.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

std::vector<DeviceLogRecord> ReadDeviceLog(const std::string& path) {
  std::vector<DeviceLogRecord> records;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = SplitFields(line);
    DeviceLogRecord record;
    // The status is written in hex without a prefix, so it is read with base 16: 0x80000003 is
    // stored as "80000003".
    if (fields[0] == "init" && fields.size() == 2) {
      record.kind = DeviceLogRecord::kInitialize;
      record.status = static_cast<unsigned int>(strtoul(fields[1].c_str(), nullptr, 16));
    } else if (fields[0] == "term" && fields.size() == 1) {
      record.kind = DeviceLogRecord::kTerminate;
    } else if (fields[0] == "log" && fields.size() == 3) {
      record.kind = DeviceLogRecord::kLine;
      record.module = fields[1];
      record.line = fields[2];
    } else if (fields[0] == "data" && fields.size() == 4) {
      record.kind = DeviceLogRecord::kData;
      record.module = fields[1];
      record.line = fields[2];
      record.data = ParseHexBytes(fields[3]);
    } else {
      continue;
    }
    records.push_back(record);
  }
  return records;
}

std::string DescribeDeviceLogRecord(const DeviceLogRecord& record) {
  switch (record.kind) {
    case DeviceLogRecord::kInitialize: {
      char status[32];
      snprintf(status, sizeof status, "(log opened: %x)", record.status);
      return status;
    }
    case DeviceLogRecord::kTerminate:
      return "(log closed)";
    case DeviceLogRecord::kLine:
      return "[" + record.module + "] " + record.line;
    case DeviceLogRecord::kData:
      return "[" + record.module + "] " + record.line + " | " + HexBytes(record.data);
  }
  return std::string();
}

}  // namespace standin
