// Quantities: a value with a unit and, for rates, a unit below the line
// (pounds per acre), converted and combined through the unit table.
//
// The units are held as copies of unit records. A quantity may carry its own
// conversion factors, used instead of its units' factors; 0 means that the
// unit's factor applies. Incompatible units never fail loudly: conversions and
// sums give the empty quantity (value 0, no units, no factors).
#pragma once

#include "foundation/records/units.h"

class CQuantity {
 public:
  // The empty quantity.
  CQuantity() = default;
  // From unit records (null for none). A factor given with a factor unit is
  // stored as the factor times that unit's factor.
  CQuantity(double value, const CUnitRecord* unit, const CUnitRecord* denomUnit = nullptr, double unitFactor = 0.0,
            const CUnitRecord* unitFactorUnit = nullptr, double denomFactor = 0.0,
            const CUnitRecord* denomFactorUnit = nullptr);
  // The same with unit ids looked up in the unit table (kRecordIdNone for
  // none; an id the table lacks counts as none).
  CQuantity(double value, DWORD unitId, DWORD denomUnitId = kRecordIdNone, double unitFactor = 0.0,
            DWORD unitFactorUnitId = kRecordIdNone, double denomFactor = 0.0,
            DWORD denomFactorUnitId = kRecordIdNone);
  CQuantity(const CQuantity&) = default;
  CQuantity& operator=(const CQuantity&) = default;

  void Clear() { *this = CQuantity(); }

  double GetValue() const { return m_value; }
  void SetValue(double value) { m_value = value; }
  // The held unit records, or null when absent.
  const CUnitRecord* GetUnit() const { return HasUnit() ? &m_unit : nullptr; }
  const CUnitRecord* GetDenomUnit() const { return HasDenomUnit() ? &m_denomUnit : nullptr; }
  DWORD GetUnitId() const { return m_unit.GetId(); }
  DWORD GetDenomUnitId() const { return m_denomUnit.GetId(); }
  bool HasUnit() const { return m_unit.GetId() != kRecordIdNone; }
  bool HasDenomUnit() const { return m_denomUnit.GetId() != kRecordIdNone; }
  // The stored factors (0: the unit's own factor applies).
  double GetStoredUnitFactor() const { return m_unitFactor; }
  double GetStoredDenomFactor() const { return m_denomFactor; }
  // The effective factors: the stored factor when not 0, else the unit's
  // factor, else 1.0.
  double GetUnitFactor() const;
  double GetDenomFactor() const;

  // The quantity in other units; the empty quantity when the categories do
  // not match (a zero quantity takes the target units whatever they are).
  CQuantity Convert(const CUnitRecord* unit, const CUnitRecord* denomUnit, double unitFactor = 0.0,
                    const CUnitRecord* unitFactorUnit = nullptr, double denomFactor = 0.0,
                    const CUnitRecord* denomFactorUnit = nullptr) const;
  CQuantity ConvertTo(DWORD unitId, DWORD denomUnitId = kRecordIdNone, double unitFactor = 0.0,
                      DWORD unitFactorUnitId = kRecordIdNone, double denomFactor = 0.0,
                      DWORD denomFactorUnitId = kRecordIdNone) const;

  // Replaces this quantity by Add(*this, other).
  CQuantity& operator+=(const CQuantity& other);

  CQuantity MultiplyBy(double factor) const;
  CQuantity Abs() const;

  // This value against the other quantity converted into this one's units
  // (an incompatible other counts as 0).
  bool IsLess(const CQuantity& other) const;
  bool IsLessOrEqual(const CQuantity& other) const;
  bool IsGreater(const CQuantity& other) const;
  bool EqualsConverted(const CQuantity& other) const;
  bool IsZero() const { return m_value == 0.0; }

  // The value converted into the unit, with the decimals and the unit's
  // label ("4050.2 ft"). A rate keeps its denominator ("12.50 lbs/ac").
  CString Format(DWORD unitId, int decimals) const;
  // As Format, with 0 decimals above 10000 (in size), 1 above 1000, else 2.
  CString FormatAutoDecimals(DWORD unitId) const;

  // Writes the quantity as the parent's child element of that name (replacing
  // one that exists): the value as text, "unit" / "denomunit" ids and
  // "unitconv" / "denomunitconv" factors as attributes, the labels as
  // "unitdesc" / "denomunitdesc" child elements. Returns the element.
  CXmlNode* WriteQuantityXml(CXmlNode& parent, const char16_t* name) const;
  // Reads the quantity from the parent's child element of that name; the
  // defaults fill in what the element lacks (everything, when there is no
  // element). Returns the element, or null.
  CXmlNode* ReadQuantityXml(CXmlNode* parent, const char16_t* name, double defValue, DWORD defUnitId,
                            DWORD defDenomUnitId = kRecordIdNone, double defUnitFactor = 0.0,
                            DWORD defUnitFactorUnitId = kRecordIdNone, double defDenomFactor = 0.0,
                            DWORD defDenomFactorUnitId = kRecordIdNone);

 private:
  double m_value = 0.0;
  double m_unitFactor = 0.0;
  double m_denomFactor = 0.0;
  CUnitRecord m_unit;       // absent while its id is kRecordIdNone
  CUnitRecord m_denomUnit;  // the same
};

// The quantity's value expressed in the reference's units and effective
// factors; 0 when incompatible.
double ConvertQuantityToUnit(const CQuantity& quantity, const CQuantity& reference);

// Sum and difference in a's units; the empty quantity when the units do not
// match. A quantity without any unit and with the value 0 (the empty
// quantity) adds as nothing.
CQuantity Add(const CQuantity& a, const CQuantity& b);
CQuantity Subtract(const CQuantity& a, const CQuantity& b);
// Product and quotient, units of one category cancelling (lbs/ac x ha = lbs).
CQuantity Multiply(const CQuantity& a, const CQuantity& b);
CQuantity Divide(const CQuantity& a, const CQuantity& b);
CQuantity QuantityAbs(const CQuantity& quantity);
