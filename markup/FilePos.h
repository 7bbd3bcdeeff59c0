// FilePos: one file of the markup library opened for one whole read or one whole write.
//
// It finds the file's encoding (byte-order mark, then the declaration in the first 1024
// bytes, then "UTF-8"), converts between that encoding and the document's UTF-8, removes NUL
// units on reading, byte-swaps big-endian UTF-16, and reports what it did as result records
// (CXmlDoc::x_AddResult) in Results(). Each step empties the records before adding its own,
// except FileClose, which adds to those of the step before it.
//
// Opening makes ten attempts, 100 ms apart, and refuses what is not a regular file without
// waiting on it (a folder is EISDIR, a FIFO or device EINVAL). Once open, the file is held
// under an exclusive advisory lock (flock) until FileClose (also called by the destructor).
// When another holder has the lock, the open waits for it up to 10 seconds and then fails with
// EBUSY, leaving the file untouched: a lock another holder has is never broken. A file body
// larger than 1 GiB, or a text that would not fit in 1 GiB once converted, is refused with
// EFBIG. A failed open returns the system error number (no record then).
//
// Reading takes the whole body or fails: a short read or a read error is a "file_error" record
// and FileReadText returns false with the text empty. Writing never leaves a file half
// written: the file is opened without truncating, the new bytes are made in memory first, and
// they are written only when reading them back gives the same text (see MakeImage). The space
// for them is reserved before the old bytes are touched, and a write that fails after that puts
// the old bytes back, so a failed write leaves the file as it was (same file, rights and lock).
//
// The encoding flags (DocFlagUtf8Bom, DocFlagUtf16LeFile, DocFlagUtf16BeFile) that come out of
// an open are those of the file's form: the mark read, or the mark written. Without a mark, a
// file opened for reading with DocFlagUtf16BeFile is big-endian UTF-16.
//
// The operating-system calls go through FilePosSystem (FilePosSystem.h), which tests replace.
// Narrow build; the wide build's FilePos, over the platform's file handles, is in FilePosWide.h.
// One FilePos is used by one thread.
#ifndef BRINDLE_MARKUP_FILEPOS_H_
#define BRINDLE_MARKUP_FILEPOS_H_

#ifndef XD_WIDE

#include <cstdint>
#include <string>

#include "FilePosSystem.h"
#include "XmlChar.h"

class FilePos {
 public:
  // flags: the document flags plus the mode (DocFlagReadFile, or DocFlagWriteFile with
  // DocFlagAppendFile to append).
  explicit FilePos(int flags);
  ~FilePos();
  FilePos(const FilePos&) = delete;
  FilePos& operator=(const FilePos&) = delete;

  // Opens and locks the file, reads its byte-order mark or chooses the one to write, and
  // settles the encoding as far as the file tells it. Returns 0, or the system error number
  // (no record then).
  int FileOpen(const char* path);
  // Applies a caller's encoding name: a non-empty name that differs from the file's replaces
  // it unless the file is UTF-16; otherwise the caller's string receives the file's encoding.
  void FileSpecifyEncoding(std::string* encoding);
  // Reads the rest of the file and converts it into text (UTF-8). False when the body could
  // not be read whole or is too large once converted; text is then empty and LastError()
  // tells why.
  bool FileReadText(std::string& text);
  // Writes text (UTF-8) as the whole file in the file's encoding (appending: after the file's
  // bytes). False, with the file as it was, when the text cannot be written so that it reads
  // back (EILSEQ) or the write fails; LastError() tells why.
  bool FileWriteText(const std::string& text);
  // Releases the lock and closes the file; false when none was open.
  bool FileClose();

  // The encoding to use when none was found and the text declares none.
  void SetEncoding(const std::string& encoding) { m_encoding = encoding; }
  const std::string& Encoding() const { return m_encoding; }
  // The flags as they stand: the mode flags, and the encoding flags of the file's form.
  int Flags() const { return m_flags; }
  const std::string& Results() const { return m_results; }
  // The error number of the last failed read or write.
  int LastError() const { return m_lastError; }

