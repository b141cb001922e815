/*
 * Checks the unit table and the functions that read it: which list GetUnitTable returns, how
 * built-in units merge into it, and how preferences choose units for display. Most tests run rows
 * of inputs and expected results through one function. The tests share the static table, Prefs()
 * and a few globals that stand in for a job and a setup dialog. A merge test fills a local list
 * first, then merges, then compares records by id, since the merge must find what is already
 * there.
 */
#include "foundation/records/units.h"

#include "foundation/records/records_test_env.h"

namespace {

using namespace unit_ids;

// The rows are in table order, because record i is compared with row i. A unit added, removed or
// moved among the built-ins needs the same change here.
TEST_F(UnitsTest, WithoutAJobTheStaticTableHoldsExactlyTheNineteenBuiltInUnits) {
  const struct {
    DWORD id;
    const char16_t* desc;
    const char16_t* shortName;
    const char16_t* singular;
    const char16_t* type;
    int metric;
  } expected[] = {
      {422, u"sq feet", u"ft\u00B2", u"sq foot", u"area", 0},  {4, u"acres", u"ac", u"acre", u"area", 0},
      {419, u"sq meters", u"m\u00B2", u"sq meter", u"area", 1}, {13, u"dekares", u"daa", u"dekare", u"area", 1},
      {2, u"hectares", u"ha", u"hectare", u"area", 1},         {416, u"feet", u"ft", u"foot", u"length", 0},
      {31, u"inches", u"in", u"inch", u"length", 0},           {417, u"miles", u"mi", u"mile", u"length", 0},
      {28, u"cm", u"cm", u"cm", u"length", 1},                 {29, u"meters", u"m", u"meter", u"length", 1},
      {30, u"kilometers", u"km", u"kilometer", u"length", 1},  {9, u"lbs", u"lbs", u"pound", u"weight", 0},
      {12, u"tons", u"ton", u"ton", u"weight", 0},             {1, u"kg", u"kg", u"kilogram", u"weight", 1},
      {8, u"gallons", u"gal", u"gallon", u"volume", 0},        {426, u"liters", u"l", u"liter", u"volume", 1},
      {16, u"seconds", u"s", u"second", u"time", 2},           {17, u"minutes", u"min", u"minute", u"time", 2},
      {18, u"hours", u"hr", u"hour", u"time", 2},
  };
  CUnitTable* table = GetUnitTable();
  ASSERT_EQ(table, &GetStaticUnitTable());
  // An assertion that stops the test, since the loop below indexes the 19 rows by the table's own
  // positions.
  ASSERT_EQ(table->GetRecordCount(), 19);
  const auto& units = GetStaticUnitTable().GetUnits();
  for (size_t i = 0; i < units.size(); ++i) {
    const auto& e = expected[i];
    const CUnitRecord& unit = *units[i];
    EXPECT_EQ(unit.GetId(), e.id) << i;
    EXPECT_EQ(unit.GetDesc(), CString(e.desc)) << i;
    EXPECT_EQ(unit.GetShortName(), CString(e.shortName)) << i;
    EXPECT_EQ(unit.GetSingularName(), CString(e.singular)) << i;
    EXPECT_EQ(unit.GetType(), CString(e.type)) << i;
    EXPECT_EQ(unit.GetMetric(), e.metric) << i;
    EXPECT_FALSE(unit.IsDeleted()) << i;
    EXPECT_EQ(unit.GetOwnerList(), table) << i;
    // Compares addresses, so the lookup has to return the record the list holds, not a copy with
    // equal values.
    EXPECT_EQ(table->FindById(e.id), &unit) << i;
  }
  EXPECT_EQ(GetStaticUnitTable().GetDisplayName(), CString(u"Units"));
  EXPECT_EQ(table->GetRecordElementName(), CString(u"unit"));
  EXPECT_TRUE(table->IsAttributeForm());
}

TEST_F(UnitsTest, TheStaticTableIsRefilledOnlyWhenEmpty) {
  // The factor 1.0 serves as a marker: a second merge would put 4046.85642 back, as it does after
  // Clear below.
  GetUnitTable()->FindById(kAcre)->SetUnitConv(1.0);
  EXPECT_EQ(GetUnitTable()->FindById(kAcre)->GetUnitConv(), 1.0);  // not merged again
  GetStaticUnitTable().Clear();
  EXPECT_EQ(GetUnitTable()->GetRecordCount(), 19);
  EXPECT_EQ(GetUnitTable()->FindById(kAcre)->GetUnitConv(), 4046.85642);
}

// Stands in for the Units list of the current job's project lists.
CStaticUnitTable* g_jobUnits = nullptr;
// Reads the global on each call, so a test opens or closes a job just by setting the pointer. Null
// means no job, and GetUnitTable then falls back to the static table.
CUnitTable* JobUnits() { return g_jobUnits; }

TEST_F(UnitsTest, WithAJobTheProjectsUnitsListGetsTheBuiltInsOnce) {
  CStaticUnitTable project;
  project.Insert(CUnitRecord(5000, CString(u"bushels"), CString(u"bu"), CString(u"bushel"), CString(u"volume"), 0,
                             35.2390702));
  g_jobUnits = &project;
  SetCurrentUnitListSource(JobUnits);

  ASSERT_EQ(GetUnitTable(), &project);
  EXPECT_TRUE(project.AreBuiltInUnitsAdded());
  // The 19 built-ins plus the bushels. Id 5000 and its names match no built-in, so that record
  // stays as it was inserted.
  EXPECT_EQ(project.GetRecordCount(), 20);
  EXPECT_EQ(project.FindById(5000)->GetShortName(), CString(u"bu"));
  // Only the list that is returned gets filled; with a job open the static table stays empty.
  EXPECT_EQ(GetStaticUnitTable().GetRecordCount(), 0);

  project.FindById(kHectare)->SetUnitConv(2.0);
  EXPECT_EQ(GetUnitTable()->FindById(kHectare)->GetUnitConv(), 2.0);  // the flag stops a second merge

  // The source stays registered but now returns null. The next call fills the static table, whose
  // hectare factor is 10000.0, so the 2.0 written to the project's record has not leaked into it.
  g_jobUnits = nullptr;  // the job closed
  EXPECT_EQ(GetUnitTable(), &GetStaticUnitTable());
  EXPECT_EQ(GetUnitTable()->FindById(kHectare)->GetUnitConv(), 10000.0);
}

// A name match makes the merge overwrite the user's record in place, factor and metric flag
// included, while id 5000 stays. The built-in id gets a second record marked deleted, so data that
// refers to either id still finds the same unit.
TEST_F(UnitsTest, AUserUnitNamedLikeABuiltInKeepsItsIdAndTheBuiltInIdStillResolves) {
  const struct {
    const char16_t* desc;  // matched by plural name or by short name, ignoring case
    DWORD builtIn;
    const char16_t* builtInDesc;
    const char16_t* shortName;
    double unitConv;
  } cases[] = {
      {u"Acres", kAcre, u"acres", u"ac", 4046.85642},
      {u"AC", kAcre, u"acres", u"ac", 4046.85642},
      {u"GAL", kGallon, u"gallons", u"gal", 3.7854118},
  };
  for (const auto& c : cases) {
    CStaticUnitTable project;
    CUnitRecord* mine = project.Insert(
        CUnitRecord(5000, CString(c.desc), CString(u"x"), CString(u"x"), CString(u"other"), 1, 7.0));
    BuildBuiltInUnitTable(project);

    // The user's record, the 18 built-ins it does not match, and the deleted record under the
    // built-in id: deleted records count too.
    EXPECT_EQ(project.GetRecordCount(), 20) << CString(c.desc);
    EXPECT_EQ(project.FindById(5000), mine);
    EXPECT_EQ(mine->GetDesc(), CString(c.builtInDesc));
    EXPECT_EQ(mine->GetShortName(), CString(c.shortName));
    EXPECT_EQ(mine->GetUnitConv(), c.unitConv);
    // The record went in as metric 1, so 0 shows that the flag was taken from the built-in.
    EXPECT_EQ(mine->GetMetric(), 0);
    EXPECT_TRUE(mine->IsChanged());
    EXPECT_FALSE(mine->IsDeleted());

    // FindById also returns deleted records; the lookup by built-in id depends on that.
    const CUnitRecord* second = project.FindById(c.builtIn);
    ASSERT_NE(second, nullptr) << CString(c.desc);
    EXPECT_NE(second, mine);
    EXPECT_TRUE(second->IsDeleted());
    EXPECT_TRUE(second->IsChanged());
    EXPECT_EQ(second->GetDesc(), CString(c.builtInDesc));
    EXPECT_EQ(second->GetUnitConv(), c.unitConv);
  }
}

TEST_F(UnitsTest, AStoredBuiltInTakesTheBuiltInValuesBack) {
  CStaticUnitTable project;
  // As read back from a project file: the factor with six decimals, old names.
  CUnitRecord stored(kSecond, CString(u"secs"), CString(), CString(), CString(u"time"), 2, 0.000278);
  project.Insert(stored);
  BuildBuiltInUnitTable(project);
  // The count is 19, not 20, because the stored record is matched by its id. Its name "secs"
  // equals neither "seconds" nor "s", so a match by name alone would have added a second record.
  EXPECT_EQ(project.GetRecordCount(), 19);
  const CUnitRecord* second = project.FindById(kSecond);
  EXPECT_EQ(second->GetDesc(), CString(u"seconds"));
  EXPECT_EQ(second->GetShortName(), CString(u"s"));
  // The stored 0.000278 gives way to the more precise built-in factor, and the record counts as
  // changed because its values differ from those stored.
  EXPECT_EQ(second->GetUnitConv(), 0.000277777778);
  EXPECT_TRUE(second->IsChanged());
  // Units inserted new are not changed.
  EXPECT_FALSE(project.FindById(kMinute)->IsChanged());
}

TEST_F(UnitsTest, LabelIsTheShortNameOrElseTheDescription) {
  const CUnitRecord withShort(1, CString(u"bags"), CString(u"bg"), CString(), CString(), 0, 1.0);
  const CUnitRecord withoutShort(2, CString(u"bags"), CString(), CString(), CString(), 0, 1.0);
  EXPECT_EQ(GetUnitLabel(&withShort), CString(u"bg"));
  EXPECT_EQ(GetUnitLabel(&withoutShort), CString(u"bags"));
  EXPECT_EQ(GetUnitLabel(nullptr), CString());
}

// An area unit that is set wins over the measurement system: 419 gives square meters even with
// metric off. Only kNoRecordId leaves the choice to the metric flag. An unknown id such as 5555 is
// returned as it is, and only its name comes out empty.
TEST_F(UnitsTest, DefaultAreaUnitFollowsTheSettingThenTheMeasurementSystem) {
  const struct {
    int areaUnits;
    bool metric;
    DWORD unit;
    const char16_t* name;
  } cases[] = {
      {kNoRecordId, true, kHectare, u"ha"},
      {kNoRecordId, false, kAcre, u"ac"},
      {419, false, kSquareMeter, u"m\u00B2"},
      {13, true, kDekare, u"daa"},
      {5555, true, 5555, u""},  // a unit the table lacks has no name
  };
  for (const auto& c : cases) {
    Prefs().m_AreaUnits = c.areaUnits;
    Prefs().m_IsMetric = c.metric;
    EXPECT_EQ(GetDefaultAreaUnit(), c.unit) << c.areaUnits << " " << c.metric;
    EXPECT_EQ(GetAreaUnitName(), CString(c.name)) << c.areaUnits << " " << c.metric;
  }
}

// The cut-off is counted in the length unit, not in meters: 2000 m is 6561.68 ft, past 5280, so
// miles are used. Reaching the cut-off exactly is enough. The comparison keeps the sign, so -2000
// m stays in feet. In the last row 50 m is about 164 ft, past 100, but with no cut-off unit set
// the metric default replaces the configured feet.
TEST_F(UnitsTest, DisplayLengthUnitSwitchesAtTheCutOff) {
  const struct {
    int lengthUnits;
    int cutoffUnits;
    int cutoff;
    bool metric;
    double meters;
    DWORD unit;
    const char16_t* label;
  } cases[] = {
      {416, 417, 5280, false, 2000.0, kMile, u"mi"},       // 6561.68 ft
      {416, 417, 5280, false, 1000.0, kFoot, u"ft"},       // 3280.84 ft
      {416, 417, 5280, false, 1609.344, kMile, u"mi"},     // exactly 5280 ft
      {416, 417, 5280, false, -2000.0, kFoot, u"ft"},
      {416, 417, 0, false, 1e9, kFoot, u"ft"},             // no cut-off
      {29, 30, 1000, true, 999.0, kMeter, u"m"},
      {29, 30, 1000, true, 1000.0, kKilometer, u"km"},
      {kNoRecordId, kNoRecordId, 0, true, 5.0, kMeter, u"m"},
      {kNoRecordId, kNoRecordId, 0, false, 5.0, kFoot, u"ft"},
      {416, kNoRecordId, 100, true, 50.0, kMeter, u"m"},  // past the cut-off, no unit set for it
  };
  for (const auto& c : cases) {
    Prefs().m_LengthUnits = c.lengthUnits;
    Prefs().m_CutoffLengthUnits = c.cutoffUnits;
    Prefs().m_DistCutoff = c.cutoff;
    Prefs().m_IsMetric = c.metric;
    const CQuantity length(c.meters, kMeter);
    EXPECT_EQ(GetDisplayLengthUnit(length), c.unit) << c.meters;
    EXPECT_EQ(GetDisplayLengthUnitLabel(length), CString(c.label)) << c.meters;
  }
}

// The category decides what a code means: 16 becomes 416 as a length but stays 16 as a time, where
// it is already the id of seconds. Categories match by exact case, so "Volume" converts nothing,
// and neither does a null category. Codes without a match stay unchanged and return false.
TEST_F(UnitsTest, LegacyUnitCodesBecomeUnitIdsWithinTheirCategory) {
  const struct {
    int code;
    const char16_t* category;
    bool replaced;
    int result;
  } cases[] = {
      {14, u"area", true, 422},   {15, u"area", true, 419},    {16, u"length", true, 416}, {17, u"length", true, 417},
      {18, u"length", true, 29},  {19, u"length", true, 30},   {20, u"length", true, 31},  {21, u"length", true, 28},
      {32, u"weight", true, 9},   {33, u"weight", true, 12},   {34, u"weight", true, 1},   {48, u"volume", true, 8},
      {49, u"volume", true, 426}, {64, u"time", true, 16},     {65, u"time", true, 17},    {66, u"time", true, 18},
      {49, u"area", false, 49},   {49, u"Volume", false, 49},  {16, u"time", false, 16},   {4, u"area", false, 4},
      {416, u"length", false, 416}, {14, u"speed", false, 14}, {14, nullptr, false, 14},
  };
  for (const auto& c : cases) {
    // A fresh copy, because the function writes the new id back through its argument.
    int code = c.code;
    EXPECT_EQ(ConvertLegacyUnitCode(code, c.category), c.replaced) << c.code;
    EXPECT_EQ(code, c.result) << c.code;
  }
}

// Each setter converts within its own category before storing. Values that are already ids, and
// kNoRecordId, pass through unchanged. Note that SetDistanceUnit fills the cut-off unit.
TEST_F(UnitsTest, UnitPreferencesAreStoredAsUnitIds) {
  const struct {
    void (*set)(CUserPrefs&, int);
    int CUserPrefs::*field;
    int code;
    int stored;
  } cases[] = {
      {SetAreaUnit, &CUserPrefs::m_AreaUnits, 15, 419},
      {SetAreaUnit, &CUserPrefs::m_AreaUnits, 4, 4},
      {SetAreaUnit, &CUserPrefs::m_AreaUnits, 16, 16},  // a length code is no area code
      {SetLengthUnit, &CUserPrefs::m_LengthUnits, 16, 416},
      {SetLengthUnit, &CUserPrefs::m_LengthUnits, kNoRecordId, kNoRecordId},
      {SetDistanceUnit, &CUserPrefs::m_CutoffLengthUnits, 17, 417},
      {SetDistanceUnit, &CUserPrefs::m_CutoffLengthUnits, 30, 30},
  };
  for (const auto& c : cases) {
    c.set(Prefs(), c.code);
    EXPECT_EQ(Prefs().*c.field, c.stored) << c.code;
  }
}

CString g_caption;
bool g_confirm = false;
CRecord* g_edited = nullptr;
// Plays the user's answer and notes what it was called with. It leaves the record alone, so a
// changed flag seen afterwards was raised by Edit.
bool FakeSetupDialog(CWnd*, CRecord& record, const CString& caption) {
  g_caption = caption;
  g_edited = &record;
  return g_confirm;
}

TEST_F(UnitsTest, EditRaisesChangedOnlyWhenConfirmed) {
  CUnitRecord unit(5000, CString(u"bags"), CString(u"bg"), CString(), CString(u"weight"), 0, 22.68);
  // Has to come before the runner is registered below; without one Edit returns false and leaves
  // the flag alone.
  EXPECT_FALSE(unit.Edit(nullptr));  // no dialog available
  EXPECT_FALSE(unit.IsChanged());

  SetRecordSetupDialogRunner(FakeSetupDialog);
  for (bool confirm : {false, true}) {
    g_confirm = confirm;
    // Clears the flag so that each round shows only its own effect.
    unit.SetChanged(false);
    EXPECT_EQ(unit.Edit(nullptr), confirm);
    EXPECT_EQ(unit.IsChanged(), confirm);
    EXPECT_EQ(g_caption, CString(u"Unit"));
    // The dialog gets the unit itself, not a copy.
    EXPECT_EQ(g_edited, &unit);
  }
}

}  // namespace
