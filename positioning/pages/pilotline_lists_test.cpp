/*
 * Runs the station and path lists and their editors from scripts and checks the texts shown, the
 * files left in the data folder and the bytes that reach the far end of the receiver's line. A
 * test scripts the list dialog first, and DoModal then runs that script. An editor's script has to
 * be registered before the press that opens the editor. Waits for the receiver are moved on by
 * advancing the virtual clock. The geometry test at the end uses neither dialogs nor the fixture.
 */
#include "positioning/pages/pilotline_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/formats/file_error.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "platform/clock.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pilotline_receiver.h"
#include "positioning/gps/pty_peer.h"
#include "testing/touch_driving.h"

namespace {

using namespace gpstest;
using platform::test::DialogDriver;
using testing_env::ReadDeviceFile;
using testing_env::WriteDeviceFile;

// The Pilotline receiver on COM5, its far end played by the test.
class PilotlineListTest : public GpsTest {
 protected:
  // The peer has to exist and the port setting has to name COM5 before Open, because the receiver
  // takes its port from the settings.
  void SetUp() override {
    GpsTest::SetUp();
    platform::test::ResetUi();
    peer = std::make_unique<PtyPeer>(u"COM5:");
    ASSERT_TRUE(peer->ok());
    Settings().m_gpsPort.m_Port = 5;
    receiver = std::make_unique<CPilotlineReceiver>();
    ASSERT_TRUE(receiver->Open());
    // Takes whatever opening the receiver put on the line, so that the tests can compare the next
    // Receive with the exact bytes of one button press.
    peer->Receive(50);
    folder = GetDataFolder();
  }
  // Undoes SetUp in reverse: the receiver goes while the far end of its line still exists, and
  // both go before the base fixture is torn down.
  void TearDown() override {
    receiver.reset();
    peer.reset();
    platform::test::ResetUi();
    GpsTest::TearDown();
  }
  CString File(const char16_t* name) const { return folder + u"\\" + name; }
  bool Exists(const char16_t* name) const { return FileExists(File(name).GetString()); }
  // LB_GETTEXT carries no buffer size, so an entry read here has to fit in 127 characters and the
  // terminator.
  static CString Entry(DialogDriver& d, int index) {
    char16_t text[128] = {};
    SendMessageW(d.Control(CPilotlineListPage::kList), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return CString(text);
  }
  static int Count(DialogDriver& d) {
    return static_cast<int>(SendMessageW(d.Control(CPilotlineListPage::kList), LB_GETCOUNT, 0, 0));
  }
  static void Select(DialogDriver& d, const char16_t* name) { EXPECT_TRUE(touch_day::ChooseEntry(d.Control(CPilotlineListPage::kList), name)) << touch_day::Listing(); }
  // The next editor: checks and sets its texts, then OK.
  static void Editor(UINT id, std::function<void(DialogDriver&)> script) {
    // The script is captured by value because it runs later, when the dialog opens, and by then
    // this function has returned. What the script itself captures by reference must still be alive
    // at that moment.
    platform::test::ScriptDialog(id, [script](DialogDriver& d) {
      script(d);
      d.Press(IDOK);
    });
  }

  std::unique_ptr<PtyPeer> peer;
  std::unique_ptr<CPilotlineReceiver> receiver;
  CString folder;
};

// Follows one session of change, add and delete through to the files. The second station file has
// a name and no other key, which is enough for it to be listed.
TEST_F(PilotlineListTest, StationsAreStoredOneFilePerStation) {
  WriteDeviceFile(File(u"Station_Old.stn"),
                  "[Station]\r\nName=Base 3\r\nLat=-33.50000000\r\nLong=-60.25000000\r\nAlt=12.50000000\r\nStationID=77\r\n");
  WriteDeviceFile(File(u"Station_Gone.stn"), "[Station]\r\nName=Gone\r\n");
  platform::test::ScriptDialog(IDD_BASE_STATION_LIST, [&](DialogDriver& d) {
    ASSERT_EQ(Count(d), 2);
    // A southern, western station shows its letters and keeps its signs.
    Select(d, u"Base 3");
    Editor(IDD_BASE_STATION, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(CBaseStationDlg::kLatitude), CString(u"33.50000000 S"));
      EXPECT_EQ(e.Text(CBaseStationDlg::kLongitude), CString(u"60.25000000 W"));
      EXPECT_EQ(e.Text(CBaseStationDlg::kStationId), CString(u"77"));
      e.SetText(CBaseStationDlg::kName, u"Renamed");
    });
    // The press runs the whole editor script before it returns, so the rename to Renamed is
    // already in the list when Add picks its next free name.
    d.Press(CPilotlineListPage::kChange);
    // With two entries, one of them Base 3 (now renamed), Add proposes Base 3.
    Editor(IDD_BASE_STATION, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(CBaseStationDlg::kName), CString(u"Base 3"));
      e.SetText(CBaseStationDlg::kName, u"Home");
    });
    d.Press(CPilotlineListPage::kAdd);
    // A second station named Home is accepted. Names may repeat in the list, and only the file
    // names have to differ.
    Editor(IDD_BASE_STATION, [](DialogDriver& e) { e.SetText(CBaseStationDlg::kName, u"Home"); });
    d.Press(CPilotlineListPage::kAdd);
    // The backslash cannot stand in a file name, so this name tests that the file name is altered
    // while the record's own name is not.
    Editor(IDD_BASE_STATION, [](DialogDriver& e) { e.SetText(CBaseStationDlg::kName, u"North\\Field"); });
    d.Press(CPilotlineListPage::kAdd);
    // Five entries exist by now (Renamed, Gone, Home twice and North\Field), so the proposal is 5
    // + 1, Base 6. The script leaves the name as proposed.
    Editor(IDD_BASE_STATION, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(CBaseStationDlg::kName), CString(u"Base 6"));
    });
    d.Press(CPilotlineListPage::kAdd);
    // Deleting takes the file at once.
    Select(d, u"Gone");
    d.Press(CPilotlineListPage::kDelete);
    EXPECT_FALSE(Exists(u"Station_Gone.stn"));
    // Two stations at the start and four added, less the deleted one, make five. Base 6 was added
    // last but stands first because the list is sorted by name.
    EXPECT_EQ(Count(d), 5);
    EXPECT_EQ(Entry(d, 0), CString(u"Base 6"));
    d.Press(IDOK);
  });
  CBaseStationListPage page(nullptr);
  EXPECT_EQ(page.DoModal(), IDOK);
  // The renamed station keeps its file, with its signs.
  const std::string old = ReadDeviceFile(File(u"Station_Old.stn"));
  EXPECT_NE(old.find("Name=Renamed"), std::string::npos) << old;
  EXPECT_NE(old.find("Lat=-33.50000000"), std::string::npos) << old;
  EXPECT_NE(old.find("Long=-60.25000000"), std::string::npos) << old;
  EXPECT_NE(old.find("Alt=12.50000000"), std::string::npos) << old;
  // The second Home got "_2" because the first had taken Station_Home.stn, and the backslash
  // became "_". The space in Base 6 is kept.
  for (const char16_t* name : {u"Station_Home.stn", u"Station_Home_2.stn", u"Station_North_Field.stn", u"Station_Base 6.stn"})
    EXPECT_TRUE(Exists(name)) << CString(name);
  EXPECT_NE(ReadDeviceFile(File(u"Station_North_Field.stn")).find("Name=North\\Field"), std::string::npos);
}

