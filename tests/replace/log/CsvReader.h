// A small reader of one comma-separated record with RFC 4180 field quoting, to check that log
// lines read back as the columns they were built from.
#ifndef BRINDLE_TESTS_REPLACE_LOG_CSVREADER_H_
#define BRINDLE_TESTS_REPLACE_LOG_CSVREADER_H_

#include <optional>
#include <string>
#include <vector>

namespace logtest {

// The fields of one record. Empty when the record is malformed: a quote inside an unquoted
// field, an unterminated quoted field, or text after a closing quote.
inline std::optional<std::vector<std::string>> ReadCsvRecord(const std::string& record) {
  std::vector<std::string> fields;
  size_t i = 0;
  for (;;) {
    std::string field;
    if (i < record.size() && record[i] == '"') {
      for (++i;; ++i) {
        if (i == record.size()) return std::nullopt;
        if (record[i] != '"') {
          field += record[i];
        } else if (i + 1 < record.size() && record[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      if (i < record.size() && record[i] != ',') return std::nullopt;
    } else {
      const size_t end = record.find(',', i);
      field = record.substr(i, end == std::string::npos ? std::string::npos : end - i);
      if (field.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
      i = end == std::string::npos ? record.size() : end;
    }
    fields.push_back(field);
    if (i == record.size()) return fields;
    ++i;  // past the comma
  }
}

}  // namespace logtest

#endif  // BRINDLE_TESTS_REPLACE_LOG_CSVREADER_H_
