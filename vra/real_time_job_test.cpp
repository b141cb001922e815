// The real-time job: target rates from custom tables, the ".rtj" file read
// back by xmllint and by the job itself, the formulas a job brings along,
// creating a job over the map document, and a crop sensor on one
// pseudo-terminal driving a rate controller on another in real-time mode.
#include <memory>
#include <string>
#include <vector>

#include "devices/devices_test_env.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "foundation/bus/message_bus.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/xml_document.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/logging_test_env.h"
#include "mapdoc/logs/log_layer.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/pty_peer.h"
#include "testing/test_env.h"
#include "foundation/ui/file_browser_dialog.h"
#include "testing/touch_driving.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/logo_splash_wnd.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"
#include "vra/vra_log_controller.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class RealTimeJobTest : public devices_test::FieldDeviceTest {
 protected:
  void SetUp() override {
    FieldDeviceTest::SetUp();
    platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
    testing_env::MakeDeviceFolder(CString(u"\\Program Files\\Plotmark"));
    testing_env::MakeDeviceFolder(CString(u"\\Jobs"));
    jobHooks_.Keep({PM_HOOK(CropAlgorithmLibrary)});
    SetCropAlgorithmLibrary(&library);
    wheat.SetName(CString(u"Wheat"));
    wheat.equation = 0;
    wheat.Ka = 100;
    wheat.Kb = 10;
    wheat.Ke = 0.123456789;
    wheat.vegIndex = kVegIndexNdvi;
  }
  void TearDown() override {
    CloseRealTimeJob();
    jobHooks_.Restore();
    FieldDeviceTest::TearDown();
  }
  HookScope jobHooks_;
  static CCustomFormula Table(std::initializer_list<FormulaBreak> breaks, bool interpolated) {
    CCustomFormula f(false, true, false);
    f.SetName(CString(u"Table"));
    f.interpolated = interpolated;
    for (const FormulaBreak& b : breaks) f.AddBreak(b);
    return f;
  }
  static std::string Lint(const CString& path) {
    std::string out;
    if (testing_env::RunCommand("xmllint --noblanks '" + platform::DeviceToHostPath(path.view()) + "' 2>&1", &out) != 0)
      return "";
    return out;
  }

  // Without a current field job the job's file is named in the New File
  // dialog, in a folder of My Documents (none: My Documents itself).
  static void NameTheJob(const CString& name, const CString& folder = CString()) {
    ScriptDialog(IDD_FILE_NEW, [name, folder](DialogDriver& d) {
      EXPECT_TRUE(touch_day::TypeInto(d.Control(IDC_FILE_NAME), name)) << touch_day::Listing();
      std::string why;
      std::vector<CString> path{u"My Documents"};
      if (!folder.IsEmpty()) path.push_back(folder);
      EXPECT_TRUE(touch_day::TapTreePath(path, &why)) << why;
      EXPECT_TRUE(touch_day::TapControl(u"Ok")) << touch_day::Listing();
    });
  }
  // The crop sensor's set-up sheet, which opens on the sensor's calibration:
  // the calibration typed, on the Algorithm page the table chosen (or seen
  // chosen already, the last formula), then Ok (what `beforeOk` does just
  // before).
  static void SetUpOnTheSheet(bool& shown, bool chooseTable, const std::function<void()>& beforeOk = nullptr) {
    ScriptDialog(IDD_RTJ_CALIBRATE, [&shown, chooseTable, beforeOk](DialogDriver& d) {
      shown = true;
      for (const auto& [id, value] : {std::pair{101, u"0.8"}, {102, u"0.3"}, {103, u"0.6"}, {104, u"0.85"}})
        EXPECT_TRUE(touch_day::TypeInto(d.Control(id), value)) << touch_day::Listing();
      ASSERT_TRUE(platform::test::TapTab(u"Algorithm")) << touch_day::Listing();
      if (chooseTable)
        EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Table")) << touch_day::Listing();
      else
        EXPECT_TRUE(platform::test::FindShown("COMBOBOX", u"Table").has_value()) << touch_day::Listing();
      if (beforeOk) beforeOk();
      EXPECT_TRUE(touch_day::TapControl(u"Ok")) << touch_day::Listing();
    });
  }

  CCropAlgorithmLibrary library;
  CCropAlgorithm wheat;
};