// Plays a Get that is answered and a Set that is not. Both ask for the same base report.
TEST_F(PilotlineListTest, GetAndSetBaseAskTheReceiver) {
  platform::test::ScriptDialog(IDD_BASE_STATION_LIST, [&](DialogDriver& d) {
    d.Press(CPilotlineListPage::kGet);
    EXPECT_EQ(peer->Receive(), "send,xcom2,\"qeblog,qeb_base_report\"\r\n");
    // The dialog stays disabled from the press until the answer or the time-out, so no second
    // request can be started from it meanwhile.
    EXPECT_FALSE(IsWindowEnabled(d.Window()));
    // After the semicolon come the station id, latitude, longitude and altitude. The id R12 serves
    // both as the new record's name and as its station id, and -84.9 is shown as 84.9 W.
    peer->Send("#QEB_BASE_REPORT,COM2,0,55.0,FINESTEERING,1337,400000.000,00000000,0000,1234,1;R12,41.5,-84.9,230.25\r\n");
    Editor(IDD_BASE_STATION, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(CBaseStationDlg::kName), CString(u"R12"));
      EXPECT_EQ(e.Text(CBaseStationDlg::kStationId), CString(u"R12"));
      EXPECT_EQ(e.Text(CBaseStationDlg::kLatitude), CString(u"41.50000000 N"));
      EXPECT_EQ(e.Text(CBaseStationDlg::kLongitude), CString(u"84.90000000 W"));
    });
    // The answer is looked for on the 200 ms timer, so 400 ms covers two polls. The editor opens
    // inside this call, which is why its script is registered above.
    platform::AdvanceVirtualClock(400);
    EXPECT_TRUE(IsWindowEnabled(d.Window()));
    ASSERT_EQ(Count(d), 1);
    // Set Base: the change, then the report is asked for; no answer times out.
    platform::test::AnswerMessageBox(IDOK);
    // Nothing is selected by hand here: adding the record from Get also selected it, so Set sends
    // R12.
    d.Press(CPilotlineListPage::kSet);
    EXPECT_EQ(peer->Receive(), "send,xcom2,\"qebchangebase,add,R12\"\r\nsend,xcom2,\"qeblog,qeb_base_report\"\r\n");
    // Half of the 2000 ms limit has passed and the dialog must still be waiting. The next 1000 ms
    // complete the ten polls and bring the message.
    platform::AdvanceVirtualClock(1000);
    EXPECT_FALSE(IsWindowEnabled(d.Window()));
    platform::AdvanceVirtualClock(1000);
    EXPECT_TRUE(IsWindowEnabled(d.Window()));
    ASSERT_FALSE(platform::test::MessageBoxes().empty());
    EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Error setting the current base: Time Out Error"));
    d.Press(IDCANCEL);
  });
  CBaseStationListPage page(nullptr);
  EXPECT_EQ(page.DoModal(), IDCANCEL);
  EXPECT_FALSE(Exists(u"Station_R12.stn"));  // Cancel saves nothing
}

