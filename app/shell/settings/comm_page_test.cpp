#include "app/shell/settings/comm_page.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/shell/settings/settings_test_env.h"
#include "platform/registry.h"
#include "platform/serial.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/pages/autobaud_dlg.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class CommPageTest : public SettingsPagesTest {
 protected:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    platform::ClearCommDeviceMap();
  }
  void TearDown() override {
    platform::ClearCommDeviceMap();
    SettingsPagesTest::TearDown();
  }
  // A registry entry of the device's active drivers for a port.
  static void ActivePort(const char16_t* entry, const char16_t* name, const char16_t* friendly) {
    const CString driver = CString(u"Drivers\\BuiltIn\\") + entry;
    const CString active = CString(u"Drivers\\Active\\") + entry;
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, active.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                   static_cast<DWORD>((std::u16string(name).size() + 1) * 2));
    RegSetValueExW(key, u"Key", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver.GetString()),
                   static_cast<DWORD>((driver.GetLength() + 1) * 2));
    RegCloseKey(key);
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, driver.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, u"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(friendly),
                   static_cast<DWORD>((std::u16string(friendly).size() + 1) * 2));
    RegCloseKey(key);
  }
  // A host with serial devices: files standing for the device nodes, the
  // kernel's UART types and udev's stable names.
  void HostFixture() {
    namespace fs = std::filesystem;
    const std::string dev = root_ + "/host-dev", sys = root_ + "/host-sys";
    fs::create_directories(dev + "/serial/by-id");
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0", "tty1", "null"}) std::ofstream(dev + "/" + name) << "";
    for (auto [name, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS1", "0"}}) {
      fs::create_directories(sys + "/" + name);
      std::ofstream(sys + "/" + name + "/type") << type << "\n";
    }
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-u-blox_AG_GNSS_receiver-if00");
    SetHostSerialFolders(dev, sys);
  }
};

TEST_F(CommPageTest, PortsAreNamedFromTheRegistryAndTheHostAndNavManBecomesTheDefault) {
  ActivePort(u"Serial3", u"COM3:", u"Bluetooth NavMan GPS");
  ActivePort(u"Serial7", u"COM7:", u"IrDA");
  HostFixture();
  platform::MapCommDevice(u"COM2:", root_ + "/host-dev/ttyACM0");
  CString names[kMaxComPorts];
  int defaultPort = 8;
  EnumerateComPorts(names, kMaxComPorts, defaultPort, 0);
  EXPECT_EQ(names[3], CString(u"Bluetooth NavMan GPS"));
  EXPECT_EQ(names[7], CString(u"IrDA"));
  EXPECT_EQ(names[2], CString(u"ttyACM0"));
  // The other host ports take the free numbers from 1, and open through them.
  EXPECT_EQ(names[1], CString(u"ttyS0"));
  EXPECT_EQ(names[4], CString(u"ttyUSB0 (usb-u-blox_AG_GNSS_receiver-if00)"));
  EXPECT_EQ(platform::CommDeviceHostPath(u"COM4:"), root_ + "/host-dev/ttyUSB0");
  EXPECT_TRUE(names[5].IsEmpty());  // ttyS1 has no UART
  EXPECT_EQ(defaultPort, 3);
  // Outside the bounds nothing is named.
  CString few[kMaxComPorts];
  int unchanged = 8;
  EnumerateComPorts(few, 3, unchanged, 2);
  EXPECT_TRUE(few[1].IsEmpty() && few[3].IsEmpty());
  EXPECT_EQ(few[2], CString(u"ttyACM0"));
  EXPECT_EQ(unchanged, 8);
}

TEST_F(CommPageTest, TheNetworkSourceShowsOnlyTheAddressFields) {
  CCommSettings copy = Settings().m_gpsPort;
  copy.m_Port = 1;
  copy.m_Baud = 31250;  // not listed: no selection
  ScriptDialog(IDD_COMM_PAGE, [](DialogDriver& d) {
    EXPECT_EQ(SelectedData(d, 101), 1);
    EXPECT_EQ(Selection(d, 102), -1);
    EXPECT_TRUE(Visible(d, 102));
    EXPECT_FALSE(Visible(d, 302));
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(101), Count(d, 101) - 1)) << touch_day::Listing();  // "WinSock"
    EXPECT_FALSE(Visible(d, 102) || Visible(d, 105) || Visible(d, 201));
    EXPECT_TRUE(Visible(d, 302) && Visible(d, 304));
    d.SetText(302, u"10.0.0.7");
    d.SetText(304, u"2101");
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(101), 1)) << touch_day::Listing();
    EXPECT_TRUE(Visible(d, 102));
    EXPECT_FALSE(Visible(d, 302));
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(101), Count(d, 101) - 1)) << touch_day::Listing();
    d.PressSheetButton(PSBTN_OK);
  });
  CCeSheet sheet(u"GPS Settings", nullptr);
  CCommPage page(copy);
  sheet.AddPage(&page);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(copy.m_Port, kWinSockPortData);
  EXPECT_EQ(copy.m_WinSockIP, CString(u"10.0.0.7"));
  EXPECT_EQ(copy.m_WinSockPort, 2101);
  EXPECT_EQ(copy.m_Baud, 31250);
}

