// CQRXSocketWnd: the program's TCP client.
//
// A hidden window that owns a table of connection slots. A worker thread per
// connection connects (blocking) and then receives (blocking); it hands every
// event to the user-interface thread with a sent UM_SOCKET_EVENT, so receive
// buffers, notifications and the event hook run on the user-interface thread
// only and need no lock. The client connection always uses slot 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/window.h"

constexpr UINT UM_SOCKET_EVENT = WM_USER + 102;  // 0x466

enum SocketEventCode : DWORD {
  SocketConnected = 0,
  SocketDisconnected = 1,
  SocketData = 2,
  SocketConnectFailed = 3,
};

struct SocketPeerAddress {
  std::uint16_t family;
  std::uint16_t port;     // network byte order
  std::uint32_t address;  // network byte order
  std::uint8_t zero[8];
};

struct SocketSlot {
  std::atomic<DWORD> connectionId{0};  // 0 while the slot never held a connection
  std::unique_ptr<platform::TcpConnection> socket;
  SocketPeerAddress peer{};
  std::atomic<LONG> state{0};  // SocketSlotState
  std::unique_ptr<CWinThread> thread;
};

enum SocketSlotState : LONG { SlotFree = 0, SlotConnecting = 1, SlotConnected = 2, SlotClosing = 3 };

struct SocketReceiveBuffer {
  static constexpr DWORD kSize = 4096;
  BYTE data[kSize];
  DWORD count;  // bytes held, oldest first
};

// One received block as the worker hands it over (valid during the send only).
struct SocketDataBlock {
  DWORD connectionId;
  const BYTE* bytes;  // followed by one zero byte
  DWORD count;
};

using SocketEventHook = void (*)(DWORD code, DWORD value);

class CQRXSocketWnd : public CWnd {
 public:
  static constexpr int kSlotCount = 256;
  static constexpr size_t kMaxHostLength = 127;

  CQRXSocketWnd();
  ~CQRXSocketWnd() override;

  void SetEventHook(SocketEventHook hook);
  // Starts a connection attempt on slot 0; true means only that it began.
  // False while slot 0 is busy, or for a host longer than 127 characters.
  bool Connect(const char* host, UINT port);
  // Copies up to maximum held bytes of that connection, oldest first, and
  // removes them; 0 when there are none.
  DWORD Receive(DWORD connectionId, void* destination, DWORD maximum);
  // Ends the connection of slot 0 (connecting or connected) and waits for its
  // worker; the worker's last events are delivered meanwhile.
  void Disconnect();
  LONG GetSlotState(int slot) const { return m_slots[slot].state.load(); }

  LRESULT OnSocketEvent(WPARAM code, LPARAM value);
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  virtual void OnConnected(DWORD /*connectionId*/, const char* /*peerAddress*/, WORD /*port*/) {}
  virtual void OnDisconnected(DWORD /*connectionId*/) {}
  virtual void OnReceive(DWORD /*connectionId*/, const BYTE* /*bytes*/, DWORD /*count*/) {}
  virtual void OnConnectFailed(DWORD /*error*/) {}

 private:
  struct ThreadArg;
  static UINT ConnectionThread(LPVOID arg);
  int FindSlot(DWORD connectionId) const;

  SocketSlot m_slots[kSlotCount];
  std::unique_ptr<SocketReceiveBuffer> m_buffers[kSlotCount];
  SocketEventHook m_hook;
};
