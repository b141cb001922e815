/*
 * Runs IPv4 TCP client connections on POSIX sockets and turns errno values into Winsock numbers.
 * Each connection pairs its socket with an eventfd, and the waits for connecting and reading poll
 * both, so Cancel can end them from another thread. Create comes first, then Connect, or
 * StartConnect followed by FinishConnect while the result is 0. Nothing here clears the cancelled
 * flag, so a cancelled connection stays cancelled even after a new Create.
 */
#include "platform/socket.h"
#include "platform/fault_injection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

DWORD SocketError(int e) {
  switch (e) {
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETDOWN: return WSAENETDOWN;
    case ECONNRESET: return WSAECONNRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ENOTCONN: return WSAENOTCONN;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EINTR: return WSAEINTR;
    default: return WSAEINVAL;
  }
}

}  // namespace

namespace platform {

TcpConnection::~TcpConnection() { Close(); }

bool TcpConnection::Create(DWORD& error) {
  // Releases descriptors left from an earlier Create, which would otherwise leak.
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) {
    error = SocketError(errno);
    return false;
  }
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    // Translated before Close, whose system calls may change errno.
    error = SocketError(errno);
    Close();
    return false;
  }
  return true;
}

bool TcpConnection::Connect(std::uint32_t address, std::uint16_t port, DWORD& error, int connectTimeoutMs) {
  int r = StartConnect(address, port, error);
  if (r == 0) r = FinishConnect(connectTimeoutMs, error);
  // A 0 still left here means FinishConnect ran out of time; only this case needs its error set,
  // as -1 already carries one.
  if (r == 0) error = WSAETIMEDOUT;
  return r == 1;
}

int TcpConnection::StartConnect(std::uint32_t address, std::uint16_t port, DWORD& error) {
  if (fd_ < 0) {
    error = WSAENOTCONN;
    return -1;
  }
  if (cancelled_) {
    error = WSAEINTR;
    return -1;
  }
  if (faults::ShouldFail(faults::Kind::kSocketConnect)) {
    error = SocketError(errno);
    return -1;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // Stored unswapped because callers pass network byte order; another htons would undo theirs on a
  // little-endian host.
  sa.sin_port = port;
  sa.sin_addr.s_addr = address;
  const int flags = fcntl(fd_, F_GETFL);
  // Non-blocking mode makes connect return EINPROGRESS at once, leaving the wait to poll, which
  // can also watch wake_ and the time limit.
  fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return 1;
  }
  if (errno != EINPROGRESS) {
    error = SocketError(errno);
    return -1;
  }
  return 0;
}

int TcpConnection::FinishConnect(int timeoutMs, DWORD& error) {
  if (fd_ < 0) {
    error = WSAENOTCONN;
    return -1;
  }
  pollfd p[2] = {{fd_, POLLOUT, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    int w = ::poll(p, 2, timeoutMs);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error = SocketError(errno);
      return -1;
    }
    if (w == 0) return 0;
    break;
  }
  // Tested before the socket's own result because Cancel also shuts the socket down, and that must
  // be reported as WSAEINTR.
  if (cancelled_ || (p[1].revents & POLLIN)) {
    error = WSAEINTR;
    return -1;
  }
  int soError = 0;
  socklen_t len = sizeof soError;
  // Poll tells only that the attempt ended; SO_ERROR tells how, with 0 for success.
  getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
  if (soError != 0) {
    error = SocketError(soError);
    return -1;
  }
  // SendAll needs blocking mode again: otherwise a full send buffer would give EAGAIN and be
  // reported as a timeout.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return 1;
}

bool TcpConnection::Bind(std::uint16_t port, DWORD& error) {
  if (fd_ < 0) {
    error = WSAENOTCONN;
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = port;
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    error = SocketError(errno);
    return false;
  }
  return true;
}

int TcpConnection::WaitReadable(int timeoutMs, DWORD& error) {
  if (fd_ < 0) {
    error = WSAENOTCONN;
    return -1;
  }
  pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (cancelled_) {
      error = WSAEINTR;
      return -1;
    }
    int w = ::poll(p, 2, timeoutMs);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error = SocketError(errno);
      return -1;
    }
    if (cancelled_ || (p[1].revents & POLLIN)) {
      error = WSAEINTR;
      return -1;
    }
    // An error or hang-up on the socket also counts as 1; the recv that follows reports it.
    return w == 0 ? 0 : 1;
  }
}

void TcpConnection::SetSendTimeout(int timeoutMs) {
  if (fd_ < 0) return;
  timeval tv{};
  tv.tv_sec = timeoutMs / 1000;
  // 2500 ms becomes 2 s and 500000 µs.
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int TcpConnection::Receive(void* buffer, int n, DWORD& error, int timeoutMs) {
  for (;;) {
    int w = WaitReadable(timeoutMs, error);
    if (w < 0) return -1;
    if (w == 0) {
      error = WSAETIMEDOUT;
      return -1;
    }
    // MSG_DONTWAIT keeps a false readiness report from blocking outside the poll; EAGAIN then
    // starts a new wait with the full timeoutMs.
    ssize_t r = ::recv(fd_, buffer, static_cast<size_t>(n), MSG_DONTWAIT);
    if (r >= 0) return static_cast<int>(r);
    if (errno == EAGAIN || errno == EINTR) continue;
    error = SocketError(errno);
    return -1;
  }
}

bool TcpConnection::SendAll(const void* buffer, int n, DWORD& error) {
  const char* p = static_cast<const char*>(buffer);
  while (n > 0) {
    if (cancelled_) {
      error = WSAEINTR;
      return false;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE. A send
    // may take only part: with 600 of 1000 bytes taken, the loop continues with 400. After a
    // failure, the caller isn't told how many bytes went out.
    ssize_t w = ::send(fd_, p, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      error = WSAETIMEDOUT;
      return false;
    }
    if (w <= 0) {
      error = SocketError(errno);
      return false;
    }
    p += w;
    n -= static_cast<int>(w);
  }
  return true;
}

void TcpConnection::Cancel() {
  // Set before the wake-ups so that a woken thread finds the flag already true.
  cancelled_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // wakes a blocked send
  if (wake_ >= 0) {
    std::uint64_t one = 1;
    // The counter is never read back, so wake_ stays readable and later polls return at once too.
    [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
  }
}

void TcpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
  // The -1 values make a repeated Close, such as the destructor's, do nothing.
  fd_ = wake_ = -1;
}

bool ParseDottedAddress(const char* text, std::uint32_t& address) {
  in_addr a{};
  if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
  address = a.s_addr;
  return true;
}

bool ResolveHostAddress(const char* host, std::uint32_t& address, DWORD& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // Blocks until the resolver answers; Cancel has no effect on it.
  int r = getaddrinfo(host, nullptr, &hints, &list);
  if (r != 0 || !list) {
    error = r == EAI_AGAIN ? WSATRY_AGAIN : r == EAI_NODATA ? WSANO_DATA : WSAHOST_NOT_FOUND;
    if (list) freeaddrinfo(list);
    return false;
  }
  // The cast holds because the hints ask for AF_INET results only.
  address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(list);
  return true;
}

std::string DottedAddress(std::uint32_t address) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

std::uint16_t HostToNetworkShort(std::uint16_t v) { return htons(v); }
std::uint16_t NetworkToHostShort(std::uint16_t v) { return ntohs(v); }

}  // namespace platform
