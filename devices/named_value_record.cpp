/*
 * Keeps device values as text under translated names and filters them on the way in. Drivers set
 * numbers through the record; the table checks them against the value's range and stores either
 * the reading or the no-reading text, and Publish passes the result to the map's data item. A
 * value has to be registered before SetNumber accepts it, while a range is optional.
 */
#include "devices/named_value_record.h"

#include <cmath>
#include <cstdio>

#include "foundation/settings/accessors.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "mapview/items/data_item_catalog.h"

CString MakeIndexedName(const CString& base, int index) {
  if (index == 0) return base;
  CString name;
  name.Format(u"%s%d", base.GetString(), index + 1);
  return name;
}

CString MakeValueName(const char16_t* translatable, int index) {
  return MakeIndexedName(CString(TranslateText(translatable)), index);
}

CString FormatValueNumber(double value) {
  CString text;
  text.Format(u"%.8lf", value);
  return text;
}

// A name already listed has its range replaced, because FindRange returns the first match and a
// second entry would never be seen.
void CDeviceValueTable::SetRange(const CString& name, double low, double high, double noReading) {
  for (Range& range : m_ranges)
    if (range.name == name) {
      range = Range{name, low, high, noReading};
      return;
    }
  m_ranges.push_back(Range{name, low, high, noReading});
}

const CDeviceValueTable::Range* CDeviceValueTable::FindRange(const CString& name) const {
  for (const Range& range : m_ranges)
    if (range.name == name) return &range;
  return nullptr;
}

bool CDeviceValueTable::IsReading(const CString& name, double value) const {
  const Range* range = FindRange(name);
  // Both limits count as readings. NaN and infinity fail even for a value without a range.
  return std::isfinite(value) && (!range || (value >= range->low && value <= range->high));
}

CString CDeviceValueTable::NoReadingText(const CString& name) const {
  const Range* range = FindRange(name);
  return range ? FormatValueNumber(range->noReading) : GetDefault(name);
}

void CDeviceValueTable::SetNumber(const CString& name, double value) {
  if (!HasValue(name)) return;
  CNamedValueTable::SetValue(name, IsReading(name, value) ? FormatValueNumber(value) : NoReadingText(name));
}

void CDeviceValueTable::SetValue(const CString& name, const CString& text) {
  if (!FindRange(name)) {
    CNamedValueTable::SetValue(name, text);
    return;
  }
  // A reading in range keeps the text it came as ("16" stays "16").
  double value = kNoReading;
  // Text that does not begin with a number leaves NaN here, which IsReading rejects, so the
  // no-reading text is stored.
  if (std::sscanf(WideToAnsi(text.GetString()), "%lf", &value) != 1) value = kNoReading;
  CNamedValueTable::SetValue(name, IsReading(name, value) ? text : NoReadingText(name));
}

void CDeviceValueTable::Publish(const CString& name, const CNamedValue& value) {
  CDataItemCatalog* catalog = GetDataItemCatalog();
  if (!catalog) return;
  if (value.kind == kValueNumber)
    catalog->SetValueByName(name, ParseDecimal(value.currentText.GetString()));
  else
    catalog->SetTextByName(name, value.currentText);
}

void CNamedValueRecord::SetFix(const CGpsFix* fix) {
  if (!fix) {
    m_fix.Reset();
    return;
  }
  m_fix = *fix;
  // The old values go when the new fix comes, so rates for this fix must be set after SetFix or
  // they would be wiped.
  m_values.ResetToDefaults(false);
}

void CNamedValueRecord::RegisterValue(const CString& name, int kind, const CString& defaultText,
                                      const CString& column) {
  m_values.SetKind(name, kind);
  m_values.SetDefault(name, defaultText);
  // Written directly, past SetValue and its range check, so a default such as -1 may lie outside
  // the range. Registering a name again also resets its current text.
  m_values.FindOrInsert(name).currentText = defaultText;
  if (!column.IsEmpty()) m_values.SetColumn(name, column);
}

void CNamedValueRecord::RegisterNumber(const CString& name, double defaultValue, const CString& column) {
  RegisterValue(name, kValueNumber, FormatValueNumber(defaultValue), column);
}

void CNamedValueRecord::SetNumber(const CString& name, double value) { m_values.SetNumber(name, value); }

double CNamedValueRecord::GetNumber(const CString& name) const {
  return ParseDecimal(m_values.GetValue(name).GetString());
}
