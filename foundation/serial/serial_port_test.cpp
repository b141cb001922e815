#include "foundation/serial/serial_port.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "testing/loopback_server.h"
#include "testing/test_env.h"

namespace {

class Port : public CSerialPort {
 public:
  int timerCalls = 0, polls = 0, receives = 0, transmits = 0;
  std::vector<std::string> events;
  void OnTimer(std::uint32_t id) override {
    ++timerCalls;
    CSerialPort::OnTimer(id);
  }
  using CSerialPort::m_flowMode;

 protected:
  void OnPoll() override { ++polls; }
  void OnReceive() override { ++receives; }
  void OnTransmitQueued() override { ++transmits; }
  void OnCtsChanged(bool on) override { events.push_back(on ? "cts on" : "cts off"); }
  void OnDsrChanged(bool on) override { events.push_back(on ? "dsr on" : "dsr off"); }
};

// A port that reads on arrival and keeps what it read.
class ArrivalPort : public CSerialPort {
 public:
  ArrivalPort() { SetReadOnArrival(true); }
  std::string got;
  int receives = 0;

 protected:
  void OnReceive() override {
    ++receives;
    char buf[256];
    for (DWORD n; (n = Read(buf, sizeof buf)) > 0;) got.append(buf, n);
  }
};

// One that holds what it read until a line "go" comes.
class HoldingPort : public ArrivalPort {
 public:
  ~HoldingPort() override { Close(); }

 protected:
  HandOver HandOverAfter(const BYTE* bytes, DWORD count) const override {
    return memmem(bytes, count, "go\n", 3) ? HandOver::Now : HandOver::Hold;
  }
};

class SerialPortTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetClientTimers();
  }
  void TearDown() override {
    platform::DetachFakeSerialDevices();
    platform::ClearCommDeviceMap();
    ResetClientTimers();
    DeviceTest::TearDown();
  }
  void Tick(int n = 1) { platform::AdvanceVirtualClock(100 * n); }
};

TEST_F(SerialPortTest, PortNumbersNameTheirDevices) {
  struct Case {
    int port;
    const char16_t* name;
  } cases[] = {{1, u"COM1:"}, {12, u"COM12:"}, {1003, u"GPS3:"}, {2001, u"BSP1:"}};
  for (auto& c : cases) {
    auto fake = platform::AttachFakeSerialDevice(c.name);
    Port p;
    EXPECT_TRUE(p.Open(c.port, 4800, u'N', 8, 1, 512, 512, 0)) << c.port;
    EXPECT_TRUE(fake->IsOpen()) << c.port;
    EXPECT_TRUE(p.Close());
    EXPECT_FALSE(fake->IsOpen());
  }
  char16_t name[16];
  EXPECT_FALSE(CSerialPort::DeviceName(3000, name));
  Port p;
  EXPECT_FALSE(p.Open(3000, 4800, u'N', 8, 1, 512, 512, 0));
  EXPECT_FALSE(p.Open(7, 4800, u'N', 8, 1, 512, 512, 0));  // nothing mapped
  EXPECT_FALSE(p.Close());                                  // was not open
}

TEST_F(SerialPortTest, OpenConfiguresTheDevice) {
  auto fake = platform::AttachFakeSerialDevice(u"COM2:");
  Port p;
  ASSERT_TRUE(p.Open(2, 38400, u'N', 7, 1, 4096, 4096, 0));
  EXPECT_EQ(p.GetInQueue(), 1024u);
  EXPECT_EQ(p.GetOutQueue(), 1024u);
  EXPECT_EQ(fake->InQueueSize(), 1024u);
  EXPECT_EQ(fake->OutQueueSize(), 1024u);
  COMMTIMEOUTS t = fake->Timeouts();
  EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 100u);
  DCB dcb = fake->State();
  EXPECT_EQ(dcb.BaudRate, 38400u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
  EXPECT_TRUE(fake->Rts());
  // A second open fails and keeps the first settings.
  EXPECT_FALSE(p.Open(2, 9600, u'E', 8, 2, 100, 100, 0));
  EXPECT_EQ(p.GetBaud(), 38400u);
  EXPECT_EQ(fake->OpenCount(), 1);
  // Close restores the time-outs the device had.
  p.Close();
  EXPECT_EQ(fake->Timeouts().ReadIntervalTimeout, 10u);
}

