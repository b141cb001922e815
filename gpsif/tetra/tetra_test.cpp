/*
 * Exercises the driver library through its exported functions alone, bound by name from the loaded
 * module as a client process would do. Each test feeds bytes through a pseudo-terminal or a fake
 * serial device and then observes the result in the decoded record, the sentence history, the
 * callback counters, the posted window messages or the text of message boxes. The driver works on
 * its own threads, so tests poll with WaitUntil rather than check at once after sending. An
 * interface type has to be set before the box is opened, and the fixture closes the box after each
 * test.
 */
#include "gpsif/tetra/tetra.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>

#include "gpsif/testing/gpsif_test_support.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/registry.h"
#include "platform/serial.h"
#include "platform/ui/testhooks.h"
#include "testing/watchdog.h"

namespace {

// Each name stands without its Tetra prefix and is expanded twice, once as a function pointer
// field and once as a lookup in Bind, so an export added here is declared and bound together.
#define TETRA_TEST_FUNCTIONS(X)                                                                                   \
  X(SetInterfaceType) X(Open) X(Close) X(IsOpened) X(GetParsimonData) X(GetNextMessageFromHistory)                \
  X(LogNmeaErrors) X(SetCallbackGps) X(SetCallbackGpsPos) X(SetCallbackBoomStatus) X(ClearCallback)              \
  X(SetNotificationGps) X(SetNotificationGpsPos) X(SetNotificationSprayController) X(ClearNotification)           \
  X(WriteToKxb3Port) X(SetBoomSenseMode) X(SetBoomStatus) X(ToggleBoomStatus) X(SetSimulation) X(EndSimulation)  \
  X(AutoSetup) X(PauseSerialInput) X(GetVersion)

struct TetraApi {
// The pointer type comes from the declaration in the header, so a changed signature reaches the
// tests at compile time. Function pointers carry no default arguments, which is why IsOpened is
// called with an explicit nullptr.
#define FIELD(name) decltype(&Tetra##name) name = nullptr;
  TETRA_TEST_FUNCTIONS(FIELD)
#undef FIELD
  bool Bind(HMODULE m) {
    bool ok = m != nullptr;
// The && stops the lookups at the first export that fails, so after a false result the later
// fields keep their null value.
#define BIND(name) ok = ok && gpsif::BindProc(m, u"Tetra" #name, name);
    TETRA_TEST_FUNCTIONS(BIND)
#undef BIND
    return ok;
  }
};

// Callbacks are bare function pointers without a context argument, so the counts have to be
// globals. They are atomic because the test thread polls them while the driver calls from its own
// thread. The second counter tells two registrations apart.
std::atomic<int> g_changes{0};
void CountChange() { ++g_changes; }
std::atomic<int> g_otherChanges{0};
void CountOtherChange() { ++g_otherChanges; }
std::atomic<int> g_periodic{0};
void CountPeriodic() { ++g_periodic; }

// This sentence carries a checksum while kVtg has none; the position callback test relies on both
// being accepted.
const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const std::string kVtg = "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K\r\n";

// Keeps the messages from WM_USER upwards in order of arrival, so the system messages of window
// creation do not disturb the comparisons.
class Recorder : public CWnd {
 public:
  std::vector<UINT> seen;
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg >= WM_USER) seen.push_back(msg);
    return CWnd::WindowProc(msg, w, l);
  }
};