TEST_F(RealTimeJobTest, TargetRatesOfCustomTables) {
  CRealTimeJob job;
  EXPECT_EQ(job.GetTargetRate(0.5), -1.0);  // no formula
  job.SetFormula(&wheat);
  EXPECT_EQ(job.GetTargetRate(0.5), -1.0);  // a crop algorithm only through the crop sensor system
  const CCustomFormula interpolated = Table({{0.2, 10}, {0.7, 60}}, true);
  const CCustomFormula stepped = Table({{0.2, 10}, {0.7, 60}}, false);
  const CCustomFormula open = Table({{0.2, 10}, {0.7, 60}, {kUnsetBreakValue, 70}}, true);
  const CCustomFormula none = Table({}, true);
  struct Case {
    const CCustomFormula* formula;
    double v, rate;
  } cases[] = {
      {&interpolated, 0.45, 40.0},  // rounded up to the next of five steps
      {&interpolated, 0.3, 20.0},   {&interpolated, 0.7, 60.0}, {&interpolated, 0.8, -1.0},
      {&stepped, 0.45, 60.0},       {&stepped, 0.1, 10.0},      {&stepped, 0.8, 60.0},
      {&open, 0.8, 70.0},           {&none, 0.5, -1.0},
  };
  for (const Case& c : cases) {
    job.SetFormula(c.formula);
    EXPECT_DOUBLE_EQ(job.GetTargetRate(c.v), c.rate) << c.v;
  }
  // The crop sensor system looks the curve up.
  job.SetSensorType(kCropSensorSystemType);
  job.GetCurve().productType = kProductGranular;
  job.GetCurve().npercent = 50;
  ASSERT_TRUE(job.SetFormula(&wheat));
  EXPECT_NEAR(job.GetTargetRate(0.5), 59 / 0.5, 1e-9);  // point 49, nitrogen to product
}