// A receiver on a pseudo-terminal that talks sense only at 38400 baud: Auto
// Baud runs the port search, which opens the program's receiver at one speed
// after the other, passes over the speeds where it reads noise and finds the
// receiver; the page then shows the port and speed found.
TEST_F(CommPageTest, AutoBaudFindsTheReceiversSpeedOnAPseudoTerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  platform::MapCommDevice(u"COM6:", ptsname(master));
  // The receiver never waits for what the program writes.
  fcntl(master, F_SETFL, O_NONBLOCK);
  // A fresh line runs at 38400: the receiver talks noise until the search
  // sets its speed.
  termios line{};
  ASSERT_EQ(tcgetattr(master, &line), 0);
  cfsetispeed(&line, B4800);
  cfsetospeed(&line, B4800);
  ASSERT_EQ(tcsetattr(master, TCSANOW, &line), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> sentences{0};  // written while the line ran at 38400
  std::thread receiver([&] {
    const std::string sentence = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    const std::string noise(64, '\xF3');
    while (!stop) {
      termios t{};
      const bool right = tcgetattr(master, &t) == 0 && cfgetospeed(&t) == B38400;
      const std::string& out = right ? sentence : noise;
      // A full buffer (nobody reading between two speeds) drops the bytes.
      if (write(master, out.data(), out.size()) < 0 && errno != EAGAIN) break;
      if (right) ++sentences;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      char drain[256];
      while (read(master, drain, sizeof(drain)) > 0) {
      }
    }
  });
  CGpsReceiver gps;  // the program's receiver, which the search opens
  CCommSettings copy = Settings().m_gpsPort;
  copy.m_Port = 6;
  copy.m_Baud = 4800;
  std::vector<CString> speeds;  // as the search shows them on COM6
  ScriptDialog(IDD_COMM_PAGE, [&](DialogDriver& d) {
    ScriptDialog(IDD_AUTOBAUD, [&](DialogDriver& s) {
      auto* search = dynamic_cast<CAutobaudDlg*>(CWnd::FromHandle(s.Window()));
      ASSERT_NE(search, nullptr);
      for (int half = 0; half < 400 && !search->IsFound(); ++half) {
        const CString speed = s.Text(CAutobaudDlg::kSpeedText);
        if (s.Text(CAutobaudDlg::kPortText).Left(4) == CString(u"COM6") && (speeds.empty() || speeds.back() != speed))
          speeds.push_back(speed);
        // At the receiver's speed its next sentences come before the tick
        // that reads them.
        if (speed == CString(u"38400")) {
          const int before = sentences;
          for (int wait = 0; wait < 30000 && sentences < before + 2; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        platform::AdvanceVirtualClock(500);
      }
      platform::AdvanceVirtualClock(500);
      EXPECT_EQ(s.Text(CAutobaudDlg::kStatus), CString(u"GPS was successfully found."));
      s.Press(IDOK);
    });
    ASSERT_TRUE(touch_day::TapControl(u"Auto Baud")) << touch_day::Listing();
    EXPECT_EQ(SelectedData(d, 101), 6);
    EXPECT_EQ(SelectedData(d, 102), 38400);
    d.PressSheetButton(PSBTN_OK);
  });
  CCeSheet sheet(u"GPS Settings", nullptr);
  CCommPage page(copy);
  sheet.AddPage(&page);
  sheet.DoModal();
  stop = true;
  receiver.join();
  close(master);
  EXPECT_EQ(copy.m_Baud, 38400);
  EXPECT_EQ(speeds, (std::vector<CString>{u"19200", u"4800", u"9600", u"38400"}));
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