// Posted messages reach a Recorder only when the thread that owns the window dispatches them, so
// wait loops on window messages call this on each pass. PeekMessageW returns at once when the
// queue is empty.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// The member pty_ is constructed before SetUp runs and destroyed after TearDown, so COM1: is
// mapped for the whole time the driver may have it open.
class TetraTest : public GpsifTest {
 protected:
  void SetUp() override {
    GpsifTest::SetUp();
    ASSERT_TRUE(api_.Bind(Load(u"Tetra")));
    // The counters outlive a test, so the counts of the previous one are wiped here.
    g_changes = g_otherChanges = g_periodic = 0;
  }
  void TearDown() override {
    // Runs also for tests that never opened the box or have closed it already, so Close must
    // accept a closed box.
    api_.Close();
    GpsifTest::TearDown();
  }
  // Opens the box on the pseudo-terminal as a plain receiver.
  // A type bit of no effect: a plain receiver.
  void OpenOnPty() {
    api_.SetInterfaceType(0x10);
    ASSERT_EQ(api_.Open(u"COM1:", 4800), 0) << testing::PrintToString(MessageTexts());
  }
  // Returns a copy of the record as it is at this moment, so a loop has to call it again to see
  // progress. Where a check writes +Data().field, the unary plus makes a temporary value for the
  // macro to bind its reference to, instead of the field itself.
  PARSIMON_DATA Data() {
    PARSIMON_DATA d{};
    api_.GetParsimonData(&d);
    return d;
  }
  // The argument is a total and not an increment: after five counted sentences, waiting for one
  // more means passing 6.
  bool WaitForGga(std::uint32_t count) {
    return WaitUntil([&] { return Data().ggaCount >= count; });
  }
  TetraApi api_;
  PseudoTerminal pty_{u"COM1:"};
};

TEST_F(TetraTest, OpenNeedsAnInterfaceType) {
  // Open returns 0 on success, 1 when the box is already open and 2 on failure. Here it fails
  // although COM1: is mapped, because no type was set.
  EXPECT_EQ(api_.Open(u"COM1:", 4800), 2);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Must call TetraSetInterface() before calling TetraOpen()"});
  EXPECT_FALSE(api_.IsOpened(nullptr));
  EXPECT_DOUBLE_EQ(api_.GetVersion(), 0.3);
}

TEST_F(TetraTest, OpenCloseAndFailures) {
  api_.SetInterfaceType(0x10);
  // Nothing maps COM7: in this test. The interface type survives the failure, so the open of COM1:
  // below needs no new call to set it.
  EXPECT_EQ(api_.Open(u"COM7:", 4800), 2);
  EXPECT_EQ(MessageTexts().back(), "Error 2 opening serial port");
  EXPECT_EQ(platform::ToUtf8(platform::test::MessageBoxes().back().caption.view()), "Tetra.dll");
  EXPECT_FALSE(api_.IsOpened(nullptr));
  EXPECT_EQ(api_.Open(u"COM1:", 4800), 0);
  // A second open is refused with 1 and leaves the first one in force, as the IsOpened check after
  // it shows.
  EXPECT_EQ(api_.Open(u"COM1:", 4800), 1);
  bool here = false;
  EXPECT_TRUE(api_.IsOpened(&here));
  EXPECT_TRUE(here);
  api_.SetInterfaceType(1);
  EXPECT_EQ(MessageTexts().back(), "Cannot call TetraSetInterfaceType() after TetraOpen()");
  api_.Close();
  // The flag is still true from the call above, so reading false proves that IsOpened writes it
  // for a closed box too.
  EXPECT_FALSE(api_.IsOpened(&here));
  EXPECT_FALSE(here);
}

