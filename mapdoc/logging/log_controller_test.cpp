/*
 * The tests drive the map log controller as the program does: commands and fixes go in through the
 * message bus, Wait moves the clock between them, and the outcome is read back from the
 * controller's state, the layer's current object and the records in the log file.
 * LogControllerTest starts a path log for the filter, boundary, device and suspend tests;
 * ImplementSwitchLogTest adds a fake serial port as the implement switch, and NavigationTest a
 * waypoint layer with its table. Settings that choose the log type or mode are written before
 * MakeController, while limits such as time and distance may change in a running log. The
 * controller holds bare pointers to layers and devices, so it is destroyed before its layers, and
 * devices local to a test are detached before they go.
 */
#include "mapdoc/logging/log_controller.h"

#include <gtest/gtest.h>

#include "foundation/hooks/hook_slot.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/logging_test_env.h"
#include "mapdoc/logs/logs_test_env.h"
#include "foundation/formats/dbf_file.h"
#include "mapdoc/objects/map_features.h"
#include "platform/ui/menu.h"
#include "testing/touch_driving.h"

namespace {

using logging_test::BusSpy;
using logging_test::FakeDevice;
using logs_test::Get32;

class LogControllerTest : public logging_test::LoggingTest {
 protected:
  // A path log running in automatic mode.
  CMapLogController& StartPath() {
    // No log type is set here, so the controller takes the one in the default settings, a path.
    CMapLogController& c = MakeController();
    Command(BusCmdStartStop);
    EXPECT_EQ(c.GetState(), kLogStateLogging);
    return c;
  }
};

// The rule is not a plain "at least the minimum": with minimum 4 the qualities 4, 6 and 9 pass but
// 5 is refused, and quality 4 does not meet minimum 5. Quality 0 passes only where the minimum is
// 0 too.
TEST_F(LogControllerTest, QualityTable) {
  struct Case {
    int minimum, quality;
    bool logged;
  } cases[] = {{4, 4, true}, {4, 5, false}, {4, 6, true}, {4, 9, true}, {5, 4, false}, {1, 0, false}, {0, 0, true}};
  StartPath();
  int expected = 0;
  double north = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "minimum " << c.minimum << " quality " << c.quality);
    Settings().m_gpsPort.m_MinGPSQuality = c.minimum;
    // Each fix lies 5 m beyond the last, so none repeats a position and the quality is what
    // differs in meaning between the cases.
    Send(Fix(north += 5.0, 0.0, c.quality));
    // The bool adds 0 or 1, so the expected count runs 1, 1, 2, 3, 3, 3, 4. A wrong decision shows
    // at its own case, and the file must hold the same 4 records at the end.
    expected += c.logged;
    EXPECT_EQ(CurrentVertices(), expected);
  }
  EXPECT_EQ(RecordsInFile(), expected);
}

// The limit is inclusive: against 2.0 an HDOP of 2.5 is refused and 2.0 is logged. Once the check
// is turned off even 9.0 passes, which makes two vertices.
TEST_F(LogControllerTest, HdopLimitApplies) {
  StartPath();
  Settings().m_gpsPort.m_RecordOnlyWithMaxHDOP = true;
  Settings().m_gpsPort.m_MaxHDOP = 2.0;
  Send(Fix(0, 0, 1, 2.5));
  Send(Fix(5, 0, 1, 2.0));
  Settings().m_gpsPort.m_RecordOnlyWithMaxHDOP = false;
  Send(Fix(10, 0, 1, 9.0));
  EXPECT_EQ(CurrentVertices(), 2);
}

// Fixes that carry no time are paced by the tick counter.
TEST_F(LogControllerTest, RecordingTimeAndTheTickWrapWithoutFixTimes) {
  const auto timeless = [](double north) {
    CGpsFix f = Fix(north, 0);
    f.m_fixTime = kGpsNoTime;
    return f;
  };
  Settings().m_logging.m_RecordingTime = 0.5;
  StartPath();
  Send(timeless(0));
  Wait(400);
  Send(timeless(5));
  EXPECT_EQ(CurrentVertices(), 1);  // 400 ms apart: one point
  // The pace is measured from the last logged fix, not from the refused one: 400 + 100 = 500 ms
  // just reaches the 0.5 s asked for.
  Wait(100);
  Send(timeless(10));
  EXPECT_EQ(CurrentVertices(), 2);
  // The counter runs up to its end, logs, and wraps to a smaller value.
  Wait(0xFFFFFF00u - GetTickCount());
  Send(timeless(15));
  EXPECT_EQ(CurrentVertices(), 3);
  // 0xFFFFFF00 + 0x150 wraps to 0x50. Only 336 ms have passed, less than the 500 ms asked for, yet
  // the fix is logged: a tick count below that of the last point makes a fix due, so logging
  // cannot stall after the wrap.
  Wait(0x150);
  ASSERT_LT(GetTickCount(), 0x100u);
  Send(timeless(20));
  EXPECT_EQ(CurrentVertices(), 4);
  EXPECT_EQ(RecordsInFile(), 4);
}

