/*
 * Converts, compares, combines and formats values that carry a unit and perhaps a denominator
 * unit. Conversion runs through one helper that reports failure as a bool; the public functions
 * turn that failure into the empty quantity. Sums and comparisons first bring the second operand
 * into the first one's units, and division is multiplication by a reciprocal. A stored factor of 0
 * means "use the unit's own factor" throughout, so code that passes factors on must choose between
 * the stored and the effective one.
 */
#include "foundation/records/quantity.h"

#include <cmath>


namespace {

// A factor of 2 given in a unit whose own factor is 50 becomes 100. A factor of 0 stays 0 and so
// keeps its meaning of "not given".
double ScaledFactor(double factor, const CUnitRecord* factorUnit) {
  return factorUnit != nullptr ? factorUnit->GetUnitConv() * factor : factor;
}

const CUnitRecord* FindUnit(DWORD id) {
  // A stored record without an id is never a unit of a quantity.
  return id == kRecordIdNone ? nullptr : GetUnitTable()->FindById(id);
}

// Folds a null pointer and a record without an id into one "absent" value, so callers need not
// tell them apart.
DWORD IdOf(const CUnitRecord* unit) { return unit != nullptr ? unit->GetId() : kRecordIdNone; }

bool IsPresent(const CUnitRecord* unit) { return IdOf(unit) != kRecordIdNone; }

// Both absent, or both present with the same category.
bool SameCategory(const CUnitRecord* a, const CUnitRecord* b) {
  // One present and one absent do not match: a rate never converts into a plain amount.
  if (!IsPresent(a) || !IsPresent(b)) return IsPresent(a) == IsPresent(b);
  return a->GetType() == b->GetType();
}

// The conversion itself; false when the units do not match or a factor is 0
// (which would divide by zero).
bool TryConvert(const CQuantity& q, const CUnitRecord* unit, const CUnitRecord* denomUnit, double unitFactor,
                const CUnitRecord* unitFactorUnit, double denomFactor, const CUnitRecord* denomFactorUnit,
                CQuantity& out) {
  // Comes before the category check, which is why a zero takes the target units whatever they are.
  if (q.GetValue() == 0.0) {
    out = CQuantity(0.0, unit, denomUnit, unitFactor, unitFactorUnit, denomFactor, denomFactorUnit);
    return true;
  }
  // Ids alone decide here, and q comes back with its own stored factors.
  if (IdOf(unit) == q.GetUnitId() && IdOf(denomUnit) == q.GetDenomUnitId()) {
    out = q;
    return true;
  }
  if (!SameCategory(q.GetUnit(), unit) || !SameCategory(q.GetDenomUnit(), denomUnit)) return false;
  // Scaled once here; the constructor call at the end passes null factor units so that the factors
  // are not scaled a second time.
  unitFactor = ScaledFactor(unitFactor, unitFactorUnit);
  denomFactor = ScaledFactor(denomFactor, denomFactorUnit);
  double value = q.GetValue();
  if (q.HasUnit()) {
    // The category check has passed and q has a unit, so the target unit is present and not null
    // here.
    const double target = unitFactor != 0.0 ? unitFactor : unit->GetUnitConv();
    if (target == 0.0) return false;
    // With source factor 12 and target factor 3, a value of 10 becomes 12 / 3 * 10 = 40: smaller
    // units, more of them.
    value = (q.GetUnitFactor() / target) * value;
  }
  if (q.HasDenomUnit()) {
    const double target = denomFactor != 0.0 ? denomFactor : denomUnit->GetUnitConv();
    if (target == 0.0 || q.GetDenomFactor() == 0.0) return false;
    // Below the line the ratio works the other way: 10 per unit of factor 12 is 10 / (12 / 3) =
    // 2.5 per unit of factor 3.
    value = value / (q.GetDenomFactor() / target);
  }
  out = CQuantity(value, unit, denomUnit, unitFactor, nullptr, denomFactor, nullptr);
  return true;
}

// A zero that has a unit is not neutral: its category must still match in a sum.
bool IsNeutralForSum(const CQuantity& q) { return !q.HasUnit() && !q.HasDenomUnit() && q.GetValue() == 0.0; }

}  // namespace

CQuantity::CQuantity(double value, const CUnitRecord* unit, const CUnitRecord* denomUnit, double unitFactor,
                     const CUnitRecord* unitFactorUnit, double denomFactor, const CUnitRecord* denomFactorUnit)
    : m_value(value),
      m_unitFactor(ScaledFactor(unitFactor, unitFactorUnit)),
      m_denomFactor(ScaledFactor(denomFactor, denomFactorUnit)) {
  // Copied, so the quantity does not depend on how long the caller's record lives.
  if (unit != nullptr) m_unit = *unit;
  if (denomUnit != nullptr) m_denomUnit = *denomUnit;
}

