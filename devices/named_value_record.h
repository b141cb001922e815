// The record part of every field device: the table of named values the device
// publishes (target and applied rates, swath width, readings), the GPS fix
// those values belong to, the name of the value a variable-rate log's legend
// shows, and the two flags that say where the device's target comes from.
#pragma once

#include <limits>
#include <vector>

#include "foundation/containers/named_value.h"
#include "mapdoc/logging/logged_device.h"
#include "platform/cstring.h"
#include "positioning/gps/gps_fix.h"

// The value name of rate channel `index`: the base for 0, else the base
// followed by index + 1 ("Target", "Target2").
CString MakeIndexedName(const CString& base, int index);
// MakeIndexedName of the translated text.
CString MakeValueName(const char16_t* translatable, int index = 0);

// The translatable names of the standard values.
inline constexpr const char16_t* kTargetValue = u"#10054528:Target";
inline constexpr const char16_t* kAppliedValue = u"#10054529:Applied";
inline constexpr const char16_t* kSwathWidthValue = u"#10054522:Swath Width";
inline constexpr const char16_t* kFormulaTargetValue = u"#10054532:Target - Formula";
inline constexpr const char16_t* kOverrideFixedValue = u"#10054531:Override - Fixed";
inline constexpr const char16_t* kOverrideFactorValue = u"#10054530:Override - Factor";

// Value kinds.
constexpr int kValueText = 1;
constexpr int kValueNumber = 2;

// "No reading": what the drivers' number scanners give for a number that no
// reading can hold; published, it becomes the value's no-reading text.
inline constexpr double kNoReading = std::numeric_limits<double>::quiet_NaN();
// The largest rate or width a device reports (far beyond any real one, and
// well inside the channel table's number fields).
inline constexpr double kMaxDeviceReading = 1e9;

// A device's table: each value set is shown on the map's data item of the
// same name (numbers of kind 2 as numbers, all others as text).
//
// Every reading a driver takes from its device reaches the log through this
// table, so the table is where a reading outside what the device can report
// becomes "no reading": a number that is not finite, or that lies outside
// its value's range, is stored as the value's no-reading text (its range's,
// else its default).
class CDeviceValueTable : public CNamedValueTable {
 public:
  // The readings the device can give for the value; outside [low, high] a
  // number is no reading and the value takes `noReading`.
  void SetRange(const CString& name, double low, double high, double noReading);
  // Stores (and publishes) the number written "%.8lf", checked as above.
  void SetNumber(const CString& name, double value);
  // Stores (and publishes) the text; the text of a value with a range is
  // checked as a number is. (The plain table's SetValue, which resets to
  // defaults use, checks nothing.)
  void SetValue(const CString& name, const CString& text);

 protected:
  void Publish(const CString& name, const CNamedValue& value) override;

 private:
  struct Range {
    CString name;
    double low, high, noReading;
  };
  const Range* FindRange(const CString& name) const;
  // Finite, and inside the value's range when it has one.
  bool IsReading(const CString& name, double value) const;
  // The range's no-reading value, else the value's default text.
  CString NoReadingText(const CString& name) const;
  std::vector<Range> m_ranges;
};

class CNamedValueRecord : public CLoggedDevice {
 public:
  CNamedValueRecord() = default;

  // With a fix: keeps a copy and returns every value silently to its default.
  // Without: empties the fix and keeps the values.
  void SetFix(const CGpsFix* fix);
  void SetLogValueName(const CString& name) { m_logValueName = name; }

  virtual int GetImplementState() { return -1; }
  virtual double GetSensorValue() { return 0.0; }

  // ---- what the logging controller reads ----
  const CGpsFix& GetCurrentFix() const override { return m_fix; }
  CNamedValueTable& GetValueTable() override { return m_values; }
  CString GetLoggedValueName() const override { return m_logValueName; }
  bool HasLegendFlag() const override { return m_externalTarget; }
  void ResetToDefaults(bool publish) override { m_values.ResetToDefaults(publish); }

  // ---- helpers of the drivers ----
  // Registers a value: kind, default (also the current text) and column.
  void RegisterValue(const CString& name, int kind, const CString& defaultText, const CString& column);
  void RegisterNumber(const CString& name, double defaultValue, const CString& column);
  // SetValue of the number written "%.8lf"; nothing for an absent name.
  void SetNumber(const CString& name, double value);
  // The value read with ParseDecimal; 0 for an absent name.
  double GetNumber(const CString& name) const;

  bool IsFormulaMode() const { return m_formulaMode; }
  bool HasExternalTarget() const { return m_externalTarget; }
  void SetFormulaMode(bool on) { m_formulaMode = on; }
  void SetExternalTarget(bool on) { m_externalTarget = on; }

 protected:
  CDeviceValueTable m_values;
  CGpsFix m_fix;
  CString m_logValueName;
  bool m_formulaMode = false;
  bool m_externalTarget = false;
};

// "%.8lf" of the number.
CString FormatValueNumber(double value);
