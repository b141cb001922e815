/*
 * Turns attribute definitions into dBase columns and template-file lines, and back again. A
 * CAttributeDefList is filled from a table or an ini section, and both paths go through
 * AddDefinition, which replaces a definition of the same name. ApplyToDbf and CopyRecords walk the
 * list in the same order, so a definition's position is its column number in the new table. The
 * template store reads the ini file when constructed and writes it back when destroyed. The
 * pick-list hooks are shared state: they have to be set before a table or template is written for
 * defaults to reach the pick lists.
 */
#include "mapdoc/templates/attribute_template.h"

#include "foundation/hooks/hook_slot.h"

#include <algorithm>

#include "foundation/formats/dbf_file.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "platform/files.h"
#include "platform/ui/dialog.h"
#include "platform/window.h"

namespace {

PickListServices g_pickLists;

constexpr int kDefaultTextSize = 40;
constexpr int kMaxTextSize = 255;
constexpr int kMaxCopiedText = 255;
// A table header holds a field name in 11 bytes.
constexpr int kFieldNameBytes = 11;

void ShowLayerSetupError(const char16_t* text) {
  CWnd* main = AfxGetMainWnd();
  MessageBoxW(main ? main->GetSafeHwnd() : nullptr, TranslateText(text), TranslateText(u"#10003104:Layer Setup"),
              MB_OK | MB_ICONERROR);
}

// A whole "%d": optional sign and at least one digit, nothing after.
bool ScanInt(const CString& text, std::int32_t& value) {
  // Trims a copy, so the caller's text stays as it was; value is written only on success.
  const CString t = CString(text).Trim();
  int i = 0;
  bool negative = false;
  if (i < t.GetLength() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
  if (i >= t.GetLength()) return false;
  long long v = 0;
  for (; i < t.GetLength(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    v = v * 10 + (t[i] - u'0');
    // Checked after each digit, so v stays far below the long long limit however long the text is.
    // The sign is applied afterwards, so the accepted range is -2147483647 to 2147483647.
    if (v > 0x7FFFFFFFLL) return false;
  }
  value = static_cast<std::int32_t>(negative ? -v : v);
  return true;
}

// The dBase field length of a definition.
int FieldLength(const CAttributeDef& def) {
  switch (def.kind) {
    case kAttribNumber: return 10;
    case kAttribDate: return 8;
    case kAttribImage: return 255;
    case kAttribSampleId: return 40;
    case kAttribLogical: return 1;
    default:
      if (IsPickListKind(def.kind)) return 40;
      // A size of 0 gives 40, 20 stays 20 and 900 is cut to 255.
      return def.size > 0 ? std::min(def.size, kMaxTextSize) : kDefaultTextSize;
  }
}

// Image, sample-id, pick-list and text attributes all become character fields; FieldName's markers
// are what tell them apart when the table is read again.
int FieldType(const CAttributeDef& def) {
  switch (def.kind) {
    case kAttribNumber: return DBF_NUMERIC;
    case kAttribDate: return DBF_DATE;
    case kAttribLogical: return DBF_LOGICAL;
    default: return DBF_CHARACTER;
  }
}

}  // namespace

void SetPickListServices(PickListServices services) { g_pickLists = std::move(services); }
const PickListServices& GetPickListServices() { return g_pickLists; }

bool IsValidFieldName(const CString& name) {
  if (name.IsEmpty() || name.GetLength() > kFieldNameBytes) return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    const char16_t c = name[i];
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (!ok) return false;
  }
  return true;
}

// One character shorter than a plain field name: "Eleven_1234" passes IsValidFieldName but fails
// here.
bool IsValidPickListName(const CString& name) {
  // The table's field name is "\" and the list's name.
  if (name.IsEmpty() || name.GetLength() > kFieldNameBytes - 1) return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    const char16_t c = name[i];
    if (c < 0x20 || c > 0x7E || c == u'|' || c == u':') return false;
  }
  return true;
}

// ---- CAttributeDef

CString CAttributeDef::FieldName() const {
  if (kind == kAttribImage) return kImageFieldName;
  if (kind == kAttribSampleId) return kSampleIdFieldName;
  if (IsPickListKind(kind)) return u"\\" + name;
  return name;
}