TEST_F(RealTimeJobTest, JobFileRoundTrip) {
  Settings().m_userPrefs.m_IsMetric = true;
  CRealTimeJob* job = CreateRealTimeJob();
  ASSERT_NE(job, nullptr);
  job->SetSensorType(kCropSensorSystemType);
  CRateCurve& curve = job->GetCurve();
  curve.referenceMinimum = 0.31;
  curve.nonReference = 0.2;
  curve.referenceAverage = 0.45;
  curve.referenceMaximum = 0.77;
  curve.gdd = 42;
  curve.nue = 0.6;
  curve.npre = 12.5;
  curve.maxYield = 9000;
  curve.npercent = 32;
  curve.productType = kProductGranular;
  curve.dualBoomRate = 5;
  curve.SetMaxRate(200);
  testing_env::WriteDeviceFile(CString(u"\\Jobs\\rx.shp"), "x");
  job->SetRxMapPath(CString(u"\\Jobs\\rx.shp"));
  job->SetRxColumn(3);
  job->SetRxKind(kRxMultiply);
  job->SetUsesRxMap(true);
  // The algorithm is not in the library: the job brings it along, with a
  // coefficient of more than six decimals.
  job->SetFormula(&wheat);
  job->SetFilePath(CString(u"\\Jobs\\field.rtj"));
  ASSERT_TRUE(job->Save());
  const std::string lint = Lint(job->GetFilePath());
  ASSERT_FALSE(lint.empty());
  for (const char* text : {"<Sensor>32</Sensor><RefMin>0.31</RefMin>", "<GDD>42</GDD>", "<ProdType>1</ProdType>",
                           "<Formula Name=\"Wheat\" Type=\"1\" Unit_Num=\"1\" Unit_Denom=\"2\"><Name>Wheat</Name>",
                           "<Ke>0.123456789</Ke>", "<RxColumn>3</RxColumn><RxType>1</RxType>"})
    EXPECT_NE(lint.find(text), std::string::npos) << text << "\n" << lint;

  const CQuantity maxRate = curve.GetMaxRate();
  CRealTimeJob loaded;
  ASSERT_TRUE(loaded.Load(job->GetFilePath()));
  EXPECT_EQ(loaded.GetSensorType(), 32);
  EXPECT_EQ(loaded.GetCurve().referenceMaximum, 0.77);
  EXPECT_EQ(loaded.GetCurve().gdd, 42);
  EXPECT_EQ(loaded.GetCurve().npre, 12.5);
  EXPECT_EQ(loaded.GetCurve().productType, kProductGranular);
  EXPECT_DOUBLE_EQ(loaded.GetCurve().GetMaxRate().GetValue(), maxRate.GetValue());
  EXPECT_EQ(loaded.GetRxColumn(), 3);
  EXPECT_EQ(loaded.GetRxKind(), kRxMultiply);
  // Not in the library: a temporary formula, found by value after that.
  ASSERT_NE(loaded.GetFormula(), nullptr);
  EXPECT_EQ(loaded.GetFormula()->GetName(), u"Temporary Formula");
  EXPECT_EQ(loaded.GetAddedFormula(), loaded.GetFormula());
  EXPECT_EQ(library.GetCropAlgorithms().size(), 1u);
  CRealTimeJob again;
  ASSERT_TRUE(again.Load(job->GetFilePath()));
  EXPECT_EQ(library.GetCropAlgorithms().size(), 2u);  // the stored name is still "Wheat"
  CloseRealTimeJob();
  EXPECT_TRUE(library.GetCropAlgorithms().empty());  // closing removes what the jobs added
  EXPECT_EQ(GetRealTimeJob(), nullptr);

  // A formula of the library is used as it is; the prescription map that is
  // gone is dropped.
  {
    CXmlDocument shipped;
    CXmlNode* list = shipped.GetRoot()->AddChild(u"vx_console")->AddChild(u"crop_algorithms");
    wheat.WriteXml(list->AddChild(u"crop_algorithm"));
    ASSERT_TRUE(shipped.Save(CCropAlgorithmLibrary::CropAlgorithmsPath()));
  }
  library.Load();
  const CCropAlgorithm* own = &library.GetCropAlgorithms().front();
  DeleteFileW(u"\\Jobs\\rx.shp");
  CRealTimeJob third;
  ASSERT_TRUE(third.Load(CString(u"\\Jobs\\field.rtj")));
  EXPECT_EQ(third.GetFormula(), own);
  EXPECT_TRUE(third.GetRxMapPath().IsEmpty());
  EXPECT_EQ(third.GetRxColumn(), -1);

  // Another sensor writes only the sensor, the formula and the map.
  CRealTimeJob circle;
  circle.SetSensorType(43);
  circle.SetFilePath(CString(u"\\Jobs\\circle.rtj"));
  ASSERT_TRUE(circle.Save());
  EXPECT_NE(Lint(circle.GetFilePath()).find("<RTJ><Sensor>43</Sensor><Formula/></RTJ>"), std::string::npos)
      << Lint(circle.GetFilePath());
  // A foreign or missing file is refused.
  testing_env::WriteDeviceFile(CString(u"\\Jobs\\foreign.rtj"), "<job/>");
  EXPECT_FALSE(circle.Load(CString(u"\\Jobs\\foreign.rtj")));
  EXPECT_FALSE(circle.Load(CString(u"\\Jobs\\missing.rtj")));
  // A file that cannot be written is reported.
  std::vector<std::u16string> reports;
  {
    HookScope hooks{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
    SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text.str()); });
    CreateDirectoryW(u"\\Jobs\\folder.rtj", nullptr);
    circle.SetFilePath(CString(u"\\Jobs\\folder.rtj"));
    EXPECT_FALSE(circle.Save());
  }
  EXPECT_EQ(reports.size(), 1u);
}

