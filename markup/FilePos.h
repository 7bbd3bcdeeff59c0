// FilePos: one file of the markup library opened for one whole read or one whole write.
//
// It finds the file's encoding (byte-order mark, then the declaration in the first 1024
// bytes, then "UTF-8"), converts between that encoding and the document's UTF-8, removes NUL
// units on reading, byte-swaps big-endian UTF-16, and reports what it did as result records
// (CXmlDoc::x_AddResult) in Results(). Each step empties the records before adding its own,
// except FileClose, which adds to those of the step before it.
//
// Opening makes ten attempts, 100 ms apart; an attempt succeeds when the file opens and an
// exclusive advisory lock (flock) on it can be had at once. The lock is held until FileClose
// (also called by the destructor). When another holder keeps the file locked through all the
// attempts, the last one opens it without the lock: an open that finds the file never fails
// for want of the lock alone. A file being written is truncated only once the attempts for
// the lock are over. A failed open returns the system error number of the last attempt. Sizes
// are 32-bit: a file of 2 GiB or more is refused with EFBIG.
//
// The encoding flags (DocFlagUtf8Bom, DocFlagUtf16LeFile, DocFlagUtf16BeFile) that come out of
// an open are those of the file's form: the mark read, or the mark written. Without a mark, a
// file opened for reading with DocFlagUtf16BeFile is big-endian UTF-16.
//
// Narrow build; the wide build's FilePos, over the platform's file handles, is in FilePosWide.h.
// One FilePos is used by one thread.
#ifndef BRINDLE_MARKUP_FILEPOS_H_
#define BRINDLE_MARKUP_FILEPOS_H_

#ifndef XD_WIDE

#include <cstdio>
#include <string>

#include "XmlChar.h"

class FilePos {
 public:
  // flags: the document flags plus the mode (DocFlagReadFile, or DocFlagWriteFile with
  // DocFlagAppendFile to append).
  explicit FilePos(int flags);
  ~FilePos();
  FilePos(const FilePos&) = delete;
  FilePos& operator=(const FilePos&) = delete;

  // Opens and locks the file, reads or writes its byte-order mark and settles the encoding as
  // far as the file tells it. Returns 0, or the system error number (no record then).
  int FileOpen(const char* path);
  // Applies a caller's encoding name: a non-empty name that differs from the file's replaces
  // it unless the file is UTF-16; otherwise the caller's string receives the file's encoding.
  void FileSpecifyEncoding(std::string* encoding);
  // Reads the rest of the file and converts it into text (UTF-8). False when the body could
  // not be read whole; text is then empty.
  bool FileReadText(std::string& text);
  // Converts text (UTF-8) into the file's encoding and writes it. False when it could not be
  // written whole.
  bool FileWriteText(const std::string& text);
  // Releases the lock and closes the file; false when none was open.
  bool FileClose();

  // The encoding to use when none was found and the text declares none.
  void SetEncoding(const std::string& encoding) { m_encoding = encoding; }
  const std::string& Encoding() const { return m_encoding; }
  // The flags as they stand: the mode flags, and the encoding flags of the file's form.
  int Flags() const { return m_flags; }
  const std::string& Results() const { return m_results; }

 private:
  int OpenLocked(const char* path);
  int OpenForReading();
  int OpenForWriting();
  bool ReadUtf16(std::string& text);
  bool ReadBytes(std::string& text);
  bool ReadUtf8(std::string& text);
  bool ReadIntoText(std::string& text);
  void ConvertToUtf8(const char* encoding, const void* source, int sourceUnits, std::string& text);
  bool FileRead(void* buffer);
  bool FileWrite(const void* buffer, int byteLength);
  void FileErrorAddResult();
  void AddResult(const char* name, const char* value, int flags, int number = -1);
  bool IsUtf16File() const;

  FILE* m_file = nullptr;
  int m_flags;
  int m_operationLength = 0;  // bytes the next read takes
  int m_fileSize = 0;
  int m_fileOffset = 0;       // where the next read or write happens
  int m_unitSize = 1;         // 2 for a UTF-16 file
  int m_unitsMoved = 0;       // units of the last read (after NUL removal) or write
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
