/*
 * Checks the commands written to the GPS port byte for byte, and the state the device's answers
 * leave in the receiver. Each command test opens a receiver on a pseudo-terminal, reads at the far
 * end what the program wrote, and lets DeviceSays play the answer. The bus recorder counts the
 * fixes that come out of the same stream. Two tests need no open port: one hands ParseLine a long
 * line directly, the other asks the factory for a receiver.
 */
#include "positioning/gps/pilotline_receiver.h"

#include <memory>
#include <string>

#include "foundation/settings/editions.h"
#include "platform/clock.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"
#include "positioning/gps/receiver_commands.h"

namespace {

using namespace gpstest;

// The receiver on COM5:, whose far end the test plays.
class ReceiverCommandsTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    peer = std::make_unique<PtyPeer>(u"COM5:");
    ASSERT_TRUE(peer->ok());
    // Port 5 matches the COM5: name the peer is mapped to.
    Settings().m_gpsPort.m_Port = 5;
    Settings().m_gpsPort.m_Baud = 19200;
  }
  // Takes things down in the reverse of the order they were made, so the receiver is gone before
  // the line it has open. The program name is reset because the edition test changes it.
  void TearDown() override {
    bus.reset();
    receiver.reset();
    peer.reset();
    ResetProgramName();
    GpsTest::TearDown();
  }
  // Creates the receiver under test and then the recorder. The fixture owns the receiver, so the
  // reference holds until TearDown or another Make.
  template <class T>
  T& Make() {
    auto* r = new T();
    receiver.reset(r);
    bus = std::make_unique<BusRecorder>();
    return *r;
  }
  // The device's bytes arrive with the next polls of the port.
  void DeviceSays(const std::string& bytes) {
    peer->Send(bytes);
    // The port is polled on the virtual clock: without this step the bytes would stay unread on
    // the line.
    platform::AdvanceVirtualClock(200);
  }
  CPilotlineReceiver& Pilot() { return static_cast<CPilotlineReceiver&>(*receiver); }

  std::unique_ptr<PtyPeer> peer;
  std::unique_ptr<CGpsReceiver> receiver;
  std::unique_ptr<BusRecorder> bus;
};

TEST_F(ReceiverCommandsTest, TiltModuleCommandsAndReplies) {
  CGpsReceiver& r = Make<CGpsReceiver>();
  ASSERT_TRUE(r.Open());
  // Takes away whatever the open wrote, so that the next Receive returns the command alone.
  peer->Receive(50);

  ASSERT_TRUE(SetTiltLevel(r));
  // The checksum leaves out the "$": P, M, D, T, the comma and l give 50, 1D, 59, 0D, 21 and 4D in
  // turn.
  EXPECT_EQ(peer->Receive(), "$PMDT,l*4D\r\n");
  DeviceSays("$PMDT,<,Level\r\n");
  EXPECT_EQ(r.GetTiltStatus(), TiltLevelConfirmed);

  Settings().m_gpsPort.m_AntennaHeight = 10.5;  // feet
  ASSERT_TRUE(SetTiltAntennaHeight(r));
  // 10.5 feet goes out as 10 whole feet and 0.5 * 12 = 6 inches.
  EXPECT_EQ(peer->Receive(), "$PMDT,u,,10,6*4F\r\n");
  EXPECT_EQ(r.GetTiltStatus(), 0u);  // to be levelled again
  DeviceSays("$PMDT,<,GPS: 126\r\n");  // inches
  // The exact comparison also shows that the level bit stays clear; the height read next is 126 /
  // 12 = 10.5 feet.
  EXPECT_EQ(r.GetTiltStatus(), TiltHeightReceived);
  EXPECT_DOUBLE_EQ(r.GetTiltAntennaHeight(), 10.5);

  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_gpsPort.m_AntennaHeight = 3.2;  // metres
  ASSERT_TRUE(SetTiltAntennaHeight(r));
  EXPECT_EQ(peer->Receive(), "$PMDT,u,,,,3.200*7B\r\n");
  // The new height command has dropped the 10.5 reported earlier, and no answer has come yet.
  EXPECT_EQ(r.GetTiltAntennaHeight(), 0.0);

  ASSERT_TRUE(SaveTiltSettings(r));
  EXPECT_EQ(peer->Receive(), "$PMDT,x*59\r\n");
  DeviceSays("$PMDT,<,Flash\r\n");
  // Tested as one bit, since the height command clears only the level bit and others may still be
  // set.
  EXPECT_TRUE(r.GetTiltStatus() & TiltSettingsSaved);

  // A port that is not open takes nothing.
  r.Close();
  EXPECT_FALSE(SetTiltLevel(r));
  EXPECT_EQ(peer->Receive(50), "");
}