// A copy of a job file cut anywhere inside (a card pulled during a copy) is
// unreadable: the load says so and takes none of it, so no limit or formula
// of the job comes from half a file.
TEST_F(RealTimeJobTest, ACutCopyOfAJobFileIsRefusedWhole) {
  CRealTimeJob job;
  job.SetSensorType(kCropSensorSystemType);
  job.GetCurve().npre = 12.5;
  job.GetCurve().SetMaxRate(200);
  job.SetFormula(&wheat);
  job.SetFilePath(CString(u"\\Jobs\\whole.rtj"));
  ASSERT_TRUE(job.Save());
  std::string whole;
  ASSERT_TRUE(platform::ReadWholeFile(job.GetFilePath(), whole));
  for (const char* inside : {"<NUE>", "<MaxRate>", "<Ke>", "</Formula>", "</RTJ>"}) {
    SCOPED_TRACE(inside);
    const size_t at = whole.find(inside);
    ASSERT_NE(at, std::string::npos) << whole;
    testing_env::WriteDeviceFile(CString(u"\\Jobs\\cut.rtj"), whole.substr(0, at + 2));
    CRealTimeJob read;
    EXPECT_FALSE(read.Load(CString(u"\\Jobs\\cut.rtj")));
    EXPECT_EQ(read.GetSensorType(), -1);
    EXPECT_EQ(read.GetFormula(), nullptr);
  }
  CRealTimeJob read;
  EXPECT_TRUE(read.Load(job.GetFilePath()));
}

// A custom table of product rates in pounds per acre is a granular product
// wherever the job gets it (its file, the last formula), so its 20 is never
// sent as 20 gallons; a table of nitrogen rates leaves the product type to
// the user and a liquid product gets its rate converted to gallons.
TEST_F(RealTimeJobTest, AProductRateTableFixesTheProductTypeTheJobSendsItsRateIn) {
  Settings().m_userPrefs.m_IsMetric = false;
  struct Case {
    bool ofProduct;
    int productType;  // after the job file is read back
    double target;    // at a reading of 0.5
    DWORD limitUnit;  // the Limits page's product rate
  } cases[] = {
      {true, kProductGranular, 20.0, unit_ids::kPound},
      {false, kProductLiquid, 20.0 / 0.28 / (8.345 + 28 * 0.08303571428571425), unit_ids::kGallon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ofProduct);
    CCustomFormula pounds = Table({{0.2, 20}}, false);
    pounds.SetUnitsValid(true);
    pounds.numeratorUnit = static_cast<int>(unit_ids::kPound);
    pounds.denominatorUnit = static_cast<int>(unit_ids::kAcre);
    pounds.unitsOfProduct = c.ofProduct;
    {
      // A job file that says Liquid, as the settings' default made it.
      CRealTimeJob written;
      written.SetSensorType(kCropSensorSystemType);
      written.GetCurve().npercent = 28;
      written.SetFormula(&pounds);
      written.GetCurve().productType = kProductLiquid;
      written.SetFilePath(CString(u"\\Jobs\\pounds.rtj"));
      ASSERT_TRUE(written.Save());
    }
    library.AddCustomFormula(pounds);
    CRealTimeJob job;
    ASSERT_TRUE(job.Load(CString(u"\\Jobs\\pounds.rtj")));
    ASSERT_NE(job.GetFormula(), nullptr);
    EXPECT_EQ(job.GetCurve().productType, c.productType);
    EXPECT_NEAR(job.GetTargetRate(0.5), c.target, 1e-9);
    job.GetCurve().SetMaxRate(30);
    EXPECT_EQ(job.GetCurve().GetMaxProductRate().GetUnitId(), c.limitUnit);
    CloseRealTimeJob();
    library.GetCustomFormulas().clear();
  }
}

