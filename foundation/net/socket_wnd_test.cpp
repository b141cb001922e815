/*
 * Drives the socket window against a real loopback server and checks the events, slot states and
 * held bytes that result. A test window records its notifications as text while a hook records
 * code and value pairs. Worker events arrive as sent messages, so the tests pump messages until a
 * condition holds instead of sleeping. The buffer tests bypass the network and feed blocks
 * straight into the event handler, which makes block sizes exact.
 */
#include "foundation/net/socket_wnd.h"

#include <string>
#include <vector>

#include "testing/loopback_server.h"
#include "testing/test_env.h"

namespace {

using testing_env::LoopbackServer;
using testing_env::PumpUntil;

// Namespace scope because the hook is a plain function pointer and cannot capture; SetUp empties
// it so that calls from an earlier test do not count.
std::vector<std::pair<DWORD, DWORD>> g_hookCalls;
void RecordHook(DWORD code, DWORD value) { g_hookCalls.emplace_back(code, value); }

class Wnd : public CQRXSocketWnd {
 public:
  std::vector<std::string> events;
  DWORD lastId = 0;
  // Grows across connections and is not reduced by Receive, unlike the window's own buffer.
  std::string received;

 protected:
  void OnConnected(DWORD id, const char* peer, WORD port) override {
    lastId = id;
    events.push_back("connected " + std::string(peer) + ":" + std::to_string(port));
  }
  // Yields "disconnected 1" when the id matches the latest connected one, else "disconnected 0".
  void OnDisconnected(DWORD id) override { events.push_back("disconnected " + std::to_string(id == lastId)); }
  void OnReceive(DWORD, const BYTE* bytes, DWORD count) override {
    received.append(reinterpret_cast<const char*>(bytes), count);
  }
  void OnConnectFailed(DWORD error) override { events.push_back("failed " + std::to_string(error)); }
};

class SocketWndTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    g_hookCalls.clear();
  }
  // Connects to the server and waits for the connection event.
  void ConnectTo(Wnd& w, LoopbackServer& server, const char* host = "127.0.0.1") {
    // Ids start at 1, so 0 marks "not connected yet"; without the reset, an earlier connection's
    // id would satisfy the wait below.
    w.lastId = 0;
    ASSERT_TRUE(w.Connect(host, server.port()));
    ASSERT_TRUE(server.Accept());
    // The worker sets the state before it sends the event, so the state alone could pass before
    // OnConnected has run.
    ASSERT_TRUE(PumpUntil([&] { return w.GetSlotState(0) == SlotConnected && w.lastId != 0; }));
  }
  // Hands the window a block as the worker would.
  static void Inject(Wnd& w, const std::string& bytes) {
    SocketDataBlock block{w.lastId, reinterpret_cast<const BYTE*>(bytes.c_str()), DWORD(bytes.size())};
    w.OnSocketEvent(SocketData, reinterpret_cast<LPARAM>(&block));
  }
  static std::string Drain(Wnd& w, DWORD maximum = 8192) {
    std::string out(maximum, '\0');
    out.resize(w.Receive(w.lastId, out.data(), maximum));
    return out;
  }
};

TEST_F(SocketWndTest, ConnectsReceivesAndSeesThePeerClose) {
  LoopbackServer server;
  Wnd w;
  w.SetEventHook(RecordHook);
  EXPECT_EQ(Drain(w), "");  // before any data
  ConnectTo(w, server);
  EXPECT_EQ(w.events[0], "connected 127.0.0.1:" + std::to_string(server.port()));
  for (const char* host : {"127.0.0.1", "localhost"}) {
    EXPECT_FALSE(w.Connect(host, server.port()));  // slot 0 is busy
  }
  ASSERT_TRUE(server.Send("$GPGGA,1\r\n"));
  // TCP may deliver the 10 bytes in several blocks, so the wait is for the total, not for one
  // event.
  ASSERT_TRUE(PumpUntil([&] { return w.received.size() == 10; }));
  EXPECT_EQ(Drain(w), "$GPGGA,1\r\n");
  DWORD first = w.lastId;
  server.CloseClient();
  ASSERT_TRUE(PumpUntil([&] { return w.events.size() == 2; }));
  EXPECT_EQ(w.events[1], "disconnected 1");
  EXPECT_EQ(w.GetSlotState(0), SlotFree);
  ASSERT_FALSE(g_hookCalls.empty());
  EXPECT_EQ(g_hookCalls.front(), std::make_pair(DWORD(SocketConnected), first));
  EXPECT_EQ(g_hookCalls.back(), std::make_pair(DWORD(SocketDisconnected), first));
  // A new connection, by name this time, gets a higher id.
  ConnectTo(w, server, "localhost");
  EXPECT_GT(w.lastId, first);
}

