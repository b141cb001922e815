// Rate formulas: what turns a sensor value into an application rate.
//
// A crop algorithm is a parameter set of one of the nitrogen equations for
// optical crop sensors (the rate curve works the equation out); a custom
// formula is the user's table of breaks, sensor value to rate, interpolated
// or stepped. Both live in the one crop-algorithm library: the shipped,
// read-only "crop_algorithms.xml", the user's "custom_algorithms.xml", and
// the formulas that real-time jobs bring along for as long as the job is open.
// "last_formula.xml" remembers the formula a job used last.
//
// Formulas are found again by value (a job file or "last_formula.xml" stores
// the formula, not a reference to it).
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "platform/cstring.h"

class CXmlNode;

constexpr int kFormulaCropAlgorithm = 1;
constexpr int kFormulaCustom = 2;

// A break value above this is unset: it covers every value above the break
// before it; the value written for "no value" is kUnsetBreakValue.
constexpr double kUnsetBreakLimit = 999998.0;
constexpr double kUnsetBreakValue = 999999.0;

// The vegetation indexes: 0 "<None>", 1 "NDVI", 2 "RVI", 3 "IRVI".
constexpr int kVegIndexNone = 0;
constexpr int kVegIndexNdvi = 1;
constexpr int kVegIndexRvi = 2;
constexpr int kVegIndexIrvi = 3;
int GetVegetationIndexCount();
// The index's name; empty outside the table.
CString GetVegetationIndexName(int index);

// A number of the node's child (ParseDecimal), the default without one; and
// a number written with as many decimals as reading it back needs (at least
// one), so a stored formula is found again by value.
double ReadXmlNumber(const CXmlNode* node, const char16_t* name, double def);
// ReadXmlNumber without its fraction; the default as well for a number that
// no int holds.
int ReadXmlInteger(const CXmlNode* node, const char16_t* name, int def);
void AddXmlNumber(CXmlNode* node, const char16_t* name, double value);

class CRateFormula {
 public:
  explicit CRateFormula(int kind) : m_kind(kind) {}
  virtual ~CRateFormula() = default;

  virtual int GetNumeratorUnitId() const { return -1; }
  virtual int GetDenominatorUnitId() const { return -1; }
  // Reads the formula's own fields from the node; false only for no node.
  virtual bool ReadXml(const CXmlNode* node) = 0;
  // Appends the formula's own fields as child elements.
  virtual bool WriteXml(CXmlNode* node) const = 0;
  // True when the other formula is of the same kind and equal by value.
  virtual bool Equals(const CRateFormula& other) const = 0;

  int GetKind() const { return m_kind; }
  bool IsCropAlgorithm() const { return m_kind == kFormulaCropAlgorithm; }
  bool IsCustomFormula() const { return m_kind == kFormulaCustom; }
  const CString& GetName() const { return m_name; }
  void SetName(const CString& name) { m_name = name; }
  bool IsJobFormula() const { return m_jobFormula; }
  void SetJobFormula(bool on) { m_jobFormula = on; }

 protected:
  CRateFormula(const CRateFormula&) = default;
  CRateFormula& operator=(const CRateFormula&) = default;

  int m_kind;
  CString m_name;
  bool m_jobFormula = false;
};

class CCropAlgorithm : public CRateFormula {
 public:
  CCropAlgorithm() : CRateFormula(kFormulaCropAlgorithm) {}
  CCropAlgorithm(const CCropAlgorithm&) = default;
  CCropAlgorithm& operator=(const CCropAlgorithm&) = default;

  int GetNumeratorUnitId() const override { return 1; }    // kilogram
  int GetDenominatorUnitId() const override { return 2; }  // hectare
  bool ReadXml(const CXmlNode* node) override;
  bool WriteXml(CXmlNode* node) const override;
  bool Equals(const CRateFormula& other) const override;
  bool operator==(const CCropAlgorithm& other) const;

  int equation = 0;
  int vegIndex = kVegIndexNone;
  double Ka = 0.0, Kb = 0.0, Kc = 0.0, Kd = 0.0, Ke = 0.0;
  double maxRIadj = 0.0;
  double Pn = 0.0;
  double A[4] = {0.0, 0.0, 0.0, 0.0};
  double B[4] = {0.0, 0.0, 0.0, 0.0};
  double nue = 0.0;
  double viHigh = 0.99;
  double viLow = 0.0;
  CString environment;
  CString version;
};

struct FormulaBreak {
  double value = 0.0;
  double rate = 0.0;
  bool IsUnset() const { return value > kUnsetBreakLimit; }
  bool operator==(const FormulaBreak&) const = default;
};

class CCustomFormula : public CRateFormula {
 public:
  // Units by the measurement system and the liquid flag.
  explicit CCustomFormula(bool liquid = false, bool unitsValid = false, bool nameLocked = false);
  // Copies everything but the job-formula flag.
  CCustomFormula(const CCustomFormula& other);
  CCustomFormula& operator=(const CCustomFormula& other);

