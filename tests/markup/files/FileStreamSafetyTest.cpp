// Nothing lost by a streaming write of the narrow file layer: a block cut off by a full disk or
// an I/O error, a sync or rename that fails, a stream never committed, and a real limit on the
// file size (RLIMIT_FSIZE in a child process) all leave the very same file with its old bytes
// and no temporary. Above it, the document: a full disk on Flush keeps the unwritten text and
// the old file and Close says the stream failed; a read error in the middle of a file ends the
// walk there and Close says so. A reader that waited on the lock of a file that a commit
// replaced reads the new file. Faults come from the file system of FileFaults.h.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <functional>
#include <string>

#include "FileFaults.h"
#include "FileFixtures.h"
#include "FilePos.h"
#include "Process.h"
#include "XmlDoc.h"

namespace {

using markupfiles::Entries;
using markupfiles::FaultyFiles;
using markupfiles::RecordAttrib;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// Whether nobody, the layer included, holds the file's lock.
bool Unlocked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

size_t FilesIn(const std::string& folder) {
  const std::filesystem::directory_iterator entries(folder);
  return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

// Runs call in a child process and gives its exit status (-1 when it did not exit).
int InChild(const std::function<int()>& call) {
  const pid_t child = fork();
  if (child == 0) _exit(call() & 0xFF);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StreamSafety : public testing::Test {
 protected:
  std::string Stored(const std::string& bytes) {
    const std::string path = m_dir.File("file.xml");
    WriteFile(path, bytes);
    return path;
  }

  TempDir m_dir;
  FaultyFiles m_files;
  ScopedFilePosSystem m_installed{m_files};
};

// --- Faults of a streaming write ---

struct StreamFault {
  const char* label;
  bool append;
  int64_t writeFaultIn;  // bytes into the second block where a write fails; -1: none
  int writeError;
  int syncError;
  int renameError;
  int expected;          // the error of the file_error record; 0: the stream is just not committed
};

class StreamFaultTest : public StreamSafety, public testing::WithParamInterface<StreamFault> {};

TEST_P(StreamFaultTest, FailedStreamLeavesTheSameFileWithItsOldBytes) {
  const StreamFault& fault = GetParam();
  const std::string old = Entries("old", 4000);
  const std::string path = Stored(old);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const struct stat before = StatOf(path);
  const std::string first = Entries("first", 3000);
  const std::string second = Entries("second", 3000);
  const int mode = DocFlagWriteFile | (fault.append ? DocFlagAppendFile : 0);

  FilePos file(mode);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(path.c_str()), 0);
  file.SetEncoding("UTF-8");
  ASSERT_TRUE(file.FileWriteBlock(first));
  const int64_t afterFirst = file.FileSize();
  if (fault.writeFaultIn >= 0) {
    m_files.writeFaultAt = afterFirst + fault.writeFaultIn;
    m_files.writeError = fault.writeError;
    EXPECT_FALSE(file.FileWriteBlock(second));
    EXPECT_EQ(file.FileSize(), afterFirst);
    // Cut back to its length before the failed block.
    if (fault.append) {
      EXPECT_EQ(StatOf(path).st_size, afterFirst);
    }
    EXPECT_FALSE(file.FileWriteBlock("<more/>")) << "a stream with a hole goes on";
  } else {
    ASSERT_TRUE(file.FileWriteBlock(second));
  }
  m_files.syncError = fault.syncError;
  m_files.renameError = fault.renameError;
  if (fault.expected) {
    EXPECT_FALSE(file.FileCommit());
    EXPECT_EQ(RecordAttrib(file.Results(), "file_error", "n"), std::to_string(fault.expected)) << file.Results();
  }
  file.FileClose();

  EXPECT_TRUE(ReadFile(path) == old) << "the file was changed";
  const struct stat after = StatOf(path);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(FilesIn(m_dir.path()), 1u) << "a temporary was left";
  EXPECT_TRUE(Unlocked(path));

  // The same stream on a working disk: the new bytes, with the file's rights.
  FilePos again(mode);
  again.SetStreaming();
  ASSERT_EQ(again.FileOpen(path.c_str()), 0);
  again.SetEncoding("UTF-8");
  ASSERT_TRUE(again.FileWriteBlock(first));
  ASSERT_TRUE(again.FileWriteBlock(second));
  ASSERT_TRUE(again.FileCommit()) << again.Results();
  again.FileClose();
  EXPECT_TRUE(ReadFile(path) == (fault.append ? old : "") + first + second);
  EXPECT_EQ(StatOf(path).st_mode, before.st_mode);
  EXPECT_EQ(FilesIn(m_dir.path()), 1u);
  EXPECT_TRUE(Unlocked(path));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StreamFaultTest,
    testing::Values(StreamFault{"DiskFullInABlock", false, 1000, ENOSPC, 0, 0, ENOSPC},
                    StreamFault{"IoErrorAtABlocksFirstByte", false, 0, EIO, 0, 0, EIO},
                    StreamFault{"SyncFails", false, -1, 0, EIO, 0, EIO},
                    StreamFault{"RenameFails", false, -1, 0, 0, EXDEV, EXDEV},
                    StreamFault{"NeverCommitted", false, -1, 0, 0, 0, 0},
                    StreamFault{"AppendDiskFullInABlock", true, 1000, ENOSPC, 0, 0, ENOSPC},
                    StreamFault{"AppendSyncFails", true, -1, 0, EIO, 0, EIO},
                    StreamFault{"AppendNeverCommitted", true, -1, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<StreamFault>& info) { return std::string(info.param.label); });

// A path that named no file names none after a stream that was not committed.
TEST_F(StreamSafety, NewFileOfAStreamNeverCommittedIsRemoved) {
  const std::string path = m_dir.File("new.xml");
  for (int mode : {int(DocFlagWriteFile), DocFlagWriteFile | DocFlagAppendFile}) {
    for (bool commit : {false, true}) {
      FilePos file(mode);
      file.SetStreaming();
      ASSERT_EQ(file.FileOpen(path.c_str()), 0);
      ASSERT_TRUE(file.FileWriteBlock("<new/>"));
      if (commit) {
        ASSERT_TRUE(file.FileCommit());
      }
      file.FileClose();
      EXPECT_EQ(testsupport::Exists(path), commit) << mode;
      EXPECT_EQ(FilesIn(m_dir.path()), commit ? 1u : 0u) << mode;
      if (commit) {
        EXPECT_EQ(ReadFile(path), "<new/>");
      }
      std::remove(path.c_str());
    }
  }
}

// The commit replaces the file a link names, and the link stays.
TEST_F(StreamSafety, CommitThroughASymbolicLinkReplacesTheFileItNames) {
  const std::string target = Stored("<old/>");
  const std::string link = m_dir.File("link.xml");
  ASSERT_EQ(symlink("file.xml", link.c_str()), 0);
  FilePos file(DocFlagWriteFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(link.c_str()), 0);
  ASSERT_TRUE(file.FileWriteBlock("<new/>"));
  ASSERT_TRUE(file.FileCommit()) << file.Results();
  file.FileClose();
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(target), "<new/>");
  EXPECT_EQ(FilesIn(m_dir.path()), 2u);
}

// A file of another user keeps its owner where the process may give it (as root).
TEST_F(StreamSafety, CommitKeepsTheOwnerAndRightsOfTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files to other users";
  const std::string path = Stored("<old/>");
  ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(path.c_str(), 02640), 0);
  FilePos file(DocFlagWriteFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(path.c_str()), 0);
  ASSERT_TRUE(file.FileWriteBlock("<new/>"));
  ASSERT_TRUE(file.FileCommit()) << file.Results();
  file.FileClose();
  const struct stat after = StatOf(path);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 4322u);
  EXPECT_EQ(after.st_mode & 07777, 02640u);
  EXPECT_EQ(ReadFile(path), "<new/>");
}

