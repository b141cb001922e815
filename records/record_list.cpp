/*
 * Holds the type-independent part of the record lists: element naming, value lookup and comparison
 * helpers that the list template calls.
 */
#include "records/record_list.h"

CString ListElementName(const CString& recordElementName) { return recordElementName + u"_list"; }

const char16_t* FindBaseValue(const CXmlNode& element, const char16_t* name) {
  const CXmlNode* node = element.FindChild(name);
  if (node == nullptr) return nullptr;
  // An element without text gives an empty string, so null means only that the name is absent.
  return node->GetText() ? node->GetText() : u"";
}

bool ReadFlagText(const char16_t* text) { return text != nullptr && ParseDecimal(text) != 0.0; }

bool SameDesc(const CString& a, const CString& b, bool ignoreCase) {
  return ignoreCase ? platform::EqualsNoCase(a.view(), b.view()) : a == b;
}

void WriteRecordElement(const CRecordListInfo& list, CRecord& record, CXmlNode& element) {
  WriteBaseXml(list, record, element);
}

CRecordListBase::CRecordListBase(const CString& displayName, const CString& elementName)
    : m_displayName(displayName), m_elementName(elementName) {}

// Drops just the pointers; the derived list's destructor has already run and freed the records.
CRecordListBase::~CRecordListBase() { m_records.RemoveAll(); }