CString CAttributeDef::FieldTypeText() const {
  if (kind == kAttribNumber) return u"N";
  if (kind == kAttribDate) return u"D";
  if (kind == kAttribSampleId || IsPickListKind(kind)) return u"A40";
  if (kind == kAttribImage) return u"A255";
  // The raw size, without FieldLength's default or limit: a text attribute of size 0 gives "A0"
  // here but a 40-wide column.
  return FormatString(u"A%d", size);
}

void CAttributeDef::AddToPickList() const {
  // Calling an empty std::function throws, so without an installed hook the default is simply not
  // added.
  if (!IsPickListKind(kind) || defaultValue.IsEmpty() || !g_pickLists.addValue) return;
  g_pickLists.addValue(name, defaultValue);
}

// ---- CAttributeDefList

CAttributeDef* CAttributeDefList::AddTail(const CAttributeDef& def) {
  m_defs.push_back(def);
  return &m_defs.back();
}

CAttributeDef* CAttributeDefList::AddHead(const CAttributeDef& def) {
  m_defs.push_front(def);
  return &m_defs.front();
}

CAttributeDef* CAttributeDefList::Find(const CString& name) {
  for (CAttributeDef& def : m_defs)
    if (def.name.Compare(name) == 0) return &def;
  return nullptr;
}

bool CAttributeDefList::Remove(const CString& name) {
  for (auto it = m_defs.begin(); it != m_defs.end(); ++it)
    if (it->name.Compare(name) == 0) {
      m_defs.erase(it);
      return true;
    }
  return false;
}

CAttributeDef* CAttributeDefList::AddDefinition(const CString& name, int kind, int size, const CString& defaultValue,
                                                bool atFront) {
  CAttributeDef def;
  if (CAttributeDef* old = Find(name)) {
    // Copied before Remove, which destroys what old points to. The copy keeps isNew, sourceField
    // and the old default; the defaultValue argument is ignored in this case. Pointers to the
    // replaced definition are dead afterwards, and the new one goes to the chosen end rather than
    // its old position.
    def = *old;
    Remove(name);
  } else {
    def.defaultValue = defaultValue;
  }
  def.name = name;
  def.kind = kind;
  def.size = size;
  return atFront ? AddHead(def) : AddTail(def);
}

// Adds to whatever the list already holds; it does not clear it first.
bool CAttributeDefList::MakeFromDbf(const CString& tablePath) {
  CDbfFile table(tablePath);
  if (!table.IsReady()) return false;
  // Without a readable record 1 the columns are still read, with empty defaults.
  const bool haveDefaults = table.GetRecordCount() >= 1 && table.GoToRecord(1);
  bool all = true;
  const int fields = table.GetFieldCount();
  for (int field = 1; field <= fields; ++field) {
    CString name;
    int type = DBF_CHARACTER, length = 0;
    table.GetFieldName(field, name);
    table.GetFieldType(field, type);
    table.GetFieldLength(field, length);
    CString value;
    if (haveDefaults) {
      if (type == DBF_CHARACTER) {
        table.GetString(field, value);
      } else if (type == DBF_NUMERIC) {
        double number = 0.0;
        table.GetNumber(field, number);
        // Two decimals: 1.5 becomes "1.50". Defaults of other field types, such as dates, stay
        // empty.
        value = FormatString(u"%2.2lf", number);
      }
    }
    // The table's type code is used as the kind unchanged, so the DBF_ codes and the kAttrib
    // constants have to agree. The field-name markers below then override it.
    int kind = type;
    if (!name.IsEmpty() && name[0] == u'\\') {
      name = name.Mid(1);
      kind = kAttribPickList;
    } else if (name.Compare(kSampleIdFieldName) == 0) {
      name = TranslateText(kSampleIdDisplayName);
      kind = kAttribSampleId;
    } else if (name.Compare(kImageFieldName) == 0) {
      name = TranslateText(kImageDisplayName);
      kind = kAttribImage;
    }
    CAttributeDef* def = AddDefinition(name, kind, length, value);
    if (!def) {
      all = false;
      continue;
    }
    def->isNew = false;
    // Ties the definition to its old column, so CopyRecords still finds the data after definitions
    // are removed, added or moved.
    def->sourceField = field;
  }
  return all;
}