// Opening a list only reads its files: files in another hand's layout (line
// feeds alone, keys out of order) stay byte for byte after Cancel.
TEST_F(PilotlineListTest, OpeningAListLeavesItsFilesAsTheyWere) {
  // Both files also lack some keys, such as Alt in the first and ToLong in the second. Writing
  // them back would therefore show as added keys or changed line ends.
  const struct {
    const char16_t* file;
    const char* bytes;
    UINT list;
  } cases[] = {
      {u"Station_Farm.stn", "[Station]\nStationID=9\nName=Farm\nLat=1.5\n", IDD_BASE_STATION_LIST},
      {u"Path_East.pth", "[Path]\nToLat=1\nName=East\nFromLat=0.5\n", IDD_GUIDE_PATH_LIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CString(c.file));
    WriteDeviceFile(File(c.file), c.bytes);
    platform::test::ScriptDialog(c.list, [&](DialogDriver& d) {
      EXPECT_EQ(Count(d), 1);
      d.Press(IDCANCEL);
    });
    if (c.list == IDD_BASE_STATION_LIST) {
      CBaseStationListPage page(nullptr);
      EXPECT_EQ(page.DoModal(), IDCANCEL);
    } else {
      CGuidePathListPage page(nullptr);
      EXPECT_EQ(page.DoModal(), IDCANCEL);
    }
    EXPECT_EQ(ReadDeviceFile(File(c.file)), std::string(c.bytes));
  }
}

