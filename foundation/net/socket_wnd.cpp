#include "foundation/net/socket_wnd.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void NoHook(DWORD, DWORD) {}

// Connection ids are unique for the run, across every socket window.
std::atomic<DWORD> g_nextConnectionId{1};

}  // namespace

struct CQRXSocketWnd::ThreadArg {
  HWND wnd;
  SocketSlot* slot;
  char host[kMaxHostLength + 1];
  UINT port;
};

CQRXSocketWnd::CQRXSocketWnd() : m_hook(NoHook) {}

CQRXSocketWnd::~CQRXSocketWnd() {
  // The window goes first, so that no event reaches this half-destroyed
  // object; then every worker is stopped and waited for.
  if (m_hWnd) DestroyWindow();
  for (auto& slot : m_slots) {
    if (slot.state != SlotFree) slot.state = SlotClosing;
    if (slot.socket) slot.socket->Cancel();
  }
  for (auto& slot : m_slots) slot.thread.reset();  // joins
  for (auto& b : m_buffers) b.reset();
}

void CQRXSocketWnd::SetEventHook(SocketEventHook hook) { m_hook = hook ? hook : NoHook; }

bool CQRXSocketWnd::Connect(const char* host, UINT port) {
  if (!m_hWnd) CreateEx(0, AfxRegisterWndClass(0), u"CQRXSocketWnd", 0, 0, 0, 0, 0, nullptr, UINT_PTR(-1));
  SocketSlot& slot = m_slots[0];
  if (slot.state != SlotFree) return false;
  if (!host || std::strlen(host) > kMaxHostLength) return false;
  // The previous worker of the slot has reported its end; let it finish.
  slot.thread.reset();
  // A new connection starts empty: what the last one left unread is not its data.
  if (m_buffers[0]) m_buffers[0]->count = 0;
  slot.socket = std::make_unique<platform::TcpConnection>();
  // Marked here, before the worker runs, so that a second quick call sees it.
  slot.state = SlotConnecting;
  auto* arg = new ThreadArg{m_hWnd, &slot, {}, port};
  std::strncpy(arg->host, host, kMaxHostLength);
  slot.thread.reset(AfxBeginThread(ConnectionThread, arg));
  if (!slot.thread) {
    // No worker: the connection never starts.
    delete arg;
    slot.socket.reset();
    slot.state = SlotFree;
    return false;
  }
  return true;
}

// One thread per connection: connects, then receives until the peer closes,
// a receive fails or the connection is cancelled.
UINT CQRXSocketWnd::ConnectionThread(LPVOID p) {
  ThreadArg arg = *static_cast<ThreadArg*>(p);
  delete static_cast<ThreadArg*>(p);
  SocketSlot& slot = *arg.slot;
  platform::TcpConnection& socket = *slot.socket;

  DWORD error = 0;
  bool ok = socket.Create(error);
  std::uint32_t address = 0;
  if (ok && !platform::ParseDottedAddress(arg.host, address)) ok = platform::ResolveHostAddress(arg.host, address, error);
  std::uint16_t port = platform::HostToNetworkShort(static_cast<std::uint16_t>(arg.port));
  if (ok) {
    slot.peer = SocketPeerAddress{2, port, address, {}};
    ok = socket.Connect(address, port, error);
  }
  if (!ok) {
    socket.Close();
    slot.state = SlotFree;
    ::SendMessageW(arg.wnd, UM_SOCKET_EVENT, SocketConnectFailed, static_cast<LPARAM>(error));
    return 1;
  }
  DWORD id = g_nextConnectionId.fetch_add(1);
  slot.connectionId = id;
  LONG expected = SlotConnecting;
  slot.state.compare_exchange_strong(expected, SlotConnected);  // a cancel may have marked it closing
  ::SendMessageW(arg.wnd, UM_SOCKET_EVENT, SocketConnected, static_cast<LPARAM>(id));

  BYTE block[SocketReceiveBuffer::kSize + 1];
  while (slot.state == SlotConnected) {
    int n = socket.Receive(block, SocketReceiveBuffer::kSize, error);
    if (n < 0) break;
    if (n == 0) {
      slot.state = SlotClosing;
      break;
    }
    block[n] = 0;
    SocketDataBlock data{id, block, static_cast<DWORD>(n)};
    ::SendMessageW(arg.wnd, UM_SOCKET_EVENT, SocketData, reinterpret_cast<LPARAM>(&data));
  }
  socket.Close();
  slot.state = SlotFree;
  ::SendMessageW(arg.wnd, UM_SOCKET_EVENT, SocketDisconnected, static_cast<LPARAM>(id));
  return 0;
}

