// FilePosPlatform: everything the file layer (FilePos.h) does differently in the two builds, in
// one place. FilePos itself is one source for both; the build (XD_WIDE) selects the policy here.
//
//                     narrow build                        wide build
//   files             POSIX descriptors, through          Win32 handles of the platform layer
//                     FilePosSystem (tests replace it)    (WinPlat.h: Windows, or the simulation)
//   keeping others    an exclusive advisory lock (flock)  share modes: readers share with readers,
//   out               for the whole open, waited for up   a writer has the file to itself; an
//                     to 10 s, then EBUSY                 open that meets the other kind fails
//   what is refused   a folder (EISDIR), anything not a   anything not a disk file
//                     regular file (EINVAL)               (ERROR_INVALID_FUNCTION)
//   a file replaced   noticed once claimed (the path      cannot happen: a writer keeps the
//   while waiting     names another file): tried again    path's file open to itself
//   a streaming       a temporary beside the file,        a temporary beside the file, copied
//   write commits     renamed over it (MovesOver)         over it by the file layer (no rename)
//   error numbers     errno, messages of the system       GetLastError, messages of FormatMessageW
//                     category
//   a body that       is read as UTF-8                    is UTF-8 when its bytes are valid UTF-8,
//   names no encoding                                     else the ANSI code page ("utf8_detection")
//   the text          UTF-8 in char                       UTF-16 in XD_UTF16 units
//
// The text type decides the rest (FilePos.cpp): a file in the text's own Unicode form is read
// straight into the text, and text in an encoding the converter does not take can be kept byte
// for byte only where the text is bytes. The code pages themselves are the conversion engine's
// policy (TextEncoding.h).
//
// One FilePosPlatform is one file of one FilePos, used by one thread.
#ifndef BRINDLE_MARKUP_FILEPOSPLATFORM_H_
#define BRINDLE_MARKUP_FILEPOSPLATFORM_H_

#include <cstdint>

#include "XmlChar.h"

#ifdef XD_WIDE
#include "WinPlat.h"
#else
#include <cerrno>

#include "FilePosSystem.h"
#endif

class FilePosPlatform {
 public:
  // Error numbers the layer gives for its own reasons.
#ifdef XD_WIDE
  static constexpr int kFileTooLarge = ERROR_FILE_TOO_LARGE;  // a body or text above 1 GiB
  static constexpr int kShortRead = ERROR_HANDLE_EOF;         // the file became shorter
  static constexpr int kCannotWriteBack = ERROR_NO_UNICODE_TRANSLATION;  // text that would not read back
  static constexpr int kNoMemory = ERROR_NOT_ENOUGH_MEMORY;
  static constexpr int kNoPath = ERROR_INVALID_PARAMETER;     // a null path
  static constexpr int kReplaced = ERROR_SHARING_VIOLATION;   // not given by Claim; see there
#else
  static constexpr int kFileTooLarge = EFBIG;
  static constexpr int kShortRead = EIO;
  static constexpr int kCannotWriteBack = EILSEQ;
  static constexpr int kNoMemory = ENOMEM;
  static constexpr int kNoPath = EFAULT;
  static constexpr int kReplaced = ESTALE;  // the claimed file is no longer the one at the path
#endif

  // Whether a body whose encoding nothing names is detected (UTF-8 when valid, else the
  // platform's default code page) rather than taken as UTF-8.
#ifdef XD_WIDE
  static constexpr bool kDetectsUtf8 = true;
#else
  static constexpr bool kDetectsUtf8 = false;
#endif

  // Whether a temporary replaces the file by MovesOver; otherwise the file layer copies the
  // temporary's bytes over the file (and holds the old ones to put them back).
#ifdef XD_WIDE
  static constexpr bool kMovesOver = false;
#else
  static constexpr bool kMovesOver = true;
#endif

  FilePosPlatform();
  ~FilePosPlatform();
  FilePosPlatform(const FilePosPlatform&) = delete;
  FilePosPlatform& operator=(const FilePosPlatform&) = delete;

  // One attempt to open path for one whole read, or (writing) for reading the old bytes and
  // writing without truncating, creating the file when missing. 0 or the error number.
  int Open(XD_CSTR path, bool writing);
  // Makes the opened file the layer's: refuses what is not a regular file and keeps other
  // users out as the build does. 0, or the error number with the file closed. The narrow build
  // then checks that path still names the file it claimed (device and inode): a file renamed
  // over or removed while this open waited for its lock gives kReplaced, and the caller opens
  // path again.
  int Claim(XD_CSTR path);
  // Creates and claims a new, empty file in the folder of path, with a name no other file has
  // (exclusive create, tried with other names while one exists); 0 or the error number. Close
  // removes it unless MovesOver moved it over path.
  int CreateTemporary(XD_CSTR path);
  // Makes the bytes written so far durable (fsync); false with LastError() set. The simulated
  // wide platform has no flush and keeps host files, written as they are: true.
  bool Sync();
  // Narrow build: gives this temporary the permission bits of original and renames it over
  // path; it is then the file at path and stays claimed until Close. The folder is synced as far
  // as the system allows. False with LastError() set and the temporary still in its place.
  bool MovesOver(XD_CSTR path, FilePosPlatform& original);
  bool IsOpen() const;
  // The file's size in bytes; 0 or the error number.
  int Size(int64_t& size);
  // The whole length at offset, or false with LastError() telling why (kShortRead when the file
  // ends before).
  bool ReadAt(char* buffer, int64_t length, int64_t offset);
  bool WriteAt(const char* buffer, int64_t length, int64_t offset);
  // Allocates the file's space up to length, growing it to length (a file of oldLength bytes);
  // 0 or the error number.
  int Reserve(int64_t length, int64_t oldLength);
  // Gives the file this length; false with LastError() set.
  bool CutTo(int64_t length);
  // Closes the open file (and releases what Claim took); false with LastError() set when the
  // system reported a failure. The file is closed either way.
  bool Close();
  // Waits between two attempts to open.
  void Pause(int milliseconds);

  // The error number of the system call that failed last, and setting it.
  static int LastError();
  static void SetError(int error);
  // The system's message for an error number (possibly long, or of several lines).
  static XD_STR ErrorMessage(int error);

 private:
#ifdef XD_WIDE
  HANDLE m_file = INVALID_HANDLE_VALUE;
#else
  FilePosSystem& m_system;  // the one installed when the file layer's object was made
  int m_fd = -1;
#endif
  XD_STR m_temporaryPath;   // a temporary of CreateTemporary not moved over its path yet
};

#endif  // BRINDLE_MARKUP_FILEPOSPLATFORM_H_
