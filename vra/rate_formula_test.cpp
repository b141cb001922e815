// The formula library's files, read back by xmllint where the program writes
// them, and the rate curve's equations, table walk, lookup and limits.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "devices/devices_test_env.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/xml_document.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/file_utils.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"
#include "vra/rate_curve.h"
#include "vra/rate_formula.h"

namespace {

using namespace unit_ids;

class FormulaTest : public devices_test::FieldDeviceTest {
 protected:
  void SetUp() override {
    FieldDeviceTest::SetUp();
    platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
    testing_env::MakeDeviceFolder(CString(u"\\Program Files\\Plotmark"));
    formulaHooks_.Keep(PM_HOOK(CropAlgorithmLibrary));
    SetCropAlgorithmLibrary(&library);
  }
  void TearDown() override {
    formulaHooks_.Restore();
    FieldDeviceTest::TearDown();
  }
  HookScope formulaHooks_;
  static void Write(const char16_t* name, const std::string& text) {
    testing_env::WriteDeviceFile(CString(u"\\Program Files\\Plotmark\\") + name, text);
  }
  static std::string Host(const CString& path) { return platform::DeviceToHostPath(path.view()); }
  // xmllint's canonical reading of the file; empty when it is not well formed.
  static std::string Lint(const CString& path) {
    std::string out;
    if (testing_env::RunCommand("xmllint --noblanks '" + Host(path) + "' 2>&1", &out) != 0) return "";
    return out;
  }
  static CCustomFormula Table(const char16_t* name, std::initializer_list<FormulaBreak> breaks, bool interpolated) {
    CCustomFormula f(true, true, false);
    f.SetName(CString(name));
    f.interpolated = interpolated;
    for (const FormulaBreak& b : breaks) f.AddBreak(b);
    return f;
  }

