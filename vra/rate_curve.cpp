/*
 * Turns sensor readings into application rates through a table of 100 precomputed points. A Build
 * method remembers the formula, derives the response index from the calibration readings and fills
 * the points; Lookup then picks a point, converts nitrogen to product if asked, subtracts the
 * dual-boom rate and applies the limits. The points are not refreshed when an input field changes,
 * so the curve has to be built again after that. The formula is held as a plain pointer and must
 * outlive its use here.
 */
#include "vra/rate_curve.h"

#include <algorithm>
#include <cmath>

#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "vra/rate_formula.h"

namespace {

using namespace unit_ids;

// A quantity without a unit belongs to no category.
bool IsCategory(const CQuantity& q, const char16_t* category) {
  const CUnitRecord* unit = q.GetUnit();
  return unit && unit->GetType().CompareNoCase(category) == 0;
}

// The product-rate units of the measurement system.
CQuantity SystemRate(double value, bool liquid, bool metric) {
  if (metric) return CQuantity(value, liquid ? kLiter : kKilogram, kHectare);
  return CQuantity(value, liquid ? kGallon : kPound, kAcre);
}

double Round(double v, int decimals) { return RoundToDecimals(v, decimals); }

}  // namespace

CRateCurve::CRateCurve() {
  // The settings are read without a null check, so they must exist before a curve is constructed.
  const CAppSettings* settings = GetAppSettings();
  npercent = settings->m_cropSensor.m_Npercent;
  productType = settings->m_cropSensor.m_ProductType;
}

// Linear in npercent: at 28 it gives 8.345 + 2.325 = 10.67 pounds per gallon, or 1.001 + 0.279 =
// 1.28 kilograms per liter.
double CRateCurve::Density(bool metric) const {
  return metric ? 1.001 + npercent * 0.009964285714285719 : 8.345 + npercent * 0.08303571428571425;
}

bool CRateCurve::RatesAreNitrogen() const {
  if (!m_formula) return false;
  if (m_formula->IsCropAlgorithm()) return true;
  const auto* custom = dynamic_cast<const CCustomFormula*>(m_formula);
  return custom && !custom->unitsOfProduct;
}

// Reads m_formula, so that must be set first. Without a crop algorithm of equation 1 to 4 it
// clears maxYield as well, which then has to be set again before equation 3 or 4 is built, as both
// cap their result with it.
void CRateCurve::ComputeResponseIndex() {
  const auto* algorithm = dynamic_cast<const CCropAlgorithm*>(m_formula);
  if (!algorithm || algorithm->equation <= 0 || algorithm->equation > 4) {
    responseIndex = 0.0;
    maxYield = 0.0;
    return;
  }
  switch (algorithm->equation) {
    case 1:
      // With Kc 1.5, Kd 0.5, a reference maximum of 0.8 and a non-reference reading of 0.4 this is
      // 1.5 * 2 - 0.5 = 2.5, which a maxRIadj of 2 cuts to 2.
      responseIndex = nonReference != 0.0
                          ? std::min(algorithm->Kc * referenceMaximum / nonReference - algorithm->Kd, algorithm->maxRIadj)
                          : 0.0;
      break;
    case 2:
      // Kd is the floor of the average reading.
      responseIndex = referenceAverage >= algorithm->Kd ? referenceAverage : algorithm->Kd;
      break;
    default:
      responseIndex = referenceMinimum != 0.0 ? referenceMaximum / referenceMinimum : 0.0;
      break;
  }
}

// Tests responseIndex as it stands, so ComputeResponseIndex must have run for the same algorithm.
// Only the first zero found is named. Equation 1 multiplies by the response index instead of
// dividing, so a zero there is let through.
CString CRateCurve::CheckInputs(const CCropAlgorithm& algorithm) const {
  // The equations divide by these; a curve of infinities would be sent to
  // the controller as rates.
  const char16_t* zero = nullptr;
  switch (algorithm.equation) {
    case 1:
      if (gdd == 0) zero = u"GDD";
      else if (nue == 0.0) zero = u"NUE";
      break;
    case 2:
      if (responseIndex == 0.0) zero = u"RI";
      break;
    case 3:
    case 4:
      if (gdd == 0) zero = u"GDD";
      else if (nue == 0.0) zero = u"NUE";
      else if (referenceMinimum == 0.0 || responseIndex == 0.0) zero = u"RI";
      break;
    default:
      break;
  }
  if (!zero) return CString();
  CString text;
  text.Format(TranslateText(u"#10054540:The formula \"%s\" cannot be used: %s is 0."), algorithm.GetName().GetString(),
              zero);
  return text;
}

