/*
 * These tests drive the one guidance manager the way the program does: fixes and commands go in
 * over the bus and through its public calls. They then check what comes out: job, log and
 * last-pass files, bus messages, bytes on fake or pseudo-terminal serial ports, and the published
 * overlay geometry. The overlay is refreshed by DrawOverlay, so a test sends its fix first, calls
 * DrawOverlay next and reads State or the returned values last. Lines and distances are worked in
 * metres east and north of a test ground point. Document, settings and engine reference are shared
 * state, so cases that loop over several starts close the layers in between.
 */
#include "guidance/manager/guidance_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "guidance/engine/lightbar_output.h"
#include "guidance/manager/guidance_test_env.h"
#include "foundation/ui/file_browser_dialog.h"
#include "mapdoc/layers/layer.h"
#include "platform/serial.h"
#include "platform/ui/sound.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/pty_peer.h"

namespace {

using platform::test::AnswerMessageBox;

// Keeps the bus messages that pass while it exists; declaring one in a test is enough to listen.
// Fixes are left out so that the last entry and the counts speak about the manager's own messages.
class Recorder : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message != BusGps) sent.push_back({message, code, data});
    return false;
  }
  int Count(int message, int code) const {
    int n = 0;
    // The comparison yields a bool, which adds 0 or 1.
    for (const auto& s : sent) n += s.message == message && s.code == code;
    return n;
  }
  struct Sent {
    int message, code;
    std::intptr_t data;
  };
  std::vector<Sent> sent;
};

class GuidanceManagerTest : public GuidanceTest {
 protected:
  // The empty string stands for no active log, so a comparison with an expected path fails plainly
  // instead of crashing.
  CString ActiveLog() const {
    CLayer* log = document->GetActiveLogLayer();
    return log ? log->GetFilePath() : CString();
  }
  // Starts straight A-B guidance and records the line along east = 0 from
  // north 0 to 30; the vehicle then stands at (26, 40) heading north.
  void StartAndMarkAB() {
    // Sent while guidance is idle, so this fix, and not mark A, becomes the reference and the
    // origin of the view.
    Send(FixAt(0, -10));  // the reference point
    Manager().StartNew(0x1, CQuantity(10.0, unit_ids::kMeter));
    ASSERT_TRUE(Manager().IsRunning());
    Send(FixAt(0, 0));
    Manager().PressButton(0);  // mark A
    Drive(0, 0, 30, 3, 0.0);
    Manager().PressButton(0);  // mark B
    // With 10 m swaths on a line at east 0 the passes lie at 10, 20, 30 and so on; 26 is nearest
    // to 30, which leaves 4 m.
    Send(FixAt(26, 40));
  }
};

TEST_F(GuidanceManagerTest, TheFirstUsableFixSetsTheReferenceWhileIdle) {
  CGuidanceManager& m = Manager();
  CGpsFix zero = FixAt(0, 0);
  zero.m_mapPos = MapPoint{0, 0};
  // The map position is the projection of latitude and longitude zero, which stands for a fix
  // without a position. The manager must not take it as the origin.
  GetMapProjection()->LatLongToMap(0.0, 0.0, zero.m_mapPos);
  Send(zero);
  EXPECT_FALSE(m.IsOriginSet());

  const CGpsFix first = FixAt(5, 5);
  Send(first);
  ASSERT_TRUE(m.IsOriginSet());
  EXPECT_EQ(m.GetOriginPoint().X, first.m_mapPos.X);
  double lat = 0, lon = 0;
  zephalNav::getReferencePoint(&lat, &lon);
  // The engine holds its reference point in radians and the fix is in degrees; 57.29577951308232
  // is the number of degrees in a radian.
  EXPECT_NEAR(lat * 57.29577951308232, first.m_latitude, 1e-6);
  EXPECT_NEAR(lon * 57.29577951308232, first.m_longitude, 1e-6);

  Send(FixAt(100, 100));  // idle: nothing changes
  EXPECT_EQ(m.GetOriginPoint().X, first.m_mapPos.X);
  zephalNav::getReferencePoint(&lat, &lon);
  EXPECT_NEAR(lat * 57.29577951308232, first.m_latitude, 1e-6);
}

