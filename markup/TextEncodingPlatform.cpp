// The platform's converter under the conversion engine: iconv (narrow build) or the Windows
// code pages (wide build). The policy is described in TextEncodingPlatform.h.
#include "TextEncodingPlatform.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EncodingNames.h"
#include "XmlDoc.h"

#ifdef XD_WIDE

#include "WinPlat.h"

namespace {

// The platform code page of a name: the table's, or 0 for empty and unknown names.
unsigned int CodePage(XD_CSTR name) {
  const int codePage = x_GetEncodingCodePage(name);
  return codePage < 0 ? 0u : static_cast<unsigned int>(codePage);
}

bool IsNative(int codePage) {
  return codePage == CodePageUtf8 || codePage == CodePageUtf16 || codePage == CodePageUtf32;
}

// Whether the platform can say, for this code page, that it used its default character.
bool ReportsDefaultCharacter(unsigned int codePage) {
  if (codePage >= 50220 && codePage <= 50222) return false;
  if (codePage >= 57002 && codePage <= 57011) return false;
  switch (codePage) {
    case 50225: case 50227: case 50229: case 52936: case 54936: case 65000: case 65001:
      return false;
    default:
      return true;
  }
}

// Bytes of a code page into UTF-16 units.
int IntoUtf16(unsigned int codePage, const char* bytes, int count, XD_UTF16* target, int capacity) {
  const int length = MultiByteToWideChar(codePage, 0, bytes, count, nullptr, 0);
  if (length <= 0 || !target) return length > 0 ? length : 0;
  if (length <= capacity) {
    const int converted = MultiByteToWideChar(codePage, 0, bytes, count, reinterpret_cast<WCHAR*>(target), capacity);
    return converted > 0 ? converted : 0;
  }
  // The platform writes all or nothing: convert whole, then keep what fits.
  std::vector<XD_UTF16> whole(static_cast<size_t>(length));
  int converted = MultiByteToWideChar(codePage, 0, bytes, count, reinterpret_cast<WCHAR*>(whole.data()), length);
  converted = std::min(converted, capacity);
  if (converted <= 0) return 0;
  std::memcpy(target, whole.data(), sizeof(XD_UTF16) * static_cast<size_t>(converted));
  return converted;
}

// UTF-16 units into bytes of a code page; a loss when the platform used its default character.
int OutOfUtf16(unsigned int codePage, const XD_UTF16* units, int count, char* target, int capacity, int& lossCount) {
  BOOL usedDefault = FALSE;
  BOOL* askDefault = ReportsDefaultCharacter(codePage) ? &usedDefault : nullptr;
  const WCHAR* wide = reinterpret_cast<const WCHAR*>(units);
  int length = WideCharToMultiByte(codePage, 0, wide, count, nullptr, 0, nullptr, askDefault);
  if (length <= 0) return 0;
  if (target) {
    if (length > capacity) {
      // The platform writes all or nothing: convert whole, then keep what fits.
      std::vector<char> whole(static_cast<size_t>(length));
      length = WideCharToMultiByte(codePage, 0, wide, count, whole.data(), length, nullptr, askDefault);
      if (length > capacity) length = capacity;
      if (length > 0) std::memcpy(target, whole.data(), static_cast<size_t>(length));
    } else {
      length = WideCharToMultiByte(codePage, 0, wide, count, target, capacity, nullptr, askDefault);
    }
  }
  if (usedDefault) ++lossCount;
  return length > 0 ? length : 0;
}

// The code pages whose characters take more than one byte.
bool IsMultiByte(unsigned int codePage) {
  switch (codePage) {
    case 932: case 936: case 949: case 950: case 1361: case 10001: case 10002: case 10003: case 10008:
    case 20000: case 20001: case 20002: case 20003: case 20004: case 20005: case 20261: case 20932:
    case 20936: case 20949: case 51932: case 51936: case 51949: case 51950: case 54936:
      return true;
    default:
      return false;
  }
}

// The longest cut tried: the trail of a four-byte GB18030 character.
constexpr int kLongestCut = 3;

}  // namespace