bool CRateCurve::BuildFromAlgorithm(const CCropAlgorithm* algorithm, CString* reason) {
  // Kept so that a refusal can put back the former formula and its response index; the points are
  // not touched until the inputs have passed.
  const CRateFormula* before = m_formula;
  m_formula = algorithm;
  ComputeResponseIndex();
  // A null algorithm just clears the formula and the response index; the old points stay.
  if (!algorithm) return true;
  const CString why = CheckInputs(*algorithm);
  if (!why.IsEmpty()) {
    m_formula = before;
    ComputeResponseIndex();
    if (reason) *reason = why;
    return false;
  }
  const CCropAlgorithm& a = *algorithm;
  const double g = static_cast<double>(gdd);
  for (int i = 0; i < kCurvePoints; ++i) {
    const double x = i * 0.01;
    double n = 0.0;
    switch (a.equation) {
      case 0:
        // Equation 0 skips the checks at the end of the loop, so neither the viLow to viHigh range
        // nor the floor of 0 applies to it.
        m_points[i] = CQuantity(a.Ka * x + a.Kb, kKilogram, kHectare);
        continue;
      case 1: {
        const double ypMax = a.Ka * std::exp(a.Kb * referenceMaximum / g);
        const double yp0 = std::min(a.Ka * std::exp(a.Kb * x / g), ypMax);
        // Both estimates are capped at the value for the reference maximum, so their difference
        // shrinks to 0 as x nears that reading when the response index is 1 or more.
        const double ypn = std::min(responseIndex * yp0, ypMax);
        n = a.Pn / nue * (ypn - yp0);
        break;
      }
      case 2:
        // Held between 0 and Kc: Ka -200, Kb 250, response index 0.8 and x 0.2 give -50 + 250 =
        // 200, which a Kc of 150 cuts to 150.
        n = a.Ka * (x / responseIndex) + a.Kb;
        if (n < 0.0) n = 0.0;
        if (n > a.Kc) n = a.Kc;
        break;
      case 3: {
        const double y0 = a.Ka * std::exp(a.Kb * x / g);
        const double y1 = a.Ka * std::exp(a.Kb * (referenceMaximum / referenceMinimum) * x / g);
        // npre comes off both the rate and its ceiling: with Kc 200 and npre 50 the rate stops at
        // 150.
        n = a.Pn / nue * (std::min(y1, maxYield) - y0) + a.Kd - npre;
        if (n > a.Kc - npre) n = a.Kc - npre;
        break;
      }
      case 4: {
        const double y0 = a.Ka * std::exp(a.Kb * x / g) + a.Kc;
        const double y1 = a.Ka * std::exp(a.Kb * (referenceMaximum / referenceMinimum) * x / g) + a.Kc;
        n = (a.Kd - npre) * a.A[1] + a.Pn / nue * (std::min(y1, maxYield) - y0);
        // With A[1] at 0 the first term drops out and Kd - npre becomes the ceiling: Kd 180 and
        // npre 40 allow at most 140. The negated test also replaces a NaN.
        if (a.A[1] == 0.0 && !(n < a.Kd - npre)) n = a.Kd - npre;
        break;
      }
      default:
        return true;  // no curve for this equation: the points stay
    }
    if (x < a.viLow || x > a.viHigh) n = 0.0;
    if (n < 0.0) n = 0.0;
    m_points[i] = CQuantity(n, kKilogram, kHectare);
  }
  return true;
}