TEST_F(RealTimeJobTest, WholeNumbersOutOfRangeInAJobFileAreNotTaken) {
  Settings().m_cropSensor.m_ProductType = kProductGranular;
  testing_env::WriteDeviceFile(CString(u"\\Jobs\\odd.rtj"),
                               "<RTJ><Sensor>32</Sensor><GDD>123456789012345</GDD><ProdType>7</ProdType>"
                               "<Formula Type='1'><Name>Odd</Name><EQN_NUM>-99999999999</EQN_NUM></Formula></RTJ>");
  CRealTimeJob job;
  ASSERT_TRUE(job.Load(CString(u"\\Jobs\\odd.rtj")));
  EXPECT_EQ(job.GetSensorType(), kCropSensorSystemType);
  EXPECT_EQ(job.GetCurve().gdd, 0);
  EXPECT_EQ(job.GetCurve().productType, kProductGranular);  // that of the settings
  const auto* odd = dynamic_cast<const CCropAlgorithm*>(job.GetFormula());
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->equation, 0);
}

TEST_F(RealTimeJobTest, AlgorithmsThatWouldDivideByZeroAreRefused) {
  CRealTimeJob job;
  job.SetSensorType(kCropSensorSystemType);
  CCropAlgorithm one = wheat;
  one.equation = 1;
  job.GetCurve().gdd = 0;
  platform::test::ResetUi();
  EXPECT_FALSE(job.SetFormula(&one));
  EXPECT_EQ(job.GetFormula(), nullptr);
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_NE(platform::test::MessageBoxes()[0].text.Find(u"GDD"), -1);
  // A job being loaded or made keeps it for its set-up sheet, but gives no
  // rate with it.
  EXPECT_FALSE(job.SetFormula(&one, true));
  EXPECT_EQ(job.GetFormula(), &one);
  EXPECT_EQ(job.GetTargetRate(0.5), -1.0);
  EXPECT_EQ(platform::test::MessageBoxes().size(), 1u);
  job.GetCurve().gdd = 40;
  EXPECT_TRUE(job.SetFormula(&one));
  EXPECT_EQ(job.GetFormula(), &one);
  EXPECT_EQ(job.GetTargetRate(0.5), 0.0);
}

TEST_F(RealTimeJobTest, ClosingTheProgramOrAllLayersClosesTheJob) {
  CRealTimeJob* job = CreateRealTimeJob();
  CRealTimeJob copy = *job;  // a preview copy does not listen
  (void)copy;
  CMessageBus::Send(BusCommand, BusCmdFile, 3);
  EXPECT_NE(GetRealTimeJob(), nullptr);
  EXPECT_FALSE(CMessageBus::Send(BusCommand, BusCmdFile, 4));  // others see it too
  EXPECT_EQ(GetRealTimeJob(), nullptr);
  CreateRealTimeJob();
  CMessageBus::Send(BusApp, BusAppClosing, 1);
  EXPECT_EQ(GetRealTimeJob(), nullptr);
}

