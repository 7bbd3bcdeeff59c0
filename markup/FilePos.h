// FilePos: one file of the markup library opened for one whole read or one whole write.
//
// It finds the file's encoding (byte-order mark, then the declaration in the first 1024
// bytes, then "UTF-8"), converts between that encoding and the document's text, removes NUL
// units on reading, byte-swaps big-endian UTF-16, and reports what it did as result records
// (CXmlDoc::x_AddResult) in Results(). Each step empties the records before adding its own,
// except FileClose, which adds to those of the step before it.
//
// Opening makes ten attempts, 100 ms apart. The narrow build then refuses what is not a
// regular file without waiting on it (a folder is EISDIR, a FIFO or device EINVAL) and holds
// the file under an exclusive advisory lock (flock) until FileClose (also called by the
// destructor). When another holder has the lock, the open waits for it up to 10 seconds and
// then fails with EBUSY, leaving the file untouched: a lock another holder has is never broken.
// An open that got the lock of a file no longer at the path (a streaming write renamed a new
// file over it meanwhile) opens the path again. A file body larger than 1 GiB (except for a
// streaming read), or a text that would not fit in 1 GiB once converted, is refused with EFBIG
// (ERROR_FILE_TOO_LARGE in the wide build). A failed open returns the system
// error number (no record then).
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
// One source for both builds: the narrow build holds the text as UTF-8 (char), the wide build
// (XD_WIDE) as UTF-16; what the builds do differently (file locking or share modes, how errors
// are read and worded, how a body that names no encoding is read) is the policy of
// FilePosPlatform.h, and the code pages are the conversion engine's (TextEncoding.h). Paths,
// encoding names, results and text are of the build's character type; a failed open returns
// the platform's error number (errno or GetLastError). The operating-system calls of the narrow
// build go through FilePosSystem (FilePosSystem.h), which tests replace; those of the wide build
// through the platform layer (WinPlat.h).
//
// The wide build differs in what its text is: a UTF-16 file (by its mark, or DocFlagUtf16BeFile
// without one) is read straight into the text and written straight from it, byte-swapped when
// big-endian, without conversion records, and keeps a lone surrogate; any other file is
// converted through the code pages, "converted_to" and "converted_from" naming "UTF-16". A body
// whose encoding is still unknown is UTF-8 when its bytes are valid UTF-8 and the ANSI code page
// otherwise ("utf8_detection"). Instead of a lock, share modes keep readers and writers apart:
// a reader lets other readers in, a writer lets nobody in while it has the file, and an open
// that meets the other kind fails with ERROR_SHARING_VIOLATION after the ten attempts. What is
// not a disk file is refused (ERROR_ACCESS_DENIED for a folder, ERROR_INVALID_FUNCTION for a
// device or pipe); the new length of a write is reserved with SetEndOfFile.
//
// Streaming (SetStreaming before FileOpen): a file of any size is read block by block, or
// written block by block. The records then accumulate from the open on (the blocks do not empty
// them). Each block of a read gives the text a whole-file read gives for its bytes: a character
// cut off by the block's end is kept back for the next block. The wide build decides a body
// that names no encoding on the first block (a character cut off by its end is no fault). A
// streaming write never changes the file before FileCommit: a new file's blocks go into a
// temporary beside it, which FileCommit moves over the file (the narrow build renames it, with
// the file's permission bits; the wide build, which has no rename, copies it over the file,
// putting the old bytes back should that fail); appended blocks go after the old bytes, and
// FileClose without a successful FileCommit cuts the file back to its old length. A stream one
// of whose blocks failed cannot be committed, so a file with a hole never replaces the old one.
//
// One FilePos is used by one thread.
#ifndef BRINDLE_MARKUP_FILEPOS_H_
#define BRINDLE_MARKUP_FILEPOS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "FilePosPlatform.h"
#include "XmlChar.h"

class FilePos {
 public:
  // flags: the document flags plus the mode (DocFlagReadFile, or DocFlagWriteFile with
  // DocFlagAppendFile to append).
  explicit FilePos(int flags);
  ~FilePos();
  FilePos(const FilePos&) = delete;
  FilePos& operator=(const FilePos&) = delete;

  // Opens and claims the file (lock or share mode), reads its byte-order mark or chooses the
  // one to write, and settles the encoding as far as the file tells it. Returns 0, or the
  // system error number (no record then).
  int FileOpen(XD_CSTR path);
  // Applies a caller's encoding name: a non-empty name that differs from the file's replaces
  // it unless the file is UTF-16; otherwise the caller's string receives the file's encoding.
  void FileSpecifyEncoding(XD_STR* encoding);
  // Reads the rest of the file and converts it into text. False when the body could not be
  // read whole or is too large once converted; text is then empty and LastError() tells why.
  bool FileReadText(XD_STR& text);
  // Writes text as the whole file in the file's encoding (appending: after the file's bytes).
  // False, with the file as it was, when the text cannot be written so that it reads back
  // (FilePosPlatform::kCannotWriteBack) or the write fails; LastError() tells why.
  bool FileWriteText(const XD_STR& text);
  // Releases the file (and its lock) and closes it; false when none was open.
  bool FileClose();