// A block whose read fails leaves the text as it was; the same block read again goes on.
TEST_F(StreamSafety, FailedBlockReadLeavesTheTextAndCanBeReadAgain) {
  const std::string bytes = "<a>" + std::string(100, 'x') + "\xE3\x81\x82</a>";
  const std::string path = Stored(bytes);
  FilePos file(DocFlagReadFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(path.c_str()), 0);
  std::string text;
  ASSERT_TRUE(file.FileReadBlock(text, 104));  // ends inside the character
  EXPECT_EQ(text, "<a>" + std::string(100, 'x'));
  m_files.readFaultAt = 106;
  EXPECT_FALSE(file.FileReadBlock(text, 16));
  EXPECT_EQ(text, "<a>" + std::string(100, 'x'));
  EXPECT_EQ(RecordAttrib(file.Results(), "file_error", "n"), std::to_string(EIO));
  EXPECT_EQ(file.FileOffset(), 104);
  ASSERT_TRUE(file.FileReadBlock(text, 16));
  EXPECT_EQ(text, bytes);
  EXPECT_TRUE(file.FileAtEnd());
}

// The units a block read is asked to drop go whether the read succeeds or fails.
TEST_F(StreamSafety, FailedBlockReadStillDropsTheUnitsItWasAskedToDrop) {
  const std::string path = Stored("<a>" + std::string(100, 'x') + "</a>");
  FilePos file(DocFlagReadFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(path.c_str()), 0);
  std::string window;
  ASSERT_TRUE(file.FileReadBlock(window, 40));
  m_files.readFaultAt = 50;
  EXPECT_FALSE(file.FileReadBlock(window, 40, 30));
  EXPECT_EQ(window, std::string(10, 'x'));
  EXPECT_EQ(file.FileOffset(), 40);
  ASSERT_TRUE(file.FileReadBlock(window, 40, 5));
  EXPECT_EQ(window, std::string(45, 'x'));
}