  CCropAlgorithmLibrary library;
};

constexpr const char* kLibrary =
    "<vx_console><version>2.1</version><crop_algorithms>"
    "<crop_algorithm><Name>Wheat</Name><EQN_NUM>2.7</EQN_NUM><VI>ndvi</VI><Ka>1.5</Ka><Ke>0.2</Ke>"
    "<A1>7</A1><B4>8</B4><Version>9.9</Version></crop_algorithm>"
    "<other/>"
    "<CROP_ALGORITHM Name='Corn' EQN_NUM='3' VI='EVI' A2='0.5' B4='8'/>"
    "</crop_algorithms></vx_console>";

TEST_F(FormulaTest, LibraryReadsTheShippedAndTheUsersFiles) {
  Write(u"crop_algorithms.xml", kLibrary);
  Write(u"custom_algorithms.xml",
        "<custom_algorithms><custom_algorithm><Interpolate>true</Interpolate><Name>Mine</Name>"
        "<Unit_Num_ID>8<Desc>gal</Desc></Unit_Num_ID><Unit_Denom_ID>4</Unit_Denom_ID><Units_of>3</Units_of>"
        "<break_list><break><value>0.5</value><rate>5</rate></break><BREAK value='0.2' rate='1'/>"
        "<break><value>0.2</value><rate>2</rate></break><break><value>999999</value><rate>9</rate></break>"
        "</break_list></custom_algorithm><custom_algorithm/></custom_algorithms>");
  ASSERT_TRUE(library.Load());
  EXPECT_EQ(library.GetVersion(), u"2.1");
  ASSERT_EQ(library.GetCropAlgorithms().size(), 2u);
  const CCropAlgorithm& wheat = library.GetCropAlgorithms().front();
  EXPECT_EQ(wheat.equation, 2);
  EXPECT_EQ(wheat.vegIndex, kVegIndexNdvi);  // without regard to case
  EXPECT_EQ(wheat.Ka, 1.5);
  EXPECT_EQ(wheat.A[0], 0.0);  // A1 .. B4 only for equations 3 and 4
  EXPECT_EQ(wheat.version, u"2.1");
  EXPECT_EQ(wheat.environment, u"GDD");
  EXPECT_EQ(wheat.nue, 0.5);
  EXPECT_EQ(wheat.viHigh, 0.99);
  const CCropAlgorithm& corn = library.GetCropAlgorithms().back();
  EXPECT_EQ(corn.vegIndex, kVegIndexNone);  // no index of that name
  EXPECT_EQ(corn.A[1], 0.5);
  EXPECT_EQ(corn.B[3], 8.0);

  ASSERT_EQ(library.GetCustomFormulas().size(), 2u);
  const CCustomFormula& mine = library.GetCustomFormulas().front();
  EXPECT_FALSE(mine.interpolated);  // "true" is not "True"
  EXPECT_TRUE(mine.unitsOfProduct);
  EXPECT_EQ(mine.numeratorUnit, 8);
  EXPECT_EQ(mine.GetNumeratorUnitId(), -1);  // units not marked valid
  std::vector<FormulaBreak> expected = {{0.2, 2}, {0.2, 1}, {0.5, 5}, {999999, 9}};
  EXPECT_EQ(mine.GetBreaks(), expected);  // a later equal value goes first
  EXPECT_EQ(library.GetCustomFormulas().back().GetName(), u"???");

  // Equality by value: Ke alone makes a difference; the version does not.
  CCropAlgorithm other = wheat;
  other.version = CString(u"1.0");
  EXPECT_EQ(library.FindCropAlgorithm(other), &wheat);
  other.Ke = 0.21;
  EXPECT_EQ(library.FindCropAlgorithm(other), nullptr);

  // Missing files: empty lists.
  DeleteFileW(CCropAlgorithmLibrary::CropAlgorithmsPath().GetString());
  library.Load();
  EXPECT_TRUE(library.GetCropAlgorithms().empty());
  EXPECT_TRUE(library.GetVersion().IsEmpty());
}

TEST_F(FormulaTest, UserFormulasAndTheLastFormulaRoundTrip) {
  Write(u"crop_algorithms.xml", kLibrary);
  library.Load();
  // A value with more than six decimals is still found once stored.
  CCustomFormula fine = Table(u"Fine", {{0.1234567891, 10.000000123}, {kUnsetBreakValue, 20}}, true);
  CCustomFormula* added = library.AddCustomFormula(fine);
  CCustomFormula* job = library.AddJobCustomFormula(&fine);
  EXPECT_TRUE(job->IsJobFormula());
  ASSERT_TRUE(library.SaveCustomFormulas());
  const std::string lint = Lint(CCropAlgorithmLibrary::CustomFormulasPath());
  ASSERT_FALSE(lint.empty());
  for (const char* text : {"<Unit_Num_ID>\n      426\n      <Desc>liters</Desc>", "<Desc>hectares</Desc>",
                           "<Desc>Product</Desc>", "<value>0.1234567891</value>"})
    EXPECT_NE(lint.find(text), std::string::npos) << text << lint;
  EXPECT_EQ(lint.find("Fine", lint.find("Fine") + 1), std::string::npos) << "the job formula is not saved";

  CCropAlgorithmLibrary again;
  SetCropAlgorithmLibrary(&again);
  again.Load();
  ASSERT_EQ(again.GetCustomFormulas().size(), 1u);
  EXPECT_EQ(again.GetCustomFormulas().front().GetBreaks(), fine.GetBreaks());
  SetCropAlgorithmLibrary(&library);

  ASSERT_TRUE(library.SaveLastFormula(added));
  EXPECT_FALSE(Lint(CCropAlgorithmLibrary::LastFormulaPath()).empty());
  EXPECT_EQ(ReadLastFormula(), added);
  const CCropAlgorithm* wheat = &library.GetCropAlgorithms().front();
  ASSERT_TRUE(library.SaveLastFormula(wheat));
  EXPECT_EQ(ReadLastFormula(), wheat);
  // A copy cut inside the formula, or inside its closing tag, names none.
  std::string last;
  ASSERT_TRUE(platform::ReadWholeFile(CCropAlgorithmLibrary::LastFormulaPath(), last));
  for (const size_t size : {last.find("<Type"), last.size() / 2, last.size() - 3}) {
    SCOPED_TRACE(size);
    testing_env::WriteDeviceFile(CCropAlgorithmLibrary::LastFormulaPath(), last.substr(0, size));
    EXPECT_EQ(ReadLastFormula(), nullptr);
  }
  testing_env::WriteDeviceFile(CCropAlgorithmLibrary::LastFormulaPath(), last);
  EXPECT_EQ(ReadLastFormula(), wheat);
  // A job formula is never remembered: the file goes.
  ASSERT_TRUE(library.SaveLastFormula(job));
  EXPECT_FALSE(FileExists(CCropAlgorithmLibrary::LastFormulaPath().GetString()));
  EXPECT_EQ(ReadLastFormula(), nullptr);

  // A file that cannot be written is reported, and the call says so.
  std::vector<std::u16string> reports;
  {
    HookScope hooks{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
    SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text.str()); });
    CreateDirectoryW(CCropAlgorithmLibrary::LastFormulaPath().GetString(), nullptr);
    EXPECT_FALSE(library.SaveLastFormula(wheat));
    DeleteFileW(CCropAlgorithmLibrary::CustomFormulasPath().GetString());
    CreateDirectoryW(CCropAlgorithmLibrary::CustomFormulasPath().GetString(), nullptr);
    EXPECT_FALSE(library.SaveCustomFormulas());
  }
  EXPECT_EQ(reports.size(), 2u);
}