CQuantity::CQuantity(double value, DWORD unitId, DWORD denomUnitId, double unitFactor, DWORD unitFactorUnitId,
                     double denomFactor, DWORD denomFactorUnitId)
    : CQuantity(value, FindUnit(unitId), FindUnit(denomUnitId), unitFactor, FindUnit(unitFactorUnitId), denomFactor,
                FindUnit(denomFactorUnitId)) {}

double CQuantity::GetUnitFactor() const {
  if (m_unitFactor != 0.0) return m_unitFactor;
  return HasUnit() ? m_unit.GetUnitConv() : 1.0;
}

double CQuantity::GetDenomFactor() const {
  if (m_denomFactor != 0.0) return m_denomFactor;
  return HasDenomUnit() ? m_denomUnit.GetUnitConv() : 1.0;
}

CQuantity CQuantity::Convert(const CUnitRecord* unit, const CUnitRecord* denomUnit, double unitFactor,
                             const CUnitRecord* unitFactorUnit, double denomFactor,
                             const CUnitRecord* denomFactorUnit) const {
  CQuantity result;
  // The result does not tell a mismatch from a true zero, so Add and Multiply call TryConvert
  // themselves and test its bool.
  if (!TryConvert(*this, unit, denomUnit, unitFactor, unitFactorUnit, denomFactor, denomFactorUnit, result))
    return CQuantity();
  return result;
}

CQuantity CQuantity::ConvertTo(DWORD unitId, DWORD denomUnitId, double unitFactor, DWORD unitFactorUnitId,
                               double denomFactor, DWORD denomFactorUnitId) const {
  // Besides saving the lookups, this keeps a quantity whose held unit is not in the table; a
  // lookup would make that unit absent and the conversion would fail.
  if (unitId == GetUnitId() && denomUnitId == GetDenomUnitId()) return *this;
  return Convert(FindUnit(unitId), FindUnit(denomUnitId), unitFactor, FindUnit(unitFactorUnitId), denomFactor,
                 FindUnit(denomFactorUnitId));
}

CQuantity CQuantity::MultiplyBy(double factor) const {
  CQuantity result(*this);
  result.m_value *= factor;
  return result;
}

CQuantity CQuantity::Abs() const {
  CQuantity result(*this);
  result.m_value = std::fabs(m_value);
  return result;
}

CQuantity QuantityAbs(const CQuantity& quantity) { return quantity.Abs(); }

double ConvertQuantityToUnit(const CQuantity& quantity, const CQuantity& reference) {
  // Passes the reference's effective factors, already resolved, hence the null factor units. A
  // mismatch yields the empty quantity and thus 0.
  return quantity
      .Convert(reference.GetUnit(), reference.GetDenomUnit(), reference.GetUnitFactor(), nullptr,
               reference.GetDenomFactor(), nullptr)
      .GetValue();
}

bool CQuantity::IsLess(const CQuantity& other) const { return m_value < ConvertQuantityToUnit(other, *this); }
bool CQuantity::IsLessOrEqual(const CQuantity& other) const { return m_value <= ConvertQuantityToUnit(other, *this); }
bool CQuantity::IsGreater(const CQuantity& other) const { return m_value > ConvertQuantityToUnit(other, *this); }
bool CQuantity::EqualsConverted(const CQuantity& other) const {
  // An exact comparison of doubles, without a tolerance for rounding in the conversion.
  return m_value == ConvertQuantityToUnit(other, *this);
}

CQuantity Add(const CQuantity& a, const CQuantity& b) {
  // The neutral checks must precede the category check, since the empty quantity has no unit and
  // would not match one that has.
  if (IsNeutralForSum(b)) return a;
  if (IsNeutralForSum(a)) return b;
  if (!SameCategory(a.GetUnit(), b.GetUnit()) || !SameCategory(a.GetDenomUnit(), b.GetDenomUnit())) return CQuantity();
  if (a.GetValue() == 0.0) return b;
  CQuantity sum;
  // Stored factors, not effective ones, so that a 0 in a stays "the unit's own factor" in a
  // converted sum.
  if (!TryConvert(b, a.GetUnit(), a.GetDenomUnit(), a.GetStoredUnitFactor(), nullptr, a.GetStoredDenomFactor(),
                  nullptr, sum))
    return CQuantity();
  sum.SetValue(a.GetValue() + sum.GetValue());
  return sum;
}

CQuantity& CQuantity::operator+=(const CQuantity& other) { return *this = Add(*this, other); }

CQuantity Subtract(const CQuantity& a, const CQuantity& b) { return Add(a, b.MultiplyBy(-1.0)); }

