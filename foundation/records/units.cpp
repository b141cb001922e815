/*
 * Supplies the table in which units are looked up and turns the user's unit preferences into unit
 * ids and labels. GetUnitTable prefers the table from the installed source and otherwise uses one
 * static table; both get the built-in units through the same merge. The preference functions read
 * the settings on each call and look the id up for a label. Old per-category codes become ids in
 * the setters, so the reading functions convert no codes.
 */
#include "foundation/records/units.h"

#include "foundation/records/quantity.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"

CUnitRecord::CUnitRecord(DWORD id, const CString& desc, const CString& shortName, const CString& singular,
                         const CString& type, int metric, double unitConv)
    : m_shortName(shortName), m_singularName(singular), m_type(type), m_metric(metric), m_unitConv(unitConv) {
  // InitDesc is used because SetDesc would raise the changed flag on a record that is only being
  // built.
  SetId(id);
  InitDesc(desc);
}

bool CUnitRecord::Edit(CWnd* parent) {
  const CString caption(TranslateText(u"#10048878:Unit"));
  if (!RunRecordSetupDialog(parent, *this, caption)) return false;
  SetChanged(true);
  return true;
}

// --- The static unit table -------------------------------------------------

CStaticUnitTable::CStaticUnitTable() : m_elementName(u"unit") {}

CString CStaticUnitTable::GetDisplayName() const { return CString(TranslateText(u"#10048750:Units")); }

bool CStaticUnitTable::ContainsRecordId(DWORD id) const {
  for (const auto& unit : m_units)
    if (unit->GetId() == id) return true;
  return false;
}

// Does not look at the deleted flag, so the deleted copies stored by AddBuiltInUnit resolve here.
// With a repeated id the earlier record wins.
CUnitRecord* CStaticUnitTable::FindById(DWORD id) {
  for (const auto& unit : m_units)
    if (unit->GetId() == id) return unit.get();
  return nullptr;
}

CUnitRecord* CStaticUnitTable::FindByDesc(const CString& desc, bool ignoreCase) {
  for (const auto& unit : m_units) {
    const bool same = ignoreCase ? platform::EqualsNoCase(unit->GetDesc().view(), desc.view()) : unit->GetDesc() == desc;
    if (same) return unit.get();
  }
  return nullptr;
}

// Does not check for a repeated id or name. The vector holds pointers, so its growth leaves the
// records at their addresses.
CUnitRecord* CStaticUnitTable::Insert(const CUnitRecord& unit) {
  m_units.push_back(std::make_unique<CUnitRecord>(unit));
  m_units.back()->SetOwnerList(this);
  return m_units.back().get();
}

// Pointers from FindById or Insert must not be used after this, since their records are destroyed.
void CStaticUnitTable::Clear() {
  m_units.clear();
  m_builtInsAdded = false;
}

CStaticUnitTable& GetStaticUnitTable() {
  static CStaticUnitTable table;
  return table;
}

// --- The table in use ------------------------------------------------------