TEST_F(RealTimeJobTest, CreatingAJobForTheCropSensorSystem) {
  HookScope layerHooks{PM_HOOK(LogLayerServices)};
  InstallLogLayerServices();
  auto doc = std::make_unique<CMapDocument>(nullptr);
  HookScope documentHook{PM_HOOK(MapDocument)};
  SetMapDocument(doc.get());
  platform::SetVirtualClock(true);  // the logo's two seconds pass on the test's clock
  WriteSetup(4, {{u"ControllerType", u"32"}, {u"ControllerPort", u"4"}});
  Settings().m_rateLogging.m_DefaultRTSensor = 4;
  library.AddCustomFormula(Table({{0.2, 10}}, false));
  ASSERT_TRUE(library.SaveLastFormula(&library.GetCustomFormulas().front()));
  // The crop sensor's logo shows its two seconds before the set-up sheet,
  // where the last formula is chosen.
  NameTheJob(u"north");
  const DWORD start = GetTickCount();
  DWORD logoShown = 0;
  bool setUp = false;
  SetUpOnTheSheet(setUp, false, [&] { logoShown = GetTickCount() - start; });
  CRealTimeJob* job = CreateRealTimeJob();
  ASSERT_TRUE(job->CreateNew());
  EXPECT_TRUE(setUp);
  EXPECT_GE(logoShown, static_cast<DWORD>(CLogoSplashWnd::kShowMs));
  EXPECT_EQ(job->GetSensorType(), 32);
  EXPECT_EQ(job->GetFormula(), &library.GetCustomFormulas().front());  // the last formula
  EXPECT_EQ(Settings().m_rateLogging.m_SensorSetup, 4);
  EXPECT_EQ(doc->GetLogMode(), 2);
  EXPECT_EQ(doc->GetRateSource(), kRateSourceRealTime);
  ASSERT_NE(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetActiveLogLayer()->GetFilePath(), u"\\My Documents\\north.vgp");
  EXPECT_NE(Lint(CString(u"\\My Documents\\north.rtj")).find("<RefAvg>0.6</RefAvg>"), std::string::npos);

  // A cancelled sheet leaves no log: logging mode and rate source go back.
  NameTheJob(u"south");
  bool cancelled = false;
  ScriptDialog(IDD_RTJ_CALIBRATE, [&cancelled](DialogDriver& d) {
    cancelled = true;
    d.PressSheetButton(PSBTN_CANCEL);
  });
  doc->CloseActiveLog();
  EXPECT_FALSE(CreateRealTimeJob()->CreateNew());
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(doc->GetLogMode(), 0);
  EXPECT_EQ(doc->GetRateSource(), 0);
  EXPECT_FALSE(FileExists(u"\\My Documents\\south.rtj"));

  // Opening the first again, chosen in the Open File dialog (no related
  // files: the job code opened them), declining its prescription map.
  {
    CRealTimeJob withMap;
    ASSERT_TRUE(withMap.Load(CString(u"\\My Documents\\north.rtj")));
    testing_env::WriteDeviceFile(CString(u"\\My Documents\\rx.shp"), "x");
    withMap.SetRxMapPath(CString(u"\\My Documents\\rx.shp"));
    withMap.SetUsesRxMap(true);
    ASSERT_TRUE(withMap.Save());
  }
  ScriptDialog(IDD_FILE_OPEN, [](DialogDriver&) {
    std::string why;
    EXPECT_TRUE(touch_day::TapTreePath({u"My Documents", u"north.rtj"}, &why)) << why;
    EXPECT_TRUE(touch_day::TapControl(u"Ok")) << touch_day::Listing();
  });
  platform::test::AnswerMessageBox(IDNO);
  CRealTimeJob* opened = CreateRealTimeJob();
  ASSERT_TRUE(opened->OpenFile(false));
  EXPECT_DOUBLE_EQ(opened->GetCurve().referenceAverage, 0.6);
  EXPECT_EQ(opened->GetFormula(), &library.GetCustomFormulas().front());
  EXPECT_TRUE(opened->GetRxMapPath().IsEmpty());
  EXPECT_FALSE(opened->UsesRxMap());
  EXPECT_EQ(opened->GetRxColumn(), -1);
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"Load Rx Map");
  doc->CloseActiveLog();
}

