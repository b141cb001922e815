// Attribute definitions and the attribute template store.
//
// A layer keeps its objects' attributes in a dBase table whose record 1 holds
// the defaults. CAttributeDefList describes the columns of such a table; it is
// built from a table (MakeFromDbf) and a table is rebuilt to match it
// (ApplyToDbf). Named definition lists, the attribute templates, live in the
// one CTemplateStore on ".\Template.ini": section "Template" lists them as
// "T<n>=<name>:<id>", section "T<id>" holds "F<k>=<field>|<type>|<default>".
// The file's other sections (the display templates) are left as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "foundation/containers/linked_list.h"
#include "platform/cstring.h"

class CIniFile;
class CWnd;

// Attribute kinds (shared with attribute entry, the log layer and the map).
constexpr int kAttribText = 1;
constexpr int kAttribNumber = 2;
constexpr int kAttribDate = 4;
constexpr int kAttribLogical = 11;  // only as read from a table
constexpr int kAttribImage = 64;
constexpr int kAttribSampleId = 128;
constexpr int kAttribPickList = 512;  // every kind from 512 up is a pick list
inline bool IsPickListKind(int kind) { return kind >= kAttribPickList; }

// Field names that mark the image and sample-id attributes.
inline constexpr const char16_t* kImageFieldName = u"__IMAGE";
inline constexpr const char16_t* kSampleIdFieldName = u"__SAMPLEID";
inline constexpr const char16_t* kImageDisplayName = u"#10054743:Image";
inline constexpr const char16_t* kSampleIdDisplayName = u"#10048784:SampleID";
inline constexpr const char16_t* kTemplateFileName = u".\\Template.ini";

// The pick lists (a store of the data-entry subsystem), reached through these
// hooks; while none are installed there are no pick lists.
struct PickListServices {
  std::function<int()> count;
  std::function<CString(int index)> name;
  std::function<std::vector<CString>(int index)> entries;
  // Adds the value to the list of that name unless it holds it already.
  std::function<void(const CString& list, const CString& value)> addValue;
};
void SetPickListServices(PickListServices services);
const PickListServices& GetPickListServices();

// The names a dBase table header keeps whole (11 bytes, one per character):
// letters, digits and "_". Pick-list names (stored after a "\") also allow
// the other printable ASCII characters but "|" and ":", which the template
// file uses.
bool IsValidFieldName(const CString& name);
bool IsValidPickListName(const CString& name);

class CAttributeDef {
 public:
  bool isNew = true;        // no field in an existing table yet
  int sourceField = -1;     // 1-based field of the table it was read from
  CString name;             // display name for image and sample-id attributes
  int kind = -1;
  int size = 0;
  CString defaultValue;

  // The field name in tables and in the template file.
  CString FieldName() const;
  // "N", "D", "A40", "A255" or "A<size>".
  CString FieldTypeText() const;
  // For a pick-list attribute: puts its default into its pick list.
  void AddToPickList() const;
};

class CAttributeDefList {
 public:
  using List = std::list<CAttributeDef>;

  CAttributeDef* AddTail(const CAttributeDef& def);
  CAttributeDef* AddHead(const CAttributeDef& def);
  // Exact, case-sensitive.
  CAttributeDef* Find(const CString& name);
  bool Remove(const CString& name);
  void RemoveAll() { m_defs.clear(); }
  int GetCount() const { return static_cast<int>(m_defs.size()); }
  bool IsEmpty() const { return m_defs.empty(); }
  List::iterator begin() { return m_defs.begin(); }
  List::iterator end() { return m_defs.end(); }
  List::const_iterator begin() const { return m_defs.begin(); }
  List::const_iterator end() const { return m_defs.end(); }

  // A definition of that name is replaced by one that starts as its copy;
  // otherwise a blank one with the default. Then name, kind and size are set.
  CAttributeDef* AddDefinition(const CString& name, int kind, int size, const CString& defaultValue,
                               bool atFront = false);

  // One definition per field of the table; false when the table cannot be
  // read or a definition could not be added.
  bool MakeFromDbf(const CString& tablePath);
  // Rebuilds the table to match the list (keeping the records when asked)
  // and writes the defaults into record 1. The old table stays in place
  // whenever the rebuild fails; false then, with the failure shown.
  bool ApplyToDbf(const CString& tablePath, bool keepRecords);
  // Copies the old table's records into the new one, field by field in list
  // order. False, with "Errors occurred changing DBF" shown, on any failure.
  bool CopyRecords(const CString& oldPath, const CString& newPath);

 private:
  List m_defs;
};

// One parsed "field|type|default" line of the template file; false when the
// line has no two separators.
bool ParseTemplateFieldLine(const CString& line, CString& name, int& kind, int& size, CString& defaultValue);
CString FormatTemplateFieldLine(const CAttributeDef& def);

class CAttributeTemplate {
 public:
  CString name;
  std::int32_t id = -1;
  CAttributeDefList defs;

  CString SectionName() const;
  void ReadFields(CIniFile& ini);
  void WriteFields(CIniFile& ini) const;
};

class CTemplateStore {
 public:
  // Loads ".\Template.ini".
  CTemplateStore();
  // Saves, then frees the templates.
  ~CTemplateStore();
  CTemplateStore(const CTemplateStore&) = delete;
  CTemplateStore& operator=(const CTemplateStore&) = delete;

  // Empties the store and reads the file again (also after a settings import
  // has put a new file in place).
  bool Load();
  // Rewrites section "Template" and each template's section; false when the
  // file could not be written.
  bool Save();

  // An id below 0 gets the highest id + 1. Added at the front.
  CAttributeTemplate* AddTemplate(const CString& name, std::int32_t id);
  const CTextList& GetTemplateList() const { return m_names; }
  // Case-insensitive; the one nearest the front.
  CAttributeTemplate* Find(const CString& name);
  // Finds the template or adds it (added, when given, says which).
  CAttributeTemplate* FindOrAdd(const CString& name, bool* added = nullptr);
  void RemoveTemplate(const CString& name);
  std::int32_t GetHighestId() const { return m_highestId; }
  const std::list<CAttributeTemplate>& GetTemplates() const { return m_templates; }

 private:
  std::list<CAttributeTemplate> m_templates;
  CTextList m_names;
  std::int32_t m_highestId = -1;
};

// The program's store: made, installed and deleted at start-up and exit.
void InstallAttributeTemplates();
void RemoveAttributeTemplates();