// A copy of the user formulas cut inside a formula (a card pulled during a
// copy): the formulas written whole before the cut are read, the one the
// cut runs through is not, so the next save cannot store half of it as a
// whole formula.
TEST_F(FormulaTest, ACutCopyOfTheUserFormulasKeepsTheWholeFormulasOnly) {
  std::vector<CCustomFormula> written;
  for (int i = 1; i <= 3; ++i) {
    written.push_back(Table(i == 1 ? u"One" : i == 2 ? u"Two" : u"Three",
                            {{0.1 * i, 10.0 * i}, {0.2 * i, 20.0 * i}, {kUnsetBreakValue, 30.0 * i}}, true));
    library.AddCustomFormula(written.back());
  }
  ASSERT_TRUE(library.SaveCustomFormulas());
  const CString path = CCropAlgorithmLibrary::CustomFormulasPath();
  std::string whole;
  ASSERT_TRUE(platform::ReadWholeFile(path, whole));
  const std::string end = "</custom_algorithm>";
  std::vector<std::u16string> reports;
  HookScope hooks{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
  SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text.str()); });
  // Cut anywhere (also to nothing), or with a byte flipped that breaks the
  // markup: the whole formulas before the damage are read, the damage is
  // said naming the file, a copy is kept beside it, and no save writes over it.
  std::vector<std::string> damaged;
  for (const double at : {0.0, 0.05, 0.2, 0.45, 0.6, 0.85, 0.999}) damaged.push_back(whole.substr(0, static_cast<size_t>(static_cast<double>(whole.size()) * at)));
  std::string flipped = whole;
  flipped[flipped.find(end, flipped.size() / 2) + 2] ^= 0x20;  // "</Custom_algorithm>" closes nothing
  damaged.push_back(flipped);
  for (const std::string& cut : damaged) {
    SCOPED_TRACE(cut.size());
    size_t closed = 0;
    const std::string before = cut.substr(0, cut == flipped ? cut.find(end, cut.size() / 2) : cut.size());
    for (size_t p = before.find(end); p != std::string::npos; p = before.find(end, p + 1)) ++closed;
    testing_env::WriteDeviceFile(path, cut);
    reports.clear();
    CCropAlgorithmLibrary again;
    again.Load();
    ASSERT_EQ(again.GetCustomFormulas().size(), closed);
    size_t i = 0;
    for (const CCustomFormula& f : again.GetCustomFormulas()) {
      EXPECT_EQ(f.GetName(), written[i].GetName());
      EXPECT_EQ(f.GetBreaks(), written[i].GetBreaks());
      ++i;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(CString(reports[0].c_str()).Find(path), -1) << CString(reports[0].c_str());
    std::string kept;
    EXPECT_TRUE(platform::ReadWholeFile(path + u".bad", kept));
    EXPECT_EQ(kept, cut);
    again.AddCustomFormula(Table(u"New", {{0.4, 10}}, true));
    EXPECT_FALSE(again.SaveCustomFormulas());
    std::string now;
    ASSERT_TRUE(platform::ReadWholeFile(path, now));
    EXPECT_EQ(now, cut);
  }
}

