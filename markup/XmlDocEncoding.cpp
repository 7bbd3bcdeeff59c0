// Encoding names and conversions between the platform's default encoding and UTF-8.
#include <cstring>

#include "EncodingNames.h"
#include "TextEncoding.h"
#include "XmlDoc.h"

namespace {

bool BeginsWithUtf32(XD_CSTR name) {
  static const char kPrefix[] = "UTF-32";
  for (int i = 0; kPrefix[i]; ++i) {
    if (name[i] != static_cast<XD_CHAR>(kPrefix[i])) return false;
  }
  return true;
}

int ReadDigits(const char* digits, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

}  // namespace

int x_GetEncodingCodePage(XD_CSTR name) {
  if (!name || !name[0]) return CodePageDefault;
  if (BeginsWithUtf32(name)) return CodePageUtf32;

  XD_CHAR lower[kEncodingNameMaxLength + 1];
  int length = 0;
  for (; name[length]; ++length) {
    if (length == kEncodingNameMaxLength) return CodePageUnknown;
    XD_CHAR c = name[length];
    // Every name of the table is ASCII; other characters cannot match (and would give the
    // hash a negative sum).
    if (static_cast<unsigned>(c) >= 0x80) return CodePageUnknown;
    lower[length] = (c >= 'A' && c <= 'Z') ? static_cast<XD_CHAR>(c + ('a' - 'A')) : c;
  }
  lower[length] = 0;

  const char* entry = g_encodingNameTable[CXmlDoc::x_Hash(lower, kEncodingNameBuckets)];
  while (*entry) {
    const int entryLength = ReadDigits(entry, 2);
    const char* entryName = entry + kEncodingEntryHeaderLength;
    if (entryLength == length) {
      int i = 0;
      while (i < length && static_cast<XD_CHAR>(entryName[i]) == lower[i]) ++i;
      if (i == length) return ReadDigits(entry + 2, 5);
    }
    entry = entryName + entryLength;
  }
  return CodePageUnknown;
}

int CXmlDoc::GetEncodingCodePage(XD_CSTR encodingName) {
  return x_GetEncodingCodePage(encodingName);
}

#ifndef XD_WIDE
// The wide build converts through the platform's code pages; its versions come with the
// Windows code-page layer.

namespace {

// Converts text between the platform's default encoding ("") and UTF-8 in two passes, so the
// result is allocated once at its exact length.
std::string ConvertWhole(const std::string& text, const char* sourceName, const char* targetName,
                         int* lossCount) {
  TextEncoding job(sourceName, text.data(), static_cast<int>(text.size()));
  std::string converted(job.PerformConversion(nullptr, targetName), '\0');
  converted.resize(job.PerformConversion(&converted[0]));
  if (lossCount) *lossCount = job.LossCount();
  return converted;
}

}  // namespace

std::string CXmlDoc::AToUTF8(const std::string& text) {
  return ConvertWhole(text, "", "UTF-8", nullptr);
}

std::string CXmlDoc::UTF8ToA(const std::string& text, int* lossCount) {
  return ConvertWhole(text, "UTF-8", "", lossCount);
}
#endif  // XD_WIDE