// Fixes are paced by their own times, however they reach the program: each
// epoch is logged once, as often as "RecordingTime" asks. Times are seconds
// after a base; ticks are the milliseconds that pass before the fix is
// processed. Stopping logs the last fix when it was refused for time.
TEST_F(LogControllerTest, FixTimesPaceTheLogWhenFixesComeTogether) {
  // 2026-12-15 23:59:58 UTC: the base of every case.
  constexpr double kBase = 1797206398.0;
  // The base is two seconds before midnight, so 2.0 is 00:00:00, and 2.0 - kDay is that moment
  // carrying the old date. The day is taken out of the comparison: at 0.9 s pacing 1.0, 2.0 and
  // 3.0 are logged and 1.5 and 2.5 refused. Taken as a real step back, it would make 2.5 look a
  // day late and log it too.
  constexpr double kDay = 86400.0;
  struct Fixed {
    double time;  // seconds after the base
    DWORD ticks;  // ms passed since the fix before
  };
  struct Case {
    const char* what;
    // The pace has some tolerance. At 1.0 s the jittered epochs 0.997 and 2.998 come only 0.997 s
    // and 0.994 s after the point before them and are still logged, while a gap of 0.5 s is
    // refused.
    double recordingTime;
    std::vector<Fixed> fixes;
    // A repeated time adds nothing even when the recording time is 0: the fixes 0.0, 0.0, 0.0,
    // 1.0, 1.0 give two points, whatever the ticks between them.
    int logged;          // while logging
    // One more than "logged" when the last fix was refused as too soon. At 0.2 s pacing the epochs
    // 0.0, 0.2 and 0.4 are logged, 0.5 is refused, and stopping adds it, so 3 becomes 4. A last
    // fix that merely repeats a logged epoch is not added.
    int afterStop;       // once the log has stopped
  } cases[] = {
      {"10 Hz epochs in pairs every 0.2 s",
       0.1,
       {{0.0, 0}, {0.1, 0}, {0.2, 200}, {0.3, 0}, {0.4, 200}, {0.5, 0}, {0.6, 200}, {0.7, 0}},
       8,
       8},
      {"five epochs read at once, every other one asked for",
       0.2,
       {{0.0, 0}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}, {0.5, 500}},
       3,
       4},
      {"1 Hz epochs with jittered times and arrivals",
       1.0,
       {{0.0, 0}, {0.997, 1010}, {2.004, 990}, {2.998, 1002}, {4.001, 0}, {5.0, 2000}},
       6,
       6},
      {"a repeated time is the same epoch",
       0.0,
       {{0.0, 0}, {0.0, 100}, {0.0, 100}, {1.0, 800}, {1.0, 0}},
       2,
       2},
      {"a time that goes back starts the pacing anew",
       1.0,
       {{10.0, 0}, {11.0, 1000}, {5.0, 1000}, {5.5, 500}},
       3,
       4},
      {"midnight: 10 Hz epochs across it, one read on the old date",
       0.1,
       {{1.8, 0}, {1.9, 100}, {2.0 - kDay, 100}, {2.1, 100}, {2.2, 100}},
       5,
       5},
      {"midnight: 1 s pacing across it, one read on the old date",
       0.9,
       {{1.0, 0}, {1.5, 500}, {2.0 - kDay, 500}, {2.5, 500}, {3.0, 500}},
       3,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings().m_logging.m_RecordingTime = c.recordingTime;
    // The old controller goes first: it points to the layer replaced on the next line, and there
    // may be only one controller at a time.
    controller.reset();
    layer = std::make_unique<CLogLayer>(nullptr, kLayerLog);
    layer->SetFilePath(u"\\Logs\\field.vgp");
    // New log files for each case, so RecordsInFile counts the records of this case alone.
    layer->CreateLogFiles();
    CMapLogController& logging = StartPath();
    double north = 0.0;
    for (const Fixed& f : c.fixes) {
      Wait(f.ticks);
      CGpsFix fix = Fix(north += 2.0, 0.0);
      // The sum is seldom exact in binary, so differences of 0.1 s come out slightly off. The
      // controller keeps the time of the last point in whole milliseconds, which absorbs this.
      fix.m_fixTime = kBase + f.time;
      Send(fix);
    }
    EXPECT_EQ(CurrentVertices(), c.logged);
    Command(BusCmdStartStop);
    ASSERT_EQ(logging.GetState(), kLogStateIdle);
    EXPECT_EQ(RecordsInFile(), c.afterStop);
  }
}