// Expects the new table to have been created from this same list: field counts along with the
// definitions, while sourceField picks the old column. If the old table has Name, Rate, Day, Crop
// and Day is removed, Crop is read from field 4 and written to field 3.
bool CAttributeDefList::CopyRecords(const CString& oldPath, const CString& newPath) {
  if (!FileExists(oldPath.GetString())) return true;  // no table yet: nothing to keep
  CDbfFile from(oldPath);
  CDbfFile to(newPath);
  bool ok = from.IsReady() && to.IsReady();
  const DWORD count = ok ? from.GetRecordCount() : 0;
  if (ok) to.SetBulkAppend(true);
  for (DWORD record = 1; ok && record <= count; ++record) {
    if (!from.GoToRecord(record)) continue;  // a record that cannot be read is left out
    // Any failure from here on clears ok and ends the loops without returning, so the new table is
    // still closed and the error shown below.
    ok = to.BlankRecord();
    int field = 1;
    for (const CAttributeDef& def : m_defs) {
      if (!ok) break;
      const int type = FieldType(def);
      if (!def.isNew && def.sourceField >= 1) {
        if (type == DBF_NUMERIC || type == DBF_LOGICAL) {
          double value = 0.0;
          ok = from.GetNumber(def.sourceField, value) && to.PutNumber(field, value);
        } else if (type == DBF_DATE) {
          TimeValue value = 0;
          ok = from.GetDate(def.sourceField, value) && to.PutDate(field, value);
        } else {
          CString value;
          ok = from.GetString(def.sourceField, value);
          if (ok) ok = to.PutText(field, value.Left(kMaxCopiedText).GetString());
        }
      } else if (type == DBF_NUMERIC || type == DBF_LOGICAL) {
        ok = to.PutNumber(field, 0.0);
      } else if (type == DBF_DATE) {
        ok = to.PutDate(field, 0);
      } else {
        ok = to.PutText(field, u"");
      }
      ++field;
    }
    if (ok) ok = to.AppendRecord() >= 1;
  }
  if (ok) to.SetBulkAppend(false);
  to.Close();
  if (!ok) ShowLayerSetupError(u"#10003105:Errors occurred changing DBF");
  return ok;
}

bool CAttributeDefList::ApplyToDbf(const CString& tablePath, bool keepRecords) {
  // The work files sit beside the table: "\field.dbf" is built as "\field.dbf_" and the old one
  // set aside as "\field.dbf~".
  const CString newPath = tablePath + u"_";
  const CString asidePath = tablePath + u"~";
  {
    CDbfFile table;
    table.SetPath(newPath);
    for (const CAttributeDef& def : m_defs) {
      def.AddToPickList();
      table.AddField(FieldType(def), FieldLength(def), def.FieldName());
    }
    if (!table.Create()) {
      ShowLayerSetupError(u"#10003105:Errors occurred changing DBF");
      return false;
    }
    table.Close();
  }
  // CopyRecords has already shown the error, so none is shown here.
  if (keepRecords && !CopyRecords(tablePath, newPath)) return false;

  // The old table moves aside, the new one takes its name, and only then is
  // the old one deleted: a failure on the way leaves the old table in place.
  const bool hadOld = FileExists(tablePath.GetString());
  if (hadOld) {
    // MoveFileW fails when its target exists, so a leftover from an earlier run has to go first.
    DeleteFileW(asidePath);
    if (!MoveFileW(tablePath, asidePath)) {
      ShowLayerSetupError(u"#10003105:Errors occurred changing DBF");
      return false;
    }
  }
  if (!MoveFileW(newPath, tablePath)) {
    if (hadOld) MoveFileW(asidePath, tablePath);
    ShowLayerSetupError(u"#10003105:Errors occurred changing DBF");
    return false;
  }
  if (hadOld) DeleteFileW(asidePath);

  CDbfFile table(tablePath);
  if (!table.IsReady()) {
    ShowLayerSetupError(u"#10003105:Errors occurred changing DBF");
    return false;
  }
  // Date and logical fields are not set below; they stay as BlankRecord left them.
  table.BlankRecord();
  int field = 1;
  for (const CAttributeDef& def : m_defs) {
    const int type = FieldType(def);
    if (type == DBF_NUMERIC) table.PutNumber(field, ParseDecimal(def.defaultValue.GetString()));
    else if (type == DBF_CHARACTER) table.PutText(field, def.defaultValue.GetString());
    ++field;
  }
  // With records kept, record 1 is the copied defaults record and is overwritten; an empty table
  // gets its defaults appended as record 1.
  const bool written = table.GetRecordCount() == 0 ? table.AppendRecord() >= 1 : table.UpdateRecord(1);
  table.Close();
  if (!written) ShowLayerSetupError(u"#10003105:Errors occurred changing DBF");
  return written;
}

