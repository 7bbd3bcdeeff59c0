// The property store on real files: exact file text after changes, lookups by path, value
// types, the load codes and file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <list>
#include <string>
#include <vector>

#include "Process.h"
#include "PropertyHandler.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Each test puts a CPropertyHandler on a file in a temporary folder, changes or queries it, and
// compares return codes and file bytes with literal text. NewStore gives the store only a path,
// while StoreWith writes a file and loads it. Both set m_path, which FileText reads, so one of
// them has to run before FileText. A successful Set reaches the file at once, which is why the
// tests read it without calling Save. The PropertyText and RomanNumeral tests use static helpers
// on text in memory and need no file.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

class PropertyFile : public testing::Test {
 protected:
  // A store on a file that does not exist yet: its first change creates the file.
  CPropertyHandler* NewStore() {
    m_path = m_dir.File("brd.setting");
    // No Load happens here, so the store starts empty and knows only its path. The constructor is
    // given a writable pointer through &m_path[0], because c_str() would be const.
    m_store.reset(new CPropertyHandler(&m_path[0]));
    return m_store.get();
  }
  // A store loaded from a file with the given text.
  CPropertyHandler* StoreWith(const std::string& text) {
    m_path = m_dir.File("brd.setting");
    WriteFile(m_path, text);
    m_store.reset(new CPropertyHandler());
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and so
    // compile only in functions returning void.
    EXPECT_EQ(m_store->Load(m_path.c_str()), 0);
    return m_store.get();
  }
  std::string FileText() const { return ReadFile(m_path); }

  // Members are destroyed in reverse order: the store goes first, then the path text whose buffer
  // its constructor was given, and the folder last. Keep this order when adding members.
  TempDir m_dir;
  std::string m_path;
  std::unique_ptr<CPropertyHandler> m_store;
};

TEST_F(PropertyFile, NewStoreWritesTheCompletionKeyExactly) {
  CPropertyHandler* store = NewStore();
  // The argument's type picks the overload and with it the stored valuetype: 1u is written as
  // "number", a std::string as "string".
  ASSERT_EQ(store->Set("REPLACE_PATCH_APPLY_DONE", 1u), 1);
  EXPECT_EQ(FileText(), Lines({"<xmlroot>", "<property id=\"REPLACE_PATCH_APPLY_DONE\" valuetype=\"number\" value=\"1\"/>",
                               "</xmlroot>"}));
  struct stat info {};
  ASSERT_EQ(stat(m_path.c_str(), &info), 0);
  // The whole mode has to match. Creating a file under a umask such as 022 would leave only 0755,
  // so the store has to set the mode whatever the umask is.
  EXPECT_EQ(info.st_mode & 07777, 0777u);

  // A second handler parses the file from the start, so the value comes from the written bytes and
  // not from the first store's memory.
  CPropertyHandler reader;
  ASSERT_EQ(reader.Load(m_path.c_str()), 0);
  unsigned int value = 0;
  EXPECT_EQ(reader.Get("REPLACE_PATCH_APPLY_DONE", &value), 1);
  EXPECT_EQ(value, 1u);
}

TEST_F(PropertyFile, NestedIdentifierCreatesDocuments) {
  CPropertyHandler* store = NewStore();
  ASSERT_EQ(store->Set("A/B", std::string("v")), 1);
  EXPECT_EQ(FileText(), Lines({"<xmlroot>", "<type value=\"A\">", "<property id=\"B\" valuetype=\"string\" value=\"v\"/>",
                               "</type>", "</xmlroot>"}));
  // Leading, doubled and trailing slashes yield no components, so this path means A, C, D.
  // Document A is reused, C is created in it, and D becomes the entry.
  ASSERT_EQ(store->Set("/A//C/D/", std::string("w&<\"'>")), 1);
  std::string value;
  EXPECT_EQ(store->Get("A/C/D", &value), 1);
  EXPECT_EQ(value, "w&<\"'>");
  // In the file all five XML special characters are escaped, while Get above returns them plain.
  // Only this fragment is searched for, so the test does not fix where the entry stands.
  EXPECT_NE(FileText().find("value=\"w&amp;&lt;&quot;&apos;&gt;\""), std::string::npos) << FileText();
}