TEST_F(ReceiverCommandsTest, PilotlineAsksForItsSentencesOnOpen) {
  CPilotlineReceiver& r = Make<CPilotlineReceiver>();
  ASSERT_TRUE(r.Open());
  EXPECT_EQ(peer->Receive(), "Log GPGGA ontime 1\r\nLog GPVTG ontime 1\r\nLog GPGSV ontime 4\r\n");
  EXPECT_EQ(r.GetBaseName(), u"");
  EXPECT_FALSE(r.IsPathPending());
}

TEST_F(ReceiverCommandsTest, PilotlineCommandsByteForByte) {
  CPilotlineReceiver& r = Make<CPilotlineReceiver>();
  ASSERT_TRUE(r.Open());
  peer->Receive(50);

  r.RequestPath();
  EXPECT_EQ(peer->Receive(), "log setnav\r\n");
  r.SetPath(41.5164795, -84.914303, 41.511479, -84.90930312345);
  // Eight decimals each: 41.5164795 is padded to 41.51647950, and -84.90930312345 is rounded to
  // -84.90930312.
  EXPECT_EQ(peer->Receive(),
            "send,xcom2,\"qebreceiverconf,wayline,41.51647950,-84.91430300,41.51147900,-84.90930312\"\r\n");
  r.RequestBaseReport();
  EXPECT_EQ(peer->Receive(), "send,xcom2,\"qeblog,qeb_base_report\"\r\n");
  EXPECT_TRUE(r.ChangeBase(u"Station 7-\u00e9"));
  // The e-acute is sent as the one byte E9, not as its two UTF-8 bytes.
  EXPECT_EQ(peer->Receive(), "send,xcom2,\"qebchangebase,add,Station 7-\xe9\"\r\n");
}

TEST_F(ReceiverCommandsTest, ChangeBaseRefusesNamesThatLeaveTheQuotes) {
  CPilotlineReceiver& r = Make<CPilotlineReceiver>();
  ASSERT_TRUE(r.Open());
  peer->Receive(50);
  // The name with a zero inside is built with its length, 3; from the bare literal it would end
  // after the "a".
  const std::u16string bad[] = {u"a\"b", u"a\rb", u"a\nb", u"ok\"\r\nsend,xcom2,\"x", std::u16string(u"a\0b", 3),
                                u"\u0122quote"};  // U+0122 would be sent as its low byte, a quote
  for (const auto& name : bad) {
    EXPECT_FALSE(r.ChangeBase(CString(name)));
  }
  // Silence at the far end shows that a refused name sends nothing, not even the start of the
  // command.
  EXPECT_EQ(peer->Receive(50), "");
}