void CRateCurve::BuildFromTable(const CCustomFormula* formula) {
  m_formula = formula;
  ComputeResponseIndex();
  if (!formula) return;
  const std::vector<FormulaBreak>& breaks = formula->GetBreaks();
  const DWORD unit = static_cast<DWORD>(formula->numeratorUnit);
  const DWORD denom = static_cast<DWORD>(formula->denominatorUnit);
  // Carries the last rate from point to point, for an x that the search below finds no step for;
  // with no breaks it stays 0.
  double running = 0.0;
  for (int i = 0; i < kCurvePoints; ++i) {
    // Rounded because x is compared for equality with break values: 35 * 0.01 alone is not the
    // double nearest to 0.35.
    const double x = Round(i * 0.01, 2);
    if (!breaks.empty()) {
      const FormulaBreak* previous = nullptr;
      const FormulaBreak* current = nullptr;
      formula->FindBreaks(x, previous, current);
      // FindBreaks sets current whenever there are breaks. Without interpolation x takes the rate
      // of the next break at or above it. Past the last break both pointers are that break, so an
      // interpolated curve has 0 steps and keeps the running rate.
      if (current->IsUnset() || !formula->interpolated || !previous || x == current->value) {
        running = current->rate;
      } else {
        // The hundredths between the two breaks; only the step nearest x
        // (or one beside it) can land on x, so breaks far apart (or beyond
        // any number) cost no long walk.
        const double steps = std::trunc(Round(current->value - previous->value, 2) * 100.0);
        const double nearest = std::round((x - previous->value) * 100.0);
        for (int offset = -1; offset <= 1; ++offset) {
          const double k = nearest + offset;
          if (k >= 1.0 && k < steps && Round(previous->value + k * 0.01, 2) == x) {
            // Between 0.30 at rate 50 and 0.60 at rate 20 there are 30 steps; x 0.45 is step 15,
            // so 50 + 15 * (-30 / 30) = 35.
            running = previous->rate + k * ((current->rate - previous->rate) / steps);
            break;
          }
        }
      }
    }
    m_points[i] = CQuantity(running, unit, denom);
  }
}

CQuantity CRateCurve::Lookup(double v, bool liquid, bool convert) const {
  const bool metric = IsMetric();
  const auto* algorithm = dynamic_cast<const CCropAlgorithm*>(m_formula);
  // A reading outside the curve, or below the algorithm's Ke, gets the minimum limit and no point.
  if ((algorithm && v < algorithm->Ke) || v < 0.0 || v > 0.99) {
    if (convert) return GetMinProductRate();
    return m_minRate.GetValue() > 0.0 ? LimitAsRate(m_minRate, RatesAreNitrogen()) : m_minRate;
  }
  int index = RoundToInt(v * 100.0);
  // With NDVI or a custom formula a reading of 0.45 takes point 44, otherwise point 45. A reading
  // of 0 would give -1, hence the clamp.
  if (!algorithm || algorithm->vegIndex == kVegIndexNdvi) --index;
  index = std::clamp(index, 0, kCurvePoints - 1);
  CQuantity q = m_points[index];
  if (q.HasUnit()) {
    if (convert && RatesAreNitrogen() && IsCategory(q, u"weight")) {
      // Nitrogen to product: divided by the nitrogen fraction; a liquid
      // product then by its density, pounds per gallon.
      const CQuantity perAcre = q.ConvertTo(kPound, kAcre);
      // 30 pounds of nitrogen per acre at 28 percent is 107.14 pounds of product, and for a liquid
      // 107.14 / 10.67 = 10.04 gallons. An npercent of 0 gives 0 and avoids the division.
      double product = npercent > 0.0 ? perAcre.GetValue() / (npercent * 0.01) : 0.0;
      if (liquid) {
        product /= Density(false);
        q = CQuantity(product, kGallon, kAcre);
      } else {
        q = CQuantity(product, kPound, kAcre);
      }
    }
    // Taken off before the limits, so a minimum can raise what remains.
    if (convert && dualBoomRate > 0.0) {
      const CQuantity zero = SystemRate(0.0, liquid, metric);
      q = Subtract(q.ConvertTo(zero.GetUnitId(), zero.GetDenomUnitId()), SystemRate(dualBoomRate, liquid, metric));
      if (q.GetValue() < 0.0) q = zero;
    }
    // The limits in the rate's own terms (unconverted, a curve of nitrogen
    // is held to the nitrogen they allow), and only a limit of the rate's
    // own kind, weight or volume: a maximum never raises a rate, a minimum
    // never lowers one.
    const bool nitrogen = !convert && RatesAreNitrogen() && IsCategory(q, u"weight");
    const auto sameKind = [&](const CQuantity& limit) {
      return IsCategory(q, u"weight") == IsCategory(limit, u"weight") &&
             IsCategory(q, u"volume") == IsCategory(limit, u"volume");
    };
    if (m_maxRate.GetValue() > 0.0) {
      const CQuantity limit = LimitAsRate(m_maxRate, nitrogen);
      if (sameKind(limit) && q.IsGreater(limit)) q = limit;
    }
    // Applied after the maximum, so the minimum wins if the two cross: with maximum 20 and minimum
    // 25, a rate of 30 becomes 25.
    if (m_minRate.GetValue() > 0.0) {
      const CQuantity limit = LimitAsRate(m_minRate, nitrogen);
      if (sameKind(limit) && q.IsLess(limit)) q = limit;
    }
  } else if (!q.HasDenomUnit()) {
    q = SystemRate(0.0, liquid, metric);
  }
  return q;
}

