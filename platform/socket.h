// Blocking IPv4 TCP client sockets with the device's (Winsock) error numbers.
//
// A connection blocks its thread in Connect and Receive; another thread may
// Cancel it, which makes a blocked or later call return at once with
// WSAEINTR. Close must wait until no thread is inside a call.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/types.h"

constexpr DWORD WSAEINTR = 10004;
constexpr DWORD WSAEINVAL = 10022;
constexpr DWORD WSAEMFILE = 10024;
constexpr DWORD WSAENETDOWN = 10050;
constexpr DWORD WSAENETUNREACH = 10051;
constexpr DWORD WSAECONNABORTED = 10053;
constexpr DWORD WSAECONNRESET = 10054;
constexpr DWORD WSAENOTCONN = 10057;
constexpr DWORD WSAETIMEDOUT = 10060;
constexpr DWORD WSAECONNREFUSED = 10061;
constexpr DWORD WSAEHOSTUNREACH = 10065;
constexpr DWORD WSAHOST_NOT_FOUND = 11001;
constexpr DWORD WSATRY_AGAIN = 11002;
constexpr DWORD WSANO_DATA = 11004;

namespace platform {

class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Makes the socket; false with the error code on failure.
  bool Create(DWORD& error);
  // Binds the socket to every local address and the port (network byte
  // order; 0 for any port).
  bool Bind(std::uint16_t port, DWORD& error);
  // Connects to an IPv4 address and port (both in network byte order).
  // Blocks until connected, refused, timed out (connectTimeoutMs) or cancelled.
  bool Connect(std::uint32_t address, std::uint16_t port, DWORD& error, int connectTimeoutMs = 30000);
  // Starts connecting without waiting: 1 connected, 0 under way (FinishConnect
  // tells when it is done), -1 failed.
  int StartConnect(std::uint32_t address, std::uint16_t port, DWORD& error);
  // Waits up to timeoutMs (0: not at all) for a connect under way: 1
  // connected, 0 still under way, -1 failed or cancelled.
  int FinishConnect(int timeoutMs, DWORD& error);
  // Receives up to n bytes: the count (> 0), 0 when the peer closed, -1 on an
  // error, a cancel or after timeoutMs without data (WSAETIMEDOUT; -1 waits
  // without limit).
  int Receive(void* buffer, int n, DWORD& error, int timeoutMs = -1);
  // Waits up to timeoutMs for data (or the peer's close): 1 when there is
  // some, 0 after the time, -1 on an error or a cancel.
  int WaitReadable(int timeoutMs, DWORD& error);
  // Sends give up after this long without progress (0: no limit).
  void SetSendTimeout(int timeoutMs);
  // Sends all bytes (tests and peers); false on failure.
  bool SendAll(const void* buffer, int n, DWORD& error);
  // Thread-safe: ends any blocked call (a blocked send too) and makes later
  // calls fail.
  void Cancel();
  bool IsCancelled() const { return cancelled_.load(); }
  void Close();

 private:
  int fd_ = -1;
  int wake_ = -1;  // eventfd written by Cancel
  std::atomic<bool> cancelled_{false};
};

// "a.b.c.d" to an IPv4 address in network byte order; false when the text is
// not a dotted address.
bool ParseDottedAddress(const char* text, std::uint32_t& address);
// Resolves a host name to its first IPv4 address (network byte order).
bool ResolveHostAddress(const char* host, std::uint32_t& address, DWORD& error);
// An address in network byte order as dotted text.
std::string DottedAddress(std::uint32_t address);
std::uint16_t HostToNetworkShort(std::uint16_t v);
std::uint16_t NetworkToHostShort(std::uint16_t v);

}  // namespace platform