// ---- template file lines

bool ParseTemplateFieldLine(const CString& line, CString& name, int& kind, int& size, CString& defaultValue) {
  const int first = line.Find(u'|');
  if (first < 0) return false;
  // The type never holds "|": it ends at the second separator, and the
  // default is all that follows (so a default may hold "|").
  const int second = line.Find(u'|', first + 1);
  if (second < 0) return false;
  name = line.Left(first);
  const CString type = line.Mid(first + 1, second - first - 1);
  defaultValue = line.Mid(second + 1);
  // "~" stands for an empty default; FormatTemplateFieldLine writes it.
  if (defaultValue.Compare(u"~") == 0) defaultValue.Empty();
  const char16_t lead = type.IsEmpty() ? 0 : type[0];
  if (lead == u'N') {
    kind = kAttribNumber;
    size = 10;
  } else if (lead == u'D') {
    kind = kAttribDate;
    size = 8;
  } else if (lead == u'A' && !name.IsEmpty() && name[0] == u'\\') {
    name = name.Mid(1);
    kind = kAttribPickList;
    // The sizes 41 and 256 set here do not reach the table or the file: FieldLength and
    // FieldTypeText use fixed widths for these kinds.
    size = 41;
  } else if (lead == u'A' && name.Compare(kSampleIdFieldName) == 0) {
    name = TranslateText(kSampleIdDisplayName);
    kind = kAttribSampleId;
    size = 41;
  } else if (lead == u'A' && name.Compare(kImageFieldName) == 0) {
    name = TranslateText(kImageDisplayName);
    kind = kAttribImage;
    size = 256;
  } else {
    kind = kAttribText;
    std::int32_t n = 0;
    // "A20" gives 20; "Axx", an unknown letter or an empty type gives a text attribute of size 81.
    size = lead == u'A' && ScanInt(type.Mid(1), n) ? n : 81;
  }
  return true;
}

CString FormatTemplateFieldLine(const CAttributeDef& def) {
  // A date's default is never written, even when one is set: the line always ends in "~".
  CString value = def.kind == kAttribDate || def.defaultValue.IsEmpty() ? CString(u"~") : def.defaultValue;
  return def.FieldName() + u"|" + def.FieldTypeText() + u"|" + value;
}

// ---- CAttributeTemplate

CString CAttributeTemplate::SectionName() const { return FormatString(u"T%d", id); }

// Numbering starts at F1 and stops at the first missing or empty line, while a line that does not
// parse is only skipped. When two lines share a name, the later one sets the size and kind but the
// earlier default stays: "Note|A20|x" then "Note|A30|y" gives size 30 with default "x".
void CAttributeTemplate::ReadFields(CIniFile& ini) {
  const CString section = SectionName();
  for (int k = 1;; ++k) {
    const CString line = ini.GetString(section.GetString(), FormatString(u"F%d", k).GetString(), CString());
    if (line.IsEmpty()) break;
    CString name, defaultValue;
    int kind = 0, size = 0;
    if (!ParseTemplateFieldLine(line, name, kind, size, defaultValue)) continue;
    defs.AddDefinition(name, kind, size, defaultValue);
  }
}

void CAttributeTemplate::WriteFields(CIniFile& ini) const {
  const CString section = SectionName();
  // Cleared first, so a template that lost fields leaves no old F lines behind for ReadFields to
  // pick up.
  ini.DeleteSection(section.GetString());
  int k = 1;
  for (const CAttributeDef& def : defs) {
    def.AddToPickList();
    ini.WriteString(section.GetString(), FormatString(u"F%d", k++).GetString(), FormatTemplateFieldLine(def).GetString());
  }
}