 private:
  // --- Both builds (FilePosWrite.cpp) ---
  // The bytes a write of text puts in the file: the mark and the text in the file's encoding
  // when they read back as text; otherwise the text with the characters the encoding lacks
  // written as character references, when those bytes read back as that text. False, with a
  // "file_error" record, when neither reads back.
  bool MakeImage(const std::string& text, std::string& image);
  // Whether reading image (with the encoding writer was given) gives back text.
  bool ReadsBack(const std::string& image, const FilePos& writer, const std::string& text);
  // Whether this reader, its form settled, reads the body in the Unicode form writer wrote it.
  bool ReadsInTheFormOf(const FilePos& writer) const;
  // Writes the image over the file (appending: after it), or leaves the file as it was.
  bool WriteImage(const std::string& image);
  // Whether the characters in units, written on their own, read back through probe, a reader
  // whose form ReadsBack has settled.
  bool WritesAndReadsBack(const std::string& units, FilePos& probe);

  // --- This build ---
  // Whether text is Unicode that converts exactly both ways: valid UTF-8 without NUL.
  static bool IsExactText(const std::string& text);
  int OpenLocked(const char* path);
  int AwaitLock(int fd);
  int OpenForReading();
  int OpenForWriting();
  // Opens bytes held in memory as a file to read (the reader of MakeImage).
  int OpenImage(const std::string& image);
  // Reads bytes of the image as the body of an image whose form is settled.
  bool ReadImageBody(const std::string& bytes, std::string& text);
  bool ReadUtf16(std::string& text);
  bool ReadBytes(std::string& text);
  bool ReadUtf8(std::string& text);
  bool ReadIntoText(std::string& text);
  bool ConvertToUtf8(const char* encoding, const void* source, int sourceUnits, std::string& text);
  bool FileRead(void* buffer);
  // Appends text in the file's encoding to bytes, with the records of the conversion.
  bool EncodeBody(const std::string& text, std::string& bytes);
  bool ReadFully(char* buffer, int64_t length, int64_t offset);
  bool WriteFully(const char* buffer, int64_t length, int64_t offset);
  // Allocates the file's space up to length, growing it to length; 0 or the error.
  int ReserveLength(int64_t length);
  bool CutTo(int64_t length);
  // The error number of the system call that failed last.
  static int SystemError();
  void FileErrorAddResult(int error);
  void AddResult(const char* name, const char* value, int flags, int number = -1);
  bool IsUtf16File() const;
  bool Appending() const;

  FilePosSystem& m_system;
  int m_fd = -1;
  const std::string* m_image = nullptr;  // bytes read in place of a file, or null
  int m_flags;
  int m_operationLength = 0;  // bytes the next read takes
  int64_t m_fileSize = 0;
  int64_t m_fileOffset = 0;   // where the next read or write happens
  int64_t m_oldSize = 0;      // writing: the size of the file as it was opened
  int m_unitSize = 1;         // 2 for a UTF-16 file
  int m_unitsMoved = 0;       // units of the last read (after NUL removal) or write
  int m_lastError = 0;
  std::string m_mark;         // writing: the byte-order mark the file begins with
  std::string m_givenEncoding;  // a caller's encoding that replaced the file's
  std::string m_results;
  std::string m_encoding;     // empty while unknown
};

// Whether 16-bit units of a file with these flags are byte-swapped (big-endian UTF-16).
bool x_EndianSwapRequired(int flags);
// Swaps the two bytes of each of count 16-bit units in place.
void x_EndianSwapUTF16(XD_UTF16* units, int count);

#else
#include "FilePosWide.h"
#endif  // XD_WIDE

#endif  // BRINDLE_MARKUP_FILEPOS_H_