// A port thread that starts only after the open gave up on it: the open fails
// with its message, the close that frees the port returns while the thread is
// still held at its start, and the thread ends as it starts (it neither runs
// on a closed port nor keeps the next open from starting its own).
TEST_F(TetraTest, APortThreadThatStartsLateFailsTheOpenAndNothingWaitsForIt) {
  namespace faults = platform::faults;
  // The open starts the read thread, the callback thread, the write thread.
  const struct {
    // Ordinal of the thread start to hold, counted from 1 within one open, so 3 is the write
    // thread.
    long start;
    const char* message;
  } cases[] = {{1, "Could not enable commport reading"}, {3, "Could not enable commport writing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    api_.SetInterfaceType(0x10);
    // The hold is far longer than the 30 seconds of the watchdog, so an open or close that waited
    // for the thread would trip the watchdog instead of passing slowly.
    faults::SetLateStartHold(60000);
    faults::Arm(faults::Kind::kThreadStartLate, c.start);
    {
      testing_env::Watchdog watchdog("an open whose port thread starts late", std::chrono::seconds(30));
      EXPECT_EQ(api_.Open(u"COM1:", 4800), 2);
    }
    EXPECT_EQ(faults::Injected(), 1);
    EXPECT_EQ(MessageTexts().back(), c.message);
    EXPECT_FALSE(api_.IsOpened(nullptr));
    EXPECT_EQ(faults::LateStartsHeld(), 1);  // the close did not wait for it
    faults::Disarm();                        // lets it start
    // The next open must not begin before the held thread has been let go, since the point is that
    // its late start does not disturb that open.
    EXPECT_TRUE(WaitUntil([] { return faults::LateStartsHeld() == 0; }));

    testing_env::Watchdog watchdog("the open after a late thread", std::chrono::seconds(30));
    ASSERT_EQ(api_.Open(u"COM1:", 4800), 0);
    pty_.Send(kGga);
    EXPECT_TRUE(WaitForGga(1));
    // The type 0x10 has no box bit, so the six bytes go out without a routing line and come back
    // from the pseudo-terminal unchanged.
    EXPECT_TRUE(api_.WriteToKxb3Port('B', reinterpret_cast<const unsigned char*>("ping\r\n"), 6));
    EXPECT_EQ(pty_.Receive(6), "ping\r\n");
    api_.Close();
    EXPECT_FALSE(api_.IsOpened(nullptr));
  }
}

// A port thread that waits a while for its turn, as on a busy machine, holds
// up the open until it runs: the open succeeds, and the port reads, delivers
// and writes.
TEST_F(TetraTest, APortThreadThatStartsAfterABusySpellStillOpensThePort) {
  namespace faults = platform::faults;
  // The open starts the read thread, the callback thread, the write thread.
  const struct {
    long start;
    const char* thread;
  } cases[] = {{1, "read"}, {2, "callback"}, {3, "write"}};
  api_.SetInterfaceType(0x10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thread);
    // A hold of 300 is short enough for the open to sit out, unlike the 60000 of the test above,
    // which makes it give up.
    faults::SetLateStartHold(300);
    faults::Arm(faults::Kind::kThreadStartLate, c.start);
    const int opened = api_.Open(u"COM1:", 4800);
    EXPECT_EQ(opened, 0) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(faults::Injected(), 1);
    faults::Disarm();
    // The failure is already recorded by the EXPECT; the steps below need an open port, so the
    // loop goes on to the next thread.
    if (opened != 0) continue;
    // Sentences of earlier rounds may already be in the count, so the wait is for one more than
    // the count read after this open.
    const std::uint32_t ggas = Data().ggaCount;
    pty_.Send(kGga);
    EXPECT_TRUE(WaitForGga(ggas + 1));
    EXPECT_TRUE(api_.WriteToKxb3Port('B', reinterpret_cast<const unsigned char*>("ping\r\n"), 6));
    EXPECT_EQ(pty_.Receive(6), "ping\r\n");
    api_.Close();
  }
}

TEST_F(TetraTest, Kxb3RunsTheHandheldAt38400AndTheGpsPortAtTheGivenRate) {
  auto fake = platform::AttachFakeSerialDevice(u"COM2:");
  api_.SetInterfaceType(TETRA_INTERFACE_KXB3);
  ASSERT_EQ(api_.Open(u"COM2:", 9600), 0);
  // The link to the box runs at 38400 whatever rate is passed to Open; the 9600 shows up only in
  // the SPD commands for the box's port B.
  EXPECT_EQ(fake->State().BaudRate, 38400u);
  std::string out;
  // The output arrives in pieces, so each pass adds what has been written since the last one
  // before searching the whole text.
  WaitUntil([&] {
    out += fake->TakeOutput();
    return out.find("$PQZTS,KX3,SPD,B,9600\r\n\r\n") != std::string::npos;
  });
  EXPECT_EQ(out,
            "$PQZTS,KX3,CRX,A,C-B-\r\n$PQZTS,KX3,CRX,B,A-C-\r\n$PQZTS,KX3,CRX,C,A-\r\n$PQZTS,KX3,CRX,D,A-\r\n"
            "$PQZTS,KX3,SPD,B,9600\r\n\r\n\r\n$PQZTS,KX3,SPD,B,9600\r\n\r\n");
  // Writes to a box port carry the routing line, in one write.
  std::string ten = "0123456789";
  EXPECT_TRUE(api_.WriteToKxb3Port('B', reinterpret_cast<const unsigned char*>(ten.data()), 10));
  std::string routed;
  // The routing line is 21 bytes with its line end, and 21 + 10 data bytes make 31.
  WaitUntil([&] { return (routed += fake->TakeOutput()).size() >= 31; });
  EXPECT_EQ(routed, "$PQZTS,KX3,CRX,A,B-\r\n0123456789");
  // The 1024 byte limit applies to the routing line and the data together: 21 + 1010 = 1031 is
  // refused, though 1010 bytes alone would fit.
  std::string big(1010, 'x');
  EXPECT_FALSE(api_.WriteToKxb3Port('B', reinterpret_cast<const unsigned char*>(big.data()), 1010));
  EXPECT_EQ(MessageTexts().back(), "Error: TetraWriteToPort Output exceeds 1024 bytes.");
}