double CRateCurve::GetTarget(double v) const {
  const CQuantity q = Lookup(v, productType == kProductLiquid, true);
  if (!q.HasUnit()) return 0.0;
  // The unit follows the rate's own category, not productType, so a custom formula in volume units
  // comes out as a volume.
  const bool volume = IsCategory(q, u"volume");
  const bool metric = IsMetric();
  const CQuantity target = SystemRate(0.0, volume, metric);
  return q.ConvertTo(target.GetUnitId(), target.GetDenomUnitId()).GetValue();
}

// Uses npercent and productType as they are now, so set both before the limits. At 28 percent a
// liquid limit of 100 liters per hectare is stored as 128 kilograms; at 46 percent a granular one
// of 100 kilograms is stored as 46.
CQuantity CRateCurve::StoreLimit(double v) const {
  // Written this way round so that NaN also counts as no limit.
  if (!(v > 0.0)) return CQuantity();
  const bool metric = IsMetric();
  const bool liquid = productType == kProductLiquid;
  const CQuantity product = SystemRate(v, liquid, metric);
  const double factor = liquid ? Density(metric) : npercent * 0.01;
  // L/ha x kg/L = kg/ha; gal/ac x lb/gal = lb/ac; granular: the nitrogen part.
  const CQuantity mass = liquid ? SystemRate(v * factor, false, metric) : product.MultiplyBy(factor);
  return mass.ConvertTo(kKilogram, kHectare);
}

// The inverse of StoreLimit, as long as npercent and productType are unchanged: 46 stored
// kilograms at 46 percent come back as 100.
CQuantity CRateCurve::ProductRate(const CQuantity& stored) const {
  const bool metric = IsMetric();
  const bool liquid = productType == kProductLiquid;
  const CQuantity mass = metric ? stored.ConvertTo(kKilogram, kHectare) : stored.ConvertTo(kPound, kAcre);
  if (liquid) {
    const double density = Density(metric);
    if (density == 0.0) return CQuantity();
    return SystemRate(mass.GetValue() / density, true, metric);
  }
  if (npercent == 0.0) return CQuantity();
  return SystemRate(mass.GetValue() * 100.0 / npercent, false, metric);
}

CQuantity CRateCurve::LimitAsRate(const CQuantity& stored, bool nitrogen) const {
  if (!nitrogen) return ProductRate(stored);
  // A granular product's limit is kept as nitrogen; a liquid one's as the
  // product's mass, of which Npercent is nitrogen.
  const CQuantity mass = stored.ConvertTo(kKilogram, kHectare);
  if (productType != kProductLiquid) return mass;
  // 128 kilograms of liquid product at 28 percent hold 35.84 kilograms of nitrogen.
  return CQuantity(mass.GetValue() * npercent * 0.01, kKilogram, kHectare);
}

// Takes the number as already converted, bypassing StoreLimit.
void CRateCurve::SetStoredMinRate(double kgPerHa) { m_minRate = CQuantity(kgPerHa, kKilogram, kHectare); }
void CRateCurve::SetStoredMaxRate(double kgPerHa) { m_maxRate = CQuantity(kgPerHa, kKilogram, kHectare); }
