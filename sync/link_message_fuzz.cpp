// Fuzz target: what a link peer sends. The first byte chooses a request head
// (even) or a response head (odd); the head is read from a loopback
// connection, then the lines after it as the session reads its commands, and
// the paths of "$RECEIVE," and "$SEND," lines are expanded and checked
// against the link's data folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sync/link_message.h"
#include "testing/fuzz_env.h"

namespace {
int g_listener = -1;
std::uint16_t g_port = 0;

void Listen() {
  if (g_listener >= 0) return;
  g_listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(g_listener, 4) != 0 || getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  g_port = ntohs(address.sin_port);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("link-fuzz");
  if (size == 0 || size > 60000) return 0;
  Listen();
  SetLinkDataFolder(u"\\Link\\");
  CLinkSocket socket;
  if (!socket.Connect("127.0.0.1", g_port)) std::abort();
  const int peer = accept(g_listener, nullptr, nullptr);
  if (peer < 0) std::abort();
  size_t done = 1;
  while (done < size) {
    const ssize_t n = send(peer, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(peer);
  bool read;
  if (data[0] % 2 == 0) {
    CLinkRequest head;
    read = head.Read(socket);
    if (read) head.GetHeaderLong("Content-Length", 0), head.GetHeaderULong("Project-UID", 0);
  } else {
    CLinkResponse head;
    read = head.Read(socket);
    if (read) head.GetHeaderLong("AVL-Wait-Time", 1000), head.GetHeader("MD5");
  }
  if (read) {
    char line[1025];
    while (socket.ReadLine(line, 1024) > 0) {
      std::string text(line);
      std::string path;
      if (text.rfind("$RECEIVE,", 0) == 0) path = text.substr(9);
      if (text.rfind("$SEND,", 0) == 0) path = text.substr(6);
      if (!path.empty()) IsInsideLinkDataFolder(ExpandLinkPath(LinkWiden(path)));
    }
  }
  socket.Close();
  fuzz_env::EndInput();
  return 0;
}