// A station's and a path's file written by hand, their last line without a
// line end: each is listed and read whole (the station id "STN12", the
// path's end longitude), nothing is reported, and OK keeps the values.
TEST_F(PilotlineListTest, AFileWhoseLastLineHasNoLineEndIsReadWhole) {
  WriteDeviceFile(File(u"Station_Hand.stn"),
                  "[Station]\r\nName=Hand\r\nLat=45.5\r\nLong=-93.25\r\nAlt=280\r\nStationID=STN12");
  // The reporter below keeps a reference to this vector. It is declared before the hook scope, so
  // it is destroyed after it.
  std::vector<CString> reports;
  HookScope hooks{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
  SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text); });
  platform::test::ScriptDialog(IDD_BASE_STATION_LIST, [&](DialogDriver& d) {
    ASSERT_EQ(Count(d), 1);
    Select(d, u"Hand");
    Editor(IDD_BASE_STATION, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(CBaseStationDlg::kStationId), CString(u"STN12"));
      EXPECT_EQ(e.Text(CBaseStationDlg::kLongitude), CString(u"93.25000000 W"));
    });
    d.Press(CPilotlineListPage::kChange);
    d.Press(IDOK);
  });
  {
    CBaseStationListPage page(nullptr);
    EXPECT_EQ(page.DoModal(), IDOK);
  }
  // The path's heading, from its start and end points, is the one the same
  // file shows with its last line ended.
  std::vector<CString> headings;
  // The heading is never stored but worked out from both points, so it shows whether ToLong was
  // read whole. Losing its last digit would give -93.12 instead of -93.125 and turn the heading.
  for (const char* end : {"", "\r\n"}) {
    WriteDeviceFile(File(u"Path_Hand.pth"), std::string("[Path]\r\nName=Hand\r\nFromLat=45.5\r\nFromLong=-93.25\r\n"
                                                        "ToLat=45.6\r\nToLong=-93.125") + end);
    platform::test::ScriptDialog(IDD_GUIDE_PATH_LIST, [&](DialogDriver& d) {
      ASSERT_EQ(Count(d), 1);
      Select(d, u"Hand");
      Editor(IDD_GUIDE_PATH, [&](DialogDriver& e) {
        EXPECT_EQ(e.Text(CGuidePathDlg::kLongitude), CString(u"93.25000000"));
        headings.push_back(e.Text(CGuidePathDlg::kHeading));
      });
      d.Press(CPilotlineListPage::kChange);
      d.Press(IDCANCEL);
    });
    CGuidePathListPage page(nullptr);
    EXPECT_EQ(page.DoModal(), IDCANCEL);
  }
  ASSERT_EQ(headings.size(), 2u);
  EXPECT_EQ(headings[0], headings[1]);
  // The streamed text is evaluated only when the check fails, so reports[0] is not touched while
  // the vector is empty.
  EXPECT_TRUE(reports.empty()) << platform::ToUtf8(reports[0].view());
  // The line end after the id shows that OK wrote the file anew, since the file written by hand
  // had none.
  EXPECT_NE(ReadDeviceFile(File(u"Station_Hand.stn")).find("StationID=STN12\r\n"), std::string::npos);
}

// The editor shows a start and a heading, while the file and the receiver take two points. The
// test follows a changed heading until it reaches the receiver as a new end point.
TEST_F(PilotlineListTest, PathsAreEditedAsAStartAndAHeading) {
  WriteDeviceFile(File(u"Path_North.pth"),
                  "[Path]\r\nName=North\r\nFromLat=45.00000000\r\nFromLong=-93.00000000\r\nToLat=45.00100000\r\n"
                  "ToLong=-93.00000000\r\n");
  platform::test::ScriptDialog(IDD_GUIDE_PATH_LIST, [&](DialogDriver& d) {
    Select(d, u"North");
    Editor(IDD_GUIDE_PATH, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(CGuidePathDlg::kHeading), CString(u"0.00000000"));
      EXPECT_EQ(e.Text(CGuidePathDlg::kLongitude), CString(u"93.00000000"));
      EXPECT_EQ(SendMessageW(e.Control(CGuidePathDlg::kWest), BM_GETCHECK, 0, 0), BST_CHECKED);
      // Turning the path from north to east must replace the stored end point 45.001, -93 by one
      // 528 feet east of the start.
      e.SetText(CGuidePathDlg::kHeading, u"90");
    });
    d.Press(CPilotlineListPage::kChange);
    // A minus sign and south each negate.
    Editor(IDD_GUIDE_PATH, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(CGuidePathDlg::kName), CString(u"Path 2"));
      EXPECT_EQ(e.Text(CGuidePathDlg::kHeading), CString(u"0.00000000"));  // equal points
      // The minus and the south button cancel out, so the start is stored as +45. Longitude 10
      // with the west button unset stays +10.
      e.SetText(CGuidePathDlg::kLatitude, u"-45");
      ASSERT_TRUE(touch_day::TapCheck(e, CGuidePathDlg::kSouth)) << touch_day::Listing();
      e.SetText(CGuidePathDlg::kLongitude, u"10");
    });
    d.Press(CPilotlineListPage::kAdd);
    // Set Path with no answer times out after ten timer calls.
    platform::test::AnswerMessageBox(IDOK);
    // Add left the new path selected, so North has to be chosen again before Set.
    Select(d, u"North");
    d.Press(CPilotlineListPage::kSet);
    double toLat = 0, toLon = 0;
    // The expected end comes from the same function the editor's heading relies on. This test
    // checks that the new end is sent, and the geometry test checks the function itself.
    ProjectPathEnd(45.0, -93.0, 90.0, toLat, toLon);
    char sent[160];
    std::snprintf(sent, sizeof sent, "send,xcom2,\"qebreceiverconf,wayline,45.00000000,-93.00000000,%.8f,%.8f\"\r\n"
                  "log setnav\r\n", toLat, toLon);
    EXPECT_EQ(peer->Receive(), std::string(sent));
    platform::AdvanceVirtualClock(2000);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Error setting the current path: Time Out Error"));
    EXPECT_TRUE(IsWindowEnabled(d.Window()));
    d.Press(IDOK);
  });
  CGuidePathListPage page(nullptr);
  page.DoModal();
  const std::string north = ReadDeviceFile(File(u"Path_North.pth"));
  EXPECT_NE(north.find("FromLat=45.00000000"), std::string::npos) << north;
  // The prefix Path_ is put before the whole name, so the record Path 2 is stored as "Path_Path
  // 2.pth".
  const std::string second = ReadDeviceFile(File(u"Path_Path 2.pth"));
  EXPECT_NE(second.find("FromLat=45.00000000"), std::string::npos) << second;
  EXPECT_NE(second.find("FromLong=10.00000000"), std::string::npos) << second;
}

