// The crop sensor status sheet over a VX300 system on the far end of a
// pseudo-terminal: the grids and texts it shows as sentences arrive, how it
// comes back after the system falls silent, the bounded Comm View text, and
// the Log menu's status command with the log's own sensor or one opened for
// the purpose.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "devices/drivers/crop_sensor_driver.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/folders.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/file_browser_dialog.h"
#include "platform/files.h"
#include "mapdoc/logging/logging_test_env.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/pty_peer.h"
#include "vra/crop_sensor_status_sheet.h"
#include "vra/device_setups.h"
#include "vra/dialogs/device_option_pages.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/vra_log_controller.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Identification, versions, the sensor list (left 1 and 2, right 5, 6 and 7)
// and reflectances of every sensor.
constexpr const char* kSystem =
    "$PVDX,R5,VX300 Verdalux\r\n$PVDX,R6,HW 2.1\r\n$PVDX,R7,SW 3.04\r\n"
    "$PVDX,R2,x,1,0,2,-4,BR,5,0,6,-5,7,-10\r\n"
    "$PVDX,P6,V1,1,0.1,0.3,2,0.2,0.4,5,0.3,0.5,6,0.35,0.55,7,0.4,0.6\r\n";

class CropSensorStatusTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    ini = std::make_unique<CIniFile>(CString(u".\\VRTSetup.ini"));
    sensorHooks_.Keep(PM_HOOK(VrtSetupIni));
    SetVrtSetupIni(ini.get());
    peer = std::make_unique<gpstest::PtyPeer>(u"COM4:");
    ASSERT_TRUE(peer->ok());
  }
  void TearDown() override {
    vra.reset();
    sensorHooks_.Restore();
    ini.reset();
    peer.reset();
    platform::ClearCommDeviceMap();
    platform::test::ResetUi();
    LoggingTest::TearDown();
  }
  HookScope sensorHooks_;
  static void Poll(int n) {
    for (int i = 0; i < n; ++i) TickClientTimers(100);
  }
  void Feed(const std::string& bytes) {
    peer->Send(bytes);
    Poll(1);
  }
  static CString Cell(CSpreadSheet& grid, int row, int column) {
    CString text;
    grid.GetCellString(row, column, text, false);
    return text;
  }
  // A crop-sensor log whose sensor setup 0 has these keys.
  CVraLogController& MakeLog(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
    for (const auto& [key, value] : keys) ini->WriteString(SetupSectionName(0).GetString(), key, value);
    Settings().m_rateLogging.m_SensorSetup = 0;
    vra = std::make_unique<CVraLogController>(nullptr, layer.get(), nullptr, kRateSourceSensor);
    return *vra;
  }

  std::unique_ptr<CIniFile> ini;
  std::unique_ptr<gpstest::PtyPeer> peer;
  std::unique_ptr<CVraLogController> vra;
};

TEST(CropSensorErrorText, EachCode) {
  const struct {
    double value;
    const char16_t* text;
  } cases[] = {{0.0, u"none"},     {3.5, u"none"},      {-1.0, u"RED>NIR"}, {-2.0, u"Both<.01"}, {-3.0, u"Red<.01"},
               {-4.0, u"NIR<.01"}, {-5.0, u"REFL>.98"}, {-9.1, u"LO-NIR"},  {-9.2, u"LO-SIG"},   {-9.3, u"LO-RED"},
               {-9.4, u"LO-NIR"},  {-9.5, u"HI-SIG"},   {-10.0, u"NO-RESP"}, {-42.0, u"NO-RESP"}, {-6.0, u"Error"},
               {-9.25, u"Error"},  {-0.5, u"Error"}};
  for (const auto& c : cases) EXPECT_EQ(GetSensorErrorText(c.value), c.text) << c.value;
}