// The cases show what makes a name taken: a lone ".lp" is enough to move on to "-2", and a ".txt"
// together with "-2.vgp" moves on to "-3". A file need not be a job, nor even a guidance file, to
// block its base name.
TEST_F(GuidanceManagerTest, NewJobsTakeTheDaysNameWithTheFirstFreeSuffix) {
  const CString base = CString(u"\\KSPMData\\Jobs\\JOB-") + Today();
  struct Case {
    std::vector<CString> existing;
    CString expected;
  } cases[] = {
      {{}, base + u".htj"},
      {{base + u".lp"}, base + u"-2.htj"},
      {{base + u".txt", base + u"-2.vgp"}, base + u"-3.htj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.expected.view()));
    for (const CString& f : c.existing) testing_env::WriteDeviceFile(f, "x");
    Manager().MakeJobFileName(CString());
    EXPECT_EQ(Manager().GetJobFile(), c.expected);
    // Removed so that the next case starts from a free base name; a leftover file would shift the
    // expected suffix.
    for (const CString& f : c.existing) DeleteFileW(f.GetString());
  }
}

TEST_F(GuidanceManagerTest, StartNewMakesTheJobItsLogAndStartsAPathLog) {
  Recorder bus;
  Send(FixAt(0, 0));
  Manager().StartNew(0x1, CQuantity(30.0, unit_ids::kFoot));
  const CString base = CString(u"\\KSPMData\\Jobs\\JOB-") + Today();
  ASSERT_TRUE(Manager().IsRunning());
  EXPECT_EQ(Manager().GetJobFile(), base + u".htj");
  EXPECT_EQ(ActiveLog(), base + u".vgp");
  EXPECT_TRUE(Exists((base + u".vgp").GetString()));
  // 30 feet are 30 * 0.3048 = 9.144 metres: the engine takes the width in metres whatever unit the
  // caller used.
  EXPECT_NEAR(zephalNav::getSwathWidth(), 9.144, 1e-9);
  EXPECT_NEAR(Settings().m_pathDisplay.m_Width, 9.144, 1e-9);  // metric: metres
  EXPECT_EQ(bus.Count(BusCommand, BusCmdLogType), 1);
  // At least one, not exactly one: the test does not tie the start to a fixed number of start/stop
  // messages.
  EXPECT_GE(bus.Count(BusCommand, BusCmdStartStop), 1);
  ASSERT_NE(GetLogController(), nullptr);
  EXPECT_EQ(GetLogController()->GetState(), 1);

  Manager().StopGuidance();
  EXPECT_FALSE(Manager().IsRunning());
  EXPECT_TRUE(Exists((base + u".htj").GetString()));
  EXPECT_EQ(bus.Count(BusGuidance, 5), 1);
  EXPECT_TRUE(Manager().IsOriginSet());  // the reference stays
}

TEST_F(GuidanceManagerTest, AnActiveLogLayerNamesTheJob) {
  ASSERT_TRUE(document->SetLogMode(1));
  ASSERT_TRUE(document->NewLogLayer(nullptr, u"\\KSPMData\\Jobs\\north40.vgp"));
  Manager().StartNew(0x1, CQuantity(10.0, unit_ids::kMeter));
  EXPECT_EQ(Manager().GetJobFile(), CString(u"\\KSPMData\\Jobs\\north40.htj"));
  // The active log is counted on its own beside GetLayerCount, so a sum of 1 shows that the start
  // reused the open log and added no second layer.
  EXPECT_EQ(document->GetLayerCount() + (document->GetActiveLogLayer() ? 1 : 0), 1);
  EXPECT_EQ(ActiveLog(), CString(u"\\KSPMData\\Jobs\\north40.vgp"));
}

TEST_F(GuidanceManagerTest, TheABLineIsDrawnBeyondItsMarksAndTheJobResumes) {
  StartAndMarkAB();
  int pass = 0;
  CQuantity distance;
  double headingError = 1.0;
  Manager().DrawOverlay(pass, distance, headingError);
  EXPECT_EQ(pass, 4);  // the displayed pass: the engine's third, counted from 1
  // The vehicle at 26 m east is 4 m short of the pass at 30. The minus sign means that the line
  // lies to the right of the vehicle, which is heading north here.
  EXPECT_NEAR(distance.GetValue(), -4.0, 0.1);
  const GuidanceMapState& view = Manager().State();
  // Four points make three stretches: the run-in before mark A, the line between the marks, and
  // the run-out after mark B. 5000 feet are 1524 m, and point 1 is mark A shifted 30 m east.
  ASSERT_EQ(view.lineMap.size(), 4u);
  ASSERT_EQ(view.lineGuide.size(), 4u);
  // The passes' line at 30 m east, drawn 5000 feet beyond both marks.
  EXPECT_NEAR(map_ground::Metres(view.lineMap[0], view.lineMap[1]), 1524.0, 1.0);
  EXPECT_NEAR(map_ground::Metres(view.lineMap[2], view.lineMap[3]), 1524.0, 1.0);
  EXPECT_NEAR(map_ground::Metres(view.lineMap[1], map_ground::At(30, 0)), 0.0, 0.2);
  EXPECT_EQ(Manager().GetLineNumber(), 4);

  const CString job = Manager().GetJobFile();
  Manager().StopGuidance();
  // The layers are closed so that the job has to be resumed from its files and not from a log that
  // is still open.
  document->CloseActiveLog();
  document->CloseAllLayers(false);
  // The log exists: "No" continues the job under a new name, its ".lp" copied.
  testing_env::WriteDeviceFile(job.Left(job.GetLength() - 4) + u".lp", "lp");
  testing_env::WriteDeviceFile(job.Left(job.GetLength() - 4) + u".vgp", "");
  // The answer is queued before the call because the question is asked inside StartFromJob.
  AnswerMessageBox(IDNO);
  Manager().StartFromJob(job);
  ASSERT_TRUE(Manager().IsRunning());
  const CString renamed = job.Left(job.GetLength() - 4) + u"-2.htj";
  EXPECT_EQ(Manager().GetJobFile(), renamed);
  EXPECT_EQ(ActiveLog(), renamed.Left(renamed.GetLength() - 4) + u".vgp");
  // The copy is the new job's last-pass file, open from its whole records
  // (none: the two bytes are the piece of a cut record); the old job's stays.
  EXPECT_EQ(testing_env::ReadDeviceFile(job.Left(job.GetLength() - 4) + u".lp"), "lp");
  const std::string copy = testing_env::ReadDeviceFile(renamed.Left(renamed.GetLength() - 4) + u".lp");
  // The new file has room for 4000 records of 72 bytes, 288000 bytes, all zero, since two bytes
  // hold no whole record to keep.
  EXPECT_EQ(copy.size(), 4000u * 72u);
  EXPECT_EQ(copy.find_first_not_of('\0'), std::string::npos);
  // Ten metres further along the same pass: pass number and distance must match those before the
  // stop, which shows that the line came back from the job.
  Send(FixAt(26, 50));
  Manager().DrawOverlay(pass, distance, headingError);
  EXPECT_EQ(pass, 4);  // the displayed pass: the engine's third, counted from 1
  EXPECT_NEAR(distance.GetValue(), -4.0, 0.1);
}

// A file that is no job must leave nothing half started: guidance stays idle, no log layer is made
// for it, and a message box tells the user.
TEST_F(GuidanceManagerTest, AFailedOpenIsReportedAndLeavesGuidanceIdle) {
  testing_env::WriteDeviceFile(u"\\KSPMData\\Jobs\\broken.htj", "not a job");
  Manager().StartFromJob(u"\\KSPMData\\Jobs\\broken.htj");
  EXPECT_FALSE(Manager().IsRunning());
  EXPECT_EQ(document->GetActiveLogLayer(), nullptr);
  EXPECT_FALSE(Boxes().empty());
}

TEST_F(GuidanceManagerTest, SavingStopsGuidanceAndCopiesTheLastPassFile) {
  struct Case {
    const char16_t* typed;
    const char16_t* saved;
  } cases[] = {{u"keep", u"\\KSPMData\\Jobs\\keep.htj"}, {u"KEEP2.HTJ", u"\\KSPMData\\Jobs\\KEEP2.HTJ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.typed));
    Send(FixAt(0, 0));
    Manager().StartNew(0x1, CQuantity(10.0, unit_ids::kMeter));
    const CString job = Manager().GetJobFile();
    // The script is set up before SaveJob because the dialog is modal: it opens, is filled in and
    // closes within that call.
    platform::test::ScriptDialog(IDD_FILE_NEW, [&](platform::test::DialogDriver& d) {
      EXPECT_EQ(d.Text(IDC_FILE_NAME), CString(u"Saved_Guidance-1.htj"));
      d.SetText(IDC_FILE_NAME, CString(c.typed));
      d.Press(static_cast<int>(kCeOkCommand));
    });
    Manager().SaveJob(nullptr);
    EXPECT_FALSE(Manager().IsRunning());
    EXPECT_TRUE(Exists(c.saved));
    CString lp = c.saved;
    lp = lp.Left(lp.GetLength() - 4) + u".lp";
    // The engine's last-pass file of the job, copied beside the saved job.
    EXPECT_TRUE(Exists(lp.GetString()));
    // The contents are compared as well, since an empty file of the right name would pass the
    // check for existence.
    EXPECT_EQ(testing_env::ReadDeviceFile(lp), testing_env::ReadDeviceFile(job.Left(job.GetLength() - 4) + u".lp"));
    // An active log layer would give its name to the next round's job, so the round ends without
    // one.
    document->CloseActiveLog();
  document->CloseAllLayers(false);
  }
}

TEST_F(GuidanceManagerTest, BrightnessLevelsAreClampedToOneToTen) {
  // Each pair is the level asked for and the brightness that reaches the output, ten times the
  // clamped level: 7 gives 70, 0 and -5 count as 1 and give 10, and 15 counts as 10 and gives 100.
  const int cases[][2] = {{0, 10}, {-5, 10}, {1, 10}, {7, 70}, {10, 100}, {15, 100}};
  for (const auto& c : cases) {
    Manager().SetLightbarBrightness(c[0]);
    EXPECT_EQ(g_lightbarOutput.GetBrightness(), c[1]) << c[0];
  }
}

TEST_F(GuidanceManagerTest, TheViewTurnsTheShortWayRoundAndOnlyByADegreeOrMore) {
  Send(FixAt(0, 0));
  Manager().StartNew(0x1, CQuantity(10.0, unit_ids::kMeter));
  int pass;
  CQuantity distance;
  double headingError;
  // No line and no return mark: the view stays.
  Send(FixAt(0, 10, 90.0));
  Manager().DrawOverlay(pass, distance, headingError);
  EXPECT_EQ(Manager().GetViewRotation(), 0.0);
  // A return mark gives the view a direction to follow, so from here on the heading turns it.
  Manager().SetReturnPoint(true);
  struct Case {
    double heading, rotation;
  } cases[] = {{179.0, 179.0}, {181.0, -179.0}, {180.5, -179.0}, {178.5, 178.5}};
  for (const Case& c : cases) {
    Send(FixAt(0, 20, c.heading));
    Manager().DrawOverlay(pass, distance, headingError);
    EXPECT_DOUBLE_EQ(Manager().GetViewRotation(), c.rotation) << c.heading;
  }
  // The turned vehicle lies where a 178.5° turn about the origin puts it.
  // Worked by hand: the vehicle is 1414 map units straight along -Y from the
  // origin; the view turns by -178.5°, whose cosine (-0.99966) and sine
  // (-0.02618) the device keeps in thousandths (-999 and -26), so
  //   X = (-999 * 0 - (-26) * (-1414)) / 1000 = -36764 / 1000 = -36
  //   Y = (-999 * (-1414) + (-26) * 0) / 1000 = 1412586 / 1000 = 1412
  // (the exact turn puts it at -37.0, 1413.5).
  const MapPoint o = Manager().GetOriginPoint();
  const MapPoint p = Manager().GetVehiclePoint();
  ASSERT_EQ(p.X - o.X, 0);
  // Map Y grows to the south, so a vehicle 20 m north of the origin has a smaller Y; the 1414
  // units are about 70.7 to the metre at this latitude.
  ASSERT_EQ(p.Y - o.Y, -1414);
  const MapPoint v = Manager().State().vehicleGuide;
  EXPECT_EQ(v.X, -36);
  EXPECT_EQ(v.Y, 1412);
}

TEST_F(GuidanceManagerTest, TheReturnMarkIsTheNavigationTargetAndTheDistance) {
  Recorder bus;
  Send(FixAt(0, 0));
  Manager().StartNew(0x1, CQuantity(10.0, unit_ids::kMeter));
  // A fix is sent after the start too, so that the running manager has a vehicle position on which
  // to set the mark.
  Send(FixAt(0, 0));
  Manager().SetReturnPoint(true);
  EXPECT_EQ(bus.Count(BusMapTool, 6), 1);
  Send(FixAt(30, 40));
  int pass;
  CQuantity distance;
  // Starts at 1.0 so that the check below fails if DrawOverlay leaves the value untouched.
  double headingError = 1.0;
  Manager().DrawOverlay(pass, distance, headingError);
  // A 3-4-5 triangle: 30 m east and 40 m north are 50 m from the mark. While the mark is set, the
  // distance is the one to the mark and not to a line.
  EXPECT_NEAR(distance.GetValue(), 50.0, 0.1);
  EXPECT_EQ(headingError, 0.0);
  Manager().SetReturnPoint(false);
  EXPECT_FALSE(Manager().IsReturnMarkSet());
  // Clearing the mark is announced as well; zero data in the last message marks the target as
  // gone.
  EXPECT_EQ(bus.sent.back().data, 0);
}

TEST_F(GuidanceManagerTest, StatusTextsFillInThePassNumber) {
  StartAndMarkAB();
  CString first, second;
  const int n = Manager().GetStatusTexts(first, second);
  ASSERT_GE(n, 1);
  EXPECT_FALSE(first.IsEmpty());
  // The engine's text carries a placeholder for the pass number; neither form of it may be left in
  // what the user reads.
  EXPECT_EQ(first.Find(u"%d"), -1);
  EXPECT_EQ(first.Find(u"#"), -1);
}

TEST_F(GuidanceManagerTest, GpsInitFileGoesToTheGpsPortLineByLine) {
  // The fake device has to be attached before the receiver opens COM7, otherwise Open finds no
  // port.
  auto port = platform::AttachFakeSerialDevice(u"COM7:");
  Settings().m_gpsPort.m_Port = 7;
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open());
  // The sample mixes line ends on purpose: one CR LF, one bare LF for an empty line and a last
  // line without an end. Each goes out closed by CR LF, the empty one as CR LF alone.
  testing_env::WriteDeviceFile(u"\\Program Files\\Plotmark\\gpsinit.ini", "$PQZTS,INIT\r\n\n$PQZTS,LAST");
  Manager().SendGpsInitFile();
  EXPECT_EQ(port->TakeOutput(), "$PQZTS,INIT\r\n\r\n$PQZTS,LAST\r\n");
  // Routed through the GPS port, the engine's lightbar sentences go the same way.
  Settings().m_guidance.m_ExternalLightbar = true;
  Settings().m_guidance.m_ExternalLBOptions = 1;
  Settings().m_guidance.m_ExternalLBBrightness = 4;
  const NavConfig config = Manager().BuildEngineConfig();
  EXPECT_EQ(config.lightbarEnabled, 1);
  // Level 4 is ten times as much in the engine's configuration, the same scale as in
  // SetLightbarBrightness.
  EXPECT_EQ(config.brightness, 40u);
  EXPECT_EQ(port->TakeOutput(), "$PQZTS,INIT\r\n\r\n$PQZTS,LAST\r\n");
  receiver.Close();
  platform::DetachFakeSerialDevices();
}

// Kept outside the fixture because the hook's lambda captures nothing and so cannot reach a
// member.
std::vector<std::string> g_lightbarMessages;

// The lightbar on COM4 of its own (ExternalLBOptions 0); the map's messages
// are recorded.
class LightbarPortTest : public GuidanceManagerTest {
 protected:
  void SetUp() override {
    GuidanceManagerTest::SetUp();
    g_lightbarMessages.clear();
    // The hook in force is kept before it is replaced; TearDown puts it back, so later tests do
    // not write into this list.
    lightbarHooks_.Keep(PM_HOOK(MapMessageHook));
    SetMapMessageHook([](const char16_t* text) { g_lightbarMessages.push_back(platform::ToUtf8(text)); });
    CGuidanceSettings& g = Settings().m_guidance;
    g.m_ExternalLightbar = true;
    g.m_ExternalLBOptions = 0;
    g.m_ExternalLBCommPort = 4;
    g.m_ExternalLBBrightness = 10;
  }
  void TearDown() override {
    // Undone before the base fixture is torn down, so that neither the recording hook nor a mapped
    // port outlives the test.
    lightbarHooks_.Restore();
    platform::DetachFakeSerialDevices();
    platform::ClearCommDeviceMap();
    GuidanceManagerTest::TearDown();
  }
  HookScope lightbarHooks_;
};

TEST_F(LightbarPortTest, ALightbarOnItsOwnPortTakesTheSentencesAndIsOpenedAgainWhenBack) {
  // The lightbar is reached through a link, as a udev name reaches a USB
  // adapter wherever it is plugged in.
  const std::string link = testing_env::MakeTempFolder("lightbar-link") + "/lightbar";
  auto lightbar = std::make_unique<gpstest::PtyPeer>(u"COM9:");
  ASSERT_TRUE(lightbar->ok());
  ASSERT_EQ(symlink(lightbar->slaveName().c_str(), link.c_str()), 0);
  platform::MapCommDevice(u"COM4:", link);
  // A GPS port is open beside the lightbar so that a sentence sent the wrong way would show up
  // there.
  auto gps = platform::AttachFakeSerialDevice(u"COM7:");
  Settings().m_gpsPort.m_Port = 7;
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open());

  StartAndMarkAB();
  CLightbarCommPort* port = Manager().GetLightbarCommPort();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(port->GetBaud(), 38400u);
  std::string heard = lightbar->Receive(50);
  // A search from the back that starts at position 0 can match only there, so this asks that the
  // mode sentence be the very first thing sent. The other sentences may come in any order.
  EXPECT_EQ(heard.rfind("$PQZTS,LBX,MOD,2,0\r\n", 0), 0u) << heard;
  EXPECT_NE(heard.find("$PQZTS,LBX,DSP,"), std::string::npos) << heard;
  EXPECT_NE(heard.find("$PQZTR,LBX,GER,"), std::string::npos) << heard;
  EXPECT_NE(heard.find("$PQZTR,LBX,VCT,"), std::string::npos) << heard;
  EXPECT_EQ(gps->TakeOutput(), "");  // the GPS port hears none of it

  // Unplugged: noticed at the next poll and told on the map.
  lightbar.reset();
  ASSERT_EQ(unlink(link.c_str()), 0);
  TickClientTimers(100);
  EXPECT_TRUE(port->IsDeviceGone());
  ASSERT_FALSE(g_lightbarMessages.empty());
  EXPECT_EQ(g_lightbarMessages.back(), "The lightbar on COM4: is not connected.");
  // A fix arrives while the device is gone: guidance must carry on, and the polls that follow must
  // not report the port as back.
  Send(FixAt(26, 43));
  for (int i = 0; i < 30; ++i) TickClientTimers(100);
  EXPECT_TRUE(port->IsDeviceGone());

  // Plugged in again: the port opens by itself and the reports go on.
  lightbar = std::make_unique<gpstest::PtyPeer>(u"COM9:");
  // The new peer may have another device name; the link hides that, so the mapping of COM4 stays
  // as it was.
  ASSERT_EQ(symlink(lightbar->slaveName().c_str(), link.c_str()), 0);
  // kReopenMs / 50 ticks of 100 each add up to twice kReopenMs, so at least one attempt to reopen
  // falls within the wait wherever the interval began.
  for (std::uint32_t i = 0; i < CSerialPort::kReopenMs / 50; ++i) TickClientTimers(100);
  EXPECT_FALSE(port->IsDeviceGone());
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(g_lightbarMessages.back(), "The lightbar is connected again.");
  Send(FixAt(26, 46));
  heard = lightbar->Receive(50);
  EXPECT_NE(heard.find("$PQZTR,LBX,GER,"), std::string::npos) << heard;

  // Stopping guidance lets the port rest.
  Manager().StopGuidance();
  // The pointer taken earlier is still valid: stopping closes the port, but the manager keeps the
  // object until its own end.
  EXPECT_FALSE(port->IsOpen());
  receiver.Close();
}

