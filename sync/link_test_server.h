// A fleet server for the link's tests on the loopback interface: it speaks
// the link protocol's server side (log-in, GET with resume, HEAD, PUT into a
// temporary file) over a folder tree of its own, where "$Prj$\" is the folder
// "prj" and "$Data$\" the folder "data". Every connection gets a thread; the
// logged-in connection is kept for the test to read reports and send lines.
#pragma once

#include <arpa/inet.h>
#include <md5.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace link_test {

inline std::string Md5Hex(const std::string& bytes) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  unsigned char d[MD5_DIGEST_LENGTH];
  MD5Final(d, &ctx);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

class LinkServer {
 public:
  explicit LinkServer(std::string folder) : folder_(std::move(folder)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 80);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~LinkServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    accept_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : handlers_) t.join();
    ::close(listen_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : fds_) ::close(fd);
  }

  int port() const { return port_; }
  std::string Path(const std::string& linkPath) const {
    std::string p = linkPath;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.rfind("$Prj$/", 0) == 0) return folder_ + "/prj/" + p.substr(6);
    if (p.rfind("$Data$/", 0) == 0) return folder_ + "/data/" + p.substr(7);
    return folder_ + "/other/" + p;
  }

  // Log-in reply: status and headers ("" for none).
  std::string loginReply = "200 OK\nAVL-Wait-Time: 200\nProject-UID: 42\n\n";
  // Requests seen, one line each ("METHOD path").
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }
  int Logins() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
  }
  // Waits for a logged-in connection; its descriptor or -1.
  int WaitClient(int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return client_ >= 0; });
    return client_;
  }
  void SendToClient(const std::string& bytes) {
    int fd = WaitClient();
    if (fd >= 0) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Reads one line from the logged-in client (without its line feed); empty
  // on a time-out or a close.
  std::string ReadClientLine(int timeoutMs = 5000) {
    int fd = WaitClient();
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      char c;
      if (::recv(fd, &c, 1, 0) != 1) return line;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  // True when the client closed its logged-in connection within the time.
  bool ClientClosed(int timeoutMs = 5000) {
    int fd = WaitClient();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      char c;
      ssize_t r = ::recv(fd, &c, 1, MSG_PEEK);
      if (r == 0) return true;
      if (r < 0) return true;
      ::recv(fd, &c, 1, 0);  // a report: skip
    }
    return false;
  }
  void DropClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    client_ = -1;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      timeval tv{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::lock_guard<std::mutex> lock(mutex_);
      fds_.push_back(fd);
      handlers_.emplace_back([this, fd] { Handle(fd); });
    }
  }
  static bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c;
    while (::recv(fd, &c, 1, 0) == 1) {
      if (c == '\n') return true;
      line += c;
    }
    return false;
  }
  static void SendAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t w = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }
  static std::string Header(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
      if (l.rfind(name + ": ", 0) == 0) return l.substr(name.size() + 2);
    return std::string();
  }
  void Handle(int fd) {
    for (;;) {
      std::string start;
      if (!ReadLine(fd, start) || start.empty()) return;
      std::vector<std::string> headers;
      std::string l;
      while (ReadLine(fd, l) && !l.empty()) headers.push_back(l);
      std::string method = start.substr(0, start.find(' '));
      std::string path = start.substr(start.find(' ') + 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(start);
        std::string all = start;
        for (auto& h : headers) all += "|" + h;
        heads_.push_back(all);
      }
      if (method == "AVL") {
        // Counted before the reply goes out: a refused client may end its
        // link, and the test look, as soon as the reply arrives.
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++logins_;
        }
        SendAll(fd, loginReply);
        std::lock_guard<std::mutex> lock(mutex_);
        if (loginReply.rfind("200", 0) == 0) client_ = fd;
        changed_.notify_all();
        return;  // the test talks to it from here on
      }
      std::string file = Path(path);
      if (method == "GET") {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
          SendAll(fd, "404 No such file\n\n");
          continue;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        long offset = std::atol(Header(headers, "Range").c_str());
        if (offset > static_cast<long>(bytes.size())) offset = 0;
        std::string digest = Header(headers, "If-Range");
        if (offset > 0 && !digest.empty() && Md5Hex(bytes.substr(0, static_cast<size_t>(offset))) != digest)
          offset = 0;
        SendAll(fd, std::string(offset > 0 ? "206 Partial Content" : "200 OK") +
                        "\nContent-Length: " + std::to_string(bytes.size() - static_cast<size_t>(offset)) + "\n\n");
        std::string body = bytes.substr(static_cast<size_t>(offset));
        size_t cut = cutBodyAt.exchange(0);
        if (cut > 0 && cut < body.size()) {
          SendAll(fd, body.substr(0, cut));  // then the connection is lost
          ::shutdown(fd, SHUT_RDWR);
          return;
        }
        SendAll(fd, body);
      } else if (method == "PUT") {
        long length = std::atol(Header(headers, "Content-Length").c_str());
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        SendAll(fd, "200 OK\n\n");
        std::string body;
        char buf[4096];
        while (static_cast<long>(body.size()) < length) {
          ssize_t r = ::recv(fd, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(length) - body.size()), 0);
          if (r <= 0) break;
          body.append(buf, static_cast<size_t>(r));
        }
        std::ofstream(file + ".tmp", std::ios::binary) << body;
        if (static_cast<long>(body.size()) == length) std::filesystem::rename(file + ".tmp", file);
      } else {
        SendAll(fd, "400 Bad Request\n\n");
      }
    }
  }

 public:
  // The next GET sends only this many bytes of its body, then drops the connection.
  std::atomic<size_t> cutBodyAt{0};

 private:
  std::string folder_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> handlers_;
  std::vector<int> fds_;
  std::vector<std::string> requests_;
  std::vector<std::string> heads_;
  int logins_ = 0;
  int client_ = -1;
};

}  // namespace link_test
