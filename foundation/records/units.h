// Units of measure: the unit record, the unit table with its nineteen built-in
// units, and the unit preferences of the user.
//
// Every unit belongs to a category ("area", "length", "weight", "volume",
// "time") and carries its factor to the category's base unit (square meter,
// meter, kilogram, liter, hour): the number of base units in one of it.
//
// The unit table in use is the Units list of the current job's project lists
// while such a job is current, else one static list of the built-in units.
#pragma once

#include <memory>
#include <vector>

#include "foundation/records/record.h"

class CQuantity;

// Ids of the built-in units.
namespace unit_ids {
constexpr DWORD kSquareFoot = 422;
constexpr DWORD kAcre = 4;
constexpr DWORD kSquareMeter = 419;
constexpr DWORD kDekare = 13;
constexpr DWORD kHectare = 2;
constexpr DWORD kFoot = 416;
constexpr DWORD kInch = 31;
constexpr DWORD kMile = 417;
constexpr DWORD kCentimeter = 28;
constexpr DWORD kMeter = 29;
constexpr DWORD kKilometer = 30;
constexpr DWORD kPound = 9;
constexpr DWORD kTon = 12;
constexpr DWORD kKilogram = 1;
constexpr DWORD kGallon = 8;
constexpr DWORD kLiter = 426;
constexpr DWORD kSecond = 16;
constexpr DWORD kMinute = 17;
constexpr DWORD kHour = 18;
}  // namespace unit_ids

// Values of the metric field.
constexpr int kUnitCustomary = 0;
constexpr int kUnitMetric = 1;
constexpr int kUnitEither = 2;

class CUnitRecord : public CRecord {
 public:
  CUnitRecord() = default;
  // A unit with these values; changed stays false.
  CUnitRecord(DWORD id, const CString& desc, const CString& shortName, const CString& singular, const CString& type,
              int metric, double unitConv);
  CUnitRecord(const CUnitRecord&) = default;
  CUnitRecord& operator=(const CUnitRecord&) = default;

  // "short", "singular", "type" (default empty), "metric" (ParseDecimal,
  // truncated; default 0) and "unitconv" (ParseDecimal; default 1.0).
  void ReadXml(CXmlNode& node) override;
  // The same fields as attributes; "unitconv" with as many decimals as it
  // needs to read back unchanged.
  void WriteXml(CXmlNode& node) override;
  // The list item setup dialog titled "Unit"; confirmed raises changed.
  bool Edit(CWnd* parent) override;

  const CString& GetShortName() const { return m_shortName; }
  const CString& GetSingularName() const { return m_singularName; }
  const CString& GetType() const { return m_type; }
  int GetMetric() const { return m_metric; }
  double GetUnitConv() const { return m_unitConv; }

  // These do not raise changed.
  void SetShortName(const CString& text) { m_shortName = text; }
  void SetSingularName(const CString& text) { m_singularName = text; }
  void SetType(const CString& text) { m_type = text; }
  void SetMetric(int metric) { m_metric = metric; }
  void SetUnitConv(double factor) { m_unitConv = factor; }

 private:
  CString m_shortName;
  CString m_singularName;
  CString m_type;
  int m_metric = kUnitEither;
  double m_unitConv = 1.0;
};

// A list of unit records in which units are looked up: the project's Units
// list (kept by the record lists) or the static list of this module. Records
// keep their addresses while they are in the table.
class CUnitTable : public CRecordListInfo {
 public:
  // The record with that id, or null.
  virtual CUnitRecord* FindById(DWORD id) = 0;
  // The first record in list order whose description equals the text.
  virtual CUnitRecord* FindByDesc(const CString& desc, bool ignoreCase) = 0;
  // Stores a copy exactly as given (owner set to this table) and returns it,
  // or null when it could not be stored.
  virtual CUnitRecord* Insert(const CUnitRecord& unit) = 0;
  virtual int GetRecordCount() const = 0;