// A job made in a folder that cannot be written is not started: the user is
// told once, variable-rate logging is off again and no file of the job
// exists.
TEST_F(RealTimeJobTest, AJobInAFolderThatCannotBeWrittenIsNotStarted) {
  HookScope layerHooks{PM_HOOK(LogLayerServices)};
  InstallLogLayerServices();
  auto doc = std::make_unique<CMapDocument>(nullptr);
  HookScope documentHook{PM_HOOK(MapDocument)};
  SetMapDocument(doc.get());
  WriteSetup(4, {{u"ControllerType", u"32"}, {u"ControllerPort", u"4"}});
  Settings().m_rateLogging.m_DefaultRTSensor = 4;
  library.AddCustomFormula(Table({{0.2, 10}}, false));
  platform::test::ResetUi();
  platform::SetVirtualClock(true);  // the logo's two seconds pass on the test's clock
  testing_env::MakeDeviceFolder(u"\\My Documents\\Locked");
  NameTheJob(u"west", u"Locked");
  bool setUp = false;
  SetUpOnTheSheet(setUp, true);
  std::vector<std::u16string> reports;
  HookScope reporter{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
  SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text.str()); });
  {
    testing_env::UnwritableFolder locked(u"\\My Documents\\Locked");
    ASSERT_TRUE(locked.ok());
    EXPECT_FALSE(CreateRealTimeJob()->CreateNew());
  }
  EXPECT_TRUE(setUp);
  EXPECT_EQ(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetLogMode(), 0);
  EXPECT_EQ(doc->GetRateSource(), 0);
  EXPECT_FALSE(FileExists(u"\\My Documents\\Locked\\west.rtj"));
  EXPECT_FALSE(FileExists(u"\\My Documents\\Locked\\west.vgp"));
  // One error, in words, and no question.
  const auto& boxes = platform::test::MessageBoxes();
  ASSERT_EQ(boxes.size() + reports.size(), 1u)
      << (boxes.empty() ? CString() : boxes.back().text) << " / "
      << (reports.empty() ? CString() : CString(reports.back().c_str()));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.Find(u"Unable to create new log file."), 0) << boxes[0].text;
  EXPECT_EQ(boxes[0].type & MB_ICONSTOP, static_cast<UINT>(MB_ICONSTOP));
}

// A new log that was made but could not be looked for (its folder's listing
// failed) leaves the job unstarted, and the user is told in words.
TEST_F(RealTimeJobTest, ANewLogThatCannotBeLookedForIsReported) {
  HookScope layerHooks{PM_HOOK(LogLayerServices)};
  InstallLogLayerServices();
  auto doc = std::make_unique<CMapDocument>(nullptr);
  HookScope documentHook{PM_HOOK(MapDocument)};
  SetMapDocument(doc.get());
  WriteSetup(4, {{u"ControllerType", u"32"}, {u"ControllerPort", u"4"}});
  Settings().m_rateLogging.m_DefaultRTSensor = 4;
  library.AddCustomFormula(Table({{0.2, 10}}, false));
  platform::test::ResetUi();
  platform::SetVirtualClock(true);  // the logo's two seconds pass on the test's clock
  NameTheJob(u"west");
  // The setup sheet is the last step before the log is made: from its Ok
  // the first folder listing fails.
  bool setUp = false;
  SetUpOnTheSheet(setUp, true, [] { platform::faults::Arm(platform::faults::Kind::kFolderList, 1); });
  std::vector<std::u16string> reports;
  HookScope reporter{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
  SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text.str()); });
  const bool created = CreateRealTimeJob()->CreateNew();
  const long injected = platform::faults::Injected();
  platform::faults::Disarm();
  ASSERT_EQ(injected, 1);
  EXPECT_TRUE(setUp);
  EXPECT_FALSE(created);
  EXPECT_EQ(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetLogMode(), 0);
  EXPECT_FALSE(FileExists(u"\\My Documents\\west.rtj"));
  ASSERT_EQ(reports.size() + platform::test::MessageBoxes().size(), 1u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(CString(reports[0].c_str()).Find(u"Unable to open the new log file."), 0) << CString(reports[0].c_str());
  EXPECT_GE(CString(reports[0].c_str()).Find(u"\\My Documents\\west.vgp"), 0) << CString(reports[0].c_str());
}

