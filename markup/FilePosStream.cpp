// TEMPORARY: blocks read and written as raw bytes, until the file layer's streaming lands.
#include <algorithm>

#include "FilePos.h"
bool FilePos::FileReadBlock(XD_STR& text, int64_t byteCount) {
  int64_t n = std::min(byteCount, m_fileSize - m_fileOffset) / int64_t(sizeof(XD_CHAR));
  size_t old = text.size();
  text.resize(old + n);
  if (!m_file.ReadAt(reinterpret_cast<char*>(&text[old]), n * sizeof(XD_CHAR), m_fileOffset)) {
    text.resize(old);
    return false;
  }
  m_fileOffset += n * sizeof(XD_CHAR);
  if (n == 0) m_fileOffset = m_fileSize;
  return true;
}
bool FilePos::FileWriteBlock(const XD_STR& text) {
  if (!m_file.WriteAt(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(XD_CHAR), m_fileOffset)) return false;
  m_fileOffset += text.size() * sizeof(XD_CHAR);
  m_fileSize = m_fileOffset;
  return true;
}