TEST_F(SerialPortTest, ParityStopBitsAndFlowModes) {
  struct Case {
    char16_t parity;
    DWORD stopBits;
    DWORD flow;
    BYTE wantParity;
    BYTE wantStop;
    bool outX, inX;
    DWORD rts;
  } cases[] = {
      {u'N', 1, 0, NOPARITY, ONESTOPBIT, false, false, RTS_CONTROL_ENABLE},
      {u'e', 2, 0, EVENPARITY, TWOSTOPBITS, false, false, RTS_CONTROL_ENABLE},
      {u'E', 0, 2, EVENPARITY, TWOSTOPBITS, true, true, RTS_CONTROL_ENABLE},
      {u'o', 1, 1, ODDPARITY, ONESTOPBIT, false, false, RTS_CONTROL_DISABLE},
      {u'M', 1, 0, MARKPARITY, ONESTOPBIT, false, false, RTS_CONTROL_ENABLE},
      {u'X', 1, 0, SPACEPARITY, ONESTOPBIT, false, false, RTS_CONTROL_ENABLE},
  };
  for (auto& c : cases) {
    auto fake = platform::AttachFakeSerialDevice(u"COM3:");
    Port p;
    ASSERT_TRUE(p.Open(3, 4800, c.parity, 8, c.stopBits, 128, 128, c.flow));
    DCB dcb = fake->State();
    EXPECT_EQ(dcb.Parity, c.wantParity) << char(c.parity);
    EXPECT_EQ(dcb.StopBits, c.wantStop) << c.stopBits;
    EXPECT_EQ(bool(dcb.fOutX), c.outX);
    EXPECT_EQ(bool(dcb.fInX), c.inX);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fRtsControl, c.rts);
  }
}

TEST_F(SerialPortTest, FailuresWhileOpeningCloseThePortButKeepItsTimer) {
  for (int which = 0; which < 3; ++which) {
    auto fake = platform::AttachFakeSerialDevice(u"COM4:");
    if (which == 0) fake->FailOpen(true);
    if (which == 1) fake->FailSetTimeouts(true);
    if (which == 2) fake->FailGetState(true);
    Port p;
    EXPECT_FALSE(p.Open(4, 4800, u'N', 8, 1, 128, 128, 0));
    EXPECT_FALSE(p.IsOpen());
    EXPECT_FALSE(fake->IsOpen());
    Tick(3);
    EXPECT_EQ(p.timerCalls, 3) << which;  // still called on every tick
    EXPECT_EQ(p.polls, 0);                // but it does not poll
    p.Close();
    Tick(3);
    EXPECT_EQ(p.timerCalls, 3);
    ResetClientTimers();
  }
}

TEST_F(SerialPortTest, PollsReadThresholdsAndModemLines) {
  auto fake = platform::AttachFakeSerialDevice(u"COM1:");
  Port p;
  ASSERT_TRUE(p.Open(1, 4800, u'N', 8, 1, 128, 128, 0));
  Tick();
  EXPECT_EQ(p.polls, 1);
  EXPECT_EQ(p.receives, 0);  // threshold 1, nothing queued
  fake->QueueInput("abc");
  fake->SetCts(true);
  Tick();
  EXPECT_EQ(p.receives, 1);
  EXPECT_TRUE(p.IsCtsOn());
  char buf[8] = {};
  EXPECT_EQ(p.Read(buf, 2), 2u);  // the smaller of queued and maximum
  EXPECT_EQ(std::string(buf, 2), "ab");
  ASSERT_TRUE(p.SetThresholds(0, 1));
  EXPECT_EQ(p.Read(buf, 8), 1u);  // threshold 0 reads until nothing comes
  Tick();
  EXPECT_EQ(p.receives, 2);  // threshold 0: every poll
  fake->SetOutputQueued(5);
  fake->SetDsr(true);
  fake->SetCts(false);
  Tick();
  EXPECT_EQ(p.transmits, 1);
  EXPECT_FALSE(p.IsCtsOn());
  EXPECT_EQ(p.events, (std::vector<std::string>{"cts on", "cts off", "dsr on"}));
  p.Close();
  EXPECT_FALSE(p.SetThresholds(1, 0));
  EXPECT_EQ(p.Read(buf, 8), 0u);
  EXPECT_EQ(p.Write("x", 1), 0u);
}

TEST_F(SerialPortTest, ProgramDrivenFlowHoldsBytesUntilCts) {
  auto fake = platform::AttachFakeSerialDevice(u"COM1:");
  Port p;
  ASSERT_TRUE(p.Open(1, 4800, u'N', 8, 1, 1024, 1024, 1));
  EXPECT_FALSE(fake->Rts());
  std::string big(2000, 'z');
  EXPECT_EQ(p.Write(big.data(), 2000), 1024u);
  EXPECT_TRUE(fake->Rts());
  Tick();
  EXPECT_EQ(fake->TakeOutput(), "");  // no CTS yet
  fake->SetCts(true);
  Tick();
  EXPECT_FALSE(fake->Rts());
  EXPECT_EQ(fake->TakeOutput(), std::string(1024, 'z'));
  EXPECT_EQ(p.GetBufferedCount(), 0u);
}

