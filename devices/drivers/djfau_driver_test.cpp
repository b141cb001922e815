// The DJF/AU controller against a controller simulated by a TCP server on
// the loopback interface.
#include <poll.h>
#include <unistd.h>

#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/djfau_driver.h"
#include "testing/loopback_server.h"

namespace {

using namespace devices_test;

class DjfAuTest : public DeviceSimTest {
 protected:
  CDjfAuDriver& Connect(const char16_t* ip = u"127.0.0.1") {
    const CString port = FormatString(u"%d", server.port());
    auto& d = Start<CDjfAuDriver>({{u"IP", ip}, {u"Port", port.GetString()}});
    EXPECT_TRUE(opened);
    EXPECT_TRUE(server.Accept(2000));
    return d;
  }
  // What the controller has received, once nothing more comes for 30 ms.
  std::string Received() {
    std::string out;
    char buf[512];
    pollfd p{server.client(), POLLIN, 0};
    while (::poll(&p, 1, 30) == 1) {
      const ssize_t n = ::read(server.client(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // The controller answers; the driver takes it at its next tick.
  void Answer(const std::string& bytes) {
    server.Send(bytes);
    ::usleep(20000);
    driver->OnTick();
  }

  testing_env::LoopbackServer server;
};

TEST_F(DjfAuTest, SentencesGoOutAndAnswersComeBackAsAppliedRates) {
  auto& d = Connect();
  d.SetTargetRate(12.5, 0);
  d.Update(false);
  EXPECT_EQ(Received(), "$V,125,*60\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // Noise, a line without a comma (taken without effect), then two answers
  // in one piece: the first counts now, the second at the next update.
  Answer("zz\r\n$OK\r\n$A,123\r\n$A,200\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 12.3);
  d.Update(true);  // stopped: nothing is sent, the waiting answer is taken
  EXPECT_EQ(Received(), "");
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 20.0);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  // An answer split over two reads; a lone byte after its LF is kept as the
  // start of the next line.
  Answer("$A,7");
  EXPECT_EQ(d.GetBufferFill(), 4);
  Answer("5\n$");
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 7.5);
  Answer("A,80\r\n");
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 8.0);
}

TEST_F(DjfAuTest, AddressesAndPorts) {
  struct Case {
    const char16_t* ip;
    const char16_t* port;
    int portUsed;
  } cases[] = {
      {u"127.0.0.1", u"", 23},  // empty or 0 is the telnet port
      {u"127.0.0.1", u"0", 23},
      {u"", u"4001", 4001},                  // no address
      {u"controller.local", u"4001", 4001},  // not a dotted address
      {u"127.0.0.1", u"70000", 70000},       // not a port
  };
  for (const Case& c : cases) {
    auto& d = Start<CDjfAuDriver>({{u"IP", c.ip}, {u"Port", c.port}});
    if (c.portUsed == 23) EXPECT_EQ(opened, d.IsConnected());
    else EXPECT_FALSE(opened);
    EXPECT_EQ(d.GetPort(), c.portUsed);
  }
  // A controller that refuses the connection.
  server.StopListening();
  const CString port = FormatString(u"%d", server.port());
  EXPECT_FALSE((Start<CDjfAuDriver>({{u"IP", u"127.0.0.1"}, {u"Port", port.GetString()}}), opened));
}

TEST_F(DjfAuTest, ASilentControllerWaitsAndAClosedOneIsConnectedAgain) {
  auto& d = Connect();
  // Silent: every update returns at once and the status waits.
  for (int i = 0; i < 3; ++i) {
    d.SetTargetRate(3.0, 0);
    d.Update(false);
    d.OnTick();
    EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  }
  EXPECT_EQ(Received(), "$V,30,*55\r\n$V,30,*55\r\n$V,30,*55\r\n");
  // A line that never ends fills the buffer; it is dropped to the next "$".
  Answer("$" + std::string(1500, 'z'));
  Answer("$A,31\r\n");
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 3.1);

  // The controller closes the connection: an error until the next update
  // connects again, and the sentences go to the new connection.
  server.CloseClient();
  ::usleep(20000);
  d.OnTick();
  EXPECT_EQ(d.GetExchangeState(), CDjfAuDriver::kReceiveError);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_FALSE(d.IsConnected());
  d.SetTargetRate(0.0, 0);
  d.Update(false);  // connects, without waiting for it
  ASSERT_TRUE(server.Accept(2000));
  ::usleep(20000);
  d.Update(false);
  EXPECT_TRUE(d.IsConnected());
  // On the loopback the connect may be made at once, and the first update
  // sends as well.
  const std::string sentence = "$V,0,*66\r\n", received = Received();
  EXPECT_TRUE(received == sentence || received == sentence + sentence) << received;
  Answer("$A,0\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
}

}  // namespace