// A fix that says it has no altitude, satellites or HDOP (an epoch whose
// GGA went by: no altitude, 0 satellites, HDOP 0) is logged with none of
// them, beside one that has them.
TEST_F(LogControllerTest, AFixWithoutAltitudeSatellitesOrHdopIsLoggedWithNone) {
  StartPath();
  CGpsFix without = Fix(0, 0);
  without.m_altitude = kGpsNoAltitude;
  without.m_satellites = 0;
  without.m_hdop = 0.0;
  Send(without);
  CGpsFix with = Fix(5, 0, 1, 0.8);
  with.m_altitude = 250.5;
  Send(with);
  const std::string bytes = testing_env::ReadDeviceFile(u"\\Logs\\field.vgp");
  ASSERT_EQ(RecordsInFile(), 2);
  // In the file a missing value is INT32_MIN, not 0, in all four places: the altitude at 40 and
  // 56, the HDOP at 76 and the satellites at 80, counted from the start of the record.
  for (int at : {40, 56, 76, 80}) EXPECT_EQ(Get32(bytes, kLogHeaderSize + at), INT32_MIN) << at;
  // Altitude and HDOP are stored in thousandths, so 250.5 becomes 250500 and 0.8 becomes 800. The
  // satellites are a plain count, here the 9 that Fix supplies by itself.
  const std::pair<int, std::int32_t> second[] = {{40, 250500}, {56, 250500}, {76, 800}, {80, 9}};
  for (auto [at, value] : second) EXPECT_EQ(Get32(bytes, kLogHeaderSize + kLogRecordSize + at), value) << at;
  CMapObject* path = layer->GetCurrentObject();
  ASSERT_NE(path, nullptr);
  // With false the walk begins at the oldest vertex, the fix without values. The vertex must say
  // "none" just as the file does.
  path->FirstVertex(false);
  EXPECT_FALSE(HasVertexValue(path->CurrentVertex()->altitude));
  EXPECT_FALSE(HasVertexValue(path->CurrentVertex()->hdop));
  EXPECT_FALSE(HasVertexSatellites(path->CurrentVertex()->satellites));
}

// Distance is measured from the last logged point, not the last fix: 6 m is refused, 11 m is
// logged, and 18 m is then only 7 m on and refused.
TEST_F(LogControllerTest, RecordingDistance) {
  Settings().m_logging.m_RecordingDist = 10.0;
  StartPath();
  Send(Fix(0, 0));
  Send(Fix(6, 0));   // 6 m from the last point
  Send(Fix(11, 0));  // 11 m
  Send(Fix(18, 0));  // 7 m
  EXPECT_EQ(CurrentVertices(), 2);
  Settings().m_logging.m_RecordingDist = 0.0;  // every fix that passes the other tests
  // The position that was just refused is logged now, since with a distance of 0 the distance no
  // longer counts.
  Send(Fix(18, 0));
  Send(Fix(18.5, 0));
  EXPECT_EQ(CurrentVertices(), 4);
}

// Being near the start is not enough to close, or the second fix at 8 m would end the log. The
// boundary must first have been more than 20 m away, twice the closing distance, which the fix at
// 25 m achieves. After that 12 m is still too far and 9 m closes it.
TEST_F(LogControllerTest, BoundaryClosesWhenItComesBackToItsStart) {
  Settings().m_logging.m_AutoCloseDist = 10.0;
  Settings().m_logging.m_LastLogType = kLogTypeBoundary;
  CMapLogController& c = MakeController();
  Command(BusCmdStartStop);
  // Out 25 m and back along a square; within 10 m of the start only after 20 m away.
  const double track[][2] = {{0, 0}, {8, 0}, {15, 0}, {25, 0}, {25, 25}, {0, 25}, {0, 12}, {0, 9}, {0, 5}};
  int sent = 0;
  for (const auto& p : track) {
    Send(Fix(p[0], p[1]));
    ++sent;
    // Closing stops the log by itself; leaving the loop here lets "sent" tell which fix did it.
    if (c.GetState() == kLogStateIdle) break;
  }
  EXPECT_EQ(sent, 8);  // the first fix within 10 m, 9 m from the start
  EXPECT_EQ(c.GetState(), kLogStateIdle);
  ASSERT_EQ(ObjectsOfType(kObjectBoundary), 1);
  CMapObject* boundary = layer->GetObjects().GetHead()->value;
  EXPECT_TRUE(boundary->IsValid());
  EXPECT_EQ(boundary->GetVertexCount(), 9);  // eight logged, closed on the first
}

TEST_F(LogControllerTest, BoundaryThatNeverGoesFarNeverClosesByItself) {
  Settings().m_logging.m_AutoCloseDist = 10.0;
  Settings().m_logging.m_LastLogType = kLogTypeBoundary;
  CMapLogController& c = MakeController();
  Command(BusCmdStartStop);
  // The farthest fix, {19, 5}, is about 19.6 m from the start, just short of the 20 m needed, so
  // the last two fixes close by leave the boundary open.
  for (const auto& p : {std::pair{0.0, 0.0}, {12.0, 0.0}, {19.0, 5.0}, {5.0, 15.0}, {2.0, 1.0}, {0.5, 0.5}})
    Send(Fix(p.first, p.second));
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  EXPECT_EQ(CurrentVertices(), 6);
}

TEST_F(LogControllerTest, MarkerForcesTheNextFixAndIsCleared) {
  Settings().m_logging.m_RecordingTime = 10.0;
  CMapLogController& c = StartPath();
  Send(Fix(0, 0));
  Wait(1000);
  Send(Fix(5, 0));
  EXPECT_EQ(CurrentVertices(), 1);  // refused for time
  // The marker overrides the time test for one fix: the next one is logged 2 s after the first
  // although 10 s are asked for.
  c.SetMarkerMode(1);
  Wait(1000);
  Send(Fix(10, 0));
  ASSERT_EQ(CurrentVertices(), 2);
  CMapObject* path = layer->GetCurrentObject();
  // With true the walk begins at the newest vertex, here the marked one.
  path->FirstVertex(true);
  EXPECT_NE(path->CurrentVertex()->markers, 0);
  EXPECT_EQ(layer->GetMarkerWord(), 0);
  Wait(1000);
  // Logging the marked fix cleared the word, so the time test holds again and 1 s is too soon.
  Send(Fix(15, 0));
  EXPECT_EQ(CurrentVertices(), 2);
}

