/*
 * Checks construction, conversion, arithmetic, comparison and formatting of CQuantity against
 * figures worked out from unit factors. Most tests fill a table of cases and send them through one
 * loop, with the case's text in the failure message. The cases share a few rules: the first
 * operand sets the units of a sum or comparison, a zero value fits a target of any category, and
 * units that cannot be converted give the empty quantity, which compares as 0. Unit ids are
 * resolved through the table that GetUnitTable returns, and one test inserts a record of its own
 * there.
 */
#include "foundation/records/quantity.h"

#include <cmath>

#include "foundation/records/records_test_env.h"

namespace {

using namespace unit_ids;
constexpr DWORD kNone = kRecordIdNone;

// Outside figures (exact definitions, and the table's nine-digit acre).
constexpr double kAcreM2 = 4046.85642;
// Kilograms in a pound; expected weights are multiplied by it to reach kilograms and divided by it
// to reach pounds.
constexpr double kPoundKg = 0.45359237;
constexpr double kGallonL = 3.7854118;

// Tells the empty quantity from a plain zero such as 0 ac, which still has a unit. The stored
// factors are read because GetUnitFactor and GetDenomFactor answer 1.0 when no factor is stored.
void ExpectEmpty(const CQuantity& q, const char* what) {
  EXPECT_EQ(q.GetValue(), 0.0) << what;
  EXPECT_FALSE(q.HasUnit()) << what;
  EXPECT_FALSE(q.HasDenomUnit()) << what;
  EXPECT_EQ(q.GetStoredUnitFactor(), 0.0) << what;
  EXPECT_EQ(q.GetStoredDenomFactor(), 0.0) << what;
}

// The tolerance is relative, with a tiny absolute part that keeps it above zero when the expected
// value is 0: for 200 it is about 2e-10. The fabs keeps it positive for negative values.
void ExpectQuantity(const CQuantity& q, double value, DWORD unit, DWORD denom, const char* what) {
  EXPECT_NEAR(q.GetValue(), value, std::fabs(value) * 1e-12 + 1e-15) << what;
  EXPECT_EQ(q.GetUnitId(), unit) << what;
  EXPECT_EQ(q.GetDenomUnitId(), denom) << what;
}

TEST_F(UnitsTest, ConstructionTakesCopiesOfTheUnitsAndScalesFactors) {
  const CQuantity empty;
  ExpectEmpty(empty, "default");
  EXPECT_EQ(empty.GetUnit(), nullptr);
  EXPECT_EQ(empty.GetUnitFactor(), 1.0);
  EXPECT_EQ(empty.GetDenomFactor(), 1.0);

  // A 50 lb bag: factor 50 given in pounds.
  const CQuantity bags(3.0, kPound, kAcre, 50.0, kPound);
  // The factor is held in the base unit of its category, not as given: 50 x 0.45359237 =
  // 22.6796185 kg.
  EXPECT_EQ(bags.GetStoredUnitFactor(), 50.0 * kPoundKg);
  EXPECT_EQ(bags.GetUnitFactor(), 50.0 * kPoundKg);
  // No denominator factor was given, so the getter falls back to the acre's own factor.
  EXPECT_EQ(bags.GetDenomFactor(), kAcreM2);
  ASSERT_NE(bags.GetUnit(), nullptr);
  EXPECT_NE(bags.GetUnit(), GetUnitTable()->FindById(kPound));  // a copy
  EXPECT_EQ(bags.GetUnit()->GetShortName(), CString(u"lbs"));

  // Ids the table lacks count as none.
  const CQuantity unknown(2.0, 7777, 8888, 3.0, 9999);
  ExpectQuantity(unknown, 2.0, kNone, kNone, "unknown ids");
  // Without a known factor unit there is nothing to scale by, so 3.0 is stored as given.
  EXPECT_EQ(unknown.GetStoredUnitFactor(), 3.0);
}

TEST_F(UnitsTest, ConvertBetweenUnitsOfOneCategory) {
  // Each row gives a source, a target and the outcome. The first is 10 x 0.45359237 kg over
  // 0.404685642 ha, or 11.2085 kg/ha. A zero value takes the target's units even across
  // categories, while 2 ac to hours fails. The minute rows use the rounded factor 0.0166666667: 90
  // minutes come to 1.500000003 hours, and an expected 1.5 would miss the 1e-9 tolerance.
  const struct {
    const char* what;
    double value;
    DWORD unit, denom, toUnit, toDenom;
    bool compatible;
    double expected;
  } cases[] = {
      {"lbs/ac to kg/ha", 10, kPound, kAcre, kKilogram, kHectare, true, 11.2085115686},
      {"0 ac to hours takes the target", 0, kAcre, kNone, kHour, kNone, true, 0},
      {"0 ac to ft2", 0, kAcre, kNone, kSquareFoot, kNone, true, 0},
      {"2 ac to hours", 2, kAcre, kNone, kHour, kNone, false, 0},
      {"m to ft", 1609.344, kMeter, kNone, kFoot, kNone, true, 5280},
      {"mi to km", 1, kMile, kNone, kKilometer, kNone, true, 1.609344},
      {"ha to ac", 1, kHectare, kNone, kAcre, kNone, true, 10000 / kAcreM2},
      {"daa to m2", 3, kDekare, kNone, kSquareMeter, kNone, true, 3000},
      {"in to cm", 12, kInch, kNone, kCentimeter, kNone, true, 30.48},
      {"ton to lbs", 1, kTon, kNone, kPound, kNone, true, 2000},
      {"min to hr", 90, kMinute, kNone, kHour, kNone, true, 90 * 0.0166666667},
      {"gal/ac to l/ha", 5, kGallon, kAcre, kLiter, kHectare, true, 5 * kGallonL / (kAcreM2 / 10000)},
      {"rate to plain unit", 10, kPound, kAcre, kKilogram, kNone, false, 0},
      {"plain unit to rate", 10, kPound, kNone, kKilogram, kHectare, false, 0},
      {"rate with other denominator category", 10, kPound, kAcre, kPound, kHour, false, 0},
      {"unit to none", 10, kPound, kNone, kNone, kNone, false, 0},
      {"none to unit", 10, kNone, kNone, kPound, kNone, false, 0},
      {"number stays a number", 10, kNone, kNone, kNone, kNone, true, 10},
      {"per hour only", 4, kNone, kMinute, kNone, kHour, true, 4 / 0.0166666667},
  };
  for (const auto& c : cases) {
    const CQuantity q(c.value, c.unit, c.denom);
    const CQuantity byId = q.ConvertTo(c.toUnit, c.toDenom);
    CUnitTable* table = GetUnitTable();
    // The record overload marks a missing unit with a null pointer where ConvertTo takes kNone.
    // Both must give the same result for every row.
    const CQuantity byRecord = q.Convert(c.toUnit == kNone ? nullptr : table->FindById(c.toUnit),
                                         c.toDenom == kNone ? nullptr : table->FindById(c.toDenom));
    for (const CQuantity* r : {&byId, &byRecord}) {
      if (c.compatible) {
        // The tolerance shrinks to 0 when the expected value is 0, so those rows must match
        // exactly.
        EXPECT_NEAR(r->GetValue(), c.expected, std::fabs(c.expected) * 1e-9) << c.what;
        EXPECT_EQ(r->GetUnitId(), c.toUnit) << c.what;
        EXPECT_EQ(r->GetDenomUnitId(), c.toDenom) << c.what;
      } else {
        ExpectEmpty(*r, c.what);
      }
    }
  }
}

TEST_F(UnitsTest, ConvertWithFactors) {
  // Into the same units: a copy, the given factors not applied.
  const CQuantity bags(3.0, kPound, kNone, 50.0, kPound);
  const CQuantity same = bags.ConvertTo(kPound, kNone, 2.0);
  EXPECT_EQ(same.GetValue(), 3.0);
  EXPECT_EQ(same.GetStoredUnitFactor(), 50.0 * kPoundKg);

  // 3 bags of 50 lb are 68.04 kg.
  ExpectQuantity(bags.ConvertTo(kKilogram), 150.0 * kPoundKg, kKilogram, kNone, "bags to kg");
  // Into 25 kg sacks: 6.8 sacks; the result keeps the target factor.
  const CQuantity sacks = bags.ConvertTo(kKilogram, kNone, 25.0);
  // 3 x 22.6796185 kg is 68.0388555 kg, and a target factor of 25 makes that 2.72155422.
  ExpectQuantity(sacks, 150.0 * kPoundKg / 25.0, kKilogram, kNone, "bags to sacks");
  EXPECT_EQ(sacks.GetStoredUnitFactor(), 25.0);
  // The same sacks given as 25 kg by factor unit.
  EXPECT_EQ(bags.ConvertTo(kKilogram, kNone, 25.0, kKilogram).GetValue(), sacks.GetValue());
  // A rate per 100 ft2 into per acre.
  const CQuantity per100(2.0, kPound, kSquareFoot, 0.0, kNone, 100.0, kSquareFoot);
  // 100 ft2 are 9.290304 m2 and an acre holds about 435.6 such areas, so 2 lbs on each make about
  // 871.2 lbs/ac.
  ExpectQuantity(per100.ConvertTo(kPound, kAcre), 2.0 * kAcreM2 / (100 * 0.09290304), kPound, kAcre, "per 100 ft2");
}

TEST_F(UnitsTest, AZeroFactorGivesTheEmptyQuantityRatherThanInfinity) {
  CUnitTable* table = GetUnitTable();
  // The last argument is the conversion factor, here 0. The unit is placed in the weight category,
  // so the cases below meet the zero factor rather than a category mismatch.
  CUnitRecord* broken = table->Insert(CUnitRecord(5000, CString(u"broken"), CString(u"b"), CString(u"b"),
                                                   CString(u"weight"), 0, 0.0));
  ExpectEmpty(CQuantity(5.0, kPound).Convert(broken, nullptr), "into a zero factor");
  ExpectEmpty(CQuantity(5.0, kPound, 5000).ConvertTo(kPound, kPound), "out of a zero denominator");
  // Add converts the second quantity into the units of the first, which puts the zero factor on
  // the target side.
  ExpectEmpty(Add(CQuantity(1.0, 5000), CQuantity(1.0, kPound)), "sum into a zero factor");
}

TEST_F(UnitsTest, AddAndSubtractInTheFirstQuantitysUnits) {
  // A nonzero first quantity decides the unit: 1 ha + 1 ac is 1 + 0.404685642 ha. A zero or empty
  // one gives way to the other's units. In the rates row 1 kg/ha is about 0.892 lbs/ac, so the sum
  // is about 10.892. A nonzero plain number does not mix with a unit.
  const struct {
    const char* what;
    CQuantity a, b;
    bool compatible;
    double value;
    DWORD unit, denom;
  } cases[] = {
      {"ha + ac", {1, kHectare}, {1, kAcre}, true, 1.404685642, kHectare, kNone},
      {"0 ha + ac", {0, kHectare}, {1, kAcre}, true, 1, kAcre, kNone},
      {"ac + 0 ha", {1, kAcre}, {0, kHectare}, true, 1, kAcre, kNone},
      {"rates", {10, kPound, kAcre}, {1, kKilogram, kHectare}, true, 10 + (1 / kPoundKg) / (10000 / kAcreM2), kPound, kAcre},
      {"empty + ac", {}, {2, kAcre}, true, 2, kAcre, kNone},
      {"ac + empty", {2, kAcre}, {}, true, 2, kAcre, kNone},
      {"numbers", {2, kNone}, {3, kNone}, true, 5, kNone, kNone},
      {"ha + hr", {1, kHectare}, {1, kHour}, false, 0, kNone, kNone},
      {"rate + weight", {10, kPound, kAcre}, {1, kPound}, false, 0, kNone, kNone},
      {"rates of other denominators", {10, kPound, kAcre}, {1, kPound, kHour}, false, 0, kNone, kNone},
      {"number + ac", {2, kNone}, {1, kAcre}, false, 0, kNone, kNone},
  };
  for (const auto& c : cases) {
    const CQuantity sum = Add(c.a, c.b);
    if (!c.compatible) {
      ExpectEmpty(sum, c.what);
      // Subtract must refuse the same pairs as Add.
      ExpectEmpty(Subtract(c.a, c.b), c.what);
      continue;
    }
    ExpectQuantity(sum, c.value, c.unit, c.denom, c.what);
  }
  ExpectQuantity(Subtract(CQuantity(1, kHectare), CQuantity(1, kAcre)), 1 - kAcreM2 / 10000, kHectare, kNone, "ha - ac");
  // The zero minuend hands over its unit but the sign still turns, giving -1 ac and not 1 ac.
  ExpectQuantity(Subtract(CQuantity(0, kHectare), CQuantity(1, kAcre)), -1, kAcre, kNone, "0 ha - ac");
}

TEST_F(UnitsTest, MultiplyAndDivideCancelUnitsOfOneCategory) {
  // A denominator cancels against a unit of the same category after conversion: 2 ha are about
  // 4.942 ac, so 10 lbs/ac over them give about 49.42 lbs. Dividing lbs by lbs/ac cancels the
  // pounds and leaves the divisor's acres as the unit. Where the result would need two units above
  // or below the line, the plain product 6 remains and both units are dropped.
  const struct {
    const char* what;
    CQuantity product;
    double value;
    DWORD unit, denom;
  } cases[] = {
      {"lbs/ac x ha", Multiply({10, kPound, kAcre}, {2, kHectare}), 20 * 10000 / kAcreM2, kPound, kNone},
      {"ha x lbs/ac", Multiply({2, kHectare}, {10, kPound, kAcre}), 20 * 10000 / kAcreM2, kPound, kNone},
      {"gal/ac x ac", Multiply({5, kGallon, kAcre}, {40, kAcre}), 200, kGallon, kNone},
      {"lbs / ac", Divide({100, kPound}, {2, kAcre}), 50, kPound, kAcre},
      {"ac / hr", Divide({10, kAcre}, {5, kHour}), 2, kAcre, kHour},
      {"lbs / lbs/ac", Divide({100, kPound}, {50, kPound, kAcre}), 2, kAcre, kNone},
      {"ac x number", Multiply({3, kAcre}, {2, kNone}), 6, kAcre, kNone},
      {"ac x ac keeps no unit", Multiply({3, kAcre}, {2, kAcre}), 6, kNone, kNone},
      {"l/ha x kg/ha keeps no denominator", Multiply({3, kLiter, kHectare}, {2, kKilogram, kHectare}), 6, kNone, kNone},
  };
  for (const auto& c : cases) ExpectQuantity(c.product, c.value, c.unit, c.denom, c.what);

  // The product keeps the factor of the unit it kept.
  EXPECT_EQ(Divide({100, kPound}, {2, kAcre}).GetDenomFactor(), kAcreM2);
  // Dividing by zero follows double arithmetic.
  EXPECT_TRUE(std::isinf(Divide({100, kPound}, {0, kAcre}).GetValue()));
}

TEST_F(UnitsTest, ComparisonsConvertTheOtherQuantity) {
  const CQuantity hectare(1, kHectare);
  EXPECT_TRUE(hectare.IsLess({3, kAcre}));  // 3 acres are 1.214 ha
  // 2 acres are about 0.809 ha; together with the 3 acre case this brackets one hectare.
  EXPECT_FALSE(hectare.IsLess({2, kAcre}));
  EXPECT_TRUE(hectare.IsGreater({2, kAcre}));
  EXPECT_TRUE(hectare.IsLessOrEqual({10000, kSquareMeter}));
  EXPECT_TRUE(hectare.EqualsConverted({10000, kSquareMeter}));
  EXPECT_TRUE(CQuantity(1, kMeter).EqualsConverted({100, kCentimeter}));
  // An incompatible quantity counts as 0.
  EXPECT_TRUE(hectare.IsGreater({5, kHour}));
  // The 5 hours count as 0 here too, so -1 is less; the pair of checks shows that the 5 itself is
  // not compared.
  EXPECT_TRUE(CQuantity(-1, kHectare).IsLess({5, kHour}));
  EXPECT_TRUE(CQuantity(0, kHectare).IsZero());
  EXPECT_EQ(ConvertQuantityToUnit({2, kAcre}, hectare), 2 * kAcreM2 / 10000);
  // The result is a bare double, so a failed conversion cannot be told from a true zero.
  EXPECT_EQ(ConvertQuantityToUnit({2, kAcre}, {1, kHour}), 0.0);
}

TEST_F(UnitsTest, MultiplyByAndAbsKeepUnitsAndFactors) {
  // The factor 7 comes without a factor unit and is therefore stored unscaled.
  const CQuantity q(-2.5, kPound, kAcre, 7.0);
  // The free function QuantityAbs must agree with the member Abs on units and factor.
  for (const CQuantity& r : {q.MultiplyBy(-2.0), q.Abs(), QuantityAbs(q)}) {
    EXPECT_EQ(r.GetUnitId(), kPound);
    EXPECT_EQ(r.GetDenomUnitId(), kAcre);
    EXPECT_EQ(r.GetStoredUnitFactor(), 7.0);
  }
  EXPECT_EQ(q.MultiplyBy(-2.0).GetValue(), 5.0);
  EXPECT_EQ(q.Abs().GetValue(), 2.5);
}

TEST_F(UnitsTest, FormatConvertsRoundsAndLabels) {
  // With -1 the number of decimals follows the size of the converted value, sign ignored: two up
  // to and including 1000, one up to and including 10000, none above. So 5 km shown in meters is
  // 5000 and gets one decimal. The sign is decided after rounding: -0.001 at two decimals prints
  // as 0.00, while -0.006 prints as -0.01.
  const struct {
    CQuantity q;
    DWORD unit;
    int decimals;  // -1: FormatAutoDecimals
    const char16_t* text;
  } cases[] = {
      {{1234.5, kMeter}, kFoot, 1, u"4050.2 ft"},
      {{1, kAcre}, kSquareFoot, 0, u"43560 ft\u00B2"},
      {{2.5, kAcre}, kAcre, 2, u"2.50 ac"},
      {{0.126, kHectare}, kHectare, 2, u"0.13 ha"},
      {{2, kAcre}, kHour, 2, u"0.00"},                // incompatible: no label
      {{10, kPound, kAcre}, kKilogram, 2, u"4.54 kg/ac"},  // a rate keeps its denominator
      {{7, kNone}, kNone, 1, u"7.0"},
      {{12345.6, kMeter}, kMeter, -1, u"12346 m"},
      {{1234.56, kMeter}, kMeter, -1, u"1234.6 m"},
      {{12.5, kMeter}, kMeter, -1, u"12.50 m"},
      {{10000, kMeter}, kMeter, -1, u"10000.0 m"},
      {{1000, kMeter}, kMeter, -1, u"1000.00 m"},
      {{-12345.6, kMeter}, kMeter, -1, u"-12346 m"},
      {{5, kKilometer}, kMeter, -1, u"5000.0 m"},
      {{-0.001, kAcre}, kAcre, 2, u"0.00 ac"},        // rounds to zero: no sign
      {{-0.0, kAcre}, kAcre, 2, u"0.00 ac"},
      {{-0.004, kHectare}, kHectare, 0, u"0 ha"},
      {{-0.006, kAcre}, kAcre, 2, u"-0.01 ac"},       // a real negative keeps it
      {{-0.001, kMeter}, kMeter, -1, u"0.00 m"},
  };
  for (const auto& c : cases) {
    // A negative count is a marker of this table and is not passed on to Format.
    const CString text = c.decimals < 0 ? c.q.FormatAutoDecimals(c.unit) : c.q.Format(c.unit, c.decimals);
    EXPECT_EQ(platform::ToUtf8(text.view()), platform::ToUtf8(c.text));
  }
}

}  // namespace
