// CPropertyHandler: typed properties in an XML property file.
//
// A property file has the root element `xmlroot`. Documents are elements
// <type value="NAME"> and nest; entries are elements whose tag is the entry's kind
// ("property" unless an EX operation names another) with the attributes id, valuetype and
// value, in that order. Value types: "string" (the text), "number" (unsigned decimal) and
// "binary" (Base64 with line breaks). Identifiers are "/"-separated paths: the components
// before the last name documents from the root down, the last names the entry.
//
// A store holds one file's document in memory. Every lookup starts from the cursor saved
// inside `xmlroot` by Load or the constructors; every change writes the whole document back
// to the loaded file at once (a store never loaded writes nothing). Results are 1 or 0,
// except Load, which returns a result code:
//   0           the file was read
//   0x20000005  no such file
//   0x20000003  permission denied
//   0x20000004  the file is busy
//   0x80000001  any other failure
// Load reads each file in its own form: the byte-order mark of an earlier file does not carry
// over to the next. After a failed Load the store holds the empty store document "<xmlroot/>": when the file does not
// exist the first change creates it; after any other failure changes stay in memory and every
// save fails (0), so that the file, whose entries the store could not read, stays as it is.
// A loaded file that ends with elements still open (a missing closing root tag) gets their end
// tags, so that its entries stay inside the root; when that cannot be done (the text ends
// inside a tag) saves fail likewise rather than write a root in front of the entries.
// A store is used by one thread at a time; two stores on one file do not see each other's
// changes.
//
// Two builds of one design, as the markup library: the narrow build (UTF-8 text in
// std::string, POSIX files) and the wide build (XD_WIDE: UTF-16 text, Win32 files through the
// platform layer). The wide build holds the operations the Windows setup tool needs: the
// default constructor, Load, Save, Split and the general and number Get and Set. Its Load
// reports the Windows error codes: 2 no such file (0x20000005), 3 no such folder
// (0x20000006), 5 access denied (0x20000003), 32 sharing violation (0x20000004); its Save
// grants Everyone full access to a file it creates, where the narrow build sets mode 0777.
#ifndef BRINDLE_PROPERTY_PROPERTYHANDLER_H_
#define BRINDLE_PROPERTY_PROPERTYHANDLER_H_

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "XmlDoc.h"
#ifndef XD_WIDE
#include "Data.h"
#endif

class CPropertyHandler {
 public:
#ifdef XD_WIDE
  // Capacity of the file path, its NUL included.
  static constexpr unsigned int kPathCapacity = 260;
#else
  static constexpr unsigned int kPathCapacity = 4096;
#endif
  // Largest binary value a lookup decodes; longer values read as empty.
  static constexpr int kBinaryArea = 4092;

  // An empty store: the document "<xmlroot/>" and no file.
  CPropertyHandler();
  ~CPropertyHandler();
  CPropertyHandler(const CPropertyHandler&) = delete;
  CPropertyHandler& operator=(const CPropertyHandler&) = delete;

  int Load(XD_CSTR path);
  // Writes the document to the loaded file; a file it creates is opened to everyone (mode
  // 0777, or full access for Everyone on Windows). 1 when written or when there is no file,
  // 0 when the write failed or saves are refused (see above); the file is then as it was.
  int Save();

  // Lookups: 1 when the entry exists with the value type asked for; `value` is then set.
  int Get(XD_STR id, XD_STR valueType, XD_STR* value);
  int Get(XD_STR id, unsigned int* value);
  // Changes: create the documents and the entry as needed, set the value and save. 0 when the
  // entry exists with another value type, an element cannot be added or the save fails.
  // Kinds of the EX operations are tag names: a kind that is not a plain name (letters, digits,
  // "_", "-", ".", ":", not beginning with a digit, "-" or ".") is refused (0, nothing found).
  int Set(XD_STR id, XD_STR valueType, XD_STR value);
  int Set(XD_STR id, unsigned int value);
  // The non-empty "/"-separated components of an identifier.
  static std::list<XD_STR> Split(XD_STR id);

#ifndef XD_WIDE
  // A store on `path`: loaded from it when it holds a well-formed document, otherwise empty
  // (the first change then writes the file).
  explicit CPropertyHandler(char* path);

  int Get(std::string id, std::string* value);
  int Get(std::string id, CData& value);
  int GetEX(std::string id, std::string kind, std::string valueType, std::string* value);
  int GetEX(std::string id, std::string kind, std::string* value);
  int GetEX(std::string id, std::string kind, unsigned int* value);
  int GetEX(std::string id, std::string kind, CData& value);

