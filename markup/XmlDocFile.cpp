// Whole-file loading and saving of a document, and the encoding a text declares.
#include "XmlDoc.h"

#include <new>

#include "EncodingNames.h"
#include "FilePos.h"

namespace {

// Ignore ASCII letter case in tag and attribute names.
constexpr int kNameFlags = DocFlagIgnoreCase;

// The value of attribute name in the tag scanned from tagBody (just after "<", or after "<?"
// for a processing instruction); empty when the tag has no such attribute.
XD_STR TagAttrib(XD_CSTR text, int tagBody, XD_CSTR name) {
  TokenPos scanner(text, kNameFlags);
  scanner.next = tagBody;
  return scanner.FindAttrib(name) ? scanner.GetTokenText() : XD_STR();
}

bool EqualsIgnoringCase(const XD_STR& text, XD_CSTR other) {
  size_t i = 0;
  for (; i < text.size() && other[i]; ++i) {
    XD_CHAR a = text[i];
    XD_CHAR b = other[i];
    if (a >= 'a' && a <= 'z') a = static_cast<XD_CHAR>(a - ('a' - 'A'));
    if (b >= 'a' && b <= 'z') b = static_cast<XD_CHAR>(b - ('a' - 'A'));
    if (a != b) return false;
  }
  return i == text.size() && !other[i];
}

// The name after "charset" "=" among the words of a content value such as
// "text/html; charset=euc-jp".
XD_STR CharsetOfContent(const XD_STR& content) {
  TokenPos words(content.c_str(), kNameFlags, static_cast<int>(content.size()));
  while (words.FindName()) {
    if (!words.Match(XD_T("charset"))) continue;
    if (words.FindName() && words.GetTokenText() == XD_T("=") && words.FindName()) return words.GetTokenText();
    return XD_STR();
  }
  return XD_STR();
}

}  // namespace

XD_STR CXmlDoc::GetDeclaredEncoding(XD_CSTR text) {
  if (!text) return XD_STR();
  TokenPos scanner(text, kNameFlags);
  bool inHtml = false;
  for (;;) {
    NodePos node;
    const int type = scanner.ParseNode(node);
    if (type < 0) return XD_STR();  // the end of the text, or a fault
    if (type == NodeProcessingInstruction) {
      if (node.start == 0 && scanner.Match(XD_T("xml"))) return TagAttrib(text, node.start + 2, XD_T("encoding"));
    } else if (type == 0) {  // an end tag
      if (scanner.Match(XD_T("head"))) return XD_STR();
    } else if (type == NodeElement) {
      if (!inHtml) {
        if (!scanner.Match(XD_T("html"))) return XD_STR();
        inHtml = true;
      } else if (scanner.Match(XD_T("meta")) &&
                 EqualsIgnoringCase(TagAttrib(text, node.start + 1, XD_T("http-equiv")), XD_T("Content-Type"))) {
        return CharsetOfContent(TagAttrib(text, node.start + 1, XD_T("content")));
      }
    }
  }
}

// Both builds: FilePos, with the build's platform policy (FilePosPlatform.h).

namespace {

constexpr int kEncodingFlags = DocFlagUtf8Bom | DocFlagUtf16LeFile | DocFlagUtf16BeFile;
constexpr int kModeFlags = DocFlagReadFile | DocFlagWriteFile | DocFlagAppendFile;
constexpr int kNoMemory = FilePosPlatform::kNoMemory;

// A text in UTF-16 is written with its byte-order mark, or it could not be read back.
int MarkForUtf16(const XD_STR& encoding) {
  switch (x_GetEncodingCodePage(encoding.c_str())) {
    case CodePageUtf16:
      return DocFlagUtf16LeFile;
    case 1201:
      return DocFlagUtf16BeFile;
    default:
      return 0;
  }
}

}  // namespace

int CXmlDoc::ReadTextFile(XD_CSTR path, XD_STR& text, XD_STR* results, int* flags, XD_STR* encoding) {
  text.clear();
  try {
    FilePos file((flags ? *flags : 0) | DocFlagReadFile);
    const int error = file.FileOpen(path);
    if (results) *results = file.Results();
    if (error) return error;

    file.FileSpecifyEncoding(encoding);
    const bool read = file.FileReadText(text);
    file.FileClose();
    if (results) *results += file.Results();
    if (!read) return file.LastError();
    if (flags) *flags = file.Flags() & ~kModeFlags;
    return 0;
  } catch (const std::bad_alloc&) {
    XD_STR().swap(text);
    return kNoMemory;
  }
}

bool CXmlDoc::WriteTextFile(XD_CSTR path, const XD_STR& text, XD_STR* results, int* flags, XD_STR* encoding) {
  try {
    const XD_STR declared = text.empty() ? XD_STR() : GetDeclaredEncoding(text.c_str());
    int fileFlags = (flags ? *flags : 0) | DocFlagWriteFile;
    if (!(fileFlags & kEncodingFlags)) fileFlags |= MarkForUtf16(encoding && !encoding->empty() ? *encoding : declared);
    FilePos file(fileFlags);
    const int error = file.FileOpen(path);
    if (results) *results = file.Results();
    if (error) return false;

    // An empty document keeps an empty encoding.
    if (file.Encoding().empty() && !text.empty()) file.SetEncoding(declared.empty() ? XD_STR(XD_T("UTF-8")) : declared);
    file.FileSpecifyEncoding(encoding);
    const bool written = file.FileWriteText(text);
    file.FileClose();
    if (results) *results += file.Results();
    if (flags) *flags = file.Flags() & ~kModeFlags;
    return written;
  } catch (const std::bad_alloc&) {
    return false;  // nothing was written: the bytes are made in memory before the file is touched
  }
}

int CXmlDoc::Load(XD_CSTR path) {
  const int error = ReadTextFile(path, docText, &resultText, &docFlags);
  try {
    if (error) {
      // The text is empty now: rebuild the records for it, so that none describes the old
      // text. The parse of the empty text adds records of its own, which are not kept.
      const XD_STR fileResults = resultText;
      x_ParseDoc();
      resultText = fileResults;
      return error;
    }
    x_ParseDoc();
    return 0;
  } catch (const std::bad_alloc&) {
    docText.clear();
    x_ParseDoc();
    return kNoMemory;
  }
}

bool CXmlDoc::Save(XD_CSTR path) {
  if (InStreamingMode()) return false;
  return WriteTextFile(path, docText, &resultText, &docFlags);
}