// Strict conversions tell only whether bytes hold a fault, not where: the cut is the smallest
// after which none is left.
int TextEncodingPlatform::FindIncompleteEnd(XD_CSTR name, const char* source, int length) {
  unsigned int codePage = CodePage(name);
  if (codePage == 0) codePage = GetACP();
  if (!IsMultiByte(codePage) || length <= 0) return 0;
  // The whole run may be the cut: a lead byte alone after ASCII.
  for (int cut = 0; cut <= kLongestCut && cut <= length; ++cut) {
    if (cut == length || MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, source, length - cut, nullptr, 0) > 0) {
      return cut;
    }
  }
  return -1;
}

bool TextEncodingPlatform::CanConvert(XD_CSTR targetName, XD_CSTR sourceName) {
  for (XD_CSTR name : {targetName, sourceName}) {
    const unsigned int codePage = CodePage(name);
    if (!IsNative(static_cast<int>(codePage)) && codePage != 0 && !IsValidCodePage(codePage)) return false;
  }
  return true;
}

bool TextEncodingPlatform::ConvertsPair(int sourceCodePage, int targetCodePage) {
  return sourceCodePage == CodePageUtf16 || targetCodePage == CodePageUtf16;
}

int TextEncodingPlatform::Convert(XD_CSTR targetName, XD_CSTR sourceName, const void* source, int sourceLength,
                                  int /*sourceUnitSize*/, void* target, int capacity, int /*targetUnitSize*/,
                                  int& lossCount) {
  if (sourceLength <= 0) return 0;
  const unsigned int sourceCodePage = CodePage(sourceName);
  if (sourceCodePage == CodePageUtf16) {
    return OutOfUtf16(CodePage(targetName), static_cast<const XD_UTF16*>(source), sourceLength,
                      static_cast<char*>(target), capacity, lossCount);
  }
  return IntoUtf16(sourceCodePage, static_cast<const char*>(source), sourceLength, static_cast<XD_UTF16*>(target),
                   capacity);
}

#else  // the narrow build

#include <errno.h>
#include <iconv.h>

namespace {

constexpr int kScratchSize = 2048;
// In a measuring pass the scratch buffer starts over once this little room is left, which is
// more than any one character (with a shift sequence) takes.
constexpr size_t kScratchReserve = 9;
constexpr int kReplacement = '?';

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char* const kHostUtf16 = "UTF-16BE";
const char* const kHostUtf32 = "UTF-32BE";
#else
const char* const kHostUtf16 = "UTF-16LE";
const char* const kHostUtf32 = "UTF-32LE";
#endif

// The converter's name for an encoding name: upper case; "UTF-16" and "UTF-32" in host order.
// Without an order in the name the converter would assume big-endian units and write a
// byte-order mark; the library's UTF-16 and UTF-32 are in host order and carry no mark.
std::string IConvName(const char* name) {
  std::string converterName = name ? name : "";
  for (char& c : converterName) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  if (converterName == "UTF-16") return kHostUtf16;
  if (converterName == "UTF-32") return kHostUtf32;
  return converterName;
}

// The length of the UTF-8 character at text, or 1 when no character starts there.
size_t Utf8CharLength(const char* text, size_t length) {
  if (static_cast<unsigned char>(*text) < 0xC0) return 1;  // ASCII or a continuation byte
  const char* end = text + length;
  const char* after = text;
  if (CXmlDoc::DecodeCharUTF8(after, end) < 0 || after == text) return 1;
  return static_cast<size_t>(after - text);
}

void WriteUnit(char* out, int unitSize, uint32_t value) {
  if (unitSize == 1) {
    *out = static_cast<char>(value);
  } else if (unitSize == 2) {
    const uint16_t unit = static_cast<uint16_t>(value);
    std::memcpy(out, &unit, 2);
  } else {
    std::memcpy(out, &value, 4);
  }
}

// The longest incomplete sequence at the end: the trail of a four-byte character.
constexpr size_t kLongestCut = 3;

}  // namespace