TEST_F(SocketWndTest, RefusedConnectionReportsOnceAndFreesTheSlot) {
  int port;
  {
    LoopbackServer gone;
    port = gone.port();
  }
  Wnd w;
  w.SetEventHook(RecordHook);
  ASSERT_TRUE(w.Connect("127.0.0.1", port));
  ASSERT_TRUE(PumpUntil([&] { return !w.events.empty(); }));
  EXPECT_EQ(w.events, (std::vector<std::string>{"failed " + std::to_string(WSAECONNREFUSED)}));
  // The error code goes to OnConnectFailed alone; the hook gets 0 with this event.
  EXPECT_EQ(g_hookCalls, (std::vector<std::pair<DWORD, DWORD>>{{SocketConnectFailed, 0}}));
  EXPECT_EQ(w.GetSlotState(0), SlotFree);
  // Unknown names and overlong hosts fail too, the latter at once.
  ASSERT_TRUE(w.Connect("no-such-host.invalid", port));
  // Names are resolved on the worker, so Connect returns true and the failure arrives later as an
  // event.
  ASSERT_TRUE(PumpUntil([&] { return w.events.size() == 2; }));
  EXPECT_EQ(w.events[1].rfind("failed ", 0), 0u);
  EXPECT_FALSE(w.Connect(std::string(128, 'a').c_str(), port));
}

TEST_F(SocketWndTest, ReceiveBufferKeepsTheNewestBytes) {
  LoopbackServer server;
  Wnd w;
  ConnectTo(w, server);
  std::string a(3000, 'a'), b(2000, 'b');
  // A repeating alphabet, unlike one repeated letter, shows when the wrong end of the block was
  // dropped.
  for (int i = 0; i < 3000; ++i) a[i] = char('A' + i % 26);
  Inject(w, a);
  Inject(w, b);
  // 3000 + 2000 exceeds 4096 by 904, so 4096 - 2000 = 2096 bytes of the first block stay, from
  // offset 904 on.
  EXPECT_EQ(Drain(w), a.substr(904) + b);  // the first 904 bytes are gone
  Inject(w, a);
  std::string full(4096, 'f');
  Inject(w, full);
  EXPECT_EQ(Drain(w), full);  // a whole buffer replaces what was held
  Inject(w, a);
  EXPECT_EQ(Drain(w, 2047), a.substr(0, 2047));
  EXPECT_EQ(Drain(w, 2047), a.substr(2047));  // the other 953, in order
  EXPECT_EQ(Drain(w), "");
}

TEST_F(SocketWndTest, NewConnectionStartsWithAnEmptyBuffer) {
  LoopbackServer old, fresh;
  Wnd w;
  ConnectTo(w, old);
  ASSERT_TRUE(old.Send("$GPGGA,stale\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return !w.received.empty(); }));
  w.Disconnect();  // the source changes with bytes left unread
  ConnectTo(w, fresh);
  // Buffers belong to slots, not ids: without the reset in Connect, the stale bytes would be
  // readable under the new id.
  EXPECT_EQ(Drain(w), "");
  ASSERT_TRUE(fresh.Send("$GPGGA,new\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return w.received.size() == 14 + 12; }));
  EXPECT_EQ(Drain(w), "$GPGGA,new\r\n");
}

TEST_F(SocketWndTest, DisconnectAndDestructionStopTheWorker) {
  LoopbackServer server;
  {
    Wnd w;
    ConnectTo(w, server);
    w.Disconnect();
    // No pumping is needed: Disconnect joins the worker, which frees the slot and sends its last
    // event before it ends.
    EXPECT_EQ(w.GetSlotState(0), SlotFree);
    EXPECT_EQ(w.events.back(), "disconnected 1");
    ConnectTo(w, server);
  }  // destroyed while connected: joins without hanging
  Wnd pending;
  // Declared after the server, so it is destroyed first, with the worker stopped at whatever stage
  // it has reached.
  ASSERT_TRUE(pending.Connect("127.0.0.1", server.port()));  // never accepted
}

}  // namespace
