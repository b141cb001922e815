/*
 * Stores a quantity as one named XML element and reads it back. The element's text is the value;
 * unit ids, labels and factors are added to it as named values. Labels are written for the reader
 * of the document and are ignored on loading.
 */
#include "foundation/formats/xml_document.h"
#include "foundation/records/quantity.h"
#include "foundation/records/xml_numbers.h"
#include "foundation/text/decimal.h"

// Reuses an existing child of that name, emptied first, so values of an earlier unit cannot
// linger.
CXmlNode* CQuantity::WriteQuantityXml(CXmlNode& parent, const char16_t* name) const {
  CXmlNode* element = parent.FindChild(name);
  if (element == nullptr) {
    element = parent.AddChild(name);
  } else {
    element->Clear();
    element->SetName(name);
  }
  element->SetText(FormatExactDecimal(m_value, 6), false);
  // Written even without a unit, because ReadQuantityXml looks for "unit" to choose between stored
  // units and the caller's defaults.
  element->AddValue(u"unit", FormatRecordId(GetUnitId()), true);
  if (HasUnit()) element->AddValue(u"unitdesc", GetUnitLabel(&m_unit), false);
  // The stored factor is already scaled to the base unit, so no "unitconvref" goes with it;
  // reading then takes it unscaled.
  if (m_unitFactor != 0.0) element->AddValue(u"unitconv", FormatFactorText(m_unitFactor), true);
  if (HasDenomUnit()) {
    element->AddValue(u"denomunit", FormatRecordId(GetDenomUnitId()), true);
    element->AddValue(u"denomunitdesc", GetUnitLabel(&m_denomUnit), false);
    if (m_denomFactor != 0.0) element->AddValue(u"denomunitconv", FormatFactorText(m_denomFactor), true);
  }
  return element;
}

// Overwrites the whole quantity in every case. A null result means that the element was not found
// and the defaults were used entirely.
CXmlNode* CQuantity::ReadQuantityXml(CXmlNode* parent, const char16_t* name, double defValue, DWORD defUnitId,
                                     DWORD defDenomUnitId, double defUnitFactor, DWORD defUnitFactorUnitId,
                                     double defDenomFactor, DWORD defDenomFactorUnitId) {
  CXmlNode* element = parent != nullptr ? parent->FindChild(name) : nullptr;
  if (element == nullptr) {
    *this = CQuantity(defValue, defUnitId, defDenomUnitId, defUnitFactor, defUnitFactorUnitId, defDenomFactor,
                      defDenomFactorUnitId);
    return nullptr;
  }
  const char16_t* text = element->GetText();
  const double value = ParseDecimal(text != nullptr ? text : u"");
  // Without "unit" just the value comes from the element; units and factors are the defaults, even
  // if it holds a factor.
  if (element->FindChild(u"unit") == nullptr) {
    *this = CQuantity(value, defUnitId, defDenomUnitId, defUnitFactor, defUnitFactorUnitId, defDenomFactor,
                      defDenomFactorUnitId);
    return element;
  }
  const CString noFactor = FormatString(u"%.8lf", 0.0);
  *this = CQuantity(value, ParseRecordId(element->GetValue(u"unit", CString())),
                    ParseRecordId(element->GetValue(u"denomunit", CString())),
                    ParseDecimal(element->GetValue(u"unitconv", noFactor)),
                    ParseRecordId(element->GetValue(u"unitconvref", CString())),
                    ParseDecimal(element->GetValue(u"denomunitconv", noFactor)),
                    ParseRecordId(element->GetValue(u"denomunitconvref", CString())));
  return element;
}