  int Set(std::string id, char* value);
  int Set(std::string id, std::string value);
  int Set(std::string id, CData value);
  int SetEX(std::string id, std::string kind, std::string valueType, std::string value);
  int SetEX(std::string id, std::string kind, char* value);
  int SetEX(std::string id, std::string kind, std::string value);
  int SetEX(std::string id, std::string kind, unsigned int value);
  int SetEX(std::string id, std::string kind, CData value);

  // Removes an entry, or failing that a document of that name, and saves.
  int Delete(std::string id);
  int DeleteEX(std::string id, std::string kind);

  // Names of the documents, or identifiers of the entries of a kind, under a path.
  int Enum(std::string path, std::list<std::string>& names);
  int EnumEX(std::string path, std::string kind, std::list<std::string>& ids);

  // A document's content wrapped in <xmlroot>; the whole text for an empty path.
  int GetDocument(std::string path, std::string* text);
  // Replaces a document's content with the content of `text`'s xmlroot (an empty path
  // replaces the whole document) and saves.
  int SetDocument(std::string path, std::string text);
  // Removes the top-level document named by the path's first component and saves.
  int DeleteDocument(std::string path);
  // Copies of the "property" entries under a path, wrapped in <xmlroot>.
  int GetProperties(std::string path, std::string* text);
  // Merges the "property" entries of `text` into the document named by its entry
  // "ConfigurationPath" (replacing entries of the same id and value type) and saves.
  int SetProperties(std::string text);

  // The value of the "property" entry `id` of a property text.
  static int GetAttributeFromConfigXML(std::string text, std::string id, std::string* value);
  // Removes the "property" entry `id` from a property text.
  static int DeletePropertyFromConfigXML(std::string* text, std::string id);
  // Finds in `target` the element `name` whose attribute `attribName` equals that of
  // `source`'s main element, and adds to it the attributes of `source` it lacks.
  static int Match(char* name, char* attribName, CXmlDoc* target, CXmlDoc* source);
  // Reads the Roman numeral (C D I L M V X, either case) at `text`, advances `text` past
  // what it read and returns its value: runs of a letter add up, a run after a single
  // smaller letter subtracts it twice (IV 4, IX 9), reading stops at any other character
  // or at a larger run after a repeated letter (IIV reads II). An empty numeral is 0.
  static unsigned int GetRomanNumeral(char*& text);
#endif

 private:
  // The entry lookup and change behind Get/GetEX and Set/SetEX.
  int GetEntry(const XD_STR& id, const XD_STR& kind, const XD_STR& valueType, XD_STR* value);
  int SetEntry(const XD_STR& id, const XD_STR& kind, const XD_STR& valueType, const XD_STR& value);
  // Moves the cursor into the first top-level xmlroot and saves it as the starting point.
  static void SetUpCursor(CXmlDoc& doc);
  // Takes in the document a load left (error: its result; missing: the file did not exist).
  void TakeLoadedDocument(int error, bool missing);
  // Whether kind can be the tag name of an entry.
  static bool IsKind(const XD_STR& kind);
  // Fresh "<xmlroot/>" document with the cursor set up.
  void ResetDocument();
  void Restore();
  void SetPath(XD_CSTR path);
  // Moves to the next document named `name` after the main element.
  static bool FindDocument(CXmlDoc& doc, const XD_STR& name);
  // Moves to the next entry of `kind` whose id is `id`, after the main element.
  static bool FindEntry(CXmlDoc& doc, const XD_STR& kind, const XD_STR& id);
  // FindEntry from the first child of the current parent, answered from m_entries when the
  // same search was made since the document last changed.
  bool FindFirstEntry(const XD_STR& kind, const XD_STR& id);
  // Enters each document of `components` in turn; stops at the first that is missing and
  // returns the component it stopped at (the last one when all were entered).
  XD_STR WalkDocuments(const std::list<XD_STR>& components);
  // Enters existing documents, then creates the missing ones, for all but the last
  // component; returns the last component.
  XD_STR WalkOrCreateDocuments(std::list<XD_STR> components);

  XD_CHAR m_path[kPathCapacity];
  CXmlDoc* m_doc;
  // The file holds entries the store does not have: saves are refused.
  bool m_saveRefused = false;
  // Entries found by FindFirstEntry: parent position, kind and id to the entry's position,
  // valid while the document's change stamp is m_entriesStamp. A search from the first child
  // finds the same element for as long as the document does not change; changing an entry's
  // value moves no record and no id, so SetEntry keeps the table across it.
  std::unordered_map<XD_STR, int> m_entries;
  uint64_t m_entriesStamp = 0;
};

#endif  // BRINDLE_PROPERTY_PROPERTYHANDLER_H_