  // Streaming (FilePosStream.cpp). Called before FileOpen: the file is then read block by
  // block without the whole-file size limit, or written block by block.
  void SetStreaming();
  // Reading: reads up to byteCount further bytes (the caller passes multiples of 4; fewer at the
  // file's end), converts them as FileReadText would and APPENDS the text to text. The bytes of a
  // character cut by the block's end are kept back and read first with the next block; when
  // where that character ends cannot be found, a "truncation_error" record (encoding: the file's
  // encoding, or "ANSI" when empty) is added and the bytes are converted as they are. False with a
  // "file_error" record when the read fails (text then unchanged but for the dropped units).
  // dropped: the count of units at the start of text to drop before the block's text is
  // appended; they are dropped whatever the outcome, also when the read fails or throws.
  bool FileReadBlock(XD_STR& text, int64_t byteCount, size_t dropped = 0);
  // Reading: every byte of the file has been read and converted (nothing kept back).
  bool FileAtEnd() const;
  // Bytes of the file; for writing: the bytes written so far with the mark (appending: the old
  // size and those written).
  int64_t FileSize() const;
  int64_t FileOffset() const;  // byte offset of the next read or write
  // Writing: writes text in the file's encoding after what was written before (the mark first,
  // on the first write of a file that gets one; appending never writes a second mark). False,
  // with a "file_error" record and the file cut back to its length before this call, when the
  // bytes cannot be written whole (e.g. a full disk), or (kCannotWriteBack, nothing written)
  // when the conversion loses characters the encoding lacks: a stream writes no character
  // references, so such text must not be reported as written. A character cut off by the end of
  // text (an incomplete UTF-8 sequence, a lead surrogate) is written with the next text. A file
  // whose encoding is still empty takes the one the first text declares, else UTF-8.
  bool FileWriteBlock(XD_STRVIEW text);
  // Writing: finishes a streaming write (the streaming paragraph above: synced, and the
  // temporary moved over the file); false with a "file_error" record when it cannot. FileClose
  // after a failed or missing FileCommit leaves the file as it was before the open (the narrow
  // build also removes a file the open created).
  bool FileCommit();

  // The encoding to use when none was found and the text declares none.
  void SetEncoding(const XD_STR& encoding) { m_encoding = encoding; }
  const XD_STR& Encoding() const { return m_encoding; }
  // The flags as they stand: the mode flags, and the encoding flags of the file's form.
  int Flags() const { return m_flags; }
  const XD_STR& Results();
  // The error number of the last failed read or write.
  int LastError() const { return m_lastError; }

 private:
  // --- Making the bytes of a write (FilePosWrite.cpp) ---
  // The bytes a write of text puts in the file: the mark and the text in the file's encoding
  // when they read back as text; otherwise the text with the characters the encoding lacks
  // written as character references, when those bytes read back as that text. False, with a
  // "file_error" record, when neither reads back.
  bool MakeImage(const XD_STR& text, std::string& image);
  // Whether reading image (with the encoding writer was given) gives back text.
  bool ReadsBack(const std::string& image, const FilePos& writer, const XD_STR& text);
  // Whether this reader, its form settled, reads the body in the Unicode form writer wrote it.
  bool ReadsInTheFormOf(const FilePos& writer) const;
  // Writes the image over the file (appending: after it), or leaves the file as it was.
  bool WriteImage(const std::string& image);
  // Whether the characters in units, written on their own, read back through probe, a reader
  // whose form ReadsBack has settled.
  bool WritesAndReadsBack(const XD_STR& units, FilePos& probe);
  // Whether text is Unicode that converts exactly both ways: every character decodes, no NUL.
  static bool IsExactText(const XD_STR& text);

  // --- Streaming (FilePosStream.cpp) ---
  // After the open of a streaming write: the temporary of a new file, the mark still to write.
  int OpenStreamForWriting(XD_CSTR path);
  // FileReadBlock but for the units to drop (m_pendingDrop), which the appending steps drop.
  bool ReadBlock(XD_STR& text, int64_t byteCount);
  // Where a block of length bytes (those kept back first) is read for text: the spare text after
  // room for the units text keeps (m_blockInSpare), or the block words.
  char* BlockBuffer(const XD_STR& text, int64_t length);
  // Drops the units of text still to drop; returns text.
  XD_STR& DropPending(XD_STR& text);
  // Text becomes the units it keeps followed by the first units of the block read into the spare
  // text; the spare text keeps the text's old buffer for the next block.
  void TakeSpareAsText(XD_STR& text, int units);
  // The bytes of a block, those kept back first: unless last, the character cut off at their
  // end is kept back again; the rest is converted and appended to text.
  bool ConvertBlock(const char* bytes, int length, bool last, XD_STR& text);
  // Sets utf8 to whether the body is UTF-8: the first block's bytes (NULs removed), then the
  // rest of the file unless last, read without moving the stream. False on a read error.
  bool BodyIsUtf8(const char* bytes, int length, bool last, bool* utf8);
  // TextEncoding::CanConvert from encoding to the text's encoding, asked of the platform once
  // for each encoding a stream reads rather than once for every block.
  bool CanConvertBlocks(XD_CSTR encoding);
  // Converts the block's bytes but the cut bytes at its end (kept for the next block).
  bool AppendBlockText(const char* bytes, int length, int cut, XD_STR& text);
  // Appends text in the file's encoding to bytes; false, failing the stream, when that fails
  // or loses characters.
  bool EncodeStreamBytes(XD_STRVIEW text, std::string& bytes);
  // Writes bytes at the stream's offset; on failure cuts the file back to it.
  bool WriteStreamBytes(const std::string& bytes);
  // Commit without a rename: the temporary's bytes copied over the file, or the old bytes back.
  bool CopyTemporaryOver();
  // FileClose of a streaming write: the file as it was unless committed.
  void CloseStream();