TEST_F(TetraTest, WritesWithoutTheBoxGoAlone) {
  OpenOnPty();
  // Receiving exactly these 1000 bytes shows that no routing line is put in front; without one,
  // the limit falls on the data alone and 1025 bytes are refused.
  std::string bytes(1000, 'w');
  EXPECT_TRUE(api_.WriteToKxb3Port('B', reinterpret_cast<const unsigned char*>(bytes.data()), 1000));
  EXPECT_EQ(pty_.Receive(1000), bytes);
  std::string over(1025, 'w');
  EXPECT_FALSE(api_.WriteToKxb3Port('B', reinterpret_cast<const unsigned char*>(over.data()), 1025));
}

TEST_F(TetraTest, HistoryKeepsTheLast49UnreadLines) {
  OpenOnPty();
  std::string log;
  for (int i = 0; i < 60; ++i) log += "$GPZDA,line" + std::to_string(i) + "\r\n";
  pty_.Send(log);
  // All sixty lines must be in before the first read. A reader that started earlier would take
  // lines out while others arrive and could collect more than 49.
  ASSERT_TRUE(WaitUntil([&] { return Data().zdaCount == 60; }));
  char line[256];
  // The length handed back includes the terminating null, hence the length - 1 below. A return of
  // 0 means that nothing is left to read.
  int length = 0;
  std::vector<std::string> read;
  while (api_.GetNextMessageFromHistory(line, &length)) read.push_back(std::string(line, length - 1));
  ASSERT_EQ(read.size(), 49u);
  EXPECT_EQ(read.front(), "$GPZDA,line11\r\n");
  EXPECT_EQ(read.back(), "$GPZDA,line59\r\n");
  EXPECT_EQ(api_.GetNextMessageFromHistory(line, &length), 0u);
}