// A stored formula file that cannot be opened (a read error) is reported,
// and the list read without it is not saved over the file.
TEST_F(FormulaTest, UserFormulasThatCannotBeReadAreReportedAndNotSavedOver) {
  library.AddCustomFormula(Table(u"Split", {{0.5, 20}, {kUnsetBreakValue, 30}}, true));
  ASSERT_TRUE(library.SaveCustomFormulas());
  const CString path = CCropAlgorithmLibrary::CustomFormulasPath();
  std::string stored;
  ASSERT_TRUE(platform::ReadWholeFile(path, stored));
  std::vector<std::u16string> reports;
  HookScope hooks{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
  SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text.str()); });
  CCropAlgorithmLibrary again;
  // The shipped formulas' file is opened first, the user's second.
  platform::faults::Arm(platform::faults::Kind::kOpen, 2);
  again.Load();
  const long injected = platform::faults::Injected();
  platform::faults::Disarm();
  ASSERT_EQ(injected, 1);
  EXPECT_TRUE(again.GetCustomFormulas().empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(CString(reports[0].c_str()).Find(u"The custom formulas could not be read"), 0) << CString(reports[0].c_str());
  // A formula added now is not saved over the stored ones.
  again.AddCustomFormula(Table(u"New", {{0.4, 10}}, true));
  EXPECT_FALSE(again.SaveCustomFormulas());
  EXPECT_EQ(reports.size(), 2u);
  std::string now;
  ASSERT_TRUE(platform::ReadWholeFile(path, now));
  EXPECT_EQ(now, stored);
  // Read again whole, the list saves as before.
  again.Load();
  EXPECT_EQ(again.GetCustomFormulas().size(), 1u);
  EXPECT_TRUE(again.SaveCustomFormulas());
}

TEST_F(FormulaTest, JobFormulasAreRemovedByIdentity) {
  CCustomFormula user = Table(u"Same", {{0.2, 10}}, false);
  CCustomFormula* mine = library.AddCustomFormula(user);
  CCustomFormula* jobEntry = library.AddJobCustomFormula(&user);  // equal by value, later in the list
  CCustomFormula temporary = Table(u"Other", {{0.3, 1}}, false);
  CCustomFormula* temp = library.AddTemporaryCustomFormula(&temporary);
  EXPECT_EQ(temp->GetName(), u"Temporary Formula");
  EXPECT_TRUE(temporary.IsJobFormula());
  EXPECT_EQ(library.GetJobFormulas().size(), 2u);
  library.RemoveJobFormulas();
  ASSERT_EQ(library.GetCustomFormulas().size(), 1u);
  EXPECT_EQ(&library.GetCustomFormulas().front(), mine);  // the user's own formula stays
  EXPECT_FALSE(mine->IsJobFormula());
  EXPECT_TRUE(library.GetJobFormulas().empty());
  (void)jobEntry;
  // Removing by value still takes the first equal entry.
  library.RemoveFormula(&user);
  EXPECT_TRUE(library.GetCustomFormulas().empty());
  library.RemoveFormula(&user);  // nothing left: nothing happens
}

// ---- the rate curve

class RateCurveTest : public FormulaTest {
 protected:
  void SetUp() override {
    FormulaTest::SetUp();
    Settings().m_userPrefs.m_IsMetric = true;
  }
  static CCropAlgorithm Algorithm(int equation, double ka, double kb, int vi = kVegIndexNdvi) {
    CCropAlgorithm a;
    a.SetName(CString(u"A"));
    a.equation = equation;
    a.Ka = ka;
    a.Kb = kb;
    a.vegIndex = vi;
    a.viLow = 0.2;
    a.viHigh = 0.8;
    return a;
  }
};

