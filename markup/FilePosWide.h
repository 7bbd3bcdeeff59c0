// FilePos of the wide build: one file of the markup library opened for one whole read or one
// whole write, through the platform's file handles.
//
// It behaves as the narrow build's FilePos (FilePos.h) with these differences: the path is
// wide; no lock is taken (the ten attempts, 100 ms apart, stay); a failed open returns the
// platform's error number (GetLastError); sizes and offsets are 64-bit. A UTF-16 file (by its
// mark, or DocFlagUtf16BeFile without one) is read straight into the text and written straight
// from it, byte-swapped when big-endian, without conversion records. Any other file is
// converted through the code pages (TextEncodingWide.h): on reading, a file whose encoding is
// still unknown is UTF-8 when its bytes are valid UTF-8 and the ANSI code page otherwise
// ("utf8_detection"); "converted_to" and "converted_from" name "UTF-16"; only writing reports
// "conversion_loss". "file_error" carries the system's message for the error number.
//
// Wide build only. One FilePos is used by one thread.
#ifndef BRINDLE_MARKUP_FILEPOSWIDE_H_
#define BRINDLE_MARKUP_FILEPOSWIDE_H_

#ifdef XD_WIDE

#include <cstdint>

#include "WinPlat.h"
#include "XmlChar.h"

class FilePos {
 public:
  // flags: the document flags plus the mode (DocFlagReadFile, or DocFlagWriteFile with
  // DocFlagAppendFile to append).
  explicit FilePos(int flags);
  ~FilePos();
  FilePos(const FilePos&) = delete;
  FilePos& operator=(const FilePos&) = delete;

  // Opens the file, reads or writes its byte-order mark and settles the encoding as far as
  // the file tells it. Returns 0, or the platform's error number (no record then).
  int FileOpen(XD_CSTR path);
  // Applies a caller's encoding name: a non-empty name that differs from the file's replaces
  // it unless the file is UTF-16; otherwise the caller's string receives the file's encoding.
  void FileSpecifyEncoding(XD_STR* encoding);
  // Reads the rest of the file into text (UTF-16). False when the body could not be read
  // whole; text is then empty.
  bool FileReadText(XD_STR& text);
  // Writes text (UTF-16) in the file's encoding. False when it could not be written whole.
  bool FileWriteText(const XD_STR& text);
  // Closes the file; false when none was open.
  bool FileClose();

  // The encoding to use when none was found and the text declares none.
  void SetEncoding(const XD_STR& encoding) { m_encoding = encoding; }
  const XD_STR& Encoding() const { return m_encoding; }
  int Flags() const { return m_flags; }
  const XD_STR& Results() const { return m_results; }

 private:
  int OpenWithRetries(XD_CSTR path);
  int OpenForReading();
  int OpenForWriting();
  bool ReadUtf16(XD_STR& text);
  bool ReadBytes(XD_STR& text);
  bool FileRead(void* buffer);
  bool FileWrite(const void* buffer, int64_t byteLength);
  bool Seek(int64_t offset);
  void FileErrorAddResult();
  void AddResult(XD_CSTR name, XD_CSTR value, int flags, int number = -1);
  bool IsUtf16File() const;

  HANDLE m_file = INVALID_HANDLE_VALUE;
  int m_flags;
  int64_t m_operationLength = 0;  // bytes the next read takes
  int64_t m_fileSize = 0;
  int64_t m_fileOffset = 0;       // where the next read or write happens
  int m_unitSize = 1;             // 2 for a UTF-16 file
  int m_unitsMoved = 0;           // units of the last read (after NUL removal) or write
  XD_STR m_results;
  XD_STR m_encoding;              // empty while unknown
};

// Whether 16-bit units of a file with these flags are byte-swapped (big-endian UTF-16).
bool x_EndianSwapRequired(int flags);
// Swaps the two bytes of each of count 16-bit units in place.
void x_EndianSwapUTF16(XD_UTF16* units, int count);

#endif  // XD_WIDE

#endif  // BRINDLE_MARKUP_FILEPOSWIDE_H_