TEST_F(TetraTest, LineLengthLimitAndErrorLog) {
  OpenOnPty();
  ASSERT_TRUE(api_.LogNmeaErrors(u"\\errors.txt"));
  std::string body = "$GPZDA,";
  // The prefix has 7 characters and the line end 2, so 246 digits make 255 in all, which fits a
  // 256 byte history slot with its null. One digit more does not fit, and that line is dropped
  // whole: it is missing from the history and from the ZDA count.
  std::string line255 = body + std::string(255 - body.size() - 2, '1') + "\r\n";
  std::string line256 = body + std::string(256 - body.size() - 2, '2') + "\r\n";
  pty_.Send(line255 + line256 + "$GPGGA,1*00\r\n" + "$GPZDA,end\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Data().zdaCount == 2; }));
  char line[256];
  int length = 0;
  std::vector<std::string> read;
  while (api_.GetNextMessageFromHistory(line, &length)) read.push_back(line);
  // The sentence with the wrong checksum stays in the history for clients to read, besides being
  // counted as an error and written to the log.
  EXPECT_EQ(read, (std::vector<std::string>{line255, "$GPGGA,1*00\r\n", "$GPZDA,end\r\n"}));
  EXPECT_EQ(+Data().checksumErrors, 1u);
  api_.Close();
  // Read only after Close has ended the logging. The log holds the faulty sentence with its own
  // line end and one more after it; the overlong line is not logged.
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\errors.txt"), "$GPGGA,1*00\r\n\r\n");
}

TEST_F(TetraTest, PositionCallbackWaitsForTheWholeFilter) {
  OpenOnPty();
  // The filter 0x1 | 0x2 asks for both a GGA and a VTG before a call. In the sequence below, GGA,
  // GGA, VTG gives the first call, the LBX line adds nothing, and GGA, VTG gives the second.
  ASSERT_TRUE(api_.SetCallbackGpsPos(&CountChange, 0x1 | 0x2, nullptr, 0, 0, false));
  ASSERT_TRUE(api_.SetCallbackGpsPos(&CountOtherChange, 0, nullptr, 0, 0, false));
  int lines = 0;
  for (const std::string& s : {kGga, kGga, kVtg, std::string("$PQZTR,LBX,X\r\n"), kGga, kVtg}) {
    pty_.Send(s);
    ++lines;
    // The callback with filter 0 is called for each line and so paces the loop. Sending the next
    // line only after its call keeps several lines from merging into one wake-up.
    ASSERT_TRUE(WaitUntil([&] { return g_otherChanges == lines; })) << lines;
  }
  EXPECT_EQ(g_changes, 2);
}

TEST_F(TetraTest, CallbackTablesAndClearing) {
  // Four separate lambdas give four different functions. Repeating one would update its entry
  // instead of filling a new one.
  TETRA_CALLBACK others[] = {+[] {}, +[] {}, +[] {}, +[] {}};
  for (TETRA_CALLBACK f : others) EXPECT_TRUE(api_.SetCallbackGps(f, nullptr, 0));
  // This takes the fifth and last entry of the GPS table, so a sixth function is refused.
  // Registering CountChange again still succeeds in the full table because it reuses its own
  // entry, and the boom status has a table of its own.
  EXPECT_TRUE(api_.SetCallbackGps(&CountChange, nullptr, 0));
  EXPECT_FALSE(api_.SetCallbackGps(&CountOtherChange, nullptr, 0));
  EXPECT_TRUE(api_.SetCallbackGps(&CountChange, &CountPeriodic, 0));
  EXPECT_TRUE(api_.SetCallbackBoomStatus(&CountChange, nullptr, 0));
  // One call removes the function from both the GPS and the boom table, so the second call finds
  // nothing and returns false. The freed GPS entry is what lets CountOtherChange in afterwards.
  EXPECT_TRUE(api_.ClearCallback(&CountChange));
  EXPECT_FALSE(api_.ClearCallback(&CountChange));
  EXPECT_TRUE(api_.ClearCallback(nullptr));
  EXPECT_TRUE(api_.SetCallbackGps(&CountOtherChange, nullptr, 0));
  // A periodic interval of 0 gives a call every half second.
  ASSERT_TRUE(WaitUntil([] { return g_periodic == 0; }));
  // A registration may have a periodic function only. It is called although this test never opens
  // the box.
  EXPECT_TRUE(api_.SetCallbackBoomStatus(nullptr, &CountPeriodic, 0));
  EXPECT_TRUE(WaitUntil([] { return g_periodic >= 1; }));
}

TEST_F(TetraTest, NotificationsAndTheirClearing) {
  Recorder w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0));
  OpenOnPty();
  EXPECT_TRUE(api_.SetNotificationGps(w.m_hWnd, WM_USER + 1, 0, 0));
  EXPECT_TRUE(api_.SetNotificationGpsPos(w.m_hWnd, WM_USER + 2, 0x1, 0, 0, 0, false));
  EXPECT_TRUE(api_.SetNotificationSprayController(w.m_hWnd, WM_USER + 3, 0, 0));
  pty_.Send(kGga);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return w.seen.size() >= 2;
  }));
  // One GGA posts the position message before the general GPS message, although they were
  // registered the other way round. The spray controller window message is not posted.
  EXPECT_EQ(w.seen, (std::vector<UINT>{WM_USER + 2, WM_USER + 1}));
  // Puts WM_USER + 1 into a second table. The single clear below must remove it from both, or the
  // repeated clear would return true.
  EXPECT_TRUE(api_.SetNotificationGpsPos(w.m_hWnd, WM_USER + 1, 0x1, 0, 0, 0, false));
  EXPECT_TRUE(api_.ClearNotification(w.m_hWnd, WM_USER + 1));
  EXPECT_FALSE(api_.ClearNotification(w.m_hWnd, WM_USER + 1));
  EXPECT_TRUE(api_.ClearNotification(w.m_hWnd, WM_USER + 3));
}

