// CRateCurve: the agronomic inputs of a real-time crop-sensor job and the
// 100-point curve, vegetation index 0.00 to 0.99, built from the job's
// formula. A lookup turns a reading into a product rate within the limits.
//
// Crop algorithms give nitrogen rates in kilograms per hectare; custom
// formulas their own units. The limits are stored in kilograms per hectare:
// nitrogen for a granular product, product mass for a liquid one.
#pragma once

#include "foundation/records/quantity.h"
#include "platform/cstring.h"

class CRateFormula;
class CCropAlgorithm;
class CCustomFormula;

constexpr int kCurvePoints = 100;
constexpr int kProductLiquid = 0;
constexpr int kProductGranular = 1;

class CRateCurve {
 public:
  // Npercent and the product type from the crop-sensor settings.
  CRateCurve();

  // Sets the response index from the calibration readings and the formula.
  void ComputeResponseIndex();
  // Remembers the algorithm, recomputes the response index and fills the
  // points. False, building nothing, when the inputs the algorithm divides
  // by are 0 (`reason` then says which).
  bool BuildFromAlgorithm(const CCropAlgorithm* algorithm, CString* reason = nullptr);
  // Remembers the formula and fills the points from its breaks.
  void BuildFromTable(const CCustomFormula* formula);
  // Why the algorithm cannot be worked out with these inputs (empty: it can).
  CString CheckInputs(const CCropAlgorithm& algorithm) const;

  // The limited rate for one reading.
  CQuantity Lookup(double vegIndex, bool liquid, bool convertToProduct) const;
  // The product rate in display units (gallons or pounds per acre in the US
  // system, liters or kilograms per hectare in the metric one).
  double GetTarget(double vegIndex) const;

  // Limits entered as product rates (0 or less: no limit).
  void SetMinRate(double v) { m_minRate = StoreLimit(v); }
  void SetMaxRate(double v) { m_maxRate = StoreLimit(v); }
  CQuantity GetMinProductRate() const { return ProductRate(m_minRate); }
  CQuantity GetMaxProductRate() const { return ProductRate(m_maxRate); }
  // The stored limits, kilograms per hectare (the job file's numbers).
  const CQuantity& GetMinRate() const { return m_minRate; }
  const CQuantity& GetMaxRate() const { return m_maxRate; }
  void SetStoredMinRate(double kgPerHa);
  void SetStoredMaxRate(double kgPerHa);

  // Product density: pounds per gallon (US) or kilograms per liter (metric).
  double Density(bool metric) const;

  const CRateFormula* GetFormula() const { return m_formula; }
  void SetFormula(const CRateFormula* formula) { m_formula = formula; }
  const CQuantity& GetPoint(int i) const { return m_points[i]; }

  double nonReference = 0.0;
  double referenceAverage = 0.0;
  double referenceMinimum = 0.0;
  double referenceMaximum = 0.0;
  double nue = 0.55;
  double maxYield = 0.0;
  double npre = 0.0;
  double responseIndex = 0.0;
  double npercent = 0.0;
  double dualBoomRate = 0.0;
  int gdd = 0;
  int productType = kProductLiquid;

 private:
  CQuantity StoreLimit(double v) const;
  CQuantity ProductRate(const CQuantity& stored) const;
  // A stored limit as a product rate, or with `nitrogen` as the nitrogen
  // it allows (kilograms per hectare).
  CQuantity LimitAsRate(const CQuantity& stored, bool nitrogen) const;
  // The rates of the formula are amounts of nitrogen.
  bool RatesAreNitrogen() const;

  const CRateFormula* m_formula = nullptr;
  CQuantity m_minRate;
  CQuantity m_maxRate;
  CQuantity m_points[kCurvePoints];
};