// Only the latest refused fix is kept for the stop. The one at 10 m is replaced by the one at 20
// m, so the path ends with two vertices, 0 and 20.
TEST_F(LogControllerTest, StopLogsTheLastRefusedFixFirst) {
  Settings().m_logging.m_RecordingDist = 50.0;
  CMapLogController& c = StartPath();
  Send(Fix(0, 0));
  Send(Fix(10, 0));
  Send(Fix(20, 0));
  EXPECT_EQ(CurrentVertices(), 1);
  EXPECT_TRUE(c.IsFixPending());
  Command(BusCmdStartStop);
  EXPECT_EQ(c.GetState(), kLogStateIdle);
  ASSERT_EQ(ObjectsOfType(kObjectPath), 1);
  CMapObject* path = layer->GetObjects().GetHead()->value;
  ASSERT_EQ(path->GetVertexCount(), 2);
  path->FirstVertex(true);
  EXPECT_EQ(path->CurrentVertex()->position, Fix(20, 0).m_mapPos);  // where the vehicle stopped
  EXPECT_EQ(RecordsInFile(), 2);
}

TEST_F(LogControllerTest, InvalidFixIsNeverLoggedAndResetsTheReferences) {
  Settings().m_logging.m_RecordingTime = 10.0;
  CMapLogController& c = StartPath();
  Send(Fix(0, 0));
  CGpsFix invalid = Fix(5, 0);
  // Latitude and longitude both 0 mark a fix without a position. The marker can carry a fix past
  // the pacing but not past this test.
  invalid.m_latitude = invalid.m_longitude = 0.0;
  c.SetMarkerMode(1);  // forces it past the time test
  Send(invalid);
  EXPECT_EQ(CurrentVertices(), 1);
  Wait(100);
  // Just 100 ms have passed against the 10 s asked for, and the fix is still logged.
  Send(Fix(10, 0));  // the next valid fix at once
  EXPECT_EQ(CurrentVertices(), 2);
  Lose();
  EXPECT_EQ(c.GetLastFix(), nullptr);
}

// The cases run in this order on one controller, each reached from the state before it, so they
// cannot be reordered or run alone.
TEST_F(LogControllerTest, QueriesOfTheLogMenu) {
  CMapLogController& c = MakeController();
  struct Case {
    int state;
    bool start, stop, pause, resume, active;
  } cases[] = {{kLogStateIdle, true, false, true, false, false},
               {kLogStateLogging, false, true, true, false, true},
               {kLogStatePaused, false, true, false, true, true},
               {kLogStateWaiting, false, true, true, false, true}};
  // For both menu pairs 1 asks about the first word (Start, Pause) and 2 about the second (Stop,
  // Resume). Pause answers true while idle as well, so only BusQueryLogActive tells whether a log
  // exists.
  auto query = [](int code, std::intptr_t data) { return CMessageBus::Send(BusCommand, code, data); };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.state);
    if (k.state == kLogStateIdle) {
    } else if (k.state == kLogStateLogging) {
      Command(BusCmdStartStop);
    } else if (k.state == kLogStatePaused) {
      Command(BusCmdPauseResume);
    } else {
      Command(BusCmdPauseResume);  // back to logging
      Settings().m_rateLogging.m_SwathSwitchEnabled = true;
      FakeDevice device;
      device.fix = Fix(0, 0);
      // A swath width of 0 counts as switched off, which sends a running path log into the waiting
      // state at the next fix.
      device.SetValue(u"Swath Width", u"0");
      c.AttachDevice(&device);
      Send(Fix(0, 0));
      // The device lives only in this block and the controller does not own it, so it must be
      // detached before the block ends. The state stays waiting.
      c.DetachDevice(&device);
    }
    ASSERT_EQ(c.GetState(), k.state);
    EXPECT_EQ(query(BusQueryStartStop, 1), k.start);
    EXPECT_EQ(query(BusQueryStartStop, 2), k.stop);
    EXPECT_EQ(query(BusQueryPauseResume, 1), k.pause);
    EXPECT_EQ(query(BusQueryPauseResume, 2), k.resume);
    EXPECT_EQ(query(BusQueryLogActive, 0), k.active);
  }
  EXPECT_TRUE(query(BusQueryLogType, kLogTypePath));
  EXPECT_FALSE(query(BusQueryLogType, kLogTypeBoundary));
  EXPECT_TRUE(query(BusQueryLogMode, 1));
  EXPECT_FALSE(query(BusQuerySuspended, 0));
}