namespace {

CurrentUnitListSource g_currentUnitListSource = nullptr;

struct BuiltInUnit {
  DWORD id;
  const char16_t* desc;
  const char16_t* shortName;
  const char16_t* singular;
  const char16_t* type;
  int metric;
  // Base units in one of this unit: at 4046.85642, 2 acres are 8093.71284 square meters.
  double unitConv;
};

// The factors are the values the program has always stored; four of them
// (acre, gallon, second, minute) are rounded to nine significant digits.
constexpr BuiltInUnit kBuiltInUnits[] = {
    {unit_ids::kSquareFoot, u"#10048899:sq feet", u"ft\u00B2", u"#10048900:sq foot", u"area", kUnitCustomary, 0.09290304},
    {unit_ids::kAcre, u"#10048570:acres", u"ac", u"#10048923:acre", u"area", kUnitCustomary, 4046.85642},
    {unit_ids::kSquareMeter, u"#10048901:sq meters", u"m\u00B2", u"#10048902:sq meter", u"area", kUnitMetric, 1.0},
    {unit_ids::kDekare, u"#10048903:dekares", u"daa", u"#10048904:dekare", u"area", kUnitMetric, 1000.0},
    {unit_ids::kHectare, u"#10048572:hectares", u"ha", u"#10048905:hectare", u"area", kUnitMetric, 10000.0},
    {unit_ids::kFoot, u"#10048906:feet", u"ft", u"#10048907:foot", u"length", kUnitCustomary, 0.3048},
    {unit_ids::kInch, u"#10048993:inches", u"in", u"#10048994:inch", u"length", kUnitCustomary, 0.0254},
    {unit_ids::kMile, u"#10048908:miles", u"mi", u"#10048909:mile", u"length", kUnitCustomary, 1609.344},
    {unit_ids::kCentimeter, u"#10048995:cm", u"cm", u"#10048995:cm", u"length", kUnitMetric, 0.01},
    {unit_ids::kMeter, u"#10048910:meters", u"m", u"#10048911:meter", u"length", kUnitMetric, 1.0},
    {unit_ids::kKilometer, u"#10048912:kilometers", u"km", u"#10048913:kilometer", u"length", kUnitMetric, 1000.0},
    {unit_ids::kPound, u"#10048577:lbs", u"lbs", u"#10048996:pound", u"weight", kUnitCustomary, 0.45359237},
    {unit_ids::kTon, u"#10048580:tons", u"ton", u"#10048997:ton", u"weight", kUnitCustomary, 907.18474},
    {unit_ids::kKilogram, u"#10048569:kg", u"kg", u"#10048998:kilogram", u"weight", kUnitMetric, 1.0},
    {unit_ids::kGallon, u"#10048576:gallons", u"gal", u"#10048999:gallon", u"volume", kUnitCustomary, 3.7854118},
    {unit_ids::kLiter, u"#10049000:liters", u"l", u"#10049001:liter", u"volume", kUnitMetric, 1.0},
    {unit_ids::kSecond, u"#10049002:seconds", u"s", u"#10049003:second", u"time", kUnitEither, 0.000277777778},
    {unit_ids::kMinute, u"#10049004:minutes", u"min", u"#10049005:minute", u"time", kUnitEither, 0.0166666667},
    {unit_ids::kHour, u"#10049006:hours", u"hr", u"#10049007:hour", u"time", kUnitEither, 1.0},
};

}  // namespace

CurrentUnitListSource SetCurrentUnitListSource(CurrentUnitListSource source) {
  CurrentUnitListSource previous = g_currentUnitListSource;
  g_currentUnitListSource = source;
  return previous;
}

CUnitTable* GetUnitTable() {
  if (g_currentUnitListSource != nullptr) {
    if (CUnitTable* jobUnits = g_currentUnitListSource()) {
      // A job's list can hold the user's own units, so its count cannot show whether the merge was
      // done; the flag does. Merging on each call would overwrite edits to the built-in units.
      if (!jobUnits->AreBuiltInUnitsAdded()) {
        BuildBuiltInUnitTable(*jobUnits);
        jobUnits->SetBuiltInUnitsAdded(true);
      }
      return jobUnits;
    }
  }
  CStaticUnitTable& table = GetStaticUnitTable();
  // Here emptiness decides and the flag is not read, so after Clear the next call builds the units
  // anew.
  if (table.GetRecordCount() == 0) BuildBuiltInUnitTable(table);
  return &table;
}

void BuildBuiltInUnitTable(CUnitTable& table) {
  for (const BuiltInUnit& unit : kBuiltInUnits) {
    AddBuiltInUnit(table, unit.id, CString(TranslateText(unit.desc)), CString(unit.shortName),
                   CString(TranslateText(unit.singular)), CString(unit.type), unit.metric, unit.unitConv);
  }
}

void AddBuiltInUnit(CUnitTable& table, DWORD id, const CString& desc, const CString& shortName, const CString& singular,
                    const CString& type, int metric, double unitConv) {
  const CUnitRecord builtIn(id, desc, shortName, singular, type, metric, unitConv);
  // The id is tried first, then the names. Example: a user's "Acres" under id 500 does not match
  // id 4 but matches the description, ignoring case. It stays under 500 and takes the factor
  // 4046.85642, while a deleted acre is stored under 4.
  CUnitRecord* found = table.FindById(id);
  if (found == nullptr) {
    found = table.FindByDesc(desc, true);
    // Compares the built-in short name with descriptions, so a user's unit described as "ac" is
    // found; that unit's own short name is not looked at.
    if (found == nullptr) found = table.FindByDesc(shortName, true);
    if (found == nullptr) {
      table.Insert(builtIn);
      return;
    }
    // found is used again after Insert, which relies on the table keeping records at their
    // addresses. If Insert returns null, the user's unit still takes the values below.
    if (found->GetId() != id) {
      // The user's unit keeps its id; the built-in id still resolves.
      if (CUnitRecord* stored = table.Insert(builtIn)) {
        stored->SetDeleted(true);
        stored->SetChanged(true);
      }
    }
  }
  // Reached by a match on id as well as by one on name.
  found->SetDesc(desc);
  found->SetShortName(shortName);
  found->SetSingularName(singular);
  found->SetType(type);
  found->SetMetric(metric);
  found->SetUnitConv(unitConv);
}