int TextEncodingPlatform::FindIncompleteEnd(XD_CSTR name, const char* source, int length) {
  iconv_t converter = iconv_open(kHostUtf16, IConvName(name).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1) || length <= 0) {
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    return 0;
  }
  char scratch[kScratchSize];
  char* in = const_cast<char*>(source);
  size_t inLeft = static_cast<size_t>(length);
  int cut = 0;
  while (inLeft > 0) {
    char* out = scratch;
    size_t outLeft = sizeof scratch;
    if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL) {
      cut = inLeft <= kLongestCut ? static_cast<int>(inLeft) : -1;
      break;
    }
    // A byte that starts no character is passed over, as a conversion passes it over.
    ++in;
    --inLeft;
  }
  iconv_close(converter);
  return cut;
}

bool TextEncodingPlatform::CanConvert(XD_CSTR targetName, XD_CSTR sourceName) {
  iconv_t converter = iconv_open(IConvName(targetName).c_str(), IConvName(sourceName).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

bool TextEncodingPlatform::ConvertsPair(int /*sourceCodePage*/, int targetCodePage) {
  return targetCodePage != CodePageUtf32;
}

int TextEncodingPlatform::Convert(XD_CSTR targetName, XD_CSTR sourceName, const void* source, int sourceLength,
                                  int sourceUnitSize, void* target, int capacity, int targetUnitSize,
                                  int& lossCount) {
  iconv_t converter = iconv_open(IConvName(targetName).c_str(), IConvName(sourceName).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return 0;

  const bool measuring = target == nullptr;
  const bool utf8Source = x_GetEncodingCodePage(sourceName) == CodePageUtf8;
  char scratch[kScratchSize];
  char* in = const_cast<char*>(static_cast<const char*>(source));
  size_t inLeft = static_cast<size_t>(sourceUnitSize) * (sourceLength > 0 ? sourceLength : 0);
  char* out = measuring ? scratch : static_cast<char*>(target);
  size_t outLeft = measuring ? kScratchSize : static_cast<size_t>(targetUnitSize) * (capacity > 0 ? capacity : 0);
  size_t produced = 0;

  // A measuring pass starts its scratch buffer over when it has less room than needed.
  auto makeRoom = [&](size_t needed) {
    if (measuring && outLeft < needed) {
      out = scratch;
      outLeft = kScratchSize;
    }
    return outLeft >= needed;
  };

  bool flushed = false;
  while (!flushed) {
    char* outBefore = out;
    size_t result;
    if (inLeft > 0) {
      result = iconv(converter, &in, &inLeft, &out, &outLeft);
    } else {
      // The end of the input: a stateful encoding writes its return to the initial state.
      result = iconv(converter, nullptr, nullptr, &out, &outLeft);
      flushed = true;
    }
    const int error = errno;
    produced += out - outBefore;
    if (result != static_cast<size_t>(-1)) {
      lossCount += static_cast<int>(result);
    } else if (error == EILSEQ && inLeft >= static_cast<size_t>(sourceUnitSize)) {
      // An illegal or unconvertible sequence becomes '?': one source unit is passed over, or a
      // whole UTF-8 character that the target encoding lacks.
      const size_t skip = sourceUnitSize == 1 && utf8Source ? Utf8CharLength(in, inLeft) : sourceUnitSize;
      in += skip;
      inLeft -= skip;
      if (!makeRoom(targetUnitSize)) break;
      WriteUnit(out, targetUnitSize, kReplacement);
      out += targetUnitSize;
      outLeft -= targetUnitSize;
      produced += targetUnitSize;
      ++lossCount;
    } else if (error == E2BIG && measuring && outLeft < kScratchSize) {
      // The scratch buffer is full: start it over and go on (also with the final flush).
      out = scratch;
      outLeft = kScratchSize;
      flushed = false;
    } else {
      break;  // an incomplete sequence at the end, a full target, or a converter fault
    }
    makeRoom(kScratchReserve + 1);
  }
  iconv_close(converter);
  // A length beyond int is reported as INT_MAX; callers refuse texts that long.
  return static_cast<int>(std::min<size_t>(produced / targetUnitSize, INT_MAX));
}

#endif  // XD_WIDE