TEST_F(RateCurveTest, EquationsAndLookupIndexes) {
  CRateCurve curve;
  CCropAlgorithm zero = Algorithm(0, 100, 10);
  ASSERT_TRUE(curve.BuildFromAlgorithm(&zero));
  EXPECT_DOUBLE_EQ(curve.GetPoint(50).GetValue(), 60.0);
  EXPECT_DOUBLE_EQ(curve.GetPoint(90).GetValue(), 100.0);  // no vi range for equation 0
  EXPECT_EQ(curve.GetPoint(50).GetUnitId(), kKilogram);
  // NDVI 0.50 reads point 49; RVI reads point 50.
  EXPECT_DOUBLE_EQ(curve.Lookup(0.50, true, false).GetValue(), 59.0);
  CCropAlgorithm rvi = Algorithm(0, 100, 10, kVegIndexRvi);
  curve.BuildFromAlgorithm(&rvi);
  EXPECT_DOUBLE_EQ(curve.Lookup(0.50, true, false).GetValue(), 60.0);
  // Outside the curve, or below Ke: the minimum rate (none set: 0).
  rvi.Ke = 0.3;
  for (double v : {0.995, -0.1, 0.25}) EXPECT_EQ(curve.Lookup(v, true, false).GetValue(), 0.0) << v;

  // Equation 2: Ka x / RI + Kb within 0 .. Kc, RI the reference average (or Kd).
  CCropAlgorithm two = Algorithm(2, 100, -20);
  two.Kc = 50;
  two.Kd = 0.5;
  curve.referenceAverage = 0.4;  // below Kd: RI = Kd
  ASSERT_TRUE(curve.BuildFromAlgorithm(&two));
  EXPECT_EQ(curve.responseIndex, 0.5);
  EXPECT_DOUBLE_EQ(curve.GetPoint(30).GetValue(), 40.0);
  EXPECT_DOUBLE_EQ(curve.GetPoint(50).GetValue(), 50.0);  // capped at Kc
  EXPECT_EQ(curve.GetPoint(10).GetValue(), 0.0);          // below vi_low

  // Equation 1 with no non-reference reading: RI 0, every N 0.
  CCropAlgorithm one = Algorithm(1, 1000, 2);
  one.Pn = 0.02;
  curve.gdd = 50;
  curve.referenceMaximum = 0.8;
  ASSERT_TRUE(curve.BuildFromAlgorithm(&one));
  EXPECT_EQ(curve.responseIndex, 0.0);
  for (int i : {20, 40, 70}) EXPECT_EQ(curve.GetPoint(i).GetValue(), 0.0);
  // With one: RI = min(Kc RefMax / NonRef - Kd, MaxRIadj).
  one.Kc = 1.0;
  one.maxRIadj = 1.5;
  curve.nonReference = 0.4;
  ASSERT_TRUE(curve.BuildFromAlgorithm(&one));
  EXPECT_EQ(curve.responseIndex, 1.5);
  const double yp0 = 1000 * std::exp(2 * 0.4 / 50.0);
  EXPECT_NEAR(curve.GetPoint(40).GetValue(), 0.02 / 0.55 * (std::min(1.5 * yp0, 1000 * std::exp(2 * 0.8 / 50)) - yp0),
              1e-9);
}

TEST_F(RateCurveTest, InputsTheEquationsDivideByMustNotBeZero) {
  struct Case {
    int equation;
    int gdd;
    double nue;
    double refMin;
    const char16_t* what;
  } cases[] = {
      {1, 0, 0.55, 0.3, u"GDD"}, {1, 40, 0.0, 0.3, u"NUE"}, {2, 40, 0.55, 0.3, u"RI"},
      {3, 0, 0.55, 0.3, u"GDD"}, {4, 40, 0.0, 0.3, u"NUE"}, {3, 40, 0.55, 0.0, u"RI"},
  };
  for (const Case& c : cases) {
    CRateCurve curve;
    CCropAlgorithm before = Algorithm(0, 0, 7);
    curve.BuildFromAlgorithm(&before);
    CCropAlgorithm a = Algorithm(c.equation, 100, 1);  // equation 2 with Kd 0 and no average: RI 0
    curve.gdd = c.gdd;
    curve.nue = c.nue;
    curve.referenceMinimum = c.refMin;
    curve.referenceMaximum = 0.8;
    CString reason;
    EXPECT_FALSE(curve.BuildFromAlgorithm(&a, &reason)) << c.equation;
    EXPECT_NE(reason.Find(c.what), -1) << reason;
    EXPECT_EQ(curve.GetFormula(), &before);  // the earlier curve stands
    for (int i = 0; i < kCurvePoints; ++i) ASSERT_TRUE(std::isfinite(curve.GetPoint(i).GetValue()));
    EXPECT_EQ(curve.GetPoint(60).GetValue(), 7.0);
  }
}