TEST_F(SerialPortTest, ScriptedInputArrivesOneChunkPerPoll) {
  auto fake = platform::AttachFakeSerialDevice(u"COM1:");
  Port p;
  ASSERT_TRUE(p.Open(1, 4800, u'N', 8, 1, 128, 128, 0));
  fake->ScriptInput({"one", "two"});
  std::string got;
  for (int i = 0; i < 3; ++i) {
    Tick();
    char buf[16];
    got += std::string(buf, p.Read(buf, sizeof buf)) + "|";
  }
  EXPECT_EQ(got, "one|two||");
  EXPECT_TRUE(p.FlushInput());
}

// The termios device on a real pseudo-terminal.
TEST_F(SerialPortTest, PseudoTerminalCarriesBytesAndFraming) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  platform::MapCommDevice(u"COM9:", name);
  struct Case {
    char16_t parity;
    DWORD bits, stop;
    tcflag_t want;
  } cases[] = {
      {u'N', 8, 1, CS8},
      {u'E', 7, 1, CS7 | PARENB},
      {u'O', 8, 2, CS8 | PARENB | PARODD | CSTOPB},
      {u'M', 8, 1, CS8 | PARENB | PARODD | CMSPAR},
      {u'S', 8, 1, CS8 | PARENB | CMSPAR},
  };
  for (auto& c : cases) {
    Port p;
    ASSERT_TRUE(p.Open(9, 19200, c.parity, c.bits, c.stop, 1024, 128, 0)) << GetLastError();
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    // A pseudo-terminal forces 8 data bits without parity; the other framing
    // bits (odd, mark/space, two stop bits) stay as set.
    const tcflag_t visible = PARODD | CMSPAR | CSTOPB;
    EXPECT_EQ(t.c_cflag & visible, c.want & visible) << char(c.parity);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    ASSERT_TRUE(p.SetThresholds(0, 1));
    ASSERT_EQ(write(master, "$GPGGA\r\n", 8), 8);
    usleep(20000);
    char buf[64];
    EXPECT_EQ(std::string(buf, p.Read(buf, sizeof buf)), "$GPGGA\r\n");
    EXPECT_EQ(p.WriteDirect("out", 3), 3u);
    usleep(20000);
    char back[8] = {};
    EXPECT_EQ(read(master, back, sizeof back), 3);
    EXPECT_STREQ(back, "out");
  }
  close(slave);
  close(master);
}

// A port that reads on arrival has a burst read as it comes, without waiting
// for a tick, in one piece when it came in several writes back to back. A
// device that hangs up ends the watcher and the polls read again; closing
// the port ends a watcher that waits. (On the real clock: under the virtual
// clock of the tests, where time moves only when a test moves it, ports
// stay polled.)
TEST_F(SerialPortTest, PseudoTerminalInputIsReadOnArrival) {
  platform::SetVirtualClock(false);
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  platform::MapCommDevice(u"COM9:", name);
  ArrivalPort p;
  ASSERT_TRUE(p.Open(9, 115200, u'N', 8, 1, 1024, 128, 0));
  ASSERT_TRUE(p.SetThresholds(0, 1));
  EXPECT_TRUE(p.IsReadingOnArrival());
  const std::string epoch = "$GPGGA,1*00\r\n$GPRMC,2*00\r\n";
  ASSERT_EQ(write(master, epoch.data(), 13), 13);
  ASSERT_EQ(write(master, epoch.data() + 13, epoch.size() - 13), static_cast<ssize_t>(epoch.size() - 13));
  ASSERT_TRUE(testing_env::PumpUntil([&] { return p.got.size() == epoch.size(); }));
  EXPECT_EQ(p.got, epoch);
  for (int burst = 0; burst < 20; ++burst) {
    ASSERT_EQ(write(master, "x\n", 2), 2);
    ASSERT_TRUE(testing_env::PumpUntil([&] { return p.got.size() == epoch.size() + 2 * (burst + 1); }));
  }

  // The device hangs up: the watcher ends, the polls go on.
  close(master);
  ASSERT_TRUE(testing_env::PumpUntil([&] { return !p.IsReadingOnArrival(); }));
  EXPECT_TRUE(p.IsOpen());
  p.Close();
  close(slave);

  // A watcher that waits for input ends with the port; it opens again.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  platform::MapCommDevice(u"COM9:", name);
  ASSERT_TRUE(p.Open(9, 9600, u'N', 8, 1, 1024, 128, 0));
  EXPECT_TRUE(p.IsReadingOnArrival());
  EXPECT_TRUE(p.Reopen());
  EXPECT_TRUE(p.IsReadingOnArrival());
  ASSERT_EQ(write(master, "again\n", 6), 6);
  ASSERT_TRUE(testing_env::PumpUntil([&] { return p.got.size() == epoch.size() + 40 + 6; }));
  EXPECT_EQ(p.got.substr(p.got.size() - 6), "again\n");
  p.Close();
  EXPECT_FALSE(p.IsReadingOnArrival());
  close(slave);
  close(master);
  platform::SetVirtualClock(true);
}