TEST_F(TetraTest, BoomLinesThroughTheModemStatus) {
  auto fake = platform::AttachFakeSerialDevice(u"COM2:");
  api_.SetInterfaceType(TETRA_INTERFACE_BOOM_LINES | 0x10);
  ASSERT_EQ(api_.Open(u"COM2:", 4800), 0);
  ASSERT_TRUE(api_.SetCallbackBoomStatus(&CountChange, nullptr, 0));
  struct Case {
    unsigned mode;
    bool cts, rlsd;
    unsigned boom;
  };
  // In these cases, with CTS on, mode 0x2 gives 1 for RLSD off and 0 for RLSD on, and mode 0x4
  // gives the opposite. Both cases with CTS off give 1.
  const Case cases[] = {{0x2, true, false, 1}, {0x2, true, true, 0}, {0x4, true, false, 0}, {0x4, true, true, 1},
                        {0x4, false, false, 1}, {0x2, false, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << c.cts << c.rlsd);
    api_.SetBoomSenseMode(c.mode);
    fake->SetCts(c.cts);
    fake->SetRlsd(c.rlsd);
    // Moves the clock on so that the next poll of the lines is due without a real wait.
    platform::AdvanceVirtualClock(500);
    // The next poll comes from the periodic thread or the next line.
    fake->QueueInput("$GPZDA\r\n");
    EXPECT_TRUE(WaitUntil([&] { return Data().boomStatus == c.boom; }));
  }
  EXPECT_FALSE(fake->Rts());
}

TEST_F(TetraTest, SettingTheBoomTwiceWakesOnce) {
  OpenOnPty();
  ASSERT_TRUE(api_.SetCallbackBoomStatus(&CountChange, nullptr, 0));
  api_.SetBoomStatus(1);
  // Setting the value that is already there counts as no update and wakes no one, so both the
  // update count and the callback count stay at 1.
  api_.SetBoomStatus(1);
  ASSERT_TRUE(WaitUntil([] { return g_changes == 1; }));
  // Gives a wrong second call time to arrive; checking at once could pass before it came.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(g_changes, 1);
  EXPECT_EQ(+Data().boomStatusUpdates, 1u);
  // Toggling flips the given bits: 1 with 3 flipped is 2, and the change counts as the second
  // update.
  api_.ToggleBoomStatus(3);
  EXPECT_EQ(+Data().boomStatus, 2u);
  EXPECT_EQ(+Data().boomStatusUpdates, 2u);
}

TEST_F(TetraTest, ReplayPlaysOneEpochPerTickInALoop) {
  Recorder w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0));
  EXPECT_FALSE(api_.SetSimulation(u"\\replay.nmea", 1000));
  EXPECT_EQ(MessageTexts().back(), "Must call etraOpen() before TetraSetSimulation()");
  OpenOnPty();
  testing_env::WriteDeviceFile(u"\\replay.nmea",
                               "$GPGGA,000001,4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,\n$GPVTG,1,T,,M,2,N,,K\n"
                               "$GPGGA,000002,4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,\n"
                               "$GPGGA,000003,4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,\n$GPVTG,3,T,,M,2,N,,K\n");
  EXPECT_FALSE(api_.SetSimulation(u"\\missing.nmea", 1000));
  // The failed attempt with the missing file before this leaves nothing behind that would block a
  // new replay.
  ASSERT_TRUE(api_.SetSimulation(u"\\replay.nmea", 1000));
  EXPECT_TRUE(api_.SetNotificationGpsPos(w.m_hWnd, WM_USER + 5, 0x1, 0, 0, 0, false));
  pty_.Send(kGga);  // live lines are held back during the replay
  // Each tick plays one GGA and the lines up to the next GGA. The file has three such groups, so
  // the fourth tick starts again with second 1.
  const int seconds[] = {1, 2, 3, 1, 2};
  for (int i = 0; i < 5; ++i) {
    platform::AdvanceVirtualClock(1000);
    // The exact comparison also shows that the live sentence sent above is not counted.
    ASSERT_TRUE(WaitUntil([&] { return Data().ggaCount == static_cast<unsigned>(i + 1); })) << i;
    EXPECT_EQ(+Data().utcTime.wSecond, seconds[i]);
    ASSERT_TRUE(WaitUntil([&] {
      Pump();
      return w.seen.size() == static_cast<std::size_t>(i + 1);
    }));
  }
  // Only the groups of seconds 1 and 3 contain a VTG, so the five ticks 1, 2, 3, 1, 2 play three
  // of them.
  EXPECT_EQ(+Data().vtgCount, 3u);
  api_.EndSimulation();
  pty_.Send(kGga);
  EXPECT_TRUE(WaitForGga(6));
}