TEST_F(LightbarPortTest, ALightbarPortThatIsNotThereAtTheStartIsOpenedOnceItIs) {
  const std::string link = testing_env::MakeTempFolder("lightbar-late") + "/lightbar";
  // The mapping leads to a link that does not exist yet. The start must succeed all the same, with
  // the port object made and marked as gone.
  platform::MapCommDevice(u"COM4:", link);
  Send(FixAt(0, -10));
  Manager().StartNew(0x1, CQuantity(10.0, unit_ids::kMeter));
  ASSERT_TRUE(Manager().IsRunning());
  CLightbarCommPort* port = Manager().GetLightbarCommPort();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->IsDeviceGone());
  ASSERT_FALSE(g_lightbarMessages.empty());
  EXPECT_EQ(g_lightbarMessages.back(), "The lightbar on COM4: is not connected.");
  gpstest::PtyPeer lightbar(u"COM9:");
  ASSERT_EQ(symlink(lightbar.slaveName().c_str(), link.c_str()), 0);
  for (std::uint32_t i = 0; i < CSerialPort::kReopenMs / 50; ++i) TickClientTimers(100);
  EXPECT_TRUE(port->IsOpen());
  Send(FixAt(0, 0));
  Manager().PressButton(0);
  Send(FixAt(0, 3));
  EXPECT_NE(lightbar.Receive(50).find("$PQZTS,LBX,"), std::string::npos);
  // Guidance stops while the peer still exists; the peer is a local and goes at the end of the
  // test.
  Manager().StopGuidance();
}