class ImplementSwitchLogTest : public LogControllerTest {
 protected:
  // The fake device sits on COM4 to match the port number in the settings, and it is attached
  // before any log starts because starting a log turns the switch on. The implement begins
  // lowered, so the first fixes are logged.
  void SetUp() override {
    LogControllerTest::SetUp();
    SetAttributeMappingModuleOn(true);
    Settings().m_logging.m_ImpSwitchEnabled = true;
    Settings().m_logging.m_ImpSwitchOnGPS = 0;
    Settings().m_logging.m_ImpSwitchPort = 4;
    switchPort = platform::AttachFakeSerialDevice(u"COM4:");
    Lower(true);
  }
  // A raised CTS line means the implement is down. The wait gives the switch time to read its
  // port; the controller then acts on the change at the next fix, not at once.
  void Lower(bool down) {
    switchPort->SetCts(down);
    Wait(100);
  }
  std::shared_ptr<platform::FakeSerialDevice> switchPort;
};

TEST_F(ImplementSwitchLogTest, LiftingEndsAPathAndLoweringStartsANewOne) {
  CMapLogController& c = StartPath();
  EXPECT_TRUE(GetImplementSwitch().IsEnabled());
  Wait(100);  // the switch's port is read on the next tick
  Send(Fix(0, 0));
  Send(Fix(5, 0));
  Lower(false);
  Send(Fix(10, 0));
  EXPECT_EQ(c.GetState(), kLogStateWaiting);
  // The path is ended, not held open: nothing is current while waiting, and the fix at 15 m goes
  // nowhere.
  EXPECT_EQ(layer->GetCurrentObject(), nullptr);
  Send(Fix(15, 0));
  Lower(true);
  Send(Fix(20, 0));
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  Send(Fix(25, 0));
  EXPECT_EQ(ObjectsOfType(kObjectPath), 2);
  // The fix at 20 m both restarts the log and is its first vertex; the one at 25 m is the second.
  EXPECT_EQ(CurrentVertices(), 2);
  Command(BusCmdStartStop);
  EXPECT_FALSE(GetImplementSwitch().IsEnabled());
}

// A boundary is one ring, so the switch pauses it instead of ending it and the same object goes on
// afterwards. Of the four fixes three are in it: the one that found the implement raised only
// paused the log.
TEST_F(ImplementSwitchLogTest, LiftingPausesABoundaryAndLoweringGoesOn) {
  Settings().m_logging.m_LastLogType = kLogTypeBoundary;
  CMapLogController& c = MakeController();
  Command(BusCmdStartStop);
  Wait(100);
  Send(Fix(0, 0));
  CMapObject* boundary = layer->GetCurrentObject();
  Lower(false);
  Send(Fix(5, 0));
  EXPECT_EQ(c.GetState(), kLogStatePaused);
  EXPECT_EQ(layer->GetCurrentObject(), boundary);
  Lower(true);
  Send(Fix(10, 0));
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  Send(Fix(15, 5));
  EXPECT_EQ(layer->GetCurrentObject(), boundary);
  EXPECT_EQ(layer->GetObjectCount(), 1);
  EXPECT_EQ(CurrentVertices(), 3);
}

TEST_F(ImplementSwitchLogTest, RefusedCloseQuestionKeepsTheSwitchAndTheBoundary) {
  Settings().m_userPrefs.m_ConfirmBoundaryClose = true;
  Settings().m_logging.m_LastLogType = kLogTypeBoundary;
  CMapLogController& c = MakeController();
  Command(BusCmdStartStop);
  Wait(100);
  Send(Fix(0, 0));
  // The answer is prepared before the command, because the box opens and closes while the command
  // is being handled.
  platform::test::AnswerMessageBox(IDNO);
  Command(BusCmdStartStop);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"Are you sure you want to close the boundary?");
  EXPECT_EQ(Boxes()[0].caption, u"Close Boundary");
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  // The user must be asked before the switch is turned off; the other order would leave a refused
  // boundary running with a dead switch.
  EXPECT_TRUE(GetImplementSwitch().IsEnabled());
  // The switch still ends logging while the boundary goes on.
  Lower(false);
  Send(Fix(5, 0));
  EXPECT_EQ(c.GetState(), kLogStatePaused);
  platform::test::AnswerMessageBox(IDYES);
  Command(BusCmdStartStop);
  EXPECT_EQ(c.GetState(), kLogStateIdle);
  EXPECT_FALSE(GetImplementSwitch().IsEnabled());
}

TEST_F(LogControllerTest, SwathWidthStopsAndRestartsTheLog) {
  Settings().m_rateLogging.m_SwathSwitchEnabled = true;
  CMapLogController& c = StartPath();
  FakeDevice device;
  device.SetValue(u"Swath Width", u"12.0");
  // Sections 0 and 2 are on; the bits arrive unchanged in the switch state of the logged vertex.
  device.sections = 0b101;
  c.AttachDevice(&device);
  device.fix = Fix(0, 0);
  Send(device.fix);
  EXPECT_EQ(CurrentVertices(), 1);
  CMapObject* path = layer->GetCurrentObject();
  path->FirstVertex(false);
  EXPECT_EQ(path->CurrentVertex()->switchState, 0b101);
  device.SetValue(u"Swath Width", u"0");
  device.fix = Fix(5, 0);
  Send(device.fix);
  EXPECT_EQ(c.GetState(), kLogStateWaiting);
  // Any width above 0 turns the swath on again. The fix that brings it starts a second path and is
  // its only vertex so far.
  device.SetValue(u"Swath Width", u"3.5");
  device.fix = Fix(10, 0);
  Send(device.fix);
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  EXPECT_EQ(layer->GetObjectCount(), 2);
  EXPECT_EQ(CurrentVertices(), 1);
  // The device is served at every fix, also at the one that stopped the log; otherwise it could
  // never report that the swath is on again.
  EXPECT_EQ(device.rates, 3);
  c.DetachDevice(&device);
  EXPECT_EQ(device.resets, 1);
  EXPECT_TRUE(device.published);
}