CQuantity Multiply(const CQuantity& a, const CQuantity& b) {
  // A working copy that the cancelling steps re-express; the four flags track which units are
  // still uncancelled.
  CQuantity bp(b);
  bool aUnit = a.HasUnit();
  bool aDenom = a.HasDenomUnit();
  bool bUnit = bp.HasUnit();
  bool bDenom = bp.HasDenomUnit();

  // a's unit against b's denominator (ha x lbs/ac): b's denominator is
  // expressed in a's unit, and both cancel.
  if (aUnit && bDenom && a.GetUnit()->GetType() == bp.GetDenomUnit()->GetType()) {
    CQuantity converted;
    // With a = 2 in a unit of factor 10 and b = 3 per unit of factor 5, b becomes 3 / (5 / 10) = 6
    // and the product is 12.
    if (!TryConvert(bp, bp.GetUnit(), a.GetUnit(), bp.GetUnitFactor(), nullptr, a.GetUnitFactor(), nullptr,
                    converted))
      return CQuantity();
    bp = converted;
    aUnit = false;
    bDenom = false;
  }
  // a's denominator against b's unit (lbs/ac x ha).
  if (aDenom && bUnit && a.GetDenomUnit()->GetType() == bp.GetUnit()->GetType()) {
    // Works on bp as the first step left it, so both pairs can cancel and leave a plain number.
    CQuantity converted;
    if (!TryConvert(bp, a.GetDenomUnit(), bp.GetDenomUnit(), a.GetDenomFactor(), nullptr, bp.GetDenomFactor(),
                    nullptr, converted))
      return CQuantity();
    bp = converted;
    aDenom = false;
    bUnit = false;
  }

  // What remains on one side only is kept; a product of two units is not.
  const CUnitRecord* unit = nullptr;
  double unitFactor = 0.0;
  if (!aUnit && bUnit) {
    unit = bp.GetUnit();
    // The effective factor is stored in the product, so its later conversions use the factor that
    // applied here.
    unitFactor = bp.GetUnitFactor();
  } else if (aUnit && !bUnit) {
    unit = a.GetUnit();
    unitFactor = a.GetUnitFactor();
  }
  const CUnitRecord* denomUnit = nullptr;
  double denomFactor = 0.0;
  if (!aDenom && bDenom) {
    denomUnit = bp.GetDenomUnit();
    denomFactor = bp.GetDenomFactor();
  } else if (aDenom && !bDenom) {
    denomUnit = a.GetDenomUnit();
    denomFactor = a.GetDenomFactor();
  }
  // The unit pointers may point into the local bp; the constructor copies the records before bp
  // goes away.
  return CQuantity(a.GetValue() * bp.GetValue(), unit, denomUnit, unitFactor, nullptr, denomFactor, nullptr);
}

CQuantity Divide(const CQuantity& a, const CQuantity& b) {
  // Units and stored factors swap sides together: lbs / (lbs/ac) becomes lbs x ac/lbs, the lbs
  // cancel and ac remains.
  const CQuantity reciprocal(1.0 / b.GetValue(), b.GetDenomUnit(), b.GetUnit(), b.GetStoredDenomFactor(), nullptr,
                             b.GetStoredUnitFactor(), nullptr);
  return Multiply(a, reciprocal);
}

namespace {

CString FormatConverted(const CQuantity& converted, int decimals) {
  CString text = FormatString(u"%.*lf", decimals, converted.GetValue());
  // A small negative value that rounds to zero shows as 0, not -0.
  const std::u16string_view digits = text.view();
  // "-0.00" holds nothing but zeros and the point after its sign and loses it; "-0.05" keeps it.
  // This must run before the labels are appended, whose letters would defeat the search.
  if (digits.size() > 1 && digits[0] == u'-' &&
      digits.find_first_not_of(u"0.", 1) == std::u16string_view::npos)
    text = text.Mid(1);
  if (converted.HasUnit()) text += u" " + GetUnitLabel(converted.GetUnit());
  if (converted.HasDenomUnit()) text += u"/" + GetUnitLabel(converted.GetDenomUnit());
  return text;
}

}  // namespace

CString CQuantity::Format(DWORD unitId, int decimals) const {
  // Passing the own denominator id converts a rate above the line only. An incompatible unit shows
  // as zero without a label.
  return FormatConverted(ConvertTo(unitId, GetDenomUnitId()), decimals);
}

CString CQuantity::FormatAutoDecimals(DWORD unitId) const {
  const CQuantity converted = ConvertTo(unitId, GetDenomUnitId());
  // The decimals follow the size whatever the sign: -12345.6 shows as
  // "-12346" as 12345.6 shows as "12346", not with two decimals.
  const double size = std::fabs(converted.GetValue());
  // The limits are exclusive and apply to the converted value before rounding: exactly 10000 gets
  // 1 decimal, exactly 1000 gets 2, and 9999.96 shows as "10000.0".
  return FormatConverted(converted, size > 10000.0 ? 0 : size > 1000.0 ? 1 : 2);
}