TEST_F(ReceiverCommandsTest, RepliesAreReadAndSentencesStillParsed) {
  CPilotlineReceiver& r = Make<CPilotlineReceiver>();
  ASSERT_TRUE(r.Open());
  peer->Receive(50);

  // A tag and an acknowledgement alone yield nothing.
  DeviceSays("[COM1]<OK\r\n");
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 0);
  EXPECT_EQ(r.GetBaseName(), u"");

  // A sentence after an acknowledgement in the same block.
  DeviceSays("<OK\r\n" + Nmea("GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 1);
  // 48 degrees and 07.038 minutes: 48 + 7.038 / 60 = 48.1173.
  EXPECT_NEAR(r.GetFix().m_latitude, 48.1173, 1e-9);

  // SETNAV with the path on its own line: 14 tokens.
  DeviceSays("[COM2]<SETNAV COM2 0 80.0 FINESTEERING 1337 400000.000 00000000 0000 1234 51.1 -114.0 51.2 -114.1\r\n");
  EXPECT_DOUBLE_EQ(r.GetPath()[0], 51.1);
  EXPECT_DOUBLE_EQ(r.GetPath()[3], -114.1);
  EXPECT_FALSE(r.IsPathPending());

  // The header alone (10 tokens); the next reply line brings the path.
  r.RequestPath();
  peer->Receive(50);
  // RequestPath has zeroed the 51.1 of the reply before, so a value seen later belongs to a later
  // reply.
  EXPECT_EQ(r.GetPath()[0], 0.0);
  DeviceSays("<SETNAV COM2 0 80.0 FINESTEERING 1337 400000.000 00000000 0000 1234\r\n");
  EXPECT_TRUE(r.IsPathPending());
  // The "<" and the blanks yield no token, and comma, semicolon and space all separate, so the
  // four numbers are tokens 0 to 3. What follows them is ignored.
  DeviceSays("<     52.25,-113.5;52.5 -113.75 0.0 \"FROM\" \"TO\"\r\n");
  EXPECT_FALSE(r.IsPathPending());
  EXPECT_DOUBLE_EQ(r.GetPath()[0], 52.25);
  EXPECT_DOUBLE_EQ(r.GetPath()[1], -113.5);
  EXPECT_DOUBLE_EQ(r.GetPath()[2], 52.5);
  EXPECT_DOUBLE_EQ(r.GetPath()[3], -113.75);

  // The base report: name in token 12, three values after it.
  r.RequestBaseReport();
  peer->Receive(50);
  DeviceSays(
      "#QEB_BASE_REPORT,COM2,0,55.0,FINESTEERING,1337,400000.000,00000000,0000,1234,1;NorthField,41.5,-84.9,230.25"
      "\r\n");
  // The semicolon separates like a comma, which makes the name token 11 counted from zero and the
  // report 15 tokens long, the fewest accepted.
  EXPECT_EQ(r.GetBaseName(), u"NorthField");
  EXPECT_DOUBLE_EQ(r.GetBaseValues()[0], 41.5);
  EXPECT_DOUBLE_EQ(r.GetBaseValues()[1], -84.9);
  EXPECT_DOUBLE_EQ(r.GetBaseValues()[2], 230.25);
  // A short report changes nothing.
  DeviceSays("#qeb_base_report,COM2,0;Other\r\n");
  // Four tokens are short of the 15 needed, so the name stored before stays.
  EXPECT_EQ(r.GetBaseName(), u"NorthField");
}

TEST_F(ReceiverCommandsTest, ReplyWithMoreTokensThanKept) {
  CPilotlineReceiver& r = Make<CPilotlineReceiver>();
  std::string line = "<SETNAV";
  // SETNAV and the numbers 2 to 100 make 100 tokens, of which 73 are kept. Counted from zero,
  // token 10 is "11" and token 13 is "14".
  for (int i = 2; i <= 100; ++i) line += " " + std::to_string(i);
  std::u16string wide(line.begin(), line.end());
  // ParseLine cuts the text in place and so needs a writable, zero-terminated buffer. With no CR
  // in it, the line ends at the terminator.
  r.ParseLine(wide.data());
  EXPECT_DOUBLE_EQ(r.GetPath()[0], 11.0);
  EXPECT_DOUBLE_EQ(r.GetPath()[3], 14.0);
}

TEST_F(ReceiverCommandsTest, TheEditionChoosesTheReceiver) {
  std::unique_ptr<CGpsReceiver> plain(CreateGpsReceiverForEdition());
  EXPECT_EQ(dynamic_cast<CPilotlineReceiver*>(plain.get()), nullptr);
  plain.reset();
  // The edition follows the program name, so the same factory call now gives the other class.
  SetProgramName(u"Pilotline Companion");
  std::unique_ptr<CGpsReceiver> pilot(CreateGpsReceiverForEdition());
  EXPECT_NE(dynamic_cast<CPilotlineReceiver*>(pilot.get()), nullptr);
}

}  // namespace
