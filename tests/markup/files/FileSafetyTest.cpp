// Nothing lost in the narrow file layer: reads that fail or come up short, writes cut off by a
// full disk or an I/O error, a lock another holder keeps, what is not a regular file, and files
// too large for the library. Faults come from a file system that fails where the test says
// (FileFaults.h); a failed write must leave the very same file with the very same bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "FileFaults.h"
#include "FileFixtures.h"
#include "Process.h"
#include "XmlDoc.h"

namespace {

using markupfiles::Entries;
using markupfiles::FaultyFiles;
using markupfiles::RecordAttrib;
using markupfiles::RecordNames;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

struct FileIdentity {
  ino_t inode;
  mode_t mode;
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mode};
}

// Whether the file can be locked now: nobody, the layer included, holds it.
bool Unlocked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

// Runs call in a child process; its result, or -1 when it did not end within the time.
int RunWithin(std::chrono::seconds limit, const std::function<int()>& call) {
  const pid_t child = fork();
  if (child == 0) _exit(call() & 0xFF);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileSafety : public testing::Test {
 protected:
  std::string Stored(const std::string& bytes, const std::string& name = "file.xml") {
    const std::string path = m_dir.File(name);
    WriteFile(path, bytes);
    return path;
  }

  TempDir m_dir;
  FaultyFiles m_files;
  ScopedFilePosSystem m_installed{m_files};
};

// --- Reading: the whole body or a failure ---

struct ReadFault {
  const char* label;
  std::string bytes;
  int64_t at;       // file offset where the read fails
  int error;        // 0: the file ends there
  int expected;     // the load's result
  bool recorded;    // a "file_error" record tells of it (a failed open adds none)
};

class ReadFaultTest : public FileSafety, public testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaultTest, LoadFailsWithAnEmptyConsistentDocument) {
  const ReadFault& fault = GetParam();
  const std::string path = Stored(fault.bytes);
  m_files.readFaultAt = fault.at;
  m_files.readError = fault.error;

  CXmlDoc doc("<old><entry/></old>");
  EXPECT_EQ(doc.Load(path.c_str()), fault.expected);
  EXPECT_EQ(doc.GetDoc(), "");
  EXPECT_FALSE(doc.FindElem());
  EXPECT_EQ(doc.GetDocElemCount(), 0);
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), fault.recorded ? std::to_string(fault.expected) : "-");
  EXPECT_TRUE(Unlocked(path));
}

const std::string kUtf8Entries = Entries("k", 3000);

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadFaultTest,
    testing::Values(ReadFault{"ErrorInTheBody", kUtf8Entries, 2000, EIO, EIO, true},
                    ReadFault{"FileEndsEarly", kUtf8Entries, 2000, 0, EIO, true},
                    ReadFault{"ErrorInTheFirstBlock", kUtf8Entries, 100, EIO, EIO, false},
                    ReadFault{"Utf16BodyError", "\xFF\xFE" + std::string(4000, 'a'), 3000, EIO, EIO, true}),
    [](const testing::TestParamInfo<ReadFault>& info) { return std::string(info.param.label); });

// --- Writing: the new bytes whole, or the old bytes exactly ---

struct WriteFault {
  const char* label;
  bool longer;        // the new text is longer than the file
  int64_t writeAt;    // -1: no write fault
  int writeError;
  int reserveError;
  int truncateError;
  int expected;       // the error the record reports
};

class WriteFaultTest : public FileSafety, public testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaultTest, FailedSaveLeavesTheSameFileWithItsOldBytes) {
  const WriteFault& fault = GetParam();
  const std::string old = Entries("old", 4000);
  const std::string path = Stored(old);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const FileIdentity before = IdentityOf(path);

  CXmlDoc doc;
  doc.SetDoc(fault.longer ? Entries("new", 9000) : Entries("n", 1000));
  m_files.writeFaultAt = fault.writeAt;
  m_files.writeError = fault.writeError;
  m_files.reserveError = fault.reserveError;
  m_files.truncateError = fault.truncateError;
  EXPECT_FALSE(doc.Save(path.c_str()));
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), std::to_string(fault.expected)) << doc.GetResult();

  EXPECT_TRUE(ReadFile(path) == old) << "the file was changed";
  const FileIdentity after = IdentityOf(path);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_TRUE(Unlocked(path));

  // The same save on a working disk writes the new bytes in the same file.
  ASSERT_TRUE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), doc.GetDoc());
  EXPECT_EQ(IdentityOf(path).inode, before.inode);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFaultTest,
    testing::Values(WriteFault{"DiskFullAtTheReservation", true, -1, 0, ENOSPC, 0, ENOSPC},
                    WriteFault{"DiskFullMidWriteOfALongerText", true, 2500, ENOSPC, 0, 0, ENOSPC},
                    WriteFault{"DiskFullMidWriteOfAShorterText", false, 500, ENOSPC, 0, 0, ENOSPC},
                    WriteFault{"IoErrorAtTheFirstByte", true, 0, EIO, 0, 0, EIO},
                    WriteFault{"IoErrorAtTheLastByte", false, 999, EIO, 0, 0, EIO},
                    WriteFault{"CutToTheNewLengthFails", false, -1, 0, 0, EIO, EIO}),
    [](const testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.label); });

