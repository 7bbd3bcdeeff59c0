// FilePos of the wide build: one file of the markup library opened for one whole read or one
// whole write, through the platform's file handles.
//
// It behaves as the narrow build's FilePos (FilePos.h) with these differences: the path is
// wide; a failed open returns the platform's error number (GetLastError); sizes and offsets are
// 64-bit. Instead of a lock, share modes keep readers and writers apart: a reader lets other
// readers in, a writer lets nobody in while it has the file, and an open that meets the other
// kind fails with ERROR_SHARING_VIOLATION after the ten attempts, 100 ms apart. What is not a
// disk file is refused (ERROR_ACCESS_DENIED for a folder, ERROR_INVALID_FUNCTION for a device
// or pipe); a body above 1 GiB, or a text that would not fit in 1 GiB once converted, is
// refused with ERROR_FILE_TOO_LARGE.
//
// A UTF-16 file (by its mark, or DocFlagUtf16BeFile without one) is read straight into the
// text and written straight from it, byte-swapped when big-endian, without conversion records.
// Any other file is converted through the code pages (TextEncodingWide.h): on reading, a file
// whose encoding is still unknown is UTF-8 when its bytes are valid UTF-8 and the ANSI code
// page otherwise ("utf8_detection"); "converted_to" and "converted_from" name "UTF-16"; only
// writing reports "conversion_loss". "file_error" carries the system's message for the error
// number.
//
// Reading takes the whole body or fails. Writing is as safe as the narrow build's: the file is
// opened without truncating, the new bytes are made in memory and written only when they read
// back as the text (ERROR_NO_UNICODE_TRANSLATION otherwise), the new length is reserved with
// SetEndOfFile before the old bytes are touched, and a write that fails after that puts the
// old bytes back.
//
// Wide build only. One FilePos is used by one thread.
#ifndef BRINDLE_MARKUP_FILEPOSWIDE_H_
#define BRINDLE_MARKUP_FILEPOSWIDE_H_

#ifdef XD_WIDE

#include <cstdint>
#include <string>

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

  // Opens the file, reads its byte-order mark or chooses the one to write, and settles the
  // encoding as far as the file tells it. Returns 0, or the platform's error number (no record
  // then).
  int FileOpen(XD_CSTR path);
  // Applies a caller's encoding name: a non-empty name that differs from the file's replaces
  // it unless the file is UTF-16; otherwise the caller's string receives the file's encoding.
  void FileSpecifyEncoding(XD_STR* encoding);
  // Reads the rest of the file into text (UTF-16). False when the body could not be read
  // whole or is too large once converted; text is then empty and LastError() tells why.
  bool FileReadText(XD_STR& text);
  // Writes text (UTF-16) as the whole file in the file's encoding (appending: after the file's
  // bytes). False, with the file as it was, when the text cannot be written so that it reads
  // back or the write fails; LastError() tells why.
  bool FileWriteText(const XD_STR& text);
  // Closes the file; false when none was open.
  bool FileClose();

  // The encoding to use when none was found and the text declares none.
  void SetEncoding(const XD_STR& encoding) { m_encoding = encoding; }
  const XD_STR& Encoding() const { return m_encoding; }
  int Flags() const { return m_flags; }
  const XD_STR& Results() const { return m_results; }
  // The platform's error number of the last failed read or write.
  int LastError() const { return m_lastError; }

 private:
  // --- Both builds (FilePosWrite.cpp); see FilePos.h ---
  bool MakeImage(const XD_STR& text, std::string& image);
  bool ReadsBack(const std::string& image, const FilePos& writer, const XD_STR& text);
  bool ReadsInTheFormOf(const FilePos& writer) const;
  bool WriteImage(const std::string& image);
  bool WritesAndReadsBack(const XD_STR& units, FilePos& probe);

  // --- This build ---
  // Whether text is Unicode that converts exactly both ways: no lone surrogate, no NUL.
  static bool IsExactText(const XD_STR& text);
  int OpenWithRetries(XD_CSTR path);
  int OpenForReading();
  int OpenForWriting();
  int OpenImage(const std::string& image);
  bool ReadImageBody(const std::string& bytes, XD_STR& text);
  bool ReadUtf16(XD_STR& text);
  bool ReadBytes(XD_STR& text);
  bool FileRead(void* buffer);
  bool EncodeBody(const XD_STR& text, std::string& bytes);
  bool ReadFully(char* buffer, int64_t length, int64_t offset);
  bool WriteFully(const char* buffer, int64_t length, int64_t offset);
  int ReserveLength(int64_t length);
  bool CutTo(int64_t length);
  static int SystemError();
  bool SetLength(int64_t length);
  void FileErrorAddResult(int error);
  void AddResult(XD_CSTR name, XD_CSTR value, int flags, int number = -1);
  bool IsUtf16File() const;
  bool Appending() const;

  HANDLE m_file = INVALID_HANDLE_VALUE;
  const std::string* m_image = nullptr;  // bytes read in place of a file, or null
  int m_flags;
  int64_t m_operationLength = 0;  // bytes the next read takes
  int64_t m_fileSize = 0;
  int64_t m_fileOffset = 0;       // where the next read or write happens
  int64_t m_oldSize = 0;          // writing: the size of the file as it was opened
  int m_unitSize = 1;             // 2 for a UTF-16 file
  int m_unitsMoved = 0;           // units of the last read (after NUL removal) or write
  int m_lastError = 0;
  std::string m_mark;             // writing: the byte-order mark the file begins with
  XD_STR m_givenEncoding;         // a caller's encoding that replaced the file's
  XD_STR m_results;
  XD_STR m_encoding;              // empty while unknown
};

// Whether 16-bit units of a file with these flags are byte-swapped (big-endian UTF-16).
bool x_EndianSwapRequired(int flags);
// Swaps the two bytes of each of count 16-bit units in place.
void x_EndianSwapUTF16(XD_UTF16* units, int count);

#endif  // XD_WIDE

#endif  // BRINDLE_MARKUP_FILEPOSWIDE_H_