TEST_F(LogControllerTest, DeviceValuesBelongToTheFirstDevicesFix) {
  CMapLogController& c = StartPath();
  FakeDevice first, second;
  first.loggedName = u"Applied";
  second.loggedName = u"Yield";
  second.legend = true;
  second.SetValue(u"Yield", u"7.5");
  c.AttachDevice(&first);
  c.AttachDevice(&second);
  // The device's values belong to the fix it worked with, which may be older than the one just
  // sent. The vertex therefore lies at 30 m, not at the 31 m of the bus.
  first.fix = Fix(30, 0);  // the fix the device worked with
  Send(Fix(31, 0));
  CMapObject* path = layer->GetCurrentObject();
  ASSERT_EQ(path->GetVertexCount(), 1);
  path->FirstVertex(false);
  EXPECT_EQ(path->CurrentVertex()->position, Fix(30, 0).m_mapPos);
  EXPECT_DOUBLE_EQ(path->CurrentVertex()->legendValue, 7.5);  // the legend follows the second device
  // Paused or idle, the devices still get every fix.
  Command(BusCmdPauseResume);
  Send(Fix(40, 0));
  Command(BusCmdStartStop);
  Send(Fix(50, 0));
  EXPECT_EQ(first.rates, 3);
  EXPECT_EQ(second.rates, 3);
  c.DetachDevice(&first);
  c.DetachDevice(&second);
}

TEST_F(LogControllerTest, ManualPointsFromTheLogButton) {
  Settings().m_logging.m_LastLogType = kLogTypePoints;
  Settings().m_logging.m_PointsAuto = false;
  CMapLogController& c = MakeController();
  // Without automatic points the mode is 2, manual, taken from the settings as the controller is
  // made.
  EXPECT_EQ(c.GetLoggingMode(), 2);
  Command(BusCmdStartStop);
  Command(BusCmdLogPoint);  // no fix yet: a beep, nothing logged
  EXPECT_EQ(ObjectsOfType(kObjectPoint), 0);
  Send(Fix(0, 0));
  Send(Fix(5, 0));
  EXPECT_EQ(ObjectsOfType(kObjectPoint), 0);  // manual mode logs only on the button
  // The bar's button and the bus command below log the same way: each takes the last fix received,
  // here the one at 5 m and then the one at 10 m.
  EXPECT_TRUE(c.OnCommand(kCmdLogPoint));
  Send(Fix(10, 0));
  Command(BusCmdLogPoint);
  EXPECT_EQ(ObjectsOfType(kObjectPoint), 2);
  EXPECT_EQ(RecordsInFile(), 2);
  // A lost fix is forgotten, so the button cannot log a point where the vehicle used to be.
  Lose();
  Command(BusCmdLogPoint);
  EXPECT_EQ(ObjectsOfType(kObjectPoint), 2);
}

TEST_F(LogControllerTest, ChangingTheTypeWhileLoggingAsksFirst) {
  CMapLogController& c = StartPath();
  Send(Fix(0, 0));
  Send(Fix(5, 0));
  platform::test::AnswerMessageBox(IDNO);
  Command(BusCmdLogType, kLogTypePoints);
  EXPECT_EQ(c.GetLogType(), kLogTypePath);
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  // Yes stops the running log and keeps its path, then changes the type. The controller is left
  // idle; the new type does not start by itself.
  platform::test::AnswerMessageBox(IDYES);
  Command(BusCmdLogType, kLogTypePoints);
  EXPECT_EQ(Boxes().back().caption, u"Change Log Type");
  EXPECT_EQ(c.GetLogType(), kLogTypePoints);
  EXPECT_EQ(c.GetState(), kLogStateIdle);
  EXPECT_EQ(c.GetLoggingMode(), 2);  // PointsAuto is off
  EXPECT_EQ(Settings().m_logging.m_LastLogType, kLogTypePoints);
  EXPECT_EQ(ObjectsOfType(kObjectPath), 1);
  // The mode remembered for the type.
  Command(BusCmdLogMode, 1);
  EXPECT_TRUE(Settings().m_logging.m_PointsAuto);
}

