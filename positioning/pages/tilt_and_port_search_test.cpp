/*
 * Tests the tilt compensation dialog and the search for the receiver's port and speed, with
 * pseudo-terminals standing in for the devices on the COM ports. A test creates its peers, fills
 * in the port settings and creates the receiver, then scripts the dialog and runs it with DoModal.
 * The settings matter twice: they choose the port that is opened, and the search changes them
 * while it runs and must put them back. The dialogs' waits are measured on the virtual clock.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/text/text_utils.h"
#include "platform/clock.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"
#include "positioning/pages/autobaud_dlg.h"
#include "positioning/pages/gps_settings_sheet.h"
#include "positioning/pages/tilt_compensation_dlg.h"

namespace {

using namespace gpstest;
using platform::test::DialogDriver;

// Holds the peers and the receiver a test creates, so that they are released in a fixed order: the
// receiver first, then the lines it may have open. The hook for the port names is kept in SetUp
// and restored in TearDown, because a test may install one that refers to this fixture.
class GpsDialogTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    platform::test::ResetUi();
    dialogHooks_.Keep(PM_HOOK(ComPortNamesHook));
  }
  void TearDown() override {
    receiver.reset();
    peers.clear();
    dialogHooks_.Restore();
    platform::test::ResetUi();
    GpsTest::TearDown();
  }
  HookScope dialogHooks_;
  // The returned reference stays valid when more peers are added, because the vector holds
  // pointers and growing it does not move the peers themselves.
  PtyPeer& Peer(int port) {
    CString name;
    name.Format(u"COM%d:", port);
    peers.push_back(std::make_unique<PtyPeer>(name.GetString()));
    return *peers.back();
  }
  static int Progress(DialogDriver& d, int id) { return static_cast<int>(SendMessageW(d.Control(id), PBM_GETPOS, 0, 0)); }

  std::vector<std::unique_ptr<PtyPeer>> peers;
  std::unique_ptr<CGpsReceiver> receiver;
};

// The tilt module behind the receiver on COM5 confirms, or stays silent.
TEST_F(GpsDialogTest, TiltCommandsWaitForTheModulesConfirmation) {
  PtyPeer& module = Peer(5);
  ASSERT_TRUE(module.ok());
  Settings().m_gpsPort.m_Port = 5;
  Settings().m_gpsPort.m_AntennaHeight = 10.5;  // feet
  receiver = std::make_unique<CGpsReceiver>();
  ASSERT_TRUE(receiver->Open());
  // Progress is the bar's position at the end: 0 after a confirmation, 9 when the wait ran out. A
  // null height means the field is not checked. The confirmed 126 is in inches, and 126 / 12 gives
  // the 10.5 feet shown.
  struct Case {
    UINT button;
    std::string reply;  // waiting before the button is pressed
    const char16_t* message;
    UINT icon;
    int progress;
    const char16_t* height;
  } cases[] = {
      {CTiltCompensationDlg::kSetLevel, "$PMDT,<,Level\r\n", u"Level state set.", MB_ICONINFORMATION, 0, nullptr},
      {CTiltCompensationDlg::kResetHeight, "$PMDT,<,GPS: 126\r\n", u"GPS antenna height set.", MB_ICONINFORMATION, 0,
       u"10.5"},
      {CTiltCompensationDlg::kSaveSettings, "", u"Unable to save settings", MB_ICONEXCLAMATION, 9, nullptr},
      {CTiltCompensationDlg::kResetHeight, "", u"Unable to set GPS antenna height.", MB_ICONEXCLAMATION, 9, u"0"},
  };
  for (const Case& c : cases) {
    // The record of message boxes grows over the cases, so each case counts from its own start and
    // expects exactly one more.
    const size_t boxes = platform::test::MessageBoxes().size();
    platform::test::AnswerMessageBox(IDOK);
    platform::test::ScriptDialog(IDD_TILT_COMPENSATION, [&](DialogDriver& d) {
      // The reply has to be on the line before the press, because Press returns only after the
      // dialog's wait has ended.
      if (!c.reply.empty()) module.Send(c.reply);
      const DWORD start = GetTickCount();
      d.Press(c.button);
      // A confirmation ends the wait after its first second, silence after ten.
      EXPECT_EQ(GetTickCount() - start, c.progress ? 10000u : 1000u) << c.button;
      EXPECT_EQ(Progress(d, CTiltCompensationDlg::kProgress), c.progress);
      if (c.height) { EXPECT_EQ(d.Text(CTiltCompensationDlg::kHeight), CString(c.height)); }
      d.Press(IDOK);
    });
    CTiltCompensationDlg dialog(nullptr);
    dialog.DoModal();
    ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 1);
    const auto& box = platform::test::MessageBoxes().back();
    EXPECT_EQ(box.text, CString(c.message));
    EXPECT_EQ(box.caption, CString(u"Tilt Calibration"));
    // The two icon values, 0x40 and 0x30, share no bit, so this test tells them apart.
    EXPECT_TRUE(box.type & c.icon);
  }
  // Nothing was read from the module during the loop, so the commands of the four cases arrive
  // together and in order. The height 10.5 goes out as 10 feet and 6 inches. The digits after the
  // star are the exclusive or of the characters between "$" and "*", which is 59 for "PMDT,x".
  EXPECT_EQ(module.Receive(), "$PMDT,l*4D\r\n$PMDT,u,,10,6*4F\r\n$PMDT,x*59\r\n$PMDT,u,,10,6*4F\r\n");
}

// Three pseudo-terminals, the receiver behind the second at 9600 baud (it
// talks only while the line runs at that speed). The search starts on the
// page's COM1, tries it at every speed, then finds COM2 at 9600.
TEST_F(GpsDialogTest, ThePortSearchFindsTheReceiverAndItsSpeed) {
  for (int port : {1, 2, 3}) ASSERT_TRUE(Peer(port).ok());
  // Peers are stored in the order they were created, so index 1 is COM2.
  PtyPeer& gps = *peers[1];
  // Fills the names by port number, from lower up to but not including upper. Ports 4 and 5 get
  // the names that the search has to leave out.
  SetComPortNamesHook([this](CString* names, int upper, int lower) {
    for (int n = 1; n <= 3 && n < upper; ++n)
      if (n >= lower) names[n] = CString(AnsiToWide(peers[static_cast<size_t>(n - 1)]->slaveName()));
    if (lower <= 4 && 4 < upper) names[4] = u"Bluetooth Serial Port";
    if (lower <= 5 && 5 < upper) names[5] = u"USB Sync";
  });
  receiver = std::make_unique<CGpsReceiver>();
  // Port 7 differs from the page's port 1, so the test can tell where the search starts and what
  // is restored at the end.
  Settings().m_gpsPort.m_Port = 7;
  Settings().m_gpsPort.m_Baud = 4800;
  int port = 1, baud = 0;
  std::vector<std::pair<int, int>> attempts;  // (port, speed) as the search shows them
  platform::test::ScriptDialog(IDD_AUTOBAUD, [&](DialogDriver& d) {
    int seconds = 0;
    CString shownPort, shownSpeed;
    // Line settings belong to the terminal and not to one descriptor, so this second descriptor
    // sees the speed the receiver has set.
    const int line = open(gps.slaveName().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    // At most 200 steps of 500 ms, so a search that finds nothing ends the loop after 100 seconds
    // of virtual time.
    for (int half = 0; half < 200 && d.Text(CAutobaudDlg::kStatus) != CString(u"GPS was successfully found."); ++half) {
      // The receiver speaks whenever its line runs at 9600.
      termios t{};
      if (tcgetattr(line, &t) == 0 && cfgetospeed(&t) == B9600) {
        char body[96];
        std::snprintf(body, sizeof body, "GPGGA,%02d%02d%02d.0,4500.000,N,09300.000,W,1,08,0.9,300.0,M,,M,,",
                      12, seconds / 60, seconds % 60);
        gps.Send(Nmea(body));
      }
      platform::AdvanceVirtualClock(500);
      // Adds one in every second step, so the time in the sentence keeps pace with the clock.
      seconds += (half % 2);
      // An attempt is noted when either text changes. The port number is the character after
      // "COM", which works for ports of one digit.
      if (d.Text(CAutobaudDlg::kPortText) != shownPort || d.Text(CAutobaudDlg::kSpeedText) != shownSpeed) {
        shownPort = d.Text(CAutobaudDlg::kPortText);
        shownSpeed = d.Text(CAutobaudDlg::kSpeedText);
        attempts.emplace_back(shownPort[3] - u'0', ParseIntegerPart(shownSpeed.GetString()));
      }
    }
    close(line);
    EXPECT_EQ(d.Text(CAutobaudDlg::kStatus), CString(u"GPS was successfully found."));
    d.Press(IDOK);
  });
  CAutobaudDlg search(nullptr, &port, &baud);
  // The page's port first, then the others in order; Bluetooth and the
  // device's own USB link never.
  std::vector<int> listed;
  for (auto* n = search.GetPortList().head(); n; n = n->next) listed.push_back(n->value.id);
  EXPECT_EQ(listed, (std::vector<int>{1, 0, 2, 3, 6, 7, 8, 9}));
  EXPECT_EQ(search.DoModal(), IDOK);
  EXPECT_EQ(port, 2);
  EXPECT_EQ(baud, 9600);
  // COM1 is silent and takes all five speeds. COM2 answers at its third, so eight attempts are
  // seen and COM3 is never tried.
  const std::vector<std::pair<int, int>> want = {{1, 19200}, {1, 4800}, {1, 9600}, {1, 38400}, {1, 57600},
                                                 {2, 19200}, {2, 4800}, {2, 9600}};
  EXPECT_EQ(attempts, want);
  // The receiver stays open on what was found; the settings hold the old values.
  EXPECT_TRUE(receiver->IsOpen());
  EXPECT_EQ(receiver->GetBaud(), 9600u);
  EXPECT_EQ(Settings().m_gpsPort.m_Port, 7);
  EXPECT_EQ(Settings().m_gpsPort.m_Baud, 4800);
}

// The peer on COM1 never speaks, so the search is still at its first speed when it is cancelled.
TEST_F(GpsDialogTest, CancellingTheSearchRestoresTheSettingsAndClosesTheReceiver) {
  ASSERT_TRUE(Peer(1).ok());
  receiver = std::make_unique<CGpsReceiver>();
  Settings().m_gpsPort.m_Port = 4;
  Settings().m_gpsPort.m_Baud = 38400;
  int port = 1, baud = 0;
  platform::test::ScriptDialog(IDD_AUTOBAUD, [&](DialogDriver& d) {
    platform::AdvanceVirtualClock(5500);
    EXPECT_EQ(d.Text(CAutobaudDlg::kSpeedText), CString(u"19200"));
    // While it runs, the search writes the speed being tried into the settings, so 38400 has been
    // replaced here and Cancel has something to restore.
    EXPECT_EQ(Settings().m_gpsPort.m_Baud, 19200);
    d.Press(IDCANCEL);
  });
  CAutobaudDlg search(nullptr, &port, &baud);
  EXPECT_EQ(search.DoModal(), IDCANCEL);
  EXPECT_FALSE(receiver->IsOpen());
  EXPECT_EQ(Settings().m_gpsPort.m_Port, 4);
  EXPECT_EQ(Settings().m_gpsPort.m_Baud, 38400);
}

}  // namespace
