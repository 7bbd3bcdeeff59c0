// Base64 text of binary values, laid out in lines of 64 characters with CR LF.
#include "XmlDoc.h"

namespace {

// Turns bytes into Base64 text and back, three bytes to four digits, through a 24-bit group held
// in an unsigned. The decoder skips CR and LF, so it reads the encoder's line layout directly.
// Callers can pass size 0 to DecodeBase64 for a sufficient buffer size before decoding.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The tests run from high characters to low, and '=' must come before the digits because it also
// lies above '/'. 'a' (97) gives 26 and '0' (48) gives 52.
int DigitValue(XD_CHAR c) {
  if (c > '`') return c - 71;
  if (c > '@') return c - 65;
  if (c == '=') return 0;
  if (c > '/') return c + 4;
  if (c == '/') return 63;
  if (c == '+') return 62;
  return 0;
}

}  // namespace

XD_STR CXmlDoc::EncodeBase64(const unsigned char* data, int length) {
  XD_STR out;
  if (length < 0 || (!data && length > 0)) length = 0;
  const int allocate = length + length / 3 + 3;
  out.reserve(static_cast<size_t>(allocate + allocate / 64 * 2 + 4));
  out += XD_T("\r\n");
  int groups = 0;
  for (int i = 0; i < length; i += 3) {
    const int n = length - i < 3 ? length - i : 3;
    unsigned bits = static_cast<unsigned>(data[i]) << 16;
    if (n > 1) bits |= static_cast<unsigned>(data[i + 1]) << 8;
    if (n > 2) bits |= data[i + 2];
    out += static_cast<XD_CHAR>(kAlphabet[(bits >> 18) & 63]);
    out += static_cast<XD_CHAR>(kAlphabet[(bits >> 12) & 63]);
    out += n > 1 ? static_cast<XD_CHAR>(kAlphabet[(bits >> 6) & 63]) : XD_CHAR('=');
    out += n > 2 ? static_cast<XD_CHAR>(kAlphabet[bits & 63]) : XD_CHAR('=');
    // Sixteen groups make 64 characters. A short last group also ends its line, but a full one
    // ends it only as the sixteenth.
    if (++groups == 16 || n < 3) {
      out += XD_T("\r\n");
      groups = 0;
    }
  }
  return out;
}

int CXmlDoc::DecodeBase64(const XD_STR& text, unsigned char* buffer, int size) {
  if (size == 0) return (static_cast<int>(text.size()) / 4 + 1) * 3;
  if (!buffer || size < 0) return 0;
  int written = 0;
  int digits = 0;
  int padding = 0;
  unsigned bits = 0;
  for (XD_CHAR c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') ++padding;
    bits = (bits << 6) | (static_cast<unsigned>(DigitValue(c)) & 63);
    if (++digits < 4) continue;
    // "TQ==" has two padding signs, so one byte, 0x4D, is kept.
    const int bytes = padding >= 3 ? 0 : 3 - padding;
    if (written + bytes > size) return 0;
    const unsigned char group[3] = {static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 8),
                                    static_cast<unsigned char>(bits)};
    for (int b = 0; b < bytes; ++b) buffer[written++] = group[b];
    digits = 0;
    bits = 0;
  }
  return written;
}