  // --- Opening, reading, encoding (FilePos.cpp) ---
  int OpenWithRetries(XD_CSTR path);
  int OpenForReading();
  int OpenForWriting();
  // Opens bytes held in memory as a file to read (the reader of MakeImage).
  int OpenImage(const std::string& image);
  // Reads bytes of the image as the body of an image whose form is settled.
  bool ReadImageBody(const std::string& bytes, XD_STR& text);
  bool ReadUtf16(XD_STR& text);
  bool ReadBytes(XD_STR& text);
  bool ReadInTextForm(XD_STR& text);
  bool ReadIntoText(XD_STR& text);
  bool ConvertToText(XD_CSTR encoding, const void* source, int sourceUnits, XD_STR& text);
  bool FileRead(void* buffer);
  // Appends text in the file's encoding to bytes, with the records of the conversion;
  // m_conversionLoss tells whether the conversion lost characters.
  bool EncodeBody(XD_STRVIEW text, std::string& bytes);
  bool ConvertFromText(XD_STRVIEW text, XD_CSTR encoding, std::string& bytes);
  bool ReadFully(char* buffer, int64_t length, int64_t offset);
  void FileErrorAddResult(int error);
  void AddResult(XD_CSTR name, XD_CSTR value, int flags, int number = -1);
  void FlushBlockRecords();
  void ClearResults();
  bool IsUtf16File() const;
  bool Writing() const;
  bool Appending() const;

  FilePosPlatform m_file;
  FilePosPlatform m_temporary;    // streaming write of a new file: where the blocks go
  const std::string* m_image = nullptr;  // bytes read in place of a file, or null
  int m_flags;
  int64_t m_operationLength = 0;  // bytes the next read takes
  int64_t m_fileSize = 0;
  int64_t m_fileOffset = 0;       // where the next read or write happens
  int64_t m_oldSize = 0;          // writing: the size of the file as it was opened
  int m_unitSize = 1;             // 2 for a UTF-16 file
  int m_unitsMoved = 0;           // units of the last read (after NUL removal) or write
  int m_lastError = 0;
  bool m_conversionLoss = false;  // the last EncodeBody lost characters
  std::string m_mark;             // writing: the byte-order mark the file begins with
  XD_STR m_givenEncoding;         // a caller's encoding that replaced the file's
  XD_STR m_results;
  XD_STR m_encoding;              // empty while unknown
  bool m_streaming = false;
  std::vector<uint32_t> m_blockWords;  // streaming reads: the bytes of the block being read
  XD_STR m_spareText;             // streaming reads: the text's next buffer (see BlockBuffer)
  bool m_blockInSpare = false;    // the block being read is in m_spareText
  size_t m_pendingDrop = 0;       // units of the text FileReadBlock still has to drop
  int64_t m_blockTotals[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // see AddResult
  // Streaming read: the edit each kind of block record still waits for (see AddResult).
  struct PendingBlockRecord {
    bool waiting = false;
    bool hasValue = false;
    XD_STR value;
    int flags = 0;
    int sum = 0;
  };
  PendingBlockRecord m_pendingBlocks[8];
  bool m_detected = false;        // streaming read: UTF-8 detection has decided
  // Streaming read: the encoding CanConvertBlocks last asked about, and its answer.
  XD_STR m_askedEncoding;
  bool m_askedAnswer = false;
  bool m_asked = false;
  bool m_markPending = false;     // streaming write: m_mark still to write
  bool m_committed = false;
  int m_blockError = 0;           // streaming write: the error of a failed block
  std::string m_keptBytes;        // streaming read: a character cut off by the last block's end
  XD_STR m_keptText;              // streaming write: a character cut off by the last text's end
};

// Whether 16-bit units of a file with these flags are byte-swapped (big-endian UTF-16).
bool x_EndianSwapRequired(int flags);
// Swaps the two bytes of each of count 16-bit units in place.
void x_EndianSwapUTF16(XD_UTF16* units, int count);

#endif  // BRINDLE_MARKUP_FILEPOS_H_