  // Set once the built-in units have been merged into this table.
  virtual bool AreBuiltInUnitsAdded() const = 0;
  virtual void SetBuiltInUnitsAdded(bool added) = 0;
};

// The unit table kept by this module: the static list used while no job is
// open. Element "unit", display name "Units", attribute form.
class CStaticUnitTable : public CUnitTable {
 public:
  CStaticUnitTable();
  CStaticUnitTable(const CStaticUnitTable&) = delete;
  CStaticUnitTable& operator=(const CStaticUnitTable&) = delete;

  const CString& GetRecordElementName() const override { return m_elementName; }
  bool IsAttributeForm() const override { return true; }
  bool ContainsRecordId(DWORD id) const override;

  CUnitRecord* FindById(DWORD id) override;
  CUnitRecord* FindByDesc(const CString& desc, bool ignoreCase) override;
  CUnitRecord* Insert(const CUnitRecord& unit) override;
  int GetRecordCount() const override { return static_cast<int>(m_units.size()); }
  bool AreBuiltInUnitsAdded() const override { return m_builtInsAdded; }
  void SetBuiltInUnitsAdded(bool added) override { m_builtInsAdded = added; }

  // The list's name as shown to the user, translated.
  CString GetDisplayName() const;
  // The records in the order in which they were added.
  const std::vector<std::unique_ptr<CUnitRecord>>& GetUnits() const { return m_units; }
  // Destroys every record and clears the built-in units added flag.
  void Clear();

 private:
  CString m_elementName;
  std::vector<std::unique_ptr<CUnitRecord>> m_units;
  bool m_builtInsAdded = false;
};

// The static unit table (created on first use, destroyed at exit).
CStaticUnitTable& GetStaticUnitTable();

// The Units list of the current job's project lists, or null while no job
// holding a project's lists is current. The jobs subsystem installs it;
// returns the previous source, and null removes it.
using CurrentUnitListSource = CUnitTable* (*)();
CurrentUnitListSource SetCurrentUnitListSource(CurrentUnitListSource source);

// The unit table in use, never null: the current job's Units list (the
// built-in units merged in on its first use), else the static table (filled
// with the built-in units whenever it is empty).
CUnitTable* GetUnitTable();

// Merges the nineteen built-in units into the table, names translated.
void BuildBuiltInUnitTable(CUnitTable& table);
// Merges one unit: found by id, else by description or short name (ignoring
// case), else inserted. A unit found by name under another id keeps its id
// and takes the built-in values, and a deleted copy is stored under the
// built-in id so that it still resolves. The unit found takes the built-in
// names and values (the description through SetDesc, which raises changed).
void AddBuiltInUnit(CUnitTable& table, DWORD id, const CString& desc, const CString& shortName, const CString& singular,
                    const CString& type, int metric, double unitConv);

// The short name, or the description when that is empty; empty for null.
CString GetUnitLabel(const CUnitRecord* unit);

// AreaUnits when set; else hectare when metric, acre otherwise.
DWORD GetDefaultAreaUnit();
// The label of that unit in the unit table, or the empty text.
CString GetAreaUnitName();
// The length unit a length is shown in: LengthUnits, or CutoffLengthUnits
// when DistCutoff is set and the length in LengthUnits reaches it; when unset,
// meter when metric, foot otherwise.
DWORD GetDisplayLengthUnit(const CQuantity& length);
CString GetDisplayLengthUnitLabel(const CQuantity& length);

// The unit preferences, stored through ConvertLegacyUnitCode with the
// category "area", "length" and "length": an old per-category code becomes a
// unit id, any other value is stored as it is (AreaUnits, LengthUnits and
// CutoffLengthUnits respectively).
class CUserPrefs;
void SetAreaUnit(CUserPrefs& prefs, int code);
void SetLengthUnit(CUserPrefs& prefs, int code);
void SetDistanceUnit(CUserPrefs& prefs, int code);

// Replaces an old per-category unit code ("area", "length", "weight",
// "volume", "time") by a unit id; true when it was replaced.
bool ConvertLegacyUnitCode(int& code, const char16_t* category);