TEST_F(RateCurveTest, CustomTablesInterpolateStepwise) {
  CCustomFormula table = Table(u"T", {{0.3, 10}, {0.6, 20}, {kUnsetBreakValue, 30}}, true);
  CRateCurve curve;
  curve.BuildFromTable(&table);
  // Point i is x = i / 100.
  EXPECT_DOUBLE_EQ(curve.GetPoint(30).GetValue(), 10.0);
  EXPECT_DOUBLE_EQ(curve.GetPoint(45).GetValue(), 15.0);
  EXPECT_DOUBLE_EQ(curve.GetPoint(60).GetValue(), 20.0);
  EXPECT_DOUBLE_EQ(curve.GetPoint(61).GetValue(), 30.0);
  EXPECT_DOUBLE_EQ(curve.GetPoint(10).GetValue(), 10.0);
  EXPECT_EQ(curve.GetPoint(45).GetUnitId(), kLiter);
  table.interpolated = false;
  curve.BuildFromTable(&table);
  EXPECT_DOUBLE_EQ(curve.GetPoint(45).GetValue(), 20.0);
  // Breaks between the hundredths: points no step reaches keep the rate before.
  CCustomFormula odd = Table(u"O", {{0.305, 10}, {0.355, 20}}, true);
  curve.BuildFromTable(&odd);
  EXPECT_DOUBLE_EQ(curve.GetPoint(31).GetValue(), curve.GetPoint(30).GetValue());
  // Breaks far outside the readings interpolate by the same steps; breaks
  // beyond any count of steps (a damaged table) build at once.
  CCustomFormula wide = Table(u"W", {{-2.0, 0}, {2.0, 400}}, true);
  curve.BuildFromTable(&wide);
  EXPECT_NEAR(curve.GetPoint(50).GetValue(), 250.0, 1e-9);
  EXPECT_NEAR(curve.GetPoint(1).GetValue(), 201.0, 1e-9);
  for (double far : {1e300, 1e15, std::numeric_limits<double>::infinity()}) {
    CCustomFormula damaged = Table(u"D", {{-far, 0}, {far, 100}}, true);
    curve.BuildFromTable(&damaged);
    EXPECT_TRUE(std::isfinite(curve.GetPoint(50).GetValue()) || far > 1e300) << far;
  }
}

TEST_F(RateCurveTest, LimitsDensityAndDualBoom) {
  Settings().m_userPrefs.m_IsMetric = false;
  CRateCurve curve;
  curve.productType = kProductLiquid;
  curve.npercent = 28;
  curve.SetMaxRate(30);
  const double density = 8.345 + 28 * 0.08303571428571425;
  const CQuantity stored = curve.GetMaxRate();
  EXPECT_EQ(stored.GetUnitId(), kKilogram);
  EXPECT_NEAR(stored.ConvertTo(kPound, kAcre).GetValue(), 30 * density, 1e-9);
  const CQuantity back = curve.GetMaxProductRate();
  EXPECT_EQ(back.GetUnitId(), kGallon);
  EXPECT_NEAR(back.GetValue(), 30.0, 1e-9);

  CRateCurve granular;
  granular.productType = kProductGranular;
  granular.npercent = 46;
  granular.SetMaxRate(200);
  EXPECT_NEAR(granular.GetMaxRate().ConvertTo(kPound, kAcre).GetValue(), 92.0, 1e-9);
  EXPECT_NEAR(granular.GetMaxProductRate().GetValue(), 200.0, 1e-9);
  granular.SetMaxRate(0);
  EXPECT_EQ(granular.GetMaxRate().GetValue(), 0.0);

  // Nitrogen to product: 3 lb N/ac of a 46 % product is 6.52 lb/ac; less
  // the dual boom's 5 lb/ac is 1.52; with 10 lb/ac on the second boom, 0.
  CCropAlgorithm flat;
  flat.equation = 0;
  flat.Kb = 3 * 0.45359237 / 0.40468564224;  // 3 lb/ac in kg/ha
  flat.vegIndex = kVegIndexNdvi;
  granular.BuildFromAlgorithm(&flat);
  EXPECT_NEAR(granular.GetTarget(0.5), 3 / 0.46, 1e-6);
  granular.dualBoomRate = 5;
  EXPECT_NEAR(granular.GetTarget(0.5), 3 / 0.46 - 5, 1e-6);
  granular.dualBoomRate = 10;
  EXPECT_EQ(granular.GetTarget(0.5), 0.0);
  // A minimum lifts it again.
  granular.SetMinRate(2);
  EXPECT_NEAR(granular.GetTarget(0.5), 2.0, 1e-9);
  EXPECT_NEAR(granular.GetTarget(0.995), 2.0, 1e-9);  // off the curve: the minimum
}

