// Small readers and writers of the job files' values: record ids, reals,
// integers, flags, times and areas, found by name without regard to case.
#pragma once

#include "foundation/records/quantity.h"
#include "foundation/records/record.h"
#include "foundation/text/time_utils.h"

class CXmlDocument;
class CXmlNode;

namespace jobxml {

// The child element of that name, or null (parent may be null).
CXmlNode* Child(CXmlNode* parent, const char16_t* name);
// The child of that name, added when missing.
CXmlNode* FindOrAdd(CXmlNode& parent, const char16_t* name);
// The child emptied (children and text), or a new one.
CXmlNode* ClearOrAdd(CXmlNode& parent, const char16_t* name);

// Record id of the child's text (or of the attribute); none when absent.
DWORD GetId(CXmlNode* parent, const char16_t* name, DWORD defaultId = kRecordIdNone);
double GetReal(CXmlNode* parent, const char16_t* name, double defaultValue = 0.0);
// Read as a real and truncated toward zero.
LONG GetLong(CXmlNode* parent, const char16_t* name, LONG defaultValue = 0);
bool GetFlag(CXmlNode* parent, const char16_t* name, bool defaultValue = false);
CString GetText(CXmlNode* parent, const char16_t* name);
bool Has(CXmlNode* parent, const char16_t* name);
// An element (not an attribute) of that name, compared without regard to case.
bool IsElement(const CXmlNode* node, const char16_t* name);

// Appends children (or attributes) in the files' formats.
void AddId(CXmlNode& parent, const char16_t* name, DWORD id, bool isAttribute = false);
void AddReal(CXmlNode& parent, const char16_t* name, double value);
void AddLong(CXmlNode& parent, const char16_t* name, LONG value, bool isAttribute = false);
void AddFlag(CXmlNode& parent, const char16_t* name, bool value, bool isAttribute = false);
// Replaces the text of an existing child or adds one.
void SetValue(CXmlNode& parent, const char16_t* name, const CString& text);

// A time element: text for display (date or time), attribute "utc"; an
// unset time is an empty element.
void AddTime(CXmlNode& parent, const char16_t* name, TimeValue time, bool asDate);
// "utc" of the element; when it is absent or 0 and textFallback is set, the
// element's text read as a number of seconds.
TimeValue ReadTime(CXmlNode& element, bool textFallback);

// An area quantity, 0 in the settings' area unit when absent.
CQuantity ReadArea(CXmlNode* parent, const char16_t* name);
// Acres of an area (ids: 2 hectares, 4 acres, 13 dekares).
constexpr DWORD kHectares = 2;
constexpr DWORD kAcres = 4;
constexpr DWORD kDekares = 13;
// Charge units of the built-in Charge Units list.
constexpr DWORD kChargeHectares = 96;
constexpr DWORD kChargeAcres = 97;
constexpr DWORD kChargeHours = 98;
constexpr DWORD kChargeDekares = 108;
double AreaIn(const CQuantity& area, DWORD unitId);
// The area in the settings' area unit.
double AreaValue(const CQuantity& area);
CQuantity ZeroAcres();

// Loads a companion file of the project folder (lastop.xml,
// jobconditions.xml, supplytable.xml). A missing file loads empty; true. A
// file that is there but does not read whole (cut short, damaged) is said in
// words naming it, and kept as path + ".bad" before anything may save over
// it (once for the same damaged bytes); the document holds what was read,
// with the cut elements marked (CXmlDocument::IsCut); true when the copy is
// kept. False, said in words, when the file cannot be read at all or its
// damaged copy cannot be kept: it must not be saved over then.
bool LoadCompanion(CXmlDocument& document, const CString& path);

// Loads a companion file of the project folder (missing or damaged: empty)
// and finds or adds its root "history"; a foreign top-level element is
// dropped so that the file saves with one root. Of a copy cut short, what
// the file ends inside is dropped, so that a save never writes half an
// element back as a whole one: a child of "history" goes whole, except the
// list named recordList (when given), which keeps its whole records and
// loses only the record the cut runs through. Null when the file must not
// be saved over (see LoadCompanion).
CXmlNode* LoadHistory(CXmlDocument& document, const CString& path, const char16_t* recordList = nullptr);
// Drops the children of parent that a failed load left open (see
// CXmlDocument::IsCut); of the one named recordList only its cut children.
void DropCutElements(const CXmlDocument& document, CXmlNode& parent, const char16_t* recordList = nullptr);

}  // namespace jobxml