// ---- real-time rate control end to end

class RealTimeLogTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    ini = std::make_unique<CIniFile>(CString(u".\\VRTSetup.ini"));
    rateHooks_.Keep({PM_HOOK(VrtSetupIni), PM_HOOK(CropAlgorithmLibrary), PM_HOOK(CropSensorJobIndexSource),
                     ObjectKindSlot(kObjectAsApplied)});
    SetVrtSetupIni(ini.get());
    SetObjectKindFactory(kObjectAsApplied, [](std::int32_t id) -> CMapObject* { return new CLineObject(id); });
    sensorPeer = std::make_unique<gpstest::PtyPeer>(u"COM7:");
    consolePeer = std::make_unique<gpstest::PtyPeer>(u"COM6:");
    ASSERT_TRUE(sensorPeer->ok() && consolePeer->ok());
    SetCropAlgorithmLibrary(&library);
    InstallRealTimeJobs();
  }
  void TearDown() override {
    vra.reset();
    CloseRealTimeJob();
    rateHooks_.Restore();
    ini.reset();
    sensorPeer.reset();
    consolePeer.reset();
    platform::ClearCommDeviceMap();
    LoggingTest::TearDown();
  }
  HookScope rateHooks_;
  static void Poll(int n = 2) {
    for (int i = 0; i < n; ++i) TickClientTimers(100);
  }

  CCropAlgorithmLibrary library;
  std::unique_ptr<CIniFile> ini;
  std::unique_ptr<gpstest::PtyPeer> sensorPeer;
  std::unique_ptr<gpstest::PtyPeer> consolePeer;
  std::unique_ptr<CVraLogController> vra;
};

TEST_F(RealTimeLogTest, NdviReadingsBecomeTheConsolesTarget) {
  ini->Parse("[Setup1]\r\nControllerType=32\r\nControllerPort=7\r\n[Setup0]\r\nControllerType=13\r\n"
             "ControllerPort=6\r\nSwathWidth=12.0\r\n");
  Settings().m_rateLogging.m_SensorSetup = 1;
  Settings().m_rateLogging.m_VRASetup = 0;
  // NDVI above 0.5 gets 30 units, up to 0.5 it gets 20.
  CCustomFormula table(true, true, false);
  table.SetName(CString(u"Split"));
  table.AddBreak({0.5, 20});
  table.AddBreak({kUnsetBreakValue, 30});
  CRealTimeJob* job = CreateRealTimeJob();
  job->SetSensorType(kCropSensorSystemType);
  ASSERT_TRUE(job->SetFormula(library.AddCustomFormula(table)));

  vra = std::make_unique<CVraLogController>(nullptr, layer.get(), nullptr, kRateSourceRealTime);
  Command(BusCmdStartStop);
  ASSERT_NE(vra->GetSensor(), nullptr);
  ASSERT_NE(vra->GetController(), nullptr);
  EXPECT_NE(sensorPeer->Receive(30).find("$PVDX,P1,I495,V1"), std::string::npos);
  consolePeer->Receive(30);

  // Without readings the sensor holds the fix.
  Send(Fix(10, 0));
  EXPECT_EQ(vra->GetSensor()->GetStatus(), kDeviceHold);
  std::string sent;
  for (const char* reading : {"0.42", "0.71"}) {
    sensorPeer->Send(std::string("$PVDX,P1,V1,") + reading + ",0,0,0\r\n");
    Poll(1);
    CGpsFix fix = Fix(20, 0);
    Send(fix);
    sent += consolePeer->Receive(30);
  }
  // The liquid console takes tenths: 20.0 and 30.0.
  EXPECT_EQ(sent, "$R,RC,0200\r\n$R,RC,0300\r\n");
  Command(BusCmdStartStop);
}

}  // namespace
