#include "positioning/pages/gps_settings_sheet.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/hooks/hook_slot.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/window_list.h"
#include "foundation/ui/keyboard_typing.h"
#include "positioning/gps/gps_test_support.h"
#include "testing/touch_driving.h"

namespace {

using namespace gpstest;
using platform::test::DialogDriver;

// A Comm page as the shell makes it: here only its tab, to show where it goes.
class FakeCommPage : public CCePage {
 public:
  // The title must match the "Comm" entry in ShowPage, because the tabs are found by their text.
  FakeCommPage() : CCePage(IDD_FAKE) {
    SetTemplate(&kTemplate);
    SetTitle(u"Comm");
  }
  static constexpr UINT IDD_FAKE = 61378;
  static inline const DialogTemplate kTemplate{IDD_FAKE, u"", WS_POPUP, 156, 120, u"MS Sans Serif", 8, {}};
};
// Must follow the class, whose template it registers.
DialogTemplateRegistrar g_fake(FakeCommPage::kTemplate);

class GpsSettingsSheetTest : public GpsTest {
 protected:
  // The hooks are kept before the fakes go in. In the reverse order, Restore would bring back the
  // fakes and leave them to later tests.
  void SetUp() override {
    GpsTest::SetUp();
    platform::test::ResetUi();
    sheetHooks_.Keep({PM_HOOK(GpsCommPageFactory), PM_HOOK(ComPortNamesHook)});
    SetGpsCommPageFactory([](CGpsSettingsSheet&, CCommSettings&) { return std::make_unique<FakeCommPage>(); });
    SetComPortNamesHook([](CString* names, int upper, int lower) {
      // Writes only when 3 lies within the range asked for, as names may have no entry 3
      // otherwise. The Output page asks for 1 up to but not including 10, so port 3 gets the name
      // and the others stay empty.
      if (lower <= 3 && 3 < upper) names[3] = u"Serial Cable";
    });
  }
  void TearDown() override {
    sheetHooks_.Restore();
    platform::test::ResetUi();
    GpsTest::TearDown();
  }
  HookScope sheetHooks_;
  // Runs the sheet with a script; its result.
  INT_PTR Run(platform::test::DialogScript script) {
    // The script is tied to the Source page's id, the first page added to the sheet. It has to be
    // in place before DoModal, which does not return until the sheet closes.
    platform::test::ScriptDialog(IDD_GPS_SOURCE_PAGE, std::move(script));
    CGpsSettingsSheet sheet(nullptr);
    return sheet.DoModal();
  }
  static bool Checked(DialogDriver& d, int id) { return SendMessageW(d.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  static bool Enabled(DialogDriver& d, int id) { return IsWindowEnabled(d.Control(id)) != FALSE; }
  static CString ComboText(DialogDriver& d, int id) {
    const int at = static_cast<int>(SendMessageW(d.Control(id), CB_GETCURSEL, 0, 0));
    if (at < 0) return CString(u"<none>");
    char16_t buffer[128] = {};
    SendMessageW(d.Control(id), CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(buffer));
    return CString(buffer);
  }
  // Page indexes: Source, Comm, Quality, Offset, Simulation, Output.
  enum { kSource = 0, kComm = 1, kQuality = 2, kOffset = 3, kSimulation = 4, kOutput = 5 };
  // The page with this index, by a tap on its tab.
  static void ShowPage(int index) {
    // Must stay in the order of the enumerators above, which index it.
    static const char16_t* const kTitles[] = {u"Source", u"Comm", u"Quality", u"Offset", u"Simulation", u"Output"};
    // Checks just that the tab could be tapped. Whether the page really changed is for the test to
    // find out, since a page with bad text refuses to be left.
    EXPECT_TRUE(platform::test::TapTab(kTitles[index])) << touch_day::Listing();
  }
};

// Runs the sheet three times: OK without a change, Cancel after a change, and OK after a change.
// Only the last may return 1 and alter the settings.
TEST_F(GpsSettingsSheetTest, OnlyAnOkWithAChangeReachesTheSettings) {
  const CCommSettings before = Settings().m_gpsPort;
  // OK without a change, and Cancel after one.
  EXPECT_EQ(Run([](DialogDriver& d) {
              // Opening all six pages makes each one load its values, so the 2 also shows that a
              // trip through the controls does not count as a change.
              for (int page = 0; page < 6; ++page) ShowPage(page);
              d.PressSheetButton(PSBTN_OK);
            }),
            2);
  EXPECT_EQ(Run([](DialogDriver& d) {
              ASSERT_TRUE(touch_day::TapCheck(d, CGpsSourcePage::kSimulation)) << touch_day::Listing();
              d.PressSheetButton(PSBTN_CANCEL);
            }),
            2);
  EXPECT_EQ(Settings().m_gpsPort.m_Source, before.m_Source);
  // The source chosen on the first page is stored with OK.
  EXPECT_EQ(Run([](DialogDriver& d) {
              ASSERT_TRUE(touch_day::TapCheck(d, CGpsSourcePage::kSimulation)) << touch_day::Listing();
              d.PressSheetButton(PSBTN_OK);
            }),
            1);
  // Simulation is the second radio button, and the buttons count from 0.
  EXPECT_EQ(Settings().m_gpsPort.m_Source, 1);
}

// The first row turns a stored -1.5, shown as "1.50" on the right, into +1.5 by choosing left. The
// second types 1.5 over a zero and keeps right, which gives -1.5. The third enters what was
// already there and must come out unchanged.
TEST_F(GpsSettingsSheetTest, OffsetsShowAsMagnitudesWithTheirSideAndStoreSigned) {
  struct Case {
    double stored;
    const char16_t* shown;
    bool left;
    const char16_t* typed;
    bool chooseLeft;
    double want;
  } cases[] = {
      {-1.5, u"1.50", false, u"1.5", true, 1.5},
      {0.0, u"0.00", false, u"1.5", false, -1.5},
      {2.25, u"2.25", true, u"2.25", true, 2.25},
  };
  for (const Case& c : cases) {
    Settings().m_gpsPort.m_HOffset = true;
    Settings().m_gpsPort.m_HOffsetDist = c.stored;
    Settings().m_gpsPort.m_VOffset = false;
    // A zero forward distance has to select in front, which the script checks in every row.
    Settings().m_gpsPort.m_VOffsetDist = 0.0;
    Run([&](DialogDriver& d) {
      ShowPage(kOffset);
      EXPECT_EQ(d.Text(CGpsOffsetPage::kSidewaysDist), CString(c.shown));
      EXPECT_EQ(Checked(d, CGpsOffsetPage::kLeft), c.left);
      EXPECT_EQ(Checked(d, CGpsOffsetPage::kRight), !c.left);
      EXPECT_TRUE(Checked(d, CGpsOffsetPage::kInFront));
      EXPECT_FALSE(Enabled(d, CGpsOffsetPage::kForwardDist));  // the forward offset is off
      EXPECT_EQ(d.Text(CGpsOffsetPage::kSidewaysUnit), CString(u"ft"));
      d.SetText(CGpsOffsetPage::kSidewaysDist, c.typed);
      ASSERT_TRUE(touch_day::TapCheck(d, c.chooseLeft ? CGpsOffsetPage::kLeft : CGpsOffsetPage::kRight)) << touch_day::Listing();
      d.PressSheetButton(PSBTN_OK);
    });
    EXPECT_DOUBLE_EQ(Settings().m_gpsPort.m_HOffsetDist, c.want);
  }
}

// Offsets of zero (right of center, in front) closed with a change stay a
// plain zero: the next opening shows "0.00", never "-0.00".
TEST_F(GpsSettingsSheetTest, ZeroOffsetsStayZeroAfterAChange) {
  CCommSettings& gps = Settings().m_gpsPort;
  // Both offsets are switched on with zero distances, so right and in front are chosen and OnOK
  // multiplies each zero by -1.0.
  gps.m_HOffset = gps.m_VOffset = true;
  gps.m_HOffsetDist = gps.m_VOffsetDist = 0.0;
  gps.m_AntennaHeight = 1.0;
  EXPECT_EQ(Run([](DialogDriver& d) {
              ASSERT_TRUE(platform::test::TapTab(u"Offset"));
              // The new height supplies the change. Without it the sheet would return 2 and
              // discard the copy, and the zeros checked below would be the ones set above.
              keyboard_typing::TapAndType(d.Control(CGpsOffsetPage::kHeight), u"2");
              ASSERT_TRUE(platform::test::TapShown("BUTTON", u"Ok"));
            }),
            1);
  EXPECT_EQ(gps.m_AntennaHeight, 2.0);
  // The sign bit is tested because -0.0 == 0.0 holds, so a plain comparison could not tell the two
  // apart.
  EXPECT_FALSE(std::signbit(gps.m_HOffsetDist));
  EXPECT_FALSE(std::signbit(gps.m_VOffsetDist));
  // A negative zero from elsewhere (an older settings file) shows as zero too.
  gps.m_VOffsetDist = -0.0;
  Run([](DialogDriver& d) {
    ASSERT_TRUE(platform::test::TapTab(u"Offset"));
    EXPECT_EQ(d.Text(CGpsOffsetPage::kSidewaysDist), CString(u"0.00"));
    EXPECT_EQ(d.Text(CGpsOffsetPage::kForwardDist), CString(u"0.00"));
    ASSERT_TRUE(platform::test::TapShown("BUTTON", u"Ok"));
  });
}

// The first row stores quality 3, which the list lacks, and the WinSock port value. The second
// stores values that both lists contain, with the port name coming from the hook in SetUp.
TEST_F(GpsSettingsSheetTest, QualityAndOutputListsShowTheSettings) {
  CCommSettings& gps = Settings().m_gpsPort;
  struct Case {
    int quality, outPort;
    const char16_t* qualityText;
    const char16_t* portText;
  } cases[] = {
      {3, 9000, u"<none>", u"WinSock"},  // no such quality: nothing chosen, and kept on OK
      {4, 3, u"4 - RTK fixed integers", u"COM3: Serial Cable"},
  };
  for (const Case& c : cases) {
    gps.m_MinGPSQuality = c.quality;
    gps.m_OutPort = c.outPort;
    gps.m_RecordOnlyWithMaxHDOP = true;
    gps.m_MaxHDOP = 4.0;
    gps.m_OutputNMEA = false;
    Run([&](DialogDriver& d) {
      ShowPage(kQuality);
      EXPECT_EQ(ComboText(d, CGpsQualityPage::kQuality), CString(c.qualityText));
      EXPECT_EQ(d.Text(CGpsQualityPage::kMaxHdopEdit), CString(u"4.0"));
      EXPECT_TRUE(Enabled(d, CGpsQualityPage::kMaxHdopEdit));
      // Unticking the limit must grey its box at once but keep the text, which is why 4.0 is still
      // expected after OK.
      ASSERT_TRUE(touch_day::TapCheck(d, CGpsQualityPage::kMaxHdop, false)) << touch_day::Listing();
      EXPECT_FALSE(Enabled(d, CGpsQualityPage::kMaxHdopEdit));
      ShowPage(kOutput);
      EXPECT_EQ(ComboText(d, CGpsOutputPage::kPort), CString(c.portText));
      // The port list starts greyed because the output was stored as off. Ticking the output box
      // must then enable the lists without reopening the page.
      EXPECT_FALSE(Enabled(d, CGpsOutputPage::kPort));
      ASSERT_TRUE(touch_day::TapCheck(d, CGpsOutputPage::kOutputNmea)) << touch_day::Listing();
      EXPECT_TRUE(Enabled(d, CGpsOutputPage::kBaud));
      d.PressSheetButton(PSBTN_OK);
    });
    // The two check boxes changed, so the whole copy was written back. An unchanged quality of 3
    // therefore shows that OnOK kept it when nothing was chosen.
    EXPECT_EQ(gps.m_MinGPSQuality, c.quality);
    EXPECT_EQ(gps.m_OutPort, c.outPort);
    EXPECT_FALSE(gps.m_RecordOnlyWithMaxHDOP);
    EXPECT_DOUBLE_EQ(gps.m_MaxHDOP, 4.0);
    EXPECT_TRUE(gps.m_OutputNMEA);
  }
}

// "abc" in Maximum HDOP was taken as 0, and every fix was refused from then
// on without a word: a number box takes a number or says why not, and the
// sheet stays open on it (leaving the page is refused the same way).
TEST_F(GpsSettingsSheetTest, AMaximumHdopOrOffsetThatIsNoNumberIsRefusedWithAMessage) {
  CCommSettings& gps = Settings().m_gpsPort;
  gps.m_RecordOnlyWithMaxHDOP = true;
  gps.m_MaxHDOP = 4.0;
  gps.m_HOffset = true;
  gps.m_HOffsetDist = 1.0;
  // The accepted rows must stay last, because they change the stored HDOP and the refused rows
  // expect 4.0. They must also use the HDOP box, the one value checked after a row is taken.
  const struct {
    int page, box;
    const char16_t* text;
    bool taken;
  } cases[] = {
      {kQuality, CGpsQualityPage::kMaxHdopEdit, u"abc", false},
      {kQuality, CGpsQualityPage::kMaxHdopEdit, u"2,5", false},
      {kQuality, CGpsQualityPage::kMaxHdopEdit, u"1.2.3", false},
      {kQuality, CGpsQualityPage::kMaxHdopEdit, u"-2", false},
      {kQuality, CGpsQualityPage::kMaxHdopEdit, u"", false},
      {kOffset, CGpsOffsetPage::kSidewaysDist, u"1e3", false},
      {kOffset, CGpsOffsetPage::kHeight, u"2 m", false},
      {kQuality, CGpsQualityPage::kMaxHdopEdit, u"2.5", true},
      {kQuality, CGpsQualityPage::kMaxHdopEdit, u".5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    // Message boxes add up over the rows, so each row counts from the number it found.
    const size_t boxes = platform::test::MessageBoxes().size();
    bool stayed = false, leftPage = false;
    Run([&](DialogDriver& d) {
      ShowPage(c.page);
      d.SetText(c.box, c.text);
      ShowPage(kSource);
      // If the box is still visible after the tap on the Source tab, the page refused to be left.
      leftPage = !IsWindowVisible(d.Control(c.box));
      d.PressSheetButton(PSBTN_OK);
      // Refused: the messages came and the sheet is still there to cancel.
      stayed = platform::test::MessageBoxes().size() > boxes && d.IsOpen();
      // A refused sheet is still running, and Run would not return unless the script closed it.
      if (stayed) d.PressSheetButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(stayed, !c.taken);
    EXPECT_EQ(leftPage, c.taken);
    if (c.taken) {
      EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
      // Here ".5" must be stored as 0.5, so a number may lack the digit before the point.
      EXPECT_DOUBLE_EQ(gps.m_MaxHDOP, std::stod(platform::ToUtf8(c.text)));
    } else {
      // Once for leaving the page, once for OK.
      ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 2);
      EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Please enter a number."));
      EXPECT_EQ(gps.m_MaxHDOP, 4.0);
      EXPECT_EQ(gps.m_HOffsetDist, 1.0);
    }
  }
}

TEST_F(GpsSettingsSheetTest, TheCommPageIsSecondAndASimulationSpeedMustBeANumber) {
  // Answers the message that the refused speed brings up.
  platform::test::AnswerMessageBox(IDOK);
  Run([](DialogDriver& d) {
    ShowPage(kComm);
    ShowPage(kSimulation);
    EXPECT_EQ(d.Text(CGpsSimulationPage::kSpeedUnit), CString(u"mph"));
    d.SetText(CGpsSimulationPage::kSpeed, u"fast");
    d.PressSheetButton(PSBTN_OK);
    EXPECT_TRUE(d.IsOpen());
    d.SetText(CGpsSimulationPage::kSpeed, u"12.5");
    ASSERT_TRUE(touch_day::TapCheck(d, CGpsSimulationPage::kEastWest)) << touch_day::Listing();
    d.PressSheetButton(PSBTN_OK);
  });
  // Exactly one message means that the first OK was refused and the second went through.
  EXPECT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_DOUBLE_EQ(Settings().m_gpsPort.m_SimSpeed, 12.5);
  // East-west is the third pattern button, so it is stored as 2.
  EXPECT_EQ(Settings().m_gpsPort.m_SimPattern, 2);
}

// The antenna height set on the Offset page moves the next fix sideways as
// far as the vehicle's tilt carries the antenna.
TEST_F(GpsSettingsSheetTest, TiltCompensationTakesEffectOnTheNextFix) {
  // With metric on, the 3 typed below stands for metres.
  Settings().m_userPrefs.m_IsMetric = true;
  // The receiver exists before the sheet changes the height, so the test also shows that it needs
  // no restart to use the new value.
  CGpsReceiver receiver;
  receiver.SetTiltAngle(5.0);
  Run([](DialogDriver& d) {
    ShowPage(kOffset);
    d.SetText(CGpsOffsetPage::kHeight, u"3");
    d.PressSheetButton(PSBTN_OK);
  });
  EXPECT_DOUBLE_EQ(Settings().m_gpsPort.m_AntennaHeight, 3.0);
  BusRecorder bus;
  CGpsFix f;
  f.m_latitude = 45;
  f.m_longitude = -93;
  f.m_fixTime = 100;
  f.m_speed = 10;
  f.m_heading = 0;
  CMessageBus::Send(BusGps, BusGpsRawFix, &f);
  // Stops the test here when no fix came out, since the last line reads the first element.
  ASSERT_FALSE(bus.Fixes(BusGpsFix).empty());
  MapPoint origin{};
  // The raw position is projected as the starting point. The fix has the same latitude and
  // longitude, so the difference in X is the shift made by the tilt.
  GetMapProjection()->LatLongToMap(45, -93, origin);
  const double scale = 50.0 / std::cos(45 * mapplane::kDegToRad);
  // A 3 m height at 5 degrees shifts the antenna by 3 x sin 5 = 0.26 m. The scale is 50 / cos 45 =
  // 70.7, so X should move by about 18.5, far more than the tolerance of 1.5. Heading 0 makes
  // sideways fall along X.
  EXPECT_NEAR(bus.Fixes(BusGpsFix)[0].m_mapPos.X - origin.X, 3 * std::sin(5 * mapplane::kDegToRad) * scale, 1.5);
}

}  // namespace