TEST_F(PilotlineListTest, APathStartOffTheGlobeKeepsTheEditorOpen) {
  platform::test::ScriptDialog(IDD_GUIDE_PATH_LIST, [&](DialogDriver& d) {
    // Scripted directly and not through Editor, which would end with OK, since this dialog has to
    // stay open twice and then be cancelled.
    platform::test::ScriptDialog(IDD_GUIDE_PATH, [](DialogDriver& e) {
      e.SetText(CGuidePathDlg::kLatitude, u"95");
      e.Press(IDOK);
      EXPECT_TRUE(e.IsOpen());
      ASSERT_FALSE(platform::test::MessageBoxes().empty());
      EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Please enter a value between 0.00 and 90.00"));
      // The limits apply to the size of the number without its sign: -45 passes, so the next
      // message is about the longitude, where 181 exceeds 180.
      e.SetText(CGuidePathDlg::kLatitude, u"-45");
      e.SetText(CGuidePathDlg::kLongitude, u"-181");
      e.Press(IDOK);
      EXPECT_TRUE(e.IsOpen());
      EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Please enter a value between 0.00 and 180.00"));
      e.Press(IDCANCEL);
    });
    d.Press(CPilotlineListPage::kAdd);
    EXPECT_EQ(Count(d), 0);
    // The limits themselves are valid, so 90 and 180 close the editor and the path is added.
    Editor(IDD_GUIDE_PATH, [](DialogDriver& e) {
      e.SetText(CGuidePathDlg::kLatitude, u"90");
      e.SetText(CGuidePathDlg::kLongitude, u"180");
    });
    d.Press(CPilotlineListPage::kAdd);
    EXPECT_EQ(Count(d), 1);
    d.Press(IDCANCEL);
  });
  CGuidePathListPage page(nullptr);
  page.DoModal();
}

// The heading and the end point, checked on the sphere of the map plane.
TEST(PathGeometryTest, HeadingsAndTheEndPoint) {
  // End points to the north, east, south and west of 45, -93 in turn, then the start point itself,
  // for which the heading is defined as 0.
  struct Case {
    double toLat, toLon, heading;
  } cases[] = {{45.001, -93.0, 0.0}, {45.0, -92.99, 90.0}, {44.999, -93.0, 180.0}, {45.0, -93.01, 270.0}, {45.0, -93.0, 0.0}};
  for (const Case& c : cases) EXPECT_NEAR(ComputePathHeading(45.0, -93.0, c.toLat, c.toLon), c.heading, 0.05) << c.toLon;
  double lat = 0, lon = 0;
  ProjectPathEnd(45.0, -93.0, 90.0, lat, lon);
  EXPECT_NEAR(lat, 45.0, 1e-6);
  // The length is measured on the map plane, the one the heading refers to, so both points are
  // projected first.
  MapPoint a{}, b{};
  GetMapProjection()->LatLongToMap(45.0, -93.0, a);
  GetMapProjection()->LatLongToMap(lat, lon, b);
  EXPECT_NEAR(GetMapProjection()->Distance(a, b, true), 528.0, 0.2);
  // A distance has no direction, so this check tells east from west: going east from -93 makes the
  // longitude larger.
  EXPECT_GT(lon, -93.0);
}

}  // namespace