// The Verdalux device page's Status button opens the status sheet on the
// port chosen on the General page, and says so when that port does not open.
TEST_F(CropSensorStatusTest, TheVerdaluxPageOpensTheStatusSheetOnTheChosenPort) {
  ini->WriteString(u"Setup6", u"ControllerType", u"32");
  ini->WriteString(u"Setup6", u"ControllerPort", u"7");  // nothing on COM7
  CString description = u"Sensors";
  CDeviceSetupSheet sheet(nullptr, description, 6, ini.get(), kSetupListSensors, false, true);
  bool shown = false;
  ScriptDialog(IDD_DEVICE_GENERAL, [&](DialogDriver& d) {
    ASSERT_TRUE(platform::test::TapTab(u"Device")) << touch_day::Listing();
    ASSERT_NE(dynamic_cast<CVerdaluxSetupPage*>(sheet.GetCurrentDevicePage()), nullptr);
    d.Press(108);
    ASSERT_FALSE(platform::test::MessageBoxes().empty());
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Unable to open comm port for Verdalux");
    EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"Verdalux Status");
    const size_t boxes = platform::test::MessageBoxes().size();
    ASSERT_TRUE(platform::test::TapTab(u"General")) << touch_day::Listing();
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(202), u"COM4")) << touch_day::Listing();
    ASSERT_TRUE(platform::test::TapTab(u"Device")) << touch_day::Listing();
    ScriptDialog(IDD_VERDALUX_STATUS, [&](DialogDriver& status) {
      shown = true;
      EXPECT_NE(peer->Receive(30).find("$PVDX,"), std::string::npos) << "the sensor system is started";
      status.PressSheetButton(PSBTN_OK);
    });
    d.Press(108);
    EXPECT_TRUE(shown);
    EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
    d.PressSheetButton(PSBTN_CANCEL);
  });
  sheet.AddCommonPages();
  EXPECT_TRUE(shown);
}