// A boundary's menu offers "Add to Field Boundary" only while no log runs:
// the controller tells the map objects from its making to its end.
TEST_F(LogControllerTest, ObjectsOfferAddToFieldBoundaryOnlyWhileNoLogRuns) {
  // The boundary belongs to no layer and has no link to the controller, so the answer must come
  // from the logging activity the map objects share.
  CAreaObject boundary(0);
  // The menu is built anew at each call, because what it offers is decided at that moment.
  const auto offered = [&] {
    CMenu menu;
    menu.CreatePopupMenu();
    boundary.BuildMenu(menu, false);
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i)
      if (menu.GetMenuItemID(static_cast<int>(i)) == kCmdAddToFieldBoundary) return true;
    return false;
  };
  EXPECT_TRUE(offered());
  CMapLogController& c = MakeController();
  EXPECT_TRUE(offered());  // idle
  Command(BusCmdStartStop);
  ASSERT_EQ(c.GetState(), kLogStateLogging);
  EXPECT_FALSE(offered());
  Command(BusCmdPauseResume);
  ASSERT_EQ(c.GetState(), kLogStatePaused);
  EXPECT_FALSE(offered());
  Command(BusCmdStartStop);
  ASSERT_EQ(c.GetState(), kLogStateIdle);
  EXPECT_TRUE(offered());
  Command(BusCmdStartStop);
  ASSERT_EQ(c.GetState(), kLogStateLogging);
  // Destroyed in the middle of a log, the controller must also withdraw as the objects' logging
  // activity, or the next menu would ask an object that is gone.
  controller.reset();
  EXPECT_TRUE(offered());
}

TEST_F(LogControllerTest, SuspendAndResumeTheChosenLog) {
  HookScope hooks{PM_HOOK(LogLayerServices)};
  CMapLogController& c = StartPath();
  Send(Fix(0, 0));
  Send(Fix(5, 0));
  Command(BusCmdSuspend);
  EXPECT_EQ(c.GetState(), kLogStateIdle);
  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusQuerySuspended, 0));
  Command(BusCmdStartStop);
  Send(Fix(50, 50));
  // Unsuspending while logging asks; Cancel keeps everything.
  platform::test::AnswerMessageBox(IDCANCEL);
  Command(BusCmdUnsuspend);
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  EXPECT_EQ(Boxes().back().caption, u"Unsuspend");
  // OK suspends the running log; the chooser then picks the older one (second entry).
  platform::test::AnswerMessageBox(IDOK);
  // The script is set up before the command because the chooser runs inside it. Both logs are
  // suspended by then, and the older one is the path with two vertices.
  platform::test::ScriptDialog(IDD_UNSUSPEND_LOG, [](platform::test::DialogDriver& d) {
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SUSPENDED_LOGS), 1)) << touch_day::Listing();
    d.Press(kCeOkCommand);
  });
  InstallMapLoggingServices();
  Command(BusCmdUnsuspend);
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  ASSERT_NE(layer->GetCurrentObject(), nullptr);
  EXPECT_EQ(CurrentVertices(), 2);
  Send(Fix(8, 0));
  EXPECT_EQ(CurrentVertices(), 3);
  // The resumed log has left the list; the one begun at {50, 50} remains suspended.
  EXPECT_EQ(layer->GetSuspendedLogs().size(), 1u);
}

TEST_F(LogControllerTest, LifecycleMessagesAndHooks) {
  BusSpy spy;
  int mapMenus = 0, idleMenus = 0, implementShown = 0;
  bool implementOn = false;
  LogControllerServices hooks;
  hooks.buildMapLogMenu = [&] { ++mapMenus; };
  hooks.buildIdleLogMenu = [&] { ++idleMenus; };
  hooks.showImplementState = [&](bool on) {
    ++implementShown;
    implementOn = on;
  };
  // The hooks are installed before the controller is made, since making it already builds the map
  // menu.
  SetLogControllerServices(hooks);
  Settings().m_userPrefs.m_LogBeep = true;
  StartPath();
  EXPECT_EQ(GetLogController(), controller.get());
  EXPECT_EQ(mapMenus, 1);
  EXPECT_EQ(spy.Count(BusLogController, BusLogControllerMade), 1);
  EXPECT_TRUE(implementOn);
  Send(Fix(0, 0));
  EXPECT_EQ(spy.Count(BusLogController, BusLogControllerPointLogged), 1);
  controller.reset();
  EXPECT_EQ(GetLogController(), nullptr);
  EXPECT_EQ(idleMenus, 1);
  EXPECT_EQ(spy.Count(BusLogController, BusLogControllerDestroyed), 1);
  // At least twice: on for the start and off at the end. More calls are allowed, as each change of
  // state may repeat it.
  EXPECT_GE(implementShown, 2);
}

}  // namespace

namespace {

// A waypoint layer of sample points with their ids in "SampleID".
class NavigationTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    Settings().m_logging.m_LastLogType = kLogTypePoints;
    Settings().m_logging.m_PointsAuto = false;
    CDbfFile table;
    const int types[] = {DBF_CHARACTER};
    const int lengths[] = {10};
    const char* names[] = {"SampleID"};
    table.SetPath(u"\\Logs\\grid.dbf");
    ASSERT_TRUE(table.CreateTable(1, types, lengths, names));
    const char16_t* ids[] = {u"", u"B2", u"a10", u"A2", u"b1"};  // row 1 holds the defaults
    for (const char16_t* id : ids) {
      // Five records are appended in turn, so the ids land in rows 1 to 5: B2 in row 2, a10 in 3,
      // A2 in 4 and b1 in 5.
      table.BlankRecord();
      table.PutText(1, id);
      table.AppendRecord();
    }
    table.Close();
    grid = std::make_unique<CLayer>(nullptr, kLayerLog);
    grid->SetFilePath(u"\\Logs\\grid.shp");
    for (int row = 2; row <= 5; ++row) {
      // The row number ties the point to its record in the table, where its sample id is looked
      // up.
      CMapObject* point = grid->CreateObject(kObjectPoint, row, true);
      point->AddPoint(row, PointOfRow(row));
    }
  }
  void TearDown() override {
    // The controller keeps pointers to the bound layer and its points, so it goes before the grid.
    controller.reset();
    grid.reset();
    LoggingTest::TearDown();
  }
  static MapPoint PointOfRow(int row) { return Fix(row * 20.0, 0).m_mapPos; }
  std::unique_ptr<CLayer> grid;
};