TEST_F(PropertyFile, ExistingFileKeepsItsModeAndItsText) {
  // This text has LF line ends, an indent and an XML declaration, none of which the store writes
  // itself. A change must therefore edit the loaded text in place instead of laying it out anew.
  const std::string original = "<?xml version=\"1.0\"?>\n<xmlroot>\n  <property id=\"K\" valuetype=\"number\" value=\"5\"/>\n</xmlroot>\n";
  CPropertyHandler* store = StoreWith(original);
  // The mode changes after Load and before Set, so the store must keep the mode the file has when
  // it is written.
  ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
  ASSERT_EQ(store->Set("K", 6u), 1);
  struct stat info {};
  ASSERT_EQ(stat(m_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  std::string expected = original;
  expected.replace(expected.find("\"5\""), 3, "\"6\"");
  EXPECT_EQ(FileText(), expected);
}

TEST_F(PropertyFile, ValueTypeMismatchChangesNothing) {
  CPropertyHandler* store = NewStore();
  ASSERT_EQ(store->Set("K", 5u), 1);
  const std::string before = FileText();
  std::string text = "unchanged";
  EXPECT_EQ(store->Get("K", &text), 0);
  EXPECT_EQ(text, "unchanged");
  // An id of another value type is refused, neither converted nor added as a second K. The
  // comparison of the whole file below would show either.
  EXPECT_EQ(store->Set("K", std::string("text")), 0);
  EXPECT_EQ(FileText(), before);
  unsigned int number = 0;
  EXPECT_EQ(store->Get("K", &number), 1);
  EXPECT_EQ(number, 5u);
}

// Lookups on a fixed file: each row is an identifier, the value type asked for and the
// expected answer ("-" for not found).
struct LookupCase {
  const char* id;
  const char* valueType;
  const char* expected;
};

TEST_F(PropertyFile, LookupsFollowTheDocumentWalk) {
  // The walk enters a document for each component that names one, and the first component that
  // names none is taken as the entry id. For "A/B/C" it enters A and B, finds no document C and
  // reads entry C. For "7/n" it finds no document "7", as the stored name is " 7" with a space,
  // and no root entry of that id either.
  CPropertyHandler* store = StoreWith(Lines({
      "<xmlroot>",
      "<property id=\"X\" valuetype=\"string\" value=\"root X\"/>",
      "<type value=\"A\">",
      "<property id=\"B\" valuetype=\"string\" value=\"entry B in A\"/>",
      "<type value=\"B\">",
      "<property id=\"C\" valuetype=\"string\" value=\"C in A/B\"/>",
      "</type>",
      "</type>",
      "<type value=\" 7\">",
      "<property id=\"n\" valuetype=\"number\" value=\"42abc\"/>",
      "</type>",
      "</xmlroot>",
  }));
  const LookupCase cases[] = {
      {"X", "string", "root X"},
      {"X/Y", "string", "root X"},        // the walk stops at the missing document X
      {"A/B", "string", "-"},             // B is a document, so the entry is looked for inside it
      {"A/B/C", "string", "C in A/B"},
      {"//A///B/C/", "string", "C in A/B"},
      {"A/B/C", "number", "-"},
      {" 7/n", "number", "42abc"},
      {"7/n", "number", "-"},
      {"", "string", "-"},
      {"/", "string", "-"},
  };
  for (const LookupCase& c : cases) {
    // The marker "-" doubles as the expected text of rows that find nothing, which works because a
    // failed Get leaves the output untouched.
    std::string value = "-";
    const int found = store->Get(c.id, c.valueType, &value);
    EXPECT_EQ(value, c.expected) << c.id;
    // The bool is compared as an int, so Get has to return exactly 1 or 0.
    EXPECT_EQ(found, std::string(c.expected) != "-") << c.id;
  }
  unsigned int number = 0;
  // The same entry gave "42abc" as text in the table; the unsigned overload reads its leading
  // digits and ignores the rest.
  EXPECT_EQ(store->Get(" 7/n", &number), 1);
  EXPECT_EQ(number, 42u);
}

TEST_F(PropertyFile, EnumListsDocumentsAndEntries) {
  CPropertyHandler* store = StoreWith(Lines({
      "<xmlroot>",
      "<type value=\" 1\">",
      "<type value=\"QL-R55IV\">",
      "<property id=\"QL-R55V\" valuetype=\"string\" value=\"\"/>",
      "<property id=\"QL-R55VI\" valuetype=\"string\" value=\"\"/>",
      "<other id=\"ignored\" valuetype=\"string\" value=\"\"/>",
      "</type>",
      "<type value=\"QL-R55\"/>",
      "</type>",
      "<type value=\"32\"/>",
      "</xmlroot>",
  }));
  // The old item shows that Enum replaces the list's content instead of appending to it. Only
  // direct children are listed, in file order: QL-R55IV does not appear at the root.
  std::list<std::string> names = {"stale"};
  EXPECT_EQ(store->Enum("", names), 1);
  EXPECT_EQ(names, (std::list<std::string>{" 1", "32"}));
  EXPECT_EQ(store->Enum(" 1", names), 1);
  EXPECT_EQ(names, (std::list<std::string>{"QL-R55IV", "QL-R55"}));
  // A missing document also returns 1 with an empty list, so the result cannot tell it from a
  // document without children.
  EXPECT_EQ(store->Enum("missing", names), 1);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(store->EnumEX(" 1/QL-R55IV", "property", names), 1);
  EXPECT_EQ(names, (std::list<std::string>{"QL-R55V", "QL-R55VI"}));
  EXPECT_EQ(store->EnumEX(" 1/QL-R55IV", "other", names), 1);
  EXPECT_EQ(names, (std::list<std::string>{"ignored"}));
}

TEST_F(PropertyFile, DeleteEntriesAndDocuments) {
  CPropertyHandler* store = NewStore();
  ASSERT_EQ(store->Set("A/B/C", 1u), 1);
  ASSERT_EQ(store->Set("A/D", 2u), 1);
  ASSERT_EQ(store->Set("E", 3u), 1);
  EXPECT_EQ(store->Delete("Z/B"), 0);
  EXPECT_EQ(store->Delete("A/D"), 1);
  EXPECT_EQ(store->Delete("A/D"), 0);
  EXPECT_EQ(store->DeleteDocument("A/B"), 1);  // the whole top-level document A goes
  // Entry E lies outside A and is all that remains, while A/B/C has gone along with its parents.
  EXPECT_EQ(FileText(), Lines({"<xmlroot>", "<property id=\"E\" valuetype=\"number\" value=\"3\"/>", "</xmlroot>"}));
}

TEST_F(PropertyFile, BinaryValuesUpToTheReadArea) {
  CPropertyHandler* store = NewStore();
  std::vector<unsigned char> small(100);
  // The cast wraps at 256, so i = 37 gives 259 - 256 = 3. The pattern includes a zero byte and
  // values above 127, which would break a store that treated the data as a C string or as ASCII.
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(store->Set("small", CData(small.data(), 100)), 1);
  CData read;
  ASSERT_EQ(store->Get("small", read), 1);
  ASSERT_EQ(read.Length(), 100u);
  EXPECT_EQ(std::vector<unsigned char>(read.Bytes(), read.Bytes() + 100), small);

  // These sizes lie at, just above and well above the limit of 4092 bytes. Set accepts all three,
  // but beyond the limit Get returns 1 with no data, so a caller has to check Length and not only
  // the result.
  for (unsigned int size : {4092u, 4093u, 5000u}) {
    std::vector<unsigned char> bytes(size, 0xA5);
    ASSERT_EQ(store->Set("big", CData(bytes.data(), size)), 1) << size;
    // The value starts with one byte, so a length of 0 afterwards proves that Get emptied it.
    CData value(small.data(), 1);
    EXPECT_EQ(store->Get("big", value), 1) << size;
    EXPECT_EQ(value.Length(), size <= 4092 ? size : 0u) << size;
  }
  ASSERT_EQ(store->Set("empty", CData()), 1);
  std::string text;
  EXPECT_EQ(store->Get("empty", "binary", &text), 1);
  // Read as text, a binary value of no bytes is a lone line end and not an empty string.
  EXPECT_EQ(text, "\r\n");
}

TEST_F(PropertyFile, LoadResultCodes) {
  CPropertyHandler store;
  EXPECT_EQ(store.Load(m_dir.File("missing").c_str()), 0x20000005);
  // The code 0x80000001 does not fit in a signed int, hence the cast to the negative value that
  // Load returns. The 0x2000000x codes fit and need none.
  EXPECT_EQ(store.Load(m_dir.path().c_str()), static_cast<int>(0x80000001u));  // a folder
  unsigned int value = 0;
  EXPECT_EQ(store.Get("K", &value), 0);

  // A file that is not well formed still loads, repaired by the parser.
  WriteFile(m_dir.File("broken"), "<xmlroot><property id=\"K\" valuetype=\"number\" value=\"9\"/></type><br></xmlroot>");
  // The same store is used again after two failed loads, so a failure must not keep a later Load
  // from working.
  EXPECT_EQ(store.Load(m_dir.File("broken").c_str()), 0);
  EXPECT_EQ(store.Get("K", &value), 1);
  EXPECT_EQ(value, 9u);
}

TEST_F(PropertyFile, SaveWithoutFileWritesNothing) {
  CPropertyHandler store;
  // Save returns 1 although there is no file to write, so its result does not show that anything
  // reached the disk. Changes still work in memory.
  EXPECT_EQ(store.Save(), 1);
  EXPECT_EQ(store.Set("K", 1u), 1);
  unsigned int value = 0;
  EXPECT_EQ(store.Get("K", &value), 1);
  EXPECT_EQ(value, 1u);
}

TEST_F(PropertyFile, KindsOfEntries) {
  CPropertyHandler* store = NewStore();
  ASSERT_EQ(store->SetEX("A/id", "setting", 12u), 1);
  // Kind and id together identify an entry. Plain Set uses the kind "property", so A now holds two
  // entries named "id", and changing or deleting one leaves the other alone.
  ASSERT_EQ(store->Set("A/id", 13u), 1);
  unsigned int value = 0;
  EXPECT_EQ(store->GetEX("A/id", "setting", &value), 1);
  EXPECT_EQ(value, 12u);
  EXPECT_EQ(store->Get("A/id", &value), 1);
  EXPECT_EQ(value, 13u);
  EXPECT_EQ(store->DeleteEX("A/id", "setting"), 1);
  EXPECT_EQ(store->GetEX("A/id", "setting", &value), 0);
  EXPECT_EQ(store->Get("A/id", &value), 1);
}

// Kinds are tag names: a kind holding markup or path syntax is refused, so that an entry never
// reads as another key and a kind is never added again on every change.
TEST_F(PropertyFile, KindThatIsNotAPlainNameIsRefused) {
  CPropertyHandler* store = NewStore();
  ASSERT_EQ(store->Set("K", 1u), 1);
  const std::string before = FileText();
  // K exists as a property, so a kind such as "*" or "//property" would find it if it were used as
  // a path. The first kind would write a complete property Z if it were pasted into a tag.
  for (const char* kind : {"property id=\"Z\" valuetype=\"number\" value=\"5\"", "a/b", "*", "", "1a", "-a", ".a",
                           "a b", "a[1]", "@id", "a>", "a=b", "a\"", "//property"}) {
    EXPECT_EQ(store->SetEX("Z", kind, 2u), 0) << kind;
    unsigned int value = 0;
    EXPECT_EQ(store->GetEX("K", kind, &value), 0) << kind;
    EXPECT_EQ(store->DeleteEX("K", kind), 0) << kind;
    std::list<std::string> ids = {"stale"};
    // EnumEX reports a refused kind by an empty list and still returns 1, unlike the three calls
    // above, which return 0.
    EXPECT_EQ(store->EnumEX("K", kind, ids), 1) << kind;
    EXPECT_TRUE(ids.empty()) << kind;
  }
  EXPECT_EQ(FileText(), before);
  unsigned int value = 0;
  EXPECT_EQ(store->Get("Z", &value), 0);

  // Colon, dot, hyphen, digits and underscore are accepted inside a name, an underscore also at
  // its start, and so are letters outside ASCII, here in UTF-8.
  for (const char* kind : {"setting", "a:b", "a.b", "x-y_z9", "_a", "\xC3\xA9t\xC3\xA9"}) {
    ASSERT_EQ(store->SetEX("D/K", kind, 1u), 1) << kind;
    // The second change has to find the entry made by the first. If it did not, the list below
    // would hold K twice.
    ASSERT_EQ(store->SetEX("D/K", kind, 2u), 1) << kind;
    std::list<std::string> ids;
    store->EnumEX("D", kind, ids);
    EXPECT_EQ(ids, std::list<std::string>{"K"}) << kind;
    EXPECT_EQ(store->GetEX("D/K", kind, &value), 1) << kind;
    EXPECT_EQ(value, 2u) << kind;
  }
}

TEST_F(PropertyFile, WholeDocumentsAndPropertySets) {
  CPropertyHandler* store = NewStore();
  ASSERT_EQ(store->Set("A/k1", std::string("one")), 1);
  ASSERT_EQ(store->Set("A/k2", 2u), 1);

  std::string text;
  // The children of A come back under an xmlroot element instead of their type element, so the
  // text is a document of its own that SetDocument can place under another path.
  EXPECT_EQ(store->GetDocument("A", &text), 1);
  EXPECT_EQ(text, "<xmlroot>\r\n<property id=\"k1\" valuetype=\"string\" value=\"one\"/>\r\n"
                  "<property id=\"k2\" valuetype=\"number\" value=\"2\"/>\r\n</xmlroot>");
  EXPECT_EQ(store->GetDocument("missing", &text), 0);

  // This relies on the failed GetDocument just above having left text as it was.
  ASSERT_EQ(store->SetDocument("B/C", text), 1);
  std::string copied;
  EXPECT_EQ(store->Get("B/C/k1", &copied), 1);
  EXPECT_EQ(copied, "one");

  EXPECT_EQ(store->GetProperties("A", &text), 1);
  EXPECT_NE(text.find("id=\"k1\""), std::string::npos);
  EXPECT_EQ(text.rfind("<xmlroot>", 0), 0u);

  // The ConfigurationPath entry names the target document and is not stored itself. The others are
  // merged into A: k2 goes from 2 to 20 and k3 is new.
  ASSERT_EQ(store->SetProperties("<xmlroot><property id=\"ConfigurationPath\" valuetype=\"string\" value=\"A\"/>"
                                 "<property id=\"k2\" valuetype=\"number\" value=\"20\"/>"
                                 "<property id=\"k3\" valuetype=\"string\" value=\"three\"/></xmlroot>"),
            1);
  unsigned int number = 0;
  EXPECT_EQ(store->Get("A/k2", &number), 1);
  EXPECT_EQ(number, 20u);
  EXPECT_EQ(store->Get("A/k3", &copied), 1);
  EXPECT_EQ(copied, "three");
  EXPECT_EQ(store->Get("A/ConfigurationPath", &copied), 0);
  EXPECT_EQ(store->SetProperties("<xmlroot><property"), 0);
}

TEST(PropertyText, HelpersOnGivenText) {
  const std::string text =
      "<xmlroot><property id=\"a\" valuetype=\"string\" value=\"1\"/><property id=\"b\" valuetype=\"string\" "
      "value=\"2\"/></xmlroot>";
  std::string value;
  EXPECT_EQ(CPropertyHandler::GetAttributeFromConfigXML(text, "b", &value), 1);
  EXPECT_EQ(value, "2");
  EXPECT_EQ(CPropertyHandler::GetAttributeFromConfigXML(text, "c", &value), 0);
  EXPECT_EQ(CPropertyHandler::GetAttributeFromConfigXML("<xmlroot>", "a", &value), 0);

  std::string edited = text;
  EXPECT_EQ(CPropertyHandler::DeletePropertyFromConfigXML(&edited, "a"), 1);
  EXPECT_EQ(CPropertyHandler::GetAttributeFromConfigXML(edited, "a", &value), 0);
  EXPECT_EQ(CPropertyHandler::GetAttributeFromConfigXML(edited, "b", &value), 1);

  EXPECT_EQ(CPropertyHandler::Split("/a//b c/"), (std::list<std::string>{"a", "b c"}));
}

TEST(PropertyText, MatchAddsMissingAttributes) {
  CXmlDoc target("<r><e key=\"1\" a=\"old\"/><e key=\"2\" a=\"keep\"/></r>");
  CXmlDoc source("<e key=\"2\" a=\"new\" b=\"added\"/>");
  // Both documents must be positioned before Match: the target inside r, so that its e elements
  // can be searched, and the source on the element to compare.
  target.FindElem("r");
  target.IntoElem();
  source.FindElem("e");
  char name[] = "e";
  char attribute[] = "key";
  // The element with key "2" matches. Its own a="keep" wins over the source's "new", and only the
  // absent b is copied. The target is left on that element, which the GetAttrib calls below depend
  // on.
  EXPECT_EQ(CPropertyHandler::Match(name, attribute, &target, &source), 1);
  EXPECT_EQ(target.GetAttrib("a"), "keep");
  EXPECT_EQ(target.GetAttrib("b"), "added");
  char otherAttribute[] = "missing";
  CXmlDoc unmatched("<e missing=\"x\"/>");
  unmatched.FindElem("e");
  EXPECT_EQ(CPropertyHandler::Match(name, otherAttribute, &target, &unmatched), 0);
}

// Roman numerals of model generations.
TEST(RomanNumeral, ReadsAndStopsWhereTheNumeralEnds) {
  const struct {
    const char* text;
    unsigned int value;
    size_t consumed;
  } cases[] = {
      {"IV", 4, 2},  {"IX", 9, 2},   {"XIV", 14, 3}, {"VI", 6, 2},   {"IIII", 4, 4}, {"VV", 10, 2},
      {"IIV", 2, 2}, {"", 0, 0},     {"iv", 4, 2},   {"Xx", 20, 2},  {"III-B", 3, 3}, {"MCMXC", 1990, 5},
      {"X5", 10, 1}, {"Iv", 4, 2},
  };
  for (const auto& c : cases) {
    // GetRomanNumeral moves the cursor it is given to the first character it did not use. "MCMXC"
    // is 1000 + 900 + 90 with 5 characters used, while "IIV" gives 2 and stops before the V.
    // Repeats have no strict limit: "IIII" is 4 and "VV" is 10.
    std::string text = c.text;
    char* cursor = &text[0];
    EXPECT_EQ(CPropertyHandler::GetRomanNumeral(cursor), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(cursor - &text[0]), c.consumed) << c.text;
  }
}

}  // namespace