TEST_F(GuidanceManagerTest, ALogLayerWithAJobBesideItResumesTheJob) {
  Send(FixAt(0, 0));
  Manager().StartNew(0x1, CQuantity(10.0, unit_ids::kMeter));
  const CString job = Manager().GetJobFile();
  Manager().StopGuidance();
  document->CloseActiveLog();
  document->CloseAllLayers(false);
  // Opening the log is enough: no call to the manager is made here, yet the ".htj" of the same
  // base name beside it is resumed under its own name.
  ASSERT_TRUE(document->OpenLayer(job.Left(job.GetLength() - 4) + u".vgp", 0, nullptr, true, true, false));
  EXPECT_TRUE(Manager().IsRunning());
  EXPECT_EQ(Manager().GetJobFile(), job);
  // The job message on the bus stops guidance just as a direct StopGuidance would.
  CMessageBus::Send(BusJob, 3, 0);
  EXPECT_FALSE(Manager().IsRunning());
}

TEST_F(GuidanceManagerTest, ANewLogRemovesTheGuidanceFilesOfItsName) {
  for (const char16_t* f : {u"\\KSPMData\\Jobs\\f.htj", u"\\KSPMData\\Jobs\\f.htb", u"\\KSPMData\\Jobs\\f.hts", u"\\KSPMData\\Jobs\\f_znav.htb",
                            u"\\KSPMData\\Jobs\\f_znav.htb_fld", u"\\KSPMData\\Jobs\\f_znav.htb_hdl", u"\\KSPMData\\Jobs\\g_znav.htb_fld"})
    testing_env::WriteDeviceFile(f, "x");
  DeleteGuidanceFilesOfLog(u"\\KSPMData\\Jobs\\f.vgp");
  for (const char16_t* f : {u"\\KSPMData\\Jobs\\f.htj", u"\\KSPMData\\Jobs\\f.htb", u"\\KSPMData\\Jobs\\f.hts", u"\\KSPMData\\Jobs\\f_znav.htb",
                            u"\\KSPMData\\Jobs\\f_znav.htb_fld", u"\\KSPMData\\Jobs\\f_znav.htb_hdl"})
    EXPECT_FALSE(Exists(f)) << platform::ToUtf8(f);
  // Same ending, other base name: the removal must match the whole base and not merely the work
  // file suffix.
  EXPECT_TRUE(Exists(u"\\KSPMData\\Jobs\\g_znav.htb_fld"));
}

}  // namespace

