// Code-page conversion of the simulated machine over iconv. The ANSI code page (CP_ACP) is
// the machine's ("machine" file, 1252 by default); the OEM code page is 437.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Faults.h"
#include "MachineState.h"
#include "Win32Api.h"

using namespace winplat::sim;

namespace {

// The iconv name of a code page; "" for code pages the machine does not know.
std::string IconvName(UINT codePage) {
  // The symbolic pages become real numbers first, so the switch sees only those; 1252, for
  // example, ends as "CP1252".
  if (codePage == CP_ACP) codePage = MachineCodePage();
  if (codePage == CP_OEMCP) codePage = 437;
  switch (codePage) {
    case CP_UTF8: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28605: return "ISO-8859-15";
    case 20866: return "KOI8-R";
    case 50220: return "ISO-2022-JP";
    case 20932: case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 437: case 850: case 852: case 866: case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
      return "CP" + std::to_string(codePage);
    default: return "";
  }
}

// Converts with iconv. Invalid or unmappable input fails when `strict`, else each bad unit
// becomes `replacement` (already in the target encoding) and `replaced` is set.
bool Convert(const std::string& from, const std::string& to, const std::string& input, bool strict,
             const std::string& replacement, std::string* output, bool* replaced) {
  // An encoding that iconv does not offer ends like untranslatable input: the callers report
  // ERROR_NO_UNICODE_TRANSLATION.
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // The step for skipping bad input: one 16-bit unit of UTF-16, otherwise one byte.
  const size_t unit = from == "UTF-16LE" ? 2 : 1;
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[256];
  bool ok = true;
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    // Appended before the result is examined, because iconv may have converted a good stretch
    // before it stopped at an error.
    output->append(buffer, static_cast<size_t>(out - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    // Only the 256-byte buffer was full; the next round goes on with it emptied.
    if (errno == E2BIG) continue;
    if (strict) {
      ok = false;
      break;
    }
    *output += replacement;
    *replaced = true;
    const size_t skip = inLeft < unit ? inLeft : unit;
    in += skip;
    inLeft -= skip;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  if (ok) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    // A call without input writes the closing sequence of a stateful encoding, such as
    // ISO-2022-JP's return to ASCII; for the others it adds nothing.
    iconv(converter, nullptr, nullptr, &out, &outLeft);
    output->append(buffer, static_cast<size_t>(out - buffer));
  }
  iconv_close(converter);
  return ok;
}

}  // namespace

UINT WINAPI GetACP() { return MachineCodePage(); }

// The symbolic values 0 and 1 are refused here, although IconvName resolves them.
BOOL WINAPI IsValidCodePage(UINT codePage) { return codePage > CP_OEMCP && !IconvName(codePage).empty() ? TRUE : FALSE; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount) {
  if (InjectFault("MultiByteToWideChar")) return 0;
  const std::string name = IconvName(codePage);
  // A null target is accepted only with a count of 0, which is the size query.
  if (multiByte == nullptr || multiByteCount == 0 || wideCount < 0 || (wide == nullptr && wideCount != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative count means zero-terminated text, and the terminator is converted as well: "ab"
  // with -1 gives 3. With an explicit count a terminator appears in the result only if it was
  // counted.
  const size_t length = multiByteCount < 0 ? strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
  std::string output;
  bool replaced = false;
  // The replacement is U+FFFD in little-endian bytes, used unless the flag makes bad input fail.
  if (!Convert(name, "UTF-16LE", std::string(multiByte, length), (flags & MB_ERR_INVALID_CHARS) != 0,
               std::string("\xFD\xFF", 2), &output, &replaced)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  const int needed = static_cast<int>(output.size() / 2);
  // The size query is answered after the conversion, so strict mode reports bad input here
  // already.
  if (wideCount == 0) return needed;
  if (needed > wideCount) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(wide, output.data(), output.size());
  return needed;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideCount, LPSTR multiByte,
                               int multiByteCount, LPCCH defaultChar, LPBOOL usedDefaultChar) {
  if (InjectFault("WideCharToMultiByte")) return 0;
  const std::string name = IconvName(codePage);
  if (wide == nullptr || wideCount == 0 || multiByteCount < 0 || (multiByte == nullptr && multiByteCount != 0) ||
      name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // As in Win32, UTF-8 takes neither a default character nor the flag that reports its use.
  if (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = 0;
  if (wideCount < 0) {
    while (wide[length] != 0) ++length;
    ++length;
  } else {
    length = static_cast<size_t>(wideCount);
  }
  std::string output;
  bool replaced = false;
  // U+FFFD in UTF-8 for that page, otherwise the caller's default character or "?".
  const std::string replacement = codePage == CP_UTF8 ? "\xEF\xBF\xBD" : defaultChar != nullptr ? std::string(defaultChar) : "?";
  if (!Convert("UTF-16LE", name, std::string(reinterpret_cast<const char*>(wide), length * 2),
               (flags & WC_ERR_INVALID_CHARS) != 0, replacement, &output, &replaced)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Set before the size checks, so a size query or a buffer that is too small reports replacements
  // too.
  if (usedDefaultChar != nullptr) *usedDefaultChar = replaced ? TRUE : FALSE;
  const int needed = static_cast<int>(output.size());
  if (multiByteCount == 0) return needed;
  // Sizes are compared in bytes, and nothing is written when the result does not fit.
  if (needed > multiByteCount) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(multiByte, output.data(), output.size());
  return needed;
}