  int GetNumeratorUnitId() const override { return m_unitsValid ? numeratorUnit : -1; }
  int GetDenominatorUnitId() const override { return m_unitsValid ? denominatorUnit : -1; }
  bool ReadXml(const CXmlNode* node) override;
  bool WriteXml(CXmlNode* node) const override;
  bool Equals(const CRateFormula& other) const override;
  bool operator==(const CCustomFormula& other) const;

  // The breaks around a value: the last one below it (null for none) and the
  // first one not below it, or the last break (null only without breaks).
  void FindBreaks(double value, const FormulaBreak*& previous, const FormulaBreak*& current) const;
  // Inserts before the first break whose value is not less than the new one.
  void AddBreak(const FormulaBreak& b);
  const std::vector<FormulaBreak>& GetBreaks() const { return m_breaks; }
  std::vector<FormulaBreak>& GetBreaks() { return m_breaks; }

  bool AreUnitsValid() const { return m_unitsValid; }
  void SetUnitsValid(bool on) { m_unitsValid = on; }
  bool IsNameLocked() const { return m_nameLocked; }
  void SetNameLocked(bool on) { m_nameLocked = on; }

  bool interpolated = false;
  int numeratorUnit = 1;
  int denominatorUnit = 2;
  bool unitsOfProduct = true;  // false: the rates are amounts of nitrogen

 private:
  bool m_unitsValid;
  bool m_nameLocked;
  std::vector<FormulaBreak> m_breaks;
};

// The one library of formulas. Entries are stable: jobs and dialogs keep
// pointers to them until they are removed.
class CCropAlgorithmLibrary {
 public:
  CCropAlgorithmLibrary() = default;
  CCropAlgorithmLibrary(const CCropAlgorithmLibrary&) = delete;
  CCropAlgorithmLibrary& operator=(const CCropAlgorithmLibrary&) = delete;

  // Empties both lists and reads "crop_algorithms.xml" and
  // "custom_algorithms.xml" from the program folder (missing files: empty).
  bool Load();
  // Writes "custom_algorithms.xml" from the user's formulas (job formulas
  // left out); false, with the failure shown, when it cannot be written.
  bool SaveCustomFormulas();
  // Writes "last_formula.xml", or deletes it for none or a job formula;
  // false, with the failure shown, when it cannot be written.
  bool SaveLastFormula(const CRateFormula* formula);

  CCustomFormula* AddCustomFormula(const CCustomFormula& formula);
  // The record is marked a job formula and renamed "Temporary Formula"; a
  // copy is added and recorded as a job formula.
  CCropAlgorithm* AddTemporaryCropAlgorithm(CCropAlgorithm* algorithm);
  CCustomFormula* AddTemporaryCustomFormula(CCustomFormula* formula);
  // A copy under its own name, recorded as a job formula.
  CCustomFormula* AddJobCustomFormula(const CCustomFormula* formula);

  CCropAlgorithm* FindCropAlgorithm(const CCropAlgorithm& algorithm);
  CCustomFormula* FindCustomFormula(const CCustomFormula& formula);
  // Removes that very entry when it is one of the library's; otherwise the
  // first entry of its kind equal to it. Nothing when there is none.
  void RemoveFormula(const CRateFormula* formula);
  // Removes every recorded job formula.
  void RemoveJobFormulas();
  // The entry equal to the formula stored in "last_formula.xml", or null.
  CRateFormula* ReadLastFormula();
  // The entry equal to the formula stored in the node (its "Type", 1 when
  // missing, and its fields), or null. With `added`, a formula that is not
  // in the library is added as a temporary one and returned, and *added is
  // set to it.
  CRateFormula* FindStoredFormula(const CXmlNode* node, CRateFormula** added = nullptr);

  const std::list<CCropAlgorithm>& GetCropAlgorithms() const { return m_algorithms; }
  const std::list<CCustomFormula>& GetCustomFormulas() const { return m_custom; }
  std::list<CCustomFormula>& GetCustomFormulas() { return m_custom; }
  const std::vector<CRateFormula*>& GetJobFormulas() const { return m_jobFormulas; }
  const CString& GetVersion() const { return m_version; }

  static CString CropAlgorithmsPath();
  static CString CustomFormulasPath();
  static CString LastFormulaPath();

 private:
  std::list<CCropAlgorithm> m_algorithms;
  std::list<CCustomFormula> m_custom;
  std::vector<CRateFormula*> m_jobFormulas;
  CString m_version;
  // The user's formula file exists but could not be read: saving the list
  // now would put what was read (nothing) in place of the stored formulas.
  bool m_customUnread = false;
};

// The library entry equal to the formula of "last_formula.xml" (the
// program's library), or null.
CRateFormula* ReadLastFormula();

// Writes the formula as FindStoredFormula reads it: its name, kind and unit
// ids (attributes of the node, or child elements), then its own fields.
void WriteStoredFormula(CXmlNode* node, const CRateFormula& formula, bool headerAsAttributes);

// Creates the program's library, loads it and makes it the one that
// GetCropAlgorithmLibrary returns (once, at start-up).
void InstallCropAlgorithmLibrary();