// Bytes read on arrival go on when the port says so, and at the latest
// kLongestWaitMs after they came; a burst larger than the watcher's buffer
// goes on whole and in order, the rest waiting with the device meanwhile.
TEST_F(SerialPortTest, BytesReadOnArrivalGoOnWholeAndInOrder) {
  platform::SetVirtualClock(false);
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  platform::MapCommDevice(u"COM9:", name);
  HoldingPort p;
  ASSERT_TRUE(p.Open(9, 19200, u'N', 8, 1, 1024, 128, 0));
  ASSERT_TRUE(p.SetThresholds(0, 1));
  ASSERT_TRUE(p.IsReadingOnArrival());
  ASSERT_EQ(write(master, "held\n", 5), 5);
  ASSERT_TRUE(testing_env::PumpUntil([&] { return p.got == "held\n"; }));
  EXPECT_EQ(p.receives, 1);

  std::string burst;
  for (int line = 0; burst.size() < 3 * CSerialPort::kArrivalBufferSize + 100; ++line)
    burst += "line " + std::to_string(line) + " of a long burst\n";
  burst += "go\n";
  std::thread device([&] {
    for (size_t done = 0; done < burst.size();) {
      const ssize_t n = write(master, burst.data() + done, burst.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  });
  const bool whole = testing_env::PumpUntil([&] { return p.got.size() >= 5 + burst.size(); });
  device.join();
  ASSERT_TRUE(whole);
  EXPECT_EQ(p.got, "held\n" + burst);
  p.Close();
  close(slave);
  close(master);
  platform::SetVirtualClock(true);
}

// Under the virtual clock a terminal port that reads on arrival is polled.
TEST_F(SerialPortTest, VirtualClockKeepsTerminalPortsPolled) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  platform::MapCommDevice(u"COM9:", name);
  ArrivalPort p;
  ASSERT_TRUE(p.Open(9, 115200, u'N', 8, 1, 1024, 128, 0));
  ASSERT_TRUE(p.SetThresholds(0, 1));
  EXPECT_FALSE(p.IsReadingOnArrival());
  ASSERT_EQ(write(master, "polled\n", 7), 7);
  ASSERT_TRUE(testing_env::PumpUntil([&] {
    Tick();
    return p.got == "polled\n";
  }));
  p.Close();
  close(slave);
  close(master);
}

// The fake device has no input to wait on: a port that reads on arrival
// reads it on the ticks, one scripted chunk per poll as every port does.
TEST_F(SerialPortTest, FakeDeviceStaysPolledWhenReadingOnArrival) {
  auto dev = platform::AttachFakeSerialDevice(u"COM4:");
  ArrivalPort p;
  ASSERT_TRUE(p.Open(4, 9600, u'N', 8, 1, 1024, 128, 0));
  ASSERT_TRUE(p.SetThresholds(0, 1));
  EXPECT_FALSE(p.IsReadingOnArrival());
  dev->ScriptInput({"one", "two"});
  Tick();
  EXPECT_EQ(p.got, "one");
  Tick();
  EXPECT_EQ(p.got, "onetwo");
}

// The silence that ends a burst follows the line's speed.
TEST_F(SerialPortTest, BurstQuietFollowsTheSpeed) {
  struct Case {
    DWORD baud;
    std::uint32_t micros;
  } cases[] = {{0, 1000}, {921600, 1000}, {115200, 1000}, {38400, 1041}, {19200, 2083}, {9600, 4166}, {1200, 33333}, {300, 50000}};
  for (const Case& c : cases) EXPECT_EQ(CSerialPort::BurstQuietMicros(c.baud), c.micros) << c.baud;
}

// Two tests of one program, one after the other: the fake the first attached
// (with input it never read) and the name it mapped are gone in the second,
// where its fake would otherwise answer for the name.
TEST(SerialStandIns, AreGoneInTheNextTest) {
  struct OneTest : DeviceTest {
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
  };
  {
    OneTest first;
    first.Begin();
    platform::AttachFakeSerialDevice(u"COM1:")->QueueInput("$GPGGA,1*00\r\n");
    platform::MapCommDevice(u"COM5:", "/dev/null");
    first.End();
  }
  OneTest second;
  second.Begin();
  HANDLE port = OpenCommDevice(u"COM1:");
  EXPECT_EQ(port, INVALID_HANDLE_VALUE) << "the first test's fake answered";
  if (port != INVALID_HANDLE_VALUE) CloseCommDevice(port);
  EXPECT_EQ(platform::CommDeviceHostPath(u"COM5:"), "");
  second.End();
}

}  // namespace