// The registry of active drivers of a device with four serial ports.
void AddDriver(const char16_t* sub, const char16_t* name, const char16_t* friendly) {
  // The search reads two linked keys: the active entry holds the port name and, in its value Key,
  // the path of the driver entry that holds the friendly name.
  CString key = CString(u"Drivers\\Active\\") + sub;
  CString device = CString(u"Drivers\\BuiltIn\\") + sub;
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.GetString(), 0, nullptr, 0, 0, nullptr, &k, nullptr);
  // The registry takes sizes in bytes including the terminating null, so the five characters of
  // COM1: are stored as (5 + 1) * 2 = 12 bytes.
  RegSetValueExW(k, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), DWORD((std::u16string(name).size() + 1) * 2));
  RegSetValueExW(k, u"Key", 0, REG_SZ, reinterpret_cast<const BYTE*>(device.GetString()),
                 DWORD((device.GetLength() + 1) * 2));
  RegCloseKey(k);
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, device.GetString(), 0, nullptr, 0, 0, nullptr, &k, nullptr);
  RegSetValueExW(k, u"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(friendly),
                 DWORD((std::u16string(friendly).size() + 1) * 2));
  RegCloseKey(k);
}

std::vector<std::string> g_progress;
void Progress(const char16_t* text) { g_progress.push_back(platform::ToUtf8(text)); }