// Accepts null so that a FindById result can be passed straight in.
CString GetUnitLabel(const CUnitRecord* unit) {
  if (unit == nullptr) return CString();
  return unit->GetShortName().IsEmpty() ? unit->GetDesc() : unit->GetShortName();
}

namespace {

const CUserPrefs& UserPrefs() { return GetAppSettings()->m_userPrefs; }

DWORD AsUnitId(int setting) { return static_cast<DWORD>(setting); }

}  // namespace

DWORD GetDefaultAreaUnit() {
  const DWORD area = AsUnitId(UserPrefs().m_AreaUnits);
  if (area != kRecordIdNone) return area;
  return IsMetric() ? unit_ids::kHectare : unit_ids::kAcre;
}

CString GetAreaUnitName() { return GetUnitLabel(GetUnitTable()->FindById(GetDefaultAreaUnit())); }

DWORD GetDisplayLengthUnit(const CQuantity& length) {
  const CUserPrefs& prefs = UserPrefs();
  DWORD unit = AsUnitId(prefs.m_LengthUnits);
  // A cutoff of 0 turns the switch off. The cutoff counts in LengthUnits: with feet, a cutoff of
  // 1000 and miles beyond it, 999 feet stay in feet and 1000 feet change to miles.
  if (prefs.m_DistCutoff != 0) {
    const double inUnit = length.ConvertTo(unit, kRecordIdNone).GetValue();
    if (inUnit >= static_cast<double>(prefs.m_DistCutoff)) unit = AsUnitId(prefs.m_CutoffLengthUnits);
  }
  // Checked last, so it covers an unset LengthUnits and an unset CutoffLengthUnits alike.
  if (unit == kRecordIdNone) unit = IsMetric() ? unit_ids::kMeter : unit_ids::kFoot;
  return unit;
}

CString GetDisplayLengthUnitLabel(const CQuantity& length) {
  return GetUnitLabel(GetUnitTable()->FindById(GetDisplayLengthUnit(length)));
}

void SetAreaUnit(CUserPrefs& prefs, int code) {
  // Changes the local copy in place, so area code 14 is stored as 422. The result is ignored
  // because any other value is kept as given.
  ConvertLegacyUnitCode(code, u"area");
  prefs.m_AreaUnits = code;
}

void SetLengthUnit(CUserPrefs& prefs, int code) {
  ConvertLegacyUnitCode(code, u"length");
  prefs.m_LengthUnits = code;
}

void SetDistanceUnit(CUserPrefs& prefs, int code) {
  ConvertLegacyUnitCode(code, u"length");
  prefs.m_CutoffLengthUnits = code;
}

// The category is needed because old codes and unit ids overlap: 16 is foot as an old length code
// but also the id of second. No id produced is an old code of its own category, so converting
// twice is harmless: length 18 gives 29, which matches no length row.
bool ConvertLegacyUnitCode(int& code, const char16_t* category) {
  struct LegacyCode {
    const char16_t* category;
    int code;
    DWORD unitId;
  };
  static constexpr LegacyCode kCodes[] = {
      {u"area", 14, unit_ids::kSquareFoot},  {u"area", 15, unit_ids::kSquareMeter},
      {u"length", 16, unit_ids::kFoot},      {u"length", 17, unit_ids::kMile},
      {u"length", 18, unit_ids::kMeter},     {u"length", 19, unit_ids::kKilometer},
      {u"length", 20, unit_ids::kInch},      {u"length", 21, unit_ids::kCentimeter},
      {u"weight", 32, unit_ids::kPound},     {u"weight", 33, unit_ids::kTon},
      {u"weight", 34, unit_ids::kKilogram},  {u"volume", 48, unit_ids::kGallon},
      {u"volume", 49, unit_ids::kLiter},     {u"time", 64, unit_ids::kSecond},
      {u"time", 65, unit_ids::kMinute},      {u"time", 66, unit_ids::kHour},
  };
  // Tested before the view is built, since making one from a null pointer is undefined.
  if (category == nullptr) return false;
  const std::u16string_view wanted(category);
  for (const LegacyCode& entry : kCodes) {
    if (entry.code == code && wanted == entry.category) {
      code = static_cast<int>(entry.unitId);
      return true;
    }
  }
  return false;
}
