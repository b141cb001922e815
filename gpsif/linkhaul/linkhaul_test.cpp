/*
 * Drives the serial-port library through its exports, bound by name, with a pseudo-terminal
 * standing in for the device. Bytes sent into the terminal pass through the port's read thread to
 * a callback that collects them in Deliveries, and the tests wait there because delivery is
 * asynchronous. Writes go the other way and are read back from the terminal. Refusals are checked
 * by return value and by the texts of the message boxes.
 */
#include "gpsif/linkhaul/linkhaul.h"

#include <gtest/gtest.h>

#include <string>

#include "gpsif/testing/gpsif_test_support.h"
#include "platform/ui/testhooks.h"

namespace {

class LinkhaulTest : public GpsifTest {
 protected:
  void SetUp() override {
    GpsifTest::SetUp();
    ASSERT_TRUE(api_.Bind(Load(u"Linkhaul")));
    // Deliveries is static, so what an earlier test collected would otherwise count towards this
    // one.
    Deliveries::Clear();
  }
  // A port on the pseudo-terminal, reading in the given mode.
  int OpenReading(int mode, unsigned char trigger, std::uint32_t block, std::uint32_t readSize = 1024) {
    int h = api_.CreateHandle();
    EXPECT_GE(h, 0);
    EXPECT_EQ(api_.OpenPort(h, u"COM1:"), 0u);
    // The write buffer is 64 bytes here; the overflow test relies on that size.
    EXPECT_EQ(api_.UseStandardSettings(h, 38400, 8, NOPARITY, ONESTOPBIT, readSize, 64), 0u);
    EXPECT_TRUE(api_.EnableReading(h, mode, trigger, block));
    // Has to follow EnableReading, since the library refuses a callback while reading is off.
    EXPECT_TRUE(api_.SetDataArrivalCallback(h, &Deliveries::Callback));
    return h;
  }
  LinkhaulApi api_;
  PseudoTerminal pty_{u"COM1:"};
};

TEST_F(LinkhaulTest, SixthHandleRefused) {
  for (int i = 0; i < kLinkhaulMaxPorts; ++i) EXPECT_EQ(api_.CreateHandle(), i);
  EXPECT_EQ(api_.CreateHandle(), -1);
  ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Error: Maximum CommPorts Exceeded."});
  EXPECT_EQ(platform::ToUtf8(platform::test::MessageBoxes()[0].caption.view()), "Linkhaul.dll");
  // A freed handle in the middle of the range is handed out again, although 0 to 2 and 4 are still
  // taken.
  api_.FreeHandle(3);
  EXPECT_EQ(api_.CreateHandle(), 3);
}

TEST_F(LinkhaulTest, LinesEndAtTheTrigger) {
  int h = OpenReading(kLnkhTriggerMode, '\n', 0);
  // Applies new settings while reading is already on; the deliveries below must go on regardless.
  EXPECT_EQ(api_.UseStandardSettings(h, 4800, 8, NOPARITY, ONESTOPBIT, 1024, 64), 0u);
  pty_.Send("A\r\nB");
  EXPECT_EQ(Deliveries::WaitFor(1), std::vector<std::string>{"A\r\n"});
  LNKH_STATISTICS s{};
  // The "B" has no trigger yet, so it stays in the buffer as one byte with no trigger counted. It
  // is polled for because it may arrive after the first delivery.
  WaitUntil([&] {
    api_.GetStatistics(h, &s);
    return s.bytesBuffered == 1;
  });
  EXPECT_EQ(s.bytesBuffered, 1u);
  EXPECT_EQ(s.triggersBuffered, 0u);
  EXPECT_GE(s.commEvents, 1u);
  pty_.Send("\n");
  EXPECT_EQ(Deliveries::WaitFor(2), (std::vector<std::string>{"A\r\n", "B\n"}));
  api_.FreeHandle(h);
  EXPECT_FALSE(api_.IsReadingEnabled(h));
}

TEST_F(LinkhaulTest, SecondaryTriggerAfterThePrimary) {
  int h = OpenReading(kLnkhTriggerMode, '\n', 0);
  api_.SetSecondaryTriggerChar(h, '*');
  pty_.Send("X*Y");
  EXPECT_EQ(Deliveries::WaitFor(1), std::vector<std::string>{"X*"});
  // The "Y" left over from the first send is completed by the line feed. "P*Q" is not cut at the
  // star because the buffer also holds the primary trigger, which goes first.
  pty_.Send("\nP*Q\n");
  EXPECT_EQ(Deliveries::WaitFor(3), (std::vector<std::string>{"X*", "Y\n", "P*Q\n"}));
}

TEST_F(LinkhaulTest, BlocksAndRawReads) {
  int h = OpenReading(kLnkhBlockMode, 0, 10);
  pty_.Send("1234567");
  // Gives the seven bytes time to be read on their own; being fewer than ten, they must not be
  // delivered yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pty_.Send("89abcdef");
  // The block size is a minimum, not a cut length: 7 + 8 = 15 bytes come out as one delivery.
  EXPECT_EQ(Deliveries::WaitFor(1), std::vector<std::string>{"123456789abcdef"});
  api_.FreeHandle(h);
  Deliveries::Clear();
  h = OpenReading(kLnkhRawMode, 0, 0);
  pty_.Send("raw");
  EXPECT_EQ(Deliveries::WaitFor(1), std::vector<std::string>{"raw"});
}

TEST_F(LinkhaulTest, WholeLogInOneWriteLosesNoLine) {
  OpenReading(kLnkhTriggerMode, '\n', 0);
  std::string log;
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    lines.push_back("$GPGGA,line " + std::to_string(i) + "\r\n");
    log += lines.back();
  }
  pty_.Send(log);
  EXPECT_EQ(Deliveries::WaitFor(lines.size()), lines);
}

