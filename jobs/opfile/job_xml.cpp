/*
 * Reads and writes typed values in XML nodes and loads the files that hold history records. The
 * getters look a child up by name and return the caller's default when it is missing, so callers
 * need no null checks of their own. LoadHistory builds on LoadCompanion, which decides whether a
 * file may be used and later written over, and then has DropCutElements remove what a damaged file
 * holds incompletely. A failed load must therefore stop the caller from saving to that path.
 */
#include "jobs/opfile/job_xml.h"

#include <cmath>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/formats/xml_document.h"
#include "foundation/records/units.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "platform/files.h"

namespace jobxml {

CXmlNode* Child(CXmlNode* parent, const char16_t* name) { return parent ? parent->FindChild(name) : nullptr; }

CXmlNode* FindOrAdd(CXmlNode& parent, const char16_t* name) {
  CXmlNode* node = parent.FindChild(name);
  return node ? node : parent.AddChild(name);
}

CXmlNode* ClearOrAdd(CXmlNode& parent, const char16_t* name) {
  CXmlNode* node = parent.FindChild(name);
  if (node == nullptr) return parent.AddChild(name);
  // The name is copied because the node's own text may not outlast Clear. The node itself stays,
  // with the spelling it had in the document.
  CString keep(node->GetName());
  node->Clear();
  node->SetName(keep);
  return node;
}

static const char16_t* TextOf(CXmlNode* parent, const char16_t* name) {
  CXmlNode* node = Child(parent, name);
  return node ? node->GetText() : nullptr;
}

// Attributes sit among the children too, so they are ruled out here. Case is ignored: "Fill"
// matches "fill".
bool IsElement(const CXmlNode* node, const char16_t* name) {
  return node != nullptr && !node->IsAttribute() && node->GetName() != nullptr &&
         platform::CompareNoCase(node->GetName(), name) == 0;
}

bool Has(CXmlNode* parent, const char16_t* name) { return Child(parent, name) != nullptr; }

// The default stands for a missing node; a node that is present is parsed, whatever its text.
DWORD GetId(CXmlNode* parent, const char16_t* name, DWORD defaultId) {
  CXmlNode* node = Child(parent, name);
  if (node == nullptr) return defaultId;
  return ParseRecordId(node->GetText());
}

double GetReal(CXmlNode* parent, const char16_t* name, double defaultValue) {
  CXmlNode* node = Child(parent, name);
  if (node == nullptr) return defaultValue;
  return ParseDecimal(node->GetText() ? node->GetText() : u"");
}

LONG GetLong(CXmlNode* parent, const char16_t* name, LONG defaultValue) {
  CXmlNode* node = Child(parent, name);
  if (node == nullptr) return defaultValue;
  // Fractions are cut toward zero, so "-12.9" gives -12. The limits are checked before the cast,
  // since converting an out-of-range double is undefined; "3000000000" gives 2147483647.
  const double value = std::trunc(ParseDecimal(node->GetText() ? node->GetText() : u""));
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return static_cast<LONG>(-2147483647 - 1);
  return static_cast<LONG>(value);
}

bool GetFlag(CXmlNode* parent, const char16_t* name, bool defaultValue) {
  if (!Has(parent, name)) return defaultValue;
  return GetLong(parent, name) != 0;
}

CString GetText(CXmlNode* parent, const char16_t* name) {
  const char16_t* text = TextOf(parent, name);
  return text ? CString(text) : CString();
}

void AddId(CXmlNode& parent, const char16_t* name, DWORD id, bool isAttribute) {
  parent.AddValue(name, FormatRecordId(id), isAttribute);
}

void AddReal(CXmlNode& parent, const char16_t* name, double value) { parent.AddDoubleValue(name, value, false); }

void AddLong(CXmlNode& parent, const char16_t* name, LONG value, bool isAttribute) {
  parent.AddLongValue(name, value, isAttribute);
}

void AddFlag(CXmlNode& parent, const char16_t* name, bool value, bool isAttribute) {
  parent.AddLongValue(name, value ? 1 : 0, isAttribute);
}

void SetValue(CXmlNode& parent, const char16_t* name, const CString& text) {
  CXmlNode* node = parent.FindChild(name);
  if (node == nullptr) {
    parent.AddValue(name, text, false);
  } else {
    // An existing attribute stays an attribute, while a new value is added as an element.
    node->SetText(text, node->IsAttribute());
  }
}

void AddTime(CXmlNode& parent, const char16_t* name, TimeValue time, bool asDate) {
  // A time of 0 means none and leaves an empty element without "utc".
  if (time == 0) {
    parent.AddChild(name);
    return;
  }
  CXmlNode* node = parent.AddValue(name, asDate ? FormatDateText(time) : FormatTimeText(time, false), false);
  node->AddValue(u"utc", FormatString(u"%lu", static_cast<unsigned long>(TimeToFileSeconds(time))), true);
}

TimeValue ReadTime(CXmlNode& element, bool textFallback) {
  TimeValue time = 0;
  if (CXmlNode* utc = element.FindChild(u"utc")) {
    const double value = ParseDecimal(utc->GetText() ? utc->GetText() : u"");
    // The number must fit 32 unsigned bits. A "utc" of 5000000000 is ignored, and the element's
    // own text is tried if textFallback is set.
    if (value > 0 && value <= 4294967295.0) time = static_cast<TimeValue>(value);
  }
  if (time == 0 && textFallback && element.GetText() != nullptr) {
    const double value = ParseDecimal(element.GetText());
    if (value > 0 && value <= 4294967295.0) time = static_cast<TimeValue>(value);
  }
  return time;
}

CQuantity ReadArea(CXmlNode* parent, const char16_t* name) {
  CQuantity area;
  area.ReadQuantityXml(parent, name, 0.0, GetDefaultAreaUnit());
  return area;
}

double AreaIn(const CQuantity& area, DWORD unitId) {
  // Zero is the same in each area unit, so no conversion is needed.
  if (area.IsZero()) return 0.0;
  return area.ConvertTo(unitId).GetValue();
}

double AreaValue(const CQuantity& area) { return AreaIn(area, GetDefaultAreaUnit()); }

CQuantity ZeroAcres() { return CQuantity(0.0, kAcres); }

bool LoadCompanion(CXmlDocument& document, const CString& path) {
  if (document.Load(path)) return true;
  // Taken right after Load, before another system call can replace the error code. A file that
  // does not exist counts as success with nothing read.
  const DWORD error = ::GetLastError();
  if (!FileExists(path.GetString())) return true;
  const CString caption(u"File Error");
  if (document.GetErrorText().IsEmpty()) {
    // Not opened (the medium, a lock): what it holds is unknown, and a save
    // would replace it with less.
    ReportFileError(FormatString(u"The file %s cannot be read (error %lu); it was not used and is not written over.",
                                 path.GetString(), static_cast<unsigned long>(error)),
                    caption);
    return false;
  }
  // The damaged bytes are copied before true is returned, because the caller may then save over
  // the file. If the copy already holds the same bytes, the user was told earlier and no message
  // appears. A file that cannot be read within 64 MiB cannot be copied, so the result is false.
  const CString kept = path + u".bad";
  std::string bytes, keptBytes;
  const bool read = platform::ReadWholeFile(path, bytes, 64u << 20);
  if (read && platform::ReadWholeFile(kept, keptBytes, 64u << 20) && keptBytes == bytes) return true;  // said before
  if (!read || !platform::WriteFileAtomically(kept, bytes.data(), bytes.size())) {
    ReportFileError(FormatString(u"The file %s is cut short or damaged, and a copy of it could not be kept in %s; "
                                 u"it is not written over.\n\n%s",
                                 path.GetString(), kept.GetString(), document.GetErrorText().GetString()),
                    caption);
    return false;
  }
  ReportFileError(FormatString(u"The file %s is cut short or damaged: only what reads whole in it was taken. A copy "
                               u"of it is kept in %s.\n\n%s",
                               path.GetString(), kept.GetString(), document.GetErrorText().GetString()),
                  caption);
  return true;
}

CXmlNode* LoadHistory(CXmlDocument& document, const CString& path, const char16_t* recordList) {
  if (!LoadCompanion(document, path)) return nullptr;
  // Noted before the tree is changed, because it decides whether cut elements are dropped below.
  const bool whole = document.GetErrorText().IsEmpty();
  CXmlNode* top = document.GetRoot();
  CXmlNode* history = top->FindChild(u"history");
  if (history == nullptr || history->IsAttribute()) {
    while (!top->GetChildren().IsEmpty()) top->RemoveChild(top->GetChildren().head()->value());
    history = top->AddChild(u"history");
  }
  if (!whole) DropCutElements(document, *history, recordList);
  return history;
}

void DropCutElements(const CXmlDocument& document, CXmlNode& parent, const char16_t* recordList) {
  // Collected first, since removing a child inside the loop would disturb the list being walked. A
  // cut record list is kept and searched one level down: if the file ends inside its third record,
  // the first two remain and the third goes.
  std::vector<CXmlNode*> cut;
  for (CXmlNode* child : parent.GetChildren()) {
    if (child->IsAttribute() || !document.IsCut(child)) continue;
    if (recordList != nullptr && child->GetName() != nullptr && platform::EqualsNoCase(child->GetName(), recordList))
      DropCutElements(document, *child, nullptr);
    else
      cut.push_back(child);
  }
  for (CXmlNode* child : cut) parent.RemoveChild(child);
}

}  // namespace jobxml
