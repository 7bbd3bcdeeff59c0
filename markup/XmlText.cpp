// Text written into and read out of the document: references, escaping, CDATA.
#include <limits>

#include "XmlCharClass.h"
#include "XmlDoc.h"
#include "XmlEntities.h"

namespace {

int DigitValue(XD_CHAR c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code point of a collected, lower-cased reference name ("#65", "#x41", "amp"); 0 when
// it names nothing.
int ReferenceValue(const char* name, int n) {
  if (n > 0 && name[0] == '#') {
    int base = (n > 1 && name[1] == 'x') ? 16 : 10;
    int value = 0;
    for (int i = base == 16 ? 2 : 1; i < n; ++i) {
      int digit = DigitValue(static_cast<XD_CHAR>(name[i]), base);
      if (digit < 0) break;
      value = value * base + digit;
    }
    // Beyond the last code point a reference names nothing.
    return value <= 0x10FFFF ? value : 0;
  }
  return XmlEntityCodePoint(name, n);
}

// The value of the reference whose "&" is at amp, with end at its ";"; 0 when none is there. The
// name is the characters up to ";", at most 9 of them and none above 0x7F, lower-cased.
int ReadReference(const XD_CHAR* text, int amp, int length, int& end) {
  // The references markup writes itself, read without collecting their names.
  if (amp + 3 < length && text[amp + 3] == ';' && text[amp + 2] == 't' && (text[amp + 1] == 'l' || text[amp + 1] == 'g')) {
    end = amp + 3;
    return text[amp + 1] == 'l' ? '<' : '>';
  }
  if (amp + 4 < length && text[amp + 4] == ';' && text[amp + 1] == 'a' && text[amp + 2] == 'm' && text[amp + 3] == 'p') {
    end = amp + 4;
    return '&';
  }
  char name[10];
  int n = 0;
  int j = amp + 1;
  while (j < length && n < 9) {
    XD_CHAR c = text[j];
    if (c == ';' || xmlchar::Unit(c) >= 0x80) break;
    name[n++] = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    ++j;
  }
  end = j;
  return (j < length && text[j] == ';') ? ReferenceValue(name, n) : 0;
}

bool IsSurrogate(int c) { return c >= 0xD800 && c <= 0xDFFF; }

// A surrogate names a character only as the high half of a pair written as two references in a
// row, "&#xD83D;&#xDE00;"; alone it has no form in UTF-8 or in valid UTF-16, so it names nothing,
// like a reference beyond U+10FFFF. Returns the pair's code point with end moved to the second
// ";", or 0.
int PairSurrogates(const XD_CHAR* text, int length, int high, int& end) {
  if (high > 0xDBFF || end + 1 >= length || text[end + 1] != '&') return 0;
  int lowEnd;
  const int low = ReadReference(text, end + 1, length, lowEnd);
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  end = lowEnd;
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

void AppendCodePoint(XD_STR& out, int c) {
#ifdef XD_WIDE
  XD_UTF16 units[2];
  int n = 0;
  CXmlDoc::EncodeCharUTF16(c, units, n);
  out.append(units, static_cast<size_t>(n));
#else
  char bytes[4];
  int n = 0;
  CXmlDoc::EncodeCharUTF8(c, bytes, n);
  out.append(bytes, static_cast<size_t>(n));
#endif
}

bool IsReferenceChar(XD_CHAR c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_' || xmlchar::Unit(c) >= 0x80;
}

// Length of the reference "&...;" at text (text[0] is "&"), or 0 when none begins there.
int ReferenceLength(const XD_CHAR* text) {
  XD_CHAR c = text[1];
  bool starts = c == '#' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
                xmlchar::Unit(c) >= 0x80;
  if (!starts) return 0;
  int i = 2;
  while (IsReferenceChar(text[i])) ++i;
  return text[i] == ';' ? i + 1 : 0;
}

}  // namespace

XD_STR CXmlDoc::UnescapeText(XD_CSTR text, int length) {
  if (!text) return XD_STR();
  if (length < 0) length = xmlchar::Length(text);
  int i = xmlchar::Find(text, 0, length, '&');
  if (i == length) return XD_STR(text, static_cast<size_t>(length));  // nothing to unescape
  XD_STR out;
  // Unescaped, a short text fits the string's own buffer or takes one allocation as it grows:
  // reserving its raw length would allocate where nothing needs to.
  if (static_cast<size_t>(length) > 2 * out.capacity()) out.reserve(static_cast<size_t>(length));
  out.append(text, static_cast<size_t>(i));
  while (i < length) {
    int amp = xmlchar::Find(text, i, length, '&');
    out.append(text + i, static_cast<size_t>(amp - i));
    if (amp >= length) break;
    int end;
    int value = ReadReference(text, amp, length, end);
    if (IsSurrogate(value)) value = PairSurrogates(text, length, value, end);
    if (value) {
      AppendCodePoint(out, value);
      i = end + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

int CXmlDoc::EscapeInto(XD_CHAR* out, XD_CSTR text, int flags) {
  return EscapeIntoBounded(out, std::numeric_limits<int>::max(), text, flags);
}

int CXmlDoc::EscapeIntoBounded(XD_CHAR* out, int capacity, XD_CSTR text, int flags) {
  if (!text) return 0;
  const bool quotes = (flags & NodeEscapeQuotes) != 0;
  int n = 0;
  for (const XD_CHAR* p = text;; ++p) {
    // The run of characters that need no escaping, copied in one go.
    const XD_CHAR* run = p;
    while (!xmlchar::EndsPlainRun(*p)) ++p;
    const int runLength = static_cast<int>(p - run);
    if (out) {
      if (runLength > capacity - n) return -1;
      xmlchar::MoveChars(out + n, run, runLength);
    }
    n += runLength;
    if (!*p) return n;
    const XD_CHAR* replacement = p;
    int length = 1;
    switch (*p) {
      case '<': replacement = XD_T("&lt;"), length = 4; break;
      case '>': replacement = XD_T("&gt;"), length = 4; break;
      case '&':
        length = (flags & NodeKeepReferences) ? ReferenceLength(p) : 0;
        if (length) p += length - 1;
        else replacement = XD_T("&amp;"), length = 5;
        break;
      case '\'':
        if (quotes) replacement = XD_T("&apos;"), length = 6;
        break;
      default:  // '"'
        if (quotes) replacement = XD_T("&quot;"), length = 6;
        break;
    }
    if (out) {
      if (length > capacity - n) return -1;
      xmlchar::MoveChars(out + n, replacement, length);
    }
    n += length;
  }
}

XD_STR CXmlDoc::EscapeText(XD_CSTR text, int flags) {
  XD_STR out(static_cast<size_t>(EscapeInto(nullptr, text, flags)), XD_CHAR(0));
  EscapeInto(&out[0], text, flags);
  return out;
}

XD_STR CXmlDoc::x_EncodeCDATASection(XD_CSTR text) {
  XD_STR out(XD_T("<![CDATA["));
  if (text) {
    const XD_CHAR* p = text;
    for (;;) {
      const XD_CHAR* end = p;
      while (*end && !(end[0] == ']' && end[1] == ']' && end[2] == '>')) ++end;
      out.append(p, static_cast<size_t>(end - p));
      if (!*end) break;
      out += XD_T("]]]]><![CDATA[>");
      p = end + 3;
    }
  }
  out += XD_T("]]>");
  return out;
}