TEST_F(CropSensorStatusTest, SheetFollowsTheSystemAndComesBackAfterSilence) {
  CVerdaluxStatusSheet sheet(nullptr, nullptr);
  // Reflectances; two sensors on the left, four on the right.
  ASSERT_TRUE(sheet.SetSensorSettings(4, 1, 5, 1, 495, 2, 4, 0.1, 0.5));
  EXPECT_EQ(peer->Receive(30).find("$PVDX,P6,I495,V1,A0.1,L0.5,D0\r\n"), 0u);
  int pressed = 0;
  ScriptDialog(IDD_VERDALUX_STATUS, [&](DialogDriver& d) {
    CVerdaluxStatusPage& status = *sheet.GetStatusPage();
    CSpreadSheet& grid = status.Grid();
    ASSERT_EQ(grid.GetRowCount(), 5);
    ASSERT_EQ(grid.GetColumnCount(), 6);
    EXPECT_EQ(Cell(grid, 0, 1), u"RED");
    EXPECT_EQ(Cell(grid, 1, 0), u"-1");  // nothing read yet
    EXPECT_EQ(grid.GetCellBackColour(2, 0), RGB(192, 192, 192));
    EXPECT_EQ(grid.GetCellBackColour(2, 1), RGB(255, 255, 255));
    // Opening asked for everything; every second the sheet asks for the list.
    EXPECT_NE(peer->Receive(30).find("$PVDX,R2\r\n"), std::string::npos);
    Feed(kSystem);
    Poll(10);
    EXPECT_NE(peer->Receive(30).find("$PVDX,R2\r\n"), std::string::npos);

    EXPECT_EQ(status.GetRespondingSensors(), 5);
    EXPECT_EQ(status.GetHardwareRevision(), u"HW 2.1");
    EXPECT_EQ(status.GetSoftwareVersion(), u"SW 3.04");
    const struct {
      int row, column;
      const char16_t* text;
    } cells[] = {{1, 0, u"1"}, {1, 1, u"0.10"}, {1, 2, u"0.30"}, {2, 0, u"2"},   {2, 2, u"0.40"},
                 {3, 0, u""},  {4, 2, u""},     {1, 3, u"5"},    {3, 3, u"7"},   {3, 5, u"0.60"},
                 {4, 3, u"-1"}, {4, 4, u"0.00"}, {4, 5, u"0.00"}};
    for (const auto& c : cells) EXPECT_EQ(Cell(grid, c.row, c.column), c.text) << c.row << "," << c.column;
    const char* dir = std::getenv("PLOTMARK_SOURCE_DIR");
    platform::PumpQueue();  // the sheet's buttons
    if (dir) { EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/docs/verdalux_status.png")); }

    ASSERT_TRUE(platform::test::TapTab(u"Errors")) << touch_day::Listing();
    CVerdaluxErrorsPage& errors = *sheet.GetErrorsPage();
    CSpreadSheet& errorGrid = errors.Grid();
    ASSERT_EQ(errorGrid.GetRowCount(), 5);
    const struct {
      int row, column;
      const char16_t* text;
    } errorCells[] = {{0, 1, u"Errors"}, {1, 0, u"1"}, {1, 1, u"none"},    {2, 0, u"2"},  {2, 1, u"NIR<.01"},
                      {1, 2, u"5"},      {2, 3, u"REFL>.98"}, {3, 3, u"NO-RESP"}, {4, 2, u"-1"}, {4, 3, u"Error"}};
    for (const auto& c : errorCells)
      EXPECT_EQ(Cell(errorGrid, c.row, c.column), c.text) << c.row << "," << c.column;

    // The system falls silent: after the start-up grace and the status
    // timeout the driver clears its status, and every sensor reads unknown.
    Poll(450);
    EXPECT_FALSE(errors.HasStatus());
    EXPECT_EQ(status.GetRespondingSensors(), 0);
    EXPECT_EQ(status.GetHardwareRevision(), u"");
    EXPECT_EQ(Cell(errorGrid, 1, 0), u"-1");
    EXPECT_EQ(Cell(errorGrid, 1, 1), u"Error");
    // It speaks again: both grids follow, with the setup's counts.
    Feed("$PVDX,R2,x,1,-1,2,0,BR,5,0,6,0,7,0,8,0\r\n$PVDX,P6,V1,1,0.25,0.75,8,0.5,0.7\r\n");
    Poll(10);
    EXPECT_EQ(Cell(errorGrid, 1, 1), u"RED>NIR");
    EXPECT_EQ(Cell(errorGrid, 4, 2), u"8");
    EXPECT_EQ(Cell(grid, 1, 1), u"0.25");
    EXPECT_EQ(Cell(grid, 4, 3), u"8");
    EXPECT_EQ(Cell(grid, 4, 5), u"0.70");
    EXPECT_EQ(status.GetRespondingSensors(), 6);

    ASSERT_TRUE(platform::test::TapTab(u"Comm View")) << touch_day::Listing();
    CVerdaluxCommViewPage& comm = *sheet.GetCommViewPage();
    Feed(kSystem);
    EXPECT_EQ(comm.GetReceivedText().Find(u"$PVDX,R5,VX300 Verdalux\r\n$PVDX,R6,HW 2.1\r\n"), 0);  // as it came
    EXPECT_EQ(comm.GetReceivedText().GetLength(), static_cast<int>(std::string(kSystem).size()));
    CString shown;
    comm.GetDlgItem(101)->GetWindowText(shown);
    EXPECT_EQ(shown, comm.GetReceivedText());
    // A chatty system: the text keeps its newest lines, whole, and no more.
    const std::string line = "$PVDX,P6,V1,1,0.25,0.75,8,0.5,0.7" + std::string(300, ' ') + "\r\n";
    for (int i = 0; i < 16; ++i) Feed(line + line + line);
    Feed("$PVDX,R0,last\r\n");
    Poll(5);
    const CString& kept = comm.GetReceivedText();
    EXPECT_LE(kept.GetLength(), CVerdaluxCommViewPage::kMaxText);
    EXPECT_GT(kept.GetLength(), CVerdaluxCommViewPage::kMaxText - 2 * static_cast<int>(line.size()));
    EXPECT_EQ(kept.Find(u"$PVDX"), 0);
    EXPECT_EQ(kept.Right(15), u"$PVDX,R0,last\r\n");
    ++pressed;
    d.PressSheetButton(PSBTN_OK);
  });
  EXPECT_EQ(sheet.DoModal(), 1);
  EXPECT_EQ(pressed, 1);
  // The sheet's own driver went with it.
  EXPECT_EQ(sheet.GetDriver(), nullptr);
}

TEST_F(CropSensorStatusTest, AverageFormatShowsStars) {
  CVerdaluxStatusSheet sheet(nullptr, nullptr);
  ASSERT_TRUE(sheet.SetSensorSettings(4, 1, 1, 2, 495, 3, 3, 0.1, 0.5));
  ScriptDialog(IDD_VERDALUX_STATUS, [&](DialogDriver& d) {
    CSpreadSheet& grid = sheet.GetStatusPage()->Grid();
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(Cell(grid, 0, 1), u"NDVI");
    EXPECT_EQ(Cell(grid, 0, 3), u"RVI");
    EXPECT_EQ(Cell(grid, 1, 1), u"-1.00");  // no readings yet
    Feed("$PVDX,P1,V4,0.61,0.5,4.1,0.2\r\n");
    Poll(10);
    EXPECT_EQ(Cell(grid, 1, 0), u"*");
    EXPECT_EQ(Cell(grid, 1, 1), u"0.61");
    EXPECT_EQ(Cell(grid, 1, 2), u"*");
    EXPECT_EQ(Cell(grid, 1, 3), u"4.10");
    d.PressSheetButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), 2);
}

TEST_F(CropSensorStatusTest, CommViewLogsToAFile) {
  const CString folder = GetMyDocumentsFolder();
  ASSERT_FALSE(folder.IsEmpty());
  CVerdaluxStatusSheet sheet(nullptr, nullptr);
  ASSERT_TRUE(sheet.SetSensorSettings(4, 1, 1, 1, 495, 3, 3, 0.1, 0.5));
  // Chooses `name` in the browser for the next press of Log to File.
  auto choose = [](const char16_t* name) {
    ScriptDialog(IDD_FILE_NEW, [name](DialogDriver& b) {
      b.SetText(IDC_FILE_NAME, CString(name));
      b.Press(static_cast<int>(kCeOkCommand));
    });
  };
  std::string logged;
  ScriptDialog(IDD_VERDALUX_STATUS, [&](DialogDriver& d) {
    ASSERT_TRUE(platform::test::TapTab(u"Comm View")) << touch_day::Listing();
    CVerdaluxCommViewPage& comm = *sheet.GetCommViewPage();
    Feed("$PVDX,R5,before\r\n");
    choose(u"sensor");
    d.Press(104);
    ASSERT_TRUE(comm.IsLogging());
    EXPECT_EQ(d.Text(104), u"Stop Log");
    Feed(kSystem);
    Feed("\xB0\xFF raw\r\n");
    d.Press(104);
    EXPECT_FALSE(comm.IsLogging());
    EXPECT_EQ(d.Text(104), u"Log to File...");
    EXPECT_TRUE(platform::ReadWholeFile(folder + u"\\sensor.log", logged));

    // The same name again: asked, and No leaves logging off.
    choose(u"sensor");
    platform::test::AnswerMessageBox(IDNO);
    d.Press(104);
    EXPECT_FALSE(comm.IsLogging());
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().text, CString(u"File ") + folder + u"\\sensor.log already exists. Do you wish to overwrite this file?");
    d.PressSheetButton(PSBTN_OK);
  });
  sheet.DoModal();
  // Only what came while logging, byte for byte.
  EXPECT_EQ(logged, std::string(kSystem) + "\xB0\xFF raw\r\n");
}