TEST_F(LinkhaulTest, OverrunDropsTheBuffer) {
  int h = OpenReading(kLnkhTriggerMode, '\n', 0, 16);
  api_.EnableOverRunMsg(h, true);
  // Sixteen bytes without a trigger fill the 16-byte read buffer. The next delivery is "ok" alone,
  // which shows that they were thrown away.
  pty_.Send(std::string(16, 'z'));
  ASSERT_TRUE(WaitUntil([&] { return !MessageTexts().empty(); }));
  EXPECT_EQ(MessageTexts()[0], "Error: buffer overrun.");
  pty_.Send("ok\n");
  EXPECT_EQ(Deliveries::WaitFor(1), std::vector<std::string>{"ok\n"});
}

TEST_F(LinkhaulTest, WritesGoOutAndOverflowPurges) {
  int h = OpenReading(kLnkhTriggerMode, '\n', 0);
  EXPECT_FALSE(api_.Write(h, reinterpret_cast<const unsigned char*>("x"), 1));
  EXPECT_EQ(MessageTexts().back(), "Error: Write operations have not been enabled.");
  ASSERT_TRUE(api_.EnableWriting(h));
  // A length of -1 makes the library take the text up to its NUL, here 12 bytes.
  EXPECT_TRUE(api_.Write(h, reinterpret_cast<const unsigned char*>("$PQZTQ,DID\r\n"), -1));
  api_.WaitForWrite(h);
  EXPECT_EQ(pty_.Receive(12), "$PQZTQ,DID\r\n");
  // One byte more than the write buffer holds. The write is refused whole, so nothing of it
  // reaches the terminal.
  std::string big(65, 'b');
  EXPECT_FALSE(api_.Write(h, reinterpret_cast<const unsigned char*>(big.data()), 65));
  EXPECT_EQ(MessageTexts().back(), "Error: Write Buffer overflow.");
  api_.WaitForWrite(h);
  EXPECT_EQ(pty_.Receive(1, 100), "");
  api_.DisableWriting(h);
  // With no write thread, waiting returns at once.
  api_.WaitForWrite(h);
  EXPECT_FALSE(api_.IsWritingEnabled(h));
}

TEST_F(LinkhaulTest, CallbackNeedsReading) {
  int h = api_.CreateHandle();
  EXPECT_FALSE(api_.SetDataArrivalCallback(h, &Deliveries::Callback));
  EXPECT_EQ(MessageTexts().back(), "Error: Call 'lnkhEnableReading()' before lnkhSetDataArrivalCallback()");
}

TEST_F(LinkhaulTest, FindsPortsByTheirComNumber) {
  int a = api_.CreateHandle(), b = api_.CreateHandle();
  // The names are kept whether or not the ports open.
  EXPECT_NE(api_.OpenPort(a, u"\\COM12:"), 0u);
  EXPECT_NE(api_.OpenPort(b, u"\\$device\\COM1:"), 0u);
  // The lookup ignores what surrounds the COM name, and COM12 is not mistaken for COM1.
  EXPECT_EQ(api_.GetExistingHandle(u"COM12:"), a);
  EXPECT_EQ(api_.GetExistingHandle(u"COM1:"), b);
  EXPECT_EQ(api_.GetExistingHandle(u"COM2:"), -1);
  EXPECT_EQ(api_.GetExistingHandle(u"GPS1:"), -1);
}

TEST_F(LinkhaulTest, BadHandlesAreRefused) {
  // The sevens are marks: they must survive, as a refused handle leaves the caller's structure
  // alone.
  LNKH_STATISTICS s{7, 7, 7};
  for (int bad : {-1, 5, 99999}) {
    EXPECT_NE(api_.OpenPort(bad, u"COM1:"), 0u);
    EXPECT_FALSE(api_.EnableReading(bad, 1, '\n', 0));
    EXPECT_FALSE(api_.EnableWriting(bad));
    EXPECT_FALSE(api_.Write(bad, reinterpret_cast<const unsigned char*>("x"), 1));
    api_.GetStatistics(bad, &s);
    api_.FreeHandle(bad);
  }
  EXPECT_EQ(s.commEvents, 7u);
}

TEST_F(LinkhaulTest, ActivityLogShowsEveryRead) {
  api_.OpenLogFile();
  OpenReading(kLnkhTriggerMode, '\n', 0);
  pty_.Send("$GPZDA\r\n");
  Deliveries::WaitFor(1);
  // Closed before reading, so that the log is complete on disk.
  api_.CloseLogFile();
  std::string log = testing_env::ReadDeviceFile(u"\\Program Files\\Plotmark\\Linkhaul.txt");
  EXPECT_EQ(log.rfind("\r\n\r\nLog File Opened: \r\n", 0), 0u) << log;
  // The carriage return and line feed of the sentence appear in the log as one tilde each.
  EXPECT_NE(log.find(" $GPZDA~~\r\n"), std::string::npos) << log;
}

}  // namespace
