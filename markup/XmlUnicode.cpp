// Character codecs and whole-text Unicode helpers of CXmlDoc, shared by both builds.
//
// The decoders never read past end. A decoder that fails leaves p on the unit it could not use
// when that is the first one; callers that go on therefore step over at least one unit.
#include "XmlDoc.h"

#include "UnicodeCodec.h"

namespace {

// The character decoded at p, or '?' for an invalid one; p always advances.
template <class Unit, class Decode>
int DecodeOrReplace(const Unit*& p, const Unit* end, Decode decode) {
  const Unit* before = p;
  int c = decode(p, end);
  if (c < 0) {
    c = '?';
    if (p == before) {
      ++p;
    }
  }
  return c;
}

}  // namespace

// The decoders and encoders are the kit's one codec, so that what the parser, the converter and
// the file layer accept as UTF-8 and UTF-16 is the same.
int CXmlDoc::DecodeCharUTF8(const char*& p, const char* end) { return unicode::DecodeUtf8(p, end); }

int CXmlDoc::DecodeCharUTF16(const XD_UTF16*& p, const XD_UTF16* end) { return unicode::DecodeUtf16(p, end); }

void CXmlDoc::EncodeCharUTF8(int c, char* out, int& length) {
  length += unicode::EncodeUtf8(static_cast<char32_t>(c), out ? out + length : nullptr);
}

void CXmlDoc::EncodeCharUTF16(int c, XD_UTF16* out, int& length) {
  length += unicode::EncodeUtf16(static_cast<char32_t>(c), out ? out + length : nullptr);
}

int CXmlDoc::UTF16To8(char* out, const XD_UTF16* in, int capacity) {
  const XD_UTF16* end = in;
  while (*end) {
    ++end;
  }
  int length = 0;
  for (const XD_UTF16* p = in; p < end;) {
    int c = DecodeOrReplace(p, end, DecodeCharUTF16);
    if (out) {
      int needed = length;
      EncodeCharUTF8(c, nullptr, needed);
      if (needed > capacity) {
        break;
      }
    }
    EncodeCharUTF8(c, out, length);
  }
  if (out && length < capacity) {
    out[length] = 0;
  }
  return length;
}

int CXmlDoc::UTF8To16(XD_UTF16* out, const char* in, int length) {
  const char* p = in;
  const char* end = in + (length > 0 ? length : 0);
  int written = 0;
  while (p < end) {
    int c = DecodeOrReplace(p, end, DecodeCharUTF8);
    if (c == 0) {
      if (out) out[written] = 0;
      break;
    }
    EncodeCharUTF16(c, out, written);
  }
  return out ? static_cast<int>(p - in) : written;
}

bool CXmlDoc::DetectUTF8(const char* text, int length, int* nonAsciiCount, bool* errorAtEnd) {
  const char* p = text;
  const char* end = text + (length > 0 ? length : 0);
  int count = 0;
  bool valid = true;
  bool atEnd = false;
  while (p < end && *p) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    ++count;
    if (DecodeCharUTF8(p, end) < 0) {
      valid = false;
      atEnd = (p == end);
      break;
    }
  }
  if (nonAsciiCount) *nonAsciiCount = count;
  if (errorAtEnd) *errorAtEnd = atEnd;
  return valid;
}

int CXmlDoc::x_Hash(XD_CSTR text, int slots) {
  unsigned sum = 0;
  for (; *text; ++text) {
    sum += static_cast<unsigned>(static_cast<int>(static_cast<signed char>(*text & 0xFF)));
  }
  return static_cast<int>(sum % static_cast<unsigned>(slots));
}