TEST_F(TetraTest, AutoSetupFindsTheReceiverAndItsRate) {
  // The ports are added out of order on purpose of the check: COM1: comes last here and is still
  // the first one tried.
  AddDriver(u"05", u"COM12:", u"Serial cable");
  AddDriver(u"01", u"COM3:", u"Serial");
  AddDriver(u"02", u"COM2:", u"Bluetooth serial");
  AddDriver(u"03", u"COM4:", u"usb serial");
  AddDriver(u"04", u"COM1:", u"Serial");
  auto com1 = platform::AttachFakeSerialDevice(u"COM1:");
  auto com2 = platform::AttachFakeSerialDevice(u"COM2:");
  auto com3 = platform::AttachFakeSerialDevice(u"COM3:");
  auto com4 = platform::AttachFakeSerialDevice(u"COM4:");
  auto com12 = platform::AttachFakeSerialDevice(u"COM12:");
  // The receiver talks at 19200 baud only.
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    while (!stop) {
      // Feeding the device only at 19200 makes the tries at 4800 and 9600 run into their timeout,
      // so the progress list shows the order of the rates and the stop at the first that answers.
      if (com1->IsOpen() && com1->State().BaudRate == 19200) com1->QueueInput(kGga);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  g_progress.clear();
  // The missing type is reported before the null port and rate pointers matter.
  EXPECT_EQ(api_.AutoSetup(nullptr, false, nullptr, false, 100, &Progress), 1);
  EXPECT_EQ(MessageTexts().back(), "Must call TetraSetInterface() before calling TetraAutoSetup()");
  api_.SetInterfaceType(0x10);
  char16_t port[32] = {};
  unsigned baud = 0;
  EXPECT_EQ(api_.AutoSetup(port, false, &baud, false, 400, &Progress), 0);
  stop = true;
  receiver.join();
  EXPECT_EQ(std::u16string(port), u"COM1:");
  EXPECT_EQ(baud, 19200u);
  EXPECT_EQ(g_progress, (std::vector<std::string>{"Testing: GPS on COM1:", "Testing: GPS on COM1: at 4800",
                                                  "Testing: GPS on COM1: at 9600", "Testing: GPS on COM1: at 19200"}));
  EXPECT_EQ(com2->OpenCount() + com3->OpenCount() + com4->OpenCount() + com12->OpenCount(), 0);
  // The search closes the port it found and does not leave the box open; a client still has to
  // call Open with the port and rate returned.
  EXPECT_FALSE(com1->IsOpen());
  EXPECT_FALSE(api_.IsOpened(nullptr));
  // A given port that does not open fails at once.
  std::u16string given = u"COM9:";
  std::copy(given.begin(), given.end(), port);
  port[given.size()] = 0;
  EXPECT_EQ(api_.AutoSetup(port, true, &baud, false, 100, &Progress), 1);
}

// The search with no port given, while a plain receiver on the
// pseudo-terminal sends a GGA sentence every 20 ms: its result, the port and
// the rate it found.
struct SearchResult {
  int result;
  std::u16string port;
  unsigned baud;
};
// A pseudo-terminal passes bytes on whatever rate is set, so a search that reaches this receiver
// reports the first rate it tries, 4800. The sending thread uses the local stop flag by reference
// and must be joined before the function returns.
SearchResult SearchWhileReceiverTalks(TetraApi& api, PseudoTerminal& gps) {
  api.SetInterfaceType(0x10);
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    while (!stop) {
      gps.Send(kGga);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  char16_t port[32] = {};
  unsigned baud = 0;
  const int result = api.AutoSetup(port, false, &baud, false, 400, &Progress);
  stop = true;
  receiver.join();
  return {result, port, baud};
}

// A host without a registry of active drivers: the serial ports the
// configuration maps (here COM7: to a pseudo-terminal with a receiver) are
// searched.
TEST_F(TetraTest, AutoSetupSearchesTheHostsMappedSerialPorts) {
  HKEY active = nullptr;
  // With this key present the search would take its ports from the registry and the test would
  // prove nothing, so it stops here in that case. The fixture's COM1: is mapped as well, but
  // nothing is sent on it.
  ASSERT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active", 0, 0, &active), ERROR_SUCCESS);
  PseudoTerminal gps(u"COM7:");
  const SearchResult found = SearchWhileReceiverTalks(api_, gps);
  EXPECT_EQ(found.result, 0);
  EXPECT_EQ(found.port, u"COM7:");
  EXPECT_EQ(found.baud, 4800u);
}

// A host with a receiver on a USB serial device that no configuration names:
// the search finds the device as the settings page's scan does, numbers it
// with the first free "COMn:" and finds the receiver's rate.
TEST_F(TetraTest, AutoSetupFindsAReceiverOnAHostSerialDeviceThatNothingMaps) {
  // The null name leaves this terminal without a COM mapping, so it can be reached only through
  // the link made below under a serial device name.
  PseudoTerminal gps(nullptr);
  const std::string dev = testing_env::MakeTempFolder("host-serial");
  ASSERT_EQ(::symlink(gps.Path().c_str(), (dev + "/ttyUSB0").c_str()), 0);
  platform::SetHostSerialFolders(dev, dev);
  // The path does not exist, so COM1: cannot be opened, yet its name counts as used and the device
  // found gets COM2:.
  platform::MapCommDevice(u"COM1:", "/nonexistent/ttyS9");  // taken by the configuration
  const SearchResult found = SearchWhileReceiverTalks(api_, gps);
  EXPECT_EQ(found.result, 0);
  EXPECT_EQ(found.port, u"COM2:");
  EXPECT_EQ(found.baud, 4800u);
  // The new mapping remains after the search, so the returned name can be used to open the device.
  EXPECT_EQ(platform::CommDeviceHostPath(u"COM2:"), dev + "/ttyUSB0");
}

}  // namespace