// A table of product in pounds an acre under a job whose product type says
// Liquid (saved so before the table's units counted) with a maximum of 25
// GPA: the maximum, in other units than the rate, never raises the table's
// 20 lb/ac; where the units agree it lowers the 30 to 25.
TEST_F(RateCurveTest, ALimitNeverRaisesARate) {
  Settings().m_userPrefs.m_IsMetric = false;
  CCustomFormula table(false, true, false);
  table.SetName(CString(u"Granules"));
  table.AddBreak({0.5, 20});
  table.AddBreak({kUnsetBreakValue, 30});
  CRateCurve curve;
  curve.npercent = 28;
  curve.BuildFromTable(&table);
  curve.productType = kProductLiquid;
  curve.SetMaxRate(25);
  EXPECT_NEAR(curve.GetTarget(0.42), 20.0, 1e-9);
  curve.productType = kProductGranular;
  curve.SetMaxRate(25);
  EXPECT_NEAR(curve.GetTarget(0.42), 20.0, 1e-9);
  EXPECT_NEAR(curve.GetTarget(0.71), 25.0, 1e-9);
}

// The unconverted lookup (the formula graph's nitrogen units) holds a
// nitrogen curve to the nitrogen the limits allow. A liquid 28 % product
// (10.67 lb/gal) with a maximum of 30 GPA allows 30 x 10.67 x 0.28 =
// 89.63 lb N/ac; a flat 150 kg/ha (133.83 lb/ac) is held there, and the same
// reading converted gives the 30 GPA itself. A minimum of 20 GPA lifts a flat
// 10 kg/ha to 59.75 lb N/ac. A granular 46 % product's maximum of 200 lb/ac
// allows 92 lb N/ac. A product table in GPA is held to the GPA.
TEST_F(RateCurveTest, AnUnconvertedRateIsHeldToTheLimitsInItsOwnUnits) {
  Settings().m_userPrefs.m_IsMetric = false;
  const double density = 8.345 + 28 * 0.08303571428571425;
  const double kgHaPerLbAc = 0.45359237 / 0.40468564224;
  const auto poundsPerAcre = [](const CQuantity& q) { return q.ConvertTo(kPound, kAcre).GetValue(); };
  CCropAlgorithm flat;
  flat.equation = 0;
  flat.Kb = 150;
  flat.vegIndex = kVegIndexNdvi;
  CRateCurve liquid;
  liquid.productType = kProductLiquid;
  liquid.npercent = 28;
  ASSERT_TRUE(liquid.BuildFromAlgorithm(&flat));
  liquid.SetMaxRate(30);
  EXPECT_NEAR(poundsPerAcre(liquid.Lookup(0.5, true, false)), 30 * density * 0.28, 1e-9);
  EXPECT_NEAR(liquid.GetTarget(0.5), 30.0, 1e-9);
  liquid.SetMaxRate(0);
  EXPECT_NEAR(poundsPerAcre(liquid.Lookup(0.5, true, false)), 150 / kgHaPerLbAc, 1e-6);
  flat.Kb = 10;
  ASSERT_TRUE(liquid.BuildFromAlgorithm(&flat));
  liquid.SetMinRate(20);
  EXPECT_NEAR(poundsPerAcre(liquid.Lookup(0.5, true, false)), 20 * density * 0.28, 1e-9);
  EXPECT_NEAR(poundsPerAcre(liquid.Lookup(0.995, true, false)), 20 * density * 0.28, 1e-9);  // off the curve

  CRateCurve granular;
  granular.productType = kProductGranular;
  granular.npercent = 46;
  flat.Kb = 150;
  ASSERT_TRUE(granular.BuildFromAlgorithm(&flat));
  granular.SetMaxRate(200);
  EXPECT_NEAR(poundsPerAcre(granular.Lookup(0.5, false, false)), 92.0, 1e-9);
  EXPECT_NEAR(granular.GetTarget(0.5), 200.0, 1e-9);

  CCustomFormula gallons(true, true, false);
  gallons.SetName(CString(u"Gallons"));
  gallons.numeratorUnit = kGallon;
  gallons.denominatorUnit = kAcre;
  gallons.AddBreak({0.5, 20});
  gallons.AddBreak({kUnsetBreakValue, 40});
  CRateCurve table;
  table.productType = kProductLiquid;
  table.npercent = 28;
  table.BuildFromTable(&gallons);
  table.SetMaxRate(30);
  EXPECT_NEAR(table.Lookup(0.42, true, false).GetValue(), 20.0, 1e-9);
  const CQuantity held = table.Lookup(0.71, true, false);
  EXPECT_EQ(held.GetUnitId(), kGallon);
  EXPECT_NEAR(held.GetValue(), 30.0, 1e-9);
}

}  // namespace