TEST_F(FileSafety, WriteThatTheSystemRefusesIsAFailureWithItsRecord) {
  std::string results;
  m_files.writeFaultAt = 0;
  EXPECT_FALSE(CXmlDoc::WriteTextFile(m_dir.File("full.xml").c_str(), "<a/>", &results));
  EXPECT_EQ(RecordNames(results), "converted_from file_error");
  EXPECT_EQ(RecordAttrib(results, "file_error", "n"), "28");
  EXPECT_EQ(RecordAttrib(results, "file_error", "msg"), "No space left on device");
}

TEST_F(FileSafety, SuccessfulSaveRewritesTheSameFileInPlace) {
  const std::string path = Stored(Entries("old", 4000));
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  const FileIdentity before = IdentityOf(path);
  for (size_t size : {200u, 9000u}) {
    CXmlDoc doc;
    doc.SetDoc(Entries("new", size));
    ASSERT_TRUE(doc.Save(path.c_str()));
    EXPECT_EQ(ReadFile(path), doc.GetDoc());
    EXPECT_EQ(IdentityOf(path).inode, before.inode);
    EXPECT_EQ(IdentityOf(path).mode, before.mode);
  }
}

// --- The lock of another holder ---

// Holds an exclusive flock on a file through an open file description of its own, as another
// user of the file layer would.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (m_fd < 0 || flock(m_fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "could not lock " << path;
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int m_fd;
};

TEST_F(FileSafety, LockThatIsNeverReleasedFailsTheOpenAndTheFileStaysAsItWas) {
  const std::string path = Stored("<locked/>");
  HeldLock lock(path);

  std::string text = "old";
  EXPECT_EQ(CXmlDoc::ReadTextFile(path.c_str(), text), EBUSY);
  EXPECT_EQ(text, "");
  EXPECT_GE(m_files.waited, 10000);

  CXmlDoc doc("<new/>");
  EXPECT_FALSE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), "<locked/>");
}

TEST_F(FileSafety, OpenWaitsForTheLockToBeReleased) {
  const std::string path = Stored("<locked/>");
  HeldLock lock(path);
  m_files.onWait = [&](int64_t waited) {
    if (waited >= 3000) lock.Release();
  };
  CXmlDoc doc("<new/>");
  EXPECT_TRUE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), "<new/>");
  EXPECT_GE(m_files.waited, 3000);
  EXPECT_LT(m_files.waited, 10000);
}

// --- What is not a regular file ---

TEST_F(FileSafety, FifoAndDeviceAreRefusedWithoutWaiting) {
  const std::string fifo = m_dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    EXPECT_EQ(RunWithin(std::chrono::seconds(20), [&] { return CXmlDoc().Load(path.c_str()); }), EINVAL) << path;
    EXPECT_EQ(RunWithin(std::chrono::seconds(20), [&] { return CXmlDoc("<a/>").Save(path.c_str()) ? 1 : 0; }), 0)
        << path;
  }
  struct stat info {};
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// --- Files too large for the library ---

TEST_F(FileSafety, FilesPastTheSizeLimitAreRefusedWithoutReadingThem) {
  const struct {
    const char* name;
    std::string start;
    off_t size;
  } cases[] = {
      {"huge.xml", "<xmlroot>", 2130000000},
      {"latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><xmlroot>\xE9", 1100000000},
  };
  for (const auto& c : cases) {
    const std::string path = Stored(c.start, c.name);
    ASSERT_EQ(truncate(path.c_str(), c.size), 0);  // sparse: no disk space taken
    CXmlDoc doc("<old/>");
    EXPECT_EQ(doc.Load(path.c_str()), EFBIG) << c.name;
    EXPECT_EQ(doc.GetDoc(), "");
    EXPECT_FALSE(doc.FindElem());
  }
}

}  // namespace