// ---- CTemplateStore

CTemplateStore::CTemplateStore() { Load(); }

// The result of the save is dropped here; call Save directly to learn whether it worked.
CTemplateStore::~CTemplateStore() { Save(); }

bool CTemplateStore::Load() {
  // Destroys every template, so pointers from Find or AddTemplate are dead after a reload.
  m_templates.clear();
  m_names.RemoveAll();
  m_highestId = -1;
  CIniFile ini(kTemplateFileName);
  for (int n = 0;; ++n) {
    const CString key = FormatString(u"T%d", n);
    const CString value = ini.GetString(u"Template", key.GetString(), CString());
    if (value.IsEmpty()) break;
    // The id is a number and never holds ":"; the name is all before the
    // last one, so a name holding ":" reads back whole.
    const int colon = value.ReverseFind(u':');
    if (colon < 0) continue;
    std::int32_t id = -1;
    // With no usable id, AddTemplate assigns one: after "A:4", the entry "B:x" gets 5.
    if (!ScanInt(value.Mid(colon + 1), id) || id < 0) id = -1;
    if (id > m_highestId) m_highestId = id;
    // Each template goes to the front while Save writes from the front, so every save and load
    // reverses the order.
    CAttributeTemplate* tmpl = AddTemplate(value.Left(colon), id);
    tmpl->ReadFields(ini);
  }
  return true;
}

bool CTemplateStore::Save() {
  CIniFile ini(kTemplateFileName);
  // An empty store leaves a file without templates (or no file) alone.
  if (m_templates.empty() && !ini.FindSection(u"Template")) return true;
  // Drops entries beyond the new count. Sections of removed templates stay in the file but are not
  // read, since nothing in "Template" names them.
  ini.DeleteSection(u"Template");
  int n = 0;
  for (const CAttributeTemplate& tmpl : m_templates) {
    // The key counts positions while the template's own section uses its id: a template with id 1
    // at the front is listed under key T0 and keeps its fields in section [T1].
    ini.WriteString(u"Template", FormatString(u"T%d", n++).GetString(),
                    FormatString(u"%s:%d", tmpl.name.GetString(), tmpl.id).GetString());
    tmpl.WriteFields(ini);
  }
  return ini.Save();
}

CAttributeTemplate* CTemplateStore::AddTemplate(const CString& name, std::int32_t id) {
  // m_highestId starts at -1, so the first template of an empty store gets 0.
  if (id < 0) id = ++m_highestId;
  else if (id > m_highestId) m_highestId = id;
  CAttributeTemplate tmpl;
  tmpl.name = name;
  tmpl.id = id;
  // m_names mirrors m_templates, so both are changed together, here and in RemoveTemplate.
  m_names.AddHead(name);
  m_templates.push_front(std::move(tmpl));
  return &m_templates.front();
}

CAttributeTemplate* CTemplateStore::Find(const CString& name) {
  for (CAttributeTemplate& tmpl : m_templates)
    if (tmpl.name.CompareNoCase(name) == 0) return &tmpl;
  return nullptr;
}

CAttributeTemplate* CTemplateStore::FindOrAdd(const CString& name, bool* added) {
  CAttributeTemplate* found = Find(name);
  if (added) *added = found == nullptr;
  return found ? found : AddTemplate(name, -1);
}

void CTemplateStore::RemoveTemplate(const CString& name) {
  for (auto it = m_templates.begin(); it != m_templates.end(); ++it) {
    if (it->name.CompareNoCase(name) != 0) continue;
    // Uses the stored spelling, which may differ in case from the caller's, and has to come before
    // erase destroys it. m_highestId is not lowered, so the id is not given out again until a
    // reload.
    m_names.Remove(it->name);
    m_templates.erase(it);
    return;
  }
}

void InstallAttributeTemplates() {
  InstallScope scope("InstallAttributeTemplates");
  // An already installed store is kept, so a second call does nothing.
  if (!GetAttributeTemplates()) SetAttributeTemplates(new CTemplateStore());
}

void RemoveAttributeTemplates() {
  // Deleting the store runs its destructor, which writes the template file; the global pointer is
  // cleared only after that.
  delete GetAttributeTemplates();
  SetAttributeTemplates(nullptr);
}
