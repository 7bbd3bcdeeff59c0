// Character codecs and whole-text Unicode helpers of CXmlDoc, shared by both builds.
//
// The decoders never read past end. A decoder that fails leaves p on the unit it could not use
// when that is the first one; callers that go on therefore step over at least one unit.
#include "XmlDoc.h"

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

int CXmlDoc::DecodeCharUTF8(const char*& p, const char* end) {
  int c = static_cast<unsigned char>(*p);
  if (c < 0x80) {
    ++p;
    return c;
  }
  int continuations;
  if (!(c & 0x20)) {
    continuations = 1;
    c &= 0x1F;
  } else if (!(c & 0x10)) {
    continuations = 2;
    c &= 0x0F;
  } else if (!(c & 0x08)) {
    continuations = 3;
    c &= 0x07;
  } else {
    return -1;
  }
  ++p;
  for (; continuations > 0; --continuations) {
    if (p == end || static_cast<unsigned char>(*p) < 0x80) {
      return -1;
    }
    c = (c << 6) | (static_cast<unsigned char>(*p) & 0x3F);
    ++p;
  }
  return c;
}

int CXmlDoc::DecodeCharUTF16(const XD_UTF16*& p, const XD_UTF16* end) {
  int c = static_cast<int>(*p) & 0xFFFF;
  if (c < 0xD800 || c > 0xDFFF) {
    ++p;
    return c;
  }
  if (p + 1 >= end || p[1] == 0) {
    return -1;
  }
  int second = static_cast<int>(p[1]) & 0xFFFF;
  p += 2;
  return (((c & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
}

void CXmlDoc::EncodeCharUTF8(int c, char* out, int& length) {
  unsigned u = static_cast<unsigned>(c);
  if (u < 0x80) {
    if (out) out[length] = static_cast<char>(u);
    length += 1;
  } else if (u < 0x800) {
    if (out) {
      out[length] = static_cast<char>(0xC0 | (u >> 6));
      out[length + 1] = static_cast<char>(0x80 | (u & 0x3F));
    }
    length += 2;
  } else if (u < 0x10000) {
    if (out) {
      out[length] = static_cast<char>(0xE0 | (u >> 12));
      out[length + 1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[length + 2] = static_cast<char>(0x80 | (u & 0x3F));
    }
    length += 3;
  } else {
    if (out) {
      out[length] = static_cast<char>(0xF0 | ((u >> 18) & 0x07));
      out[length + 1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out[length + 2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[length + 3] = static_cast<char>(0x80 | (u & 0x3F));
    }
    length += 4;
  }
}

void CXmlDoc::EncodeCharUTF16(int c, XD_UTF16* out, int& length) {
  if (c < 0x10000) {
    if (out) out[length] = static_cast<XD_UTF16>(c);
    length += 1;
    return;
  }
  if (out) {
    out[length] = static_cast<XD_UTF16>(0xD800 | (((c - 0x10000) >> 10) & 0x3FF));
    out[length + 1] = static_cast<XD_UTF16>(0xDC00 | (c & 0x3FF));
  }
  length += 2;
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
