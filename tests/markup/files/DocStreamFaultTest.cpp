// Faults under the document's streaming modes: a full disk on Flush keeps the unwritten text in
// the document and leaves the old file, and Close says the stream failed; a read error in the
// middle of a file ends the navigation there and Close says so. Faults come from the file
// system of FileFaults.h (narrow build).
#include <gtest/gtest.h>

#include <string>

#include "FileFaults.h"
#include "FileFixtures.h"
#include "Process.h"
#include "XmlDoc.h"

namespace {

using markupfiles::Entries;
using markupfiles::FaultyFiles;
using markupfiles::RecordAttrib;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class DocStreamFault : public testing::Test {
 protected:
  TempDir m_dir;
  FaultyFiles m_files;
  ScopedFilePosSystem m_installed{m_files};
};

TEST_F(DocStreamFault, FullDiskOnFlushKeepsTheTextAndTheOldFile) {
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

TEST_F(DocStreamFault, ReadErrorInTheMiddleEndsTheWalkAndCloseSaysSo) {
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

}  // namespace