TEST_F(NavigationTest, TargetsInNaturalOrderOfTheirSampleIds) {
  BusSpy spy;
  CMapLogController& c = MakeController();
  c.BindLayer(grid.get());
  ASSERT_EQ(c.GetTargets().GetCount(), 4);
  std::vector<std::int32_t> rows;
  for (CMapObject* target : c.GetTargets()) rows.push_back(target->recordId);
  // Letter case is ignored and digits are compared as numbers, so A2 comes before a10; compared as
  // text, a10 would be first.
  EXPECT_EQ(rows, (std::vector<std::int32_t>{4, 3, 5, 2}));  // A2, a10, b1, B2
  EXPECT_TRUE(c.IsNavigating());
  EXPECT_EQ(layer->GetNextSampleId(), u"A2");
  ASSERT_EQ(spy.navigation.size(), 1u);
  EXPECT_EQ(spy.navigation[0], PointOfRow(4));

  // Logging a point moves on to the next target.
  Command(BusCmdStartStop);
  Send(Fix(80, 0));
  Command(BusCmdLogPoint);
  EXPECT_EQ(ObjectsOfType(kObjectPoint), 1);
  EXPECT_EQ(c.GetCurrentTarget()->recordId, 3);
  EXPECT_EQ(layer->GetNextSampleId(), u"a10");
  EXPECT_EQ(spy.navigation.back(), PointOfRow(3));

  // The navigate-to-point tool picks a target; the last one ends the walk.
  MapPoint last = PointOfRow(2);
  // A target is chosen by its position alone, so the point sent has to be that of a target.
  CMessageBus::Send(BusMapTool, kMapToolNavigateToPoint, &last);
  EXPECT_EQ(c.GetCurrentTarget()->recordId, 2);
  EXPECT_EQ(layer->GetNextSampleId(), u"B2");
  Send(Fix(40, 0));
  Command(BusCmdLogPoint);
  EXPECT_EQ(c.GetCurrentTarget(), nullptr);
  EXPECT_FALSE(c.IsNavigating());
  // One for the binding, one for the move to a10, the test's own message, and the one that turns
  // navigation off after the last target. The controller sends none in reply to a choice.
  EXPECT_EQ(spy.Count(BusMapTool, kMapToolNavigateToPoint), 4);

  // A point that is no target, and unbinding.
  MapPoint nowhere{1, 1};
  CMessageBus::Send(BusMapTool, kMapToolNavigateToPoint, &nowhere);
  EXPECT_FALSE(c.IsNavigating());
  c.BindLayer(nullptr);
  EXPECT_EQ(c.GetBoundLayer(), nullptr);
  EXPECT_EQ(c.GetTargets().GetCount(), 0);
}

TEST_F(NavigationTest, ControllerLeavingTurnsNavigationOff) {
  BusSpy spy;
  MakeController().BindLayer(grid.get());
  controller.reset();
  // The first is the target set by the binding, the second turns navigation off, which is a
  // message with data 0. Without it the tool would go on pointing to a target nobody follows.
  ASSERT_EQ(spy.navigation.size(), 2u);
  EXPECT_EQ(spy.sent.back().message, BusMapTool);
  EXPECT_EQ(spy.sent.back().data, 0);
}

TEST_F(LogControllerTest, PhotoPointPausesOnlyForThePhoto) {
  int dialogs = 0;
  LogControllerServices hooks;
  hooks.runImageDialog = [&](CWnd*, CLogLayer&, CString& file) {
    ++dialogs;
    // The log is paused while the dialog is open, so fixes that arrive in the meantime do not
    // lengthen the path.
    EXPECT_EQ(controller->GetState(), kLogStatePaused);
    file = u"\\Photos\\p1.jpg";
    return true;
  };
  SetLogControllerServices(hooks);
  CMapLogController& c = StartPath();
  // The photo point takes the receiver's current fix, not one sent over the bus, so the global is
  // set directly.
  g_gpsFix = Fix(0, 0);
  c.LogPhotoPoint();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  EXPECT_EQ(ObjectsOfType(kObjectPoint), 1);
  // A log the user paused stays paused.
  Command(BusCmdPauseResume);
  hooks.runImageDialog = [&](CWnd*, CLogLayer&, CString&) { return false; };
  // The services are passed by value, so changing the local hooks has no effect until they are
  // installed again.
  SetLogControllerServices(hooks);
  c.LogPhotoPoint();
  // Only a pause made for the photo is undone. Here the dialog is also cancelled, so no second
  // point appears.
  EXPECT_EQ(c.GetState(), kLogStatePaused);
  EXPECT_EQ(ObjectsOfType(kObjectPoint), 1);
  // The fix is global and would otherwise carry over into the tests that follow.
  g_gpsFix = CGpsFix();
}

}  // namespace