TEST_F(CropSensorStatusTest, LogMenuCommand) {
  // No sensor runs: the command opens the setup's port for the sheet, even
  // for a setup of another type, and closes it again.
  CVraLogController& c = MakeLog({{u"ControllerType", u"5"}, {u"ControllerPort", u"4"}, {u"LeftQty", u"1"},
                                  {u"RightQty", u"2"}, {u"DataFormat", u"4"}});
  int shown = 0;
  ScriptDialog(IDD_VERDALUX_STATUS, [&](DialogDriver& d) {
    ++shown;
    EXPECT_NE(peer->Receive(30).find("$PVDX,P5,"), std::string::npos);
    d.PressSheetButton(PSBTN_OK);
  });
  Command(BusCmdCropSensorStatus);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(c.GetSensor(), nullptr);

  // A port that does not open: the message, no sheet.
  vra.reset();
  MakeLog({{u"ControllerPort", u"9"}});
  Command(BusCmdCropSensorStatus);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, u"Unable to open Comm for Sensor.");
  EXPECT_EQ(Boxes().back().caption, u"Sensor");

  // The log's own sensor: shown, and left running afterwards.
  vra.reset();
  CVraLogController& running = MakeLog({{u"ControllerType", u"32"}, {u"ControllerPort", u"4"}});
  Command(BusCmdStartStop);
  auto* sensor = dynamic_cast<CVerdaluxDriver*>(running.GetSensor());
  ASSERT_NE(sensor, nullptr);
  peer->Receive(30);
  ScriptDialog(IDD_VERDALUX_STATUS, [&](DialogDriver& d) {
    ++shown;
    Feed(kSystem);
    Poll(10);
    // The sheet asks the running sensor for its list every second.
    EXPECT_NE(peer->Receive(30).find("$PVDX,R2\r\n"), std::string::npos);
    EXPECT_EQ(sensor->GetSensorStatus().respondingSensors, 5);
    d.PressSheetButton(PSBTN_OK);
  });
  Command(BusCmdCropSensorStatus);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(running.GetSensor(), sensor);
  EXPECT_TRUE(sensor->IsOpen());
  EXPECT_TRUE(sensor->IsStatusMode());
}

}  // namespace