// A real fault: the process may not make files longer than 64 KiB, so a block fails on its way.
TEST_F(StreamSafety, FileSizeLimitOfTheProcessFailsTheStreamAndKeepsTheOldFile) {
  const std::string old = Entries("old", 4000);
  for (int mode : {int(DocFlagWriteFile), DocFlagWriteFile | DocFlagAppendFile}) {
    const std::string path = Stored(old);
    const int outcome = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {65536, 65536};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
      FilePos file(mode);
      file.SetStreaming();
      if (file.FileOpen(path.c_str()) != 0) return 98;
      file.SetEncoding("UTF-8");
      const std::string block = Entries("new", 16384);
      int failed = 0;
      for (int i = 0; i < 8 && !failed; ++i) failed = file.FileWriteBlock(block) ? 0 : 1;
      const bool efbig = RecordAttrib(file.Results(), "file_error", "n") == std::to_string(EFBIG);
      const bool committed = file.FileCommit();
      file.FileClose();
      return failed | (efbig ? 2 : 0) | (committed ? 4 : 0);
    });
    EXPECT_EQ(outcome, 1 | 2) << mode;
    EXPECT_TRUE(ReadFile(path) == old) << mode;
    EXPECT_EQ(FilesIn(m_dir.path()), 1u) << mode;
  }
}

// --- Faults under the document's streaming modes ---

TEST_F(StreamSafety, FullDiskOnFlushKeepsTheTextAndTheOldFile) {
  const std::string path = m_dir.File("store.xml");
  const std::string old = Entries("old", 2000);
  for (int mode : {int(DocFlagWriteFile), DocFlagWriteFile | DocFlagAppendFile}) {
    WriteFile(path, old);
    CXmlDoc doc;
    ASSERT_TRUE(doc.Open(path.c_str(), mode));
    doc.x_AddElem("root", nullptr, 0);
    doc.IntoElem();
    for (int i = 0; i < 300; ++i) doc.x_AddElem("item", "some text to fill the block", 0);
    ASSERT_TRUE(doc.Flush());
    for (int i = 0; i < 300; ++i) doc.x_AddElem("item", "more text to fill the block", 0);
    m_files.writeFaultAt = int64_t(old.size()) + 12000;
    m_files.writeError = ENOSPC;
    const size_t pending = doc.GetDoc().size();
    EXPECT_FALSE(doc.Flush()) << mode;
    EXPECT_EQ(doc.GetDoc().size(), pending) << "the unwritten text stays in the document";
    doc.OutOfElem();
    EXPECT_FALSE(doc.Close()) << mode;
    EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), std::to_string(ENOSPC)) << doc.GetResult();
    EXPECT_EQ(doc.GetDocFlags() & (DocFlagWriteFile | DocFlagAppendFile), 0);
    EXPECT_TRUE(ReadFile(path) == old) << "mode " << mode << ": the old file was changed";
    m_files.writeFaultAt = -1;
  }
}

TEST_F(StreamSafety, ReadErrorInTheMiddleEndsTheWalkAndCloseSaysSo) {
  const std::string path = m_dir.File("store.xml");
  WriteFile(path, Entries("p", 200000));
  CXmlDoc doc;
  ASSERT_TRUE(doc.Open(path.c_str(), DocFlagReadFile));
  ASSERT_TRUE(doc.FindElem());
  ASSERT_TRUE(doc.IntoElem());
  m_files.readFaultAt = 100000;
  m_files.readError = EIO;
  int entries = 0;
  while (doc.FindElem("property")) ++entries;
  EXPECT_GT(entries, 100);
  EXPECT_LT(entries, 2000);
  EXPECT_FALSE(doc.Close());
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), std::to_string(EIO)) << doc.GetResult();
}

// --- Waiting on a file that a commit replaces ---

TEST_F(StreamSafety, ReaderThatWaitedOnTheReplacedFileReadsTheNewOne) {
  const std::string path = Stored("<old/>");
  FilePos writer(DocFlagWriteFile);
  writer.SetStreaming();
  ASSERT_EQ(writer.FileOpen(path.c_str()), 0);
  writer.SetEncoding("UTF-8");
  ASSERT_TRUE(writer.FileWriteBlock("<new/>"));

  // The reader finds the old file locked; while it waits, the writer commits and closes.
  bool committed = false;
  m_files.onWait = [&](int64_t) {
    if (committed) return;
    committed = writer.FileCommit();
    writer.FileClose();
  };
  FilePos reader(DocFlagReadFile);
  ASSERT_EQ(reader.FileOpen(path.c_str()), 0);
  EXPECT_TRUE(committed);
  std::string text;
  ASSERT_TRUE(reader.FileReadText(text));
  EXPECT_EQ(text, "<new/>");
}

}  // namespace