namespace {

// The engine's field boundary work file reaches the log as one area; a copy
// cut short (inside its count, inside a point, at a point's end) is not a
// whole area: none is added to the field, and the user is told in words.
TEST_F(GuidanceManagerTest, AFieldBoundaryCutShortAddsNoArea) {
  Send(FixAt(0, 0));
  Manager().StartNew(0x1, CQuantity(10.0, unit_ids::kMeter));
  ASSERT_TRUE(Manager().IsRunning());
  CLayer* log = document->GetActiveLogLayer();
  ASSERT_NE(log, nullptr);
  // The work file is a 32-bit count followed by one pair of doubles for each point, latitude and
  // longitude in radians. Four corners make 4 + 4 * 16 = 68 bytes.
  std::string whole(4, '\0');
  const std::int32_t count = 4;
  std::memcpy(whole.data(), &count, sizeof count);
  for (const auto& corner : {std::pair{0.0, 0.0}, {100.0, 0.0}, {100.0, 100.0}, {0.0, 100.0}}) {
    double point[2];
    GetMapProjection()->MapToLatLong(map_ground::At(corner.first, corner.second), point[0], point[1]);
    point[0] /= 57.29577951308232;
    point[1] /= 57.29577951308232;
    whole.append(reinterpret_cast<const char*>(point), sizeof point);
  }
  const CString path = zephalNav::getWorkFolder() + u"znav.htb_fld";
  std::vector<std::string> reports;
  // Puts the former reporter back when the test ends; the lambda refers to a local list and must
  // not be called after that.
  HookScope reporter{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
  SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(platform::ToUtf8(text.view())); });
  // The cuts fall at 0, 2, 41 and 52 bytes of 68. At 52 each point present is complete, so only
  // the count of 4 against three points shows that the area is cut short.
  const struct {
    const char* where;
    size_t size;
    bool added;
  } cuts[] = {{"empty", 0, false},
              {"inside the count", 2, false},
              {"inside the third point", 4 + 2 * 16 + 5, false},
              {"at the third point's end", 4 + 3 * 16, false},
              {"whole", whole.size(), true}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.where);
    testing_env::WriteDeviceFile(path, whole.substr(0, cut.size));
    reports.clear();
    // The objects are noted by address before the import, so what it adds can be told from what
    // the log already held.
    std::vector<CMapObject*> before;
    for (auto* n = log->GetObjects().GetHead(); n; n = n->next) before.push_back(n->value);
    Manager().ImportFieldBoundary();
    std::vector<CMapObject*> added;
    for (auto* n = log->GetObjects().GetHead(); n; n = n->next)
      if (std::find(before.begin(), before.end(), n->value) == before.end()) added.push_back(n->value);
    if (cut.added) {
      ASSERT_EQ(added.size(), 1u);
      // At least four, because the area may hold more vertices than the corners given, such as a
      // closing point.
      EXPECT_GE(added[0]->GetVertexCount(), 4);
      EXPECT_TRUE(added[0]->IsValid());
      EXPECT_TRUE(reports.empty());
    } else {
      EXPECT_TRUE(added.empty());
      EXPECT_EQ(reports.size(), 1u);
      for (const std::string& report : reports) {
        EXPECT_NE(report.find("znav.htb_fld"), std::string::npos) << report;
        EXPECT_NE(report.find("no boundary was added"), std::string::npos) << report;
      }
    }
  }
}

TEST_F(GuidanceManagerTest, TheProgramCarriesTheTextTableAndKeepsAnInstalledOne) {
  const char* source = std::getenv("PLOTMARK_SOURCE_DIR");
  ASSERT_TRUE(source);
  // Read in binary mode so that the line ends are compared byte for byte with the built-in table.
  std::ifstream in(std::string(source) + "/guidance/data/znavText.csv", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string(BuiltInNavTextTable()), file);
  // The body has not called InstallGuidanceTextTable yet, so this checks the copy already put in
  // place during set-up.
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Program Files\\Plotmark\\znavText.csv"), file);
  testing_env::WriteDeviceFile(u"\\Program Files\\Plotmark\\znavText.csv", "Number,English\r\n15,Straight\r\n");
  // With a table already there the call must leave it alone, so that a changed or translated one
  // survives.
  InstallGuidanceTextTable();
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Program Files\\Plotmark\\znavText.csv"),
            "Number,English\r\n15,Straight\r\n");
}

}  // namespace