void CQRXSocketWnd::Disconnect() {
  SocketSlot& slot = m_slots[0];
  if (slot.state != SlotFree) {
    LONG expected = SlotConnected;
    slot.state.compare_exchange_strong(expected, SlotClosing);
  }
  if (slot.socket) slot.socket->Cancel();
  slot.thread.reset();  // joins, delivering the worker's last events
}

int CQRXSocketWnd::FindSlot(DWORD connectionId) const {
  for (int i = 0; i < kSlotCount; ++i)
    if (m_slots[i].connectionId == connectionId) return i;
  return -1;
}

DWORD CQRXSocketWnd::Receive(DWORD connectionId, void* destination, DWORD maximum) {
  int i = FindSlot(connectionId);
  if (i < 0 || !m_buffers[i] || m_buffers[i]->count == 0) return 0;
  SocketReceiveBuffer& b = *m_buffers[i];
  DWORD n = std::min(b.count, maximum);
  std::memcpy(destination, b.data, n);
  std::memmove(b.data, b.data + n, b.count - n);
  b.count -= n;
  return n;
}

LRESULT CQRXSocketWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == UM_SOCKET_EVENT) return OnSocketEvent(wParam, lParam);
  return CWnd::WindowProc(msg, wParam, lParam);
}

LRESULT CQRXSocketWnd::OnSocketEvent(WPARAM code, LPARAM value) {
  DWORD hookValue = 0;
  switch (code) {
    case SocketConnected: {
      DWORD id = static_cast<DWORD>(value);
      hookValue = id;
      int i = FindSlot(id);
      if (i >= 0) {
        const SocketPeerAddress& peer = m_slots[i].peer;
        std::string dotted = platform::DottedAddress(peer.address);
        OnConnected(id, dotted.c_str(), platform::NetworkToHostShort(peer.port));
      }
      break;
    }
    case SocketDisconnected:
      hookValue = static_cast<DWORD>(value);
      OnDisconnected(hookValue);
      break;
    case SocketData: {
      const auto* block = reinterpret_cast<const SocketDataBlock*>(value);
      hookValue = block->connectionId;
      int i = FindSlot(block->connectionId);
      if (i >= 0 && block->count > 0) {
        if (!m_buffers[i]) m_buffers[i] = std::make_unique<SocketReceiveBuffer>(SocketReceiveBuffer{{}, 0});
        SocketReceiveBuffer& b = *m_buffers[i];
        DWORD count = std::min(block->count, SocketReceiveBuffer::kSize);
        const BYTE* bytes = block->bytes + (block->count - count);
        if (b.count + count > SocketReceiveBuffer::kSize) {
          // Keep only the newest bytes held, so that the block fits.
          DWORD keep = SocketReceiveBuffer::kSize - count;
          std::memmove(b.data, b.data + (b.count - keep), keep);
          b.count = keep;
        }
        std::memcpy(b.data + b.count, bytes, count);
        b.count += count;
      }
      OnReceive(block->connectionId, block->bytes, block->count);
      break;
    }
    case SocketConnectFailed:
      OnConnectFailed(static_cast<DWORD>(value));
      break;
    default: break;
  }
  m_hook(static_cast<DWORD>(code), hookValue);
  return 0;
}
