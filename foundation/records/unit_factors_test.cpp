// Every built-in unit's factor against figures from outside the program: the
// published definitions (NIST Handbook 44, SI) and GNU units.
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/records/records_test_env.h"

namespace {

using namespace unit_ids;

// Four factors are stored rounded to nine significant digits (acre, gallon,
// second, minute), as the program has always stored them; the others are the
// exact definitions.
constexpr double kExact = 1e-12;
constexpr double kNineDigits = 5e-9;

struct OutsideFigure {
  DWORD id;
  const char* gnuUnits;   // the unit as GNU units names it
  double baseUnitsInOne;  // the published figure: base units in one unit
  double tolerance;       // relative
};

constexpr OutsideFigure kFigures[] = {
    {kSquareFoot, "ft^2", 0.09290304, kExact},
    {kAcre, "intacre", 4046.8564224, kNineDigits},
    {kSquareMeter, "m^2", 1.0, kExact},
    {kDekare, "daa", 1000.0, kExact},
    {kHectare, "hectare", 10000.0, kExact},
    {kFoot, "ft", 0.3048, kExact},
    {kInch, "inch", 0.0254, kExact},
    {kMile, "mile", 1609.344, kExact},
    {kCentimeter, "cm", 0.01, kExact},
    {kMeter, "m", 1.0, kExact},
    {kKilometer, "km", 1000.0, kExact},
    {kPound, "lb", 0.45359237, kExact},
    {kTon, "shortton", 907.18474, kExact},
    {kKilogram, "kg", 1.0, kExact},
    {kGallon, "usgallon", 3.785411784, kNineDigits},
    {kLiter, "liter", 1.0, kExact},
    {kSecond, "s", 1.0 / 3600.0, kNineDigits},
    {kMinute, "min", 1.0 / 60.0, kNineDigits},
    {kHour, "hr", 1.0, kExact},
};

// The base unit of each category, as GNU units names it.
const char* BaseUnitOf(const CString& category) {
  if (category == u"area") return "m^2";
  if (category == u"length") return "m";
  if (category == u"weight") return "kg";
  if (category == u"volume") return "liter";
  if (category == u"time") return "hr";
  return "?";
}

double RelativeError(double value, double reference) { return std::fabs(value - reference) / std::fabs(reference); }

TEST_F(UnitsTest, EveryFactorMatchesThePublishedFigure) {
  CUnitTable* table = GetUnitTable();
  ASSERT_EQ(std::size(kFigures), 19u);
  for (const OutsideFigure& f : kFigures) {
    const CUnitRecord* unit = table->FindById(f.id);
    ASSERT_NE(unit, nullptr) << f.gnuUnits;
    EXPECT_LE(RelativeError(unit->GetUnitConv(), f.baseUnitsInOne), f.tolerance) << f.gnuUnits;
  }
}

// GNU units converts one of each unit into its category's base unit; a unit
// filed under the wrong category fails there as not conformable.
TEST_F(UnitsTest, EveryFactorMatchesGnuUnits) {
  CUnitTable* table = GetUnitTable();
  for (const OutsideFigure& f : kFigures) {
    const CUnitRecord* unit = table->FindById(f.id);
    ASSERT_NE(unit, nullptr) << f.gnuUnits;
    const std::string command = std::string("LC_ALL=C units -t -d 15 '") + f.gnuUnits + "' '" +
                                BaseUnitOf(unit->GetType()) + "'";
    std::string output;
    ASSERT_EQ(testing_env::RunCommand(command, &output), 0) << command << "\n" << output;
    char* end = nullptr;
    const double gnu = std::strtod(output.c_str(), &end);
    ASSERT_NE(end, output.c_str()) << command << "\n" << output;
    // GNU units agrees with the published figure ...
    EXPECT_LE(RelativeError(gnu, f.baseUnitsInOne), 1e-12) << command << " gave " << output;
    // ... and with the table.
    EXPECT_LE(RelativeError(unit->GetUnitConv(), gnu), f.tolerance) << command << " gave " << output;
  }
}

}  // namespace
