// The vehicle-location link's wire: message heads in a small HTTP-like
// dialect (start line, "Name: value" headers, an empty line, each line ended
// by a single line feed), the "$Prj$\" and "$Data$\" path tokens, the link's
// TCP socket and its thread object.
//
// The link speaks plain TCP and identifies the device by name only: that is
// what its server speaks. Every network call has a time-out, and a socket
// can be shut down from another thread to wake a blocked call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/cstring.h"
#include "platform/socket.h"

class CLinkSocket {
 public:
  static constexpr int kReceiveTimeoutMs = 60000;
  static constexpr int kSendTimeoutMs = 60000;
  static constexpr int kConnectTimeoutMs = 15000;

  CLinkSocket() = default;
  CLinkSocket(const CLinkSocket&) = delete;
  CLinkSocket& operator=(const CLinkSocket&) = delete;

  // A TCP socket bound to every local address and the port (0: any).
  bool Create(std::uint16_t port = 0);
  // Creates the socket first when there is none; the host is a dotted
  // address or a name (first address).
  bool Connect(const char* host, std::uint16_t port);
  void Close();
  bool IsValid() const;
  // Thread-safe: wakes a blocked call; later calls fail until Close.
  void Shutdown();
  // Sends every byte: the count, or -1 when not all could be sent.
  int Send(const void* data, int size);
  int SendText(const char* text);
  // Up to size bytes: the count, 0 at the end of the stream, -1 on failure.
  int Receive(void* buffer, int size);
  // Waits up to timeoutMs for data: 1 data, 0 none, -1 failure.
  int WaitForData(int timeoutMs);
  // One line: bytes up to a line feed, which becomes the text's end. The
  // length counts it (an empty line is 1); 0 when the stream ends or fails or
  // size bytes pass without a line feed.
  int ReadLine(char* buffer, int size);

 private:
  std::mutex mutex_;  // guards the connection's lifetime against Shutdown
  std::unique_ptr<platform::TcpConnection> connection_;
};

class CLinkMessage {
 public:
  static constexpr int kStoreBytes = 1024;
  static constexpr int kMaxHeaders = 64;
  static constexpr int kMaxWriteBytes = 1047;

  virtual ~CLinkMessage() = default;
  virtual bool ParseStartLine(const std::string& line) = 0;

  void Clear();
  bool SetHeader(const char* name, const char* value);
  bool SetHeader(const char* name, long value);
  bool SetHeaderULong(const char* name, unsigned long value);
  // The value, or null when the header is missing.
  const char* GetHeader(const char* name) const;
  long GetHeaderLong(const char* name, long defaultValue) const;
  unsigned long GetHeaderULong(const char* name, unsigned long defaultValue) const;
  // Sends the whole head in one piece; false when any of it was not sent.
  bool Write(CLinkSocket& socket) const;
  bool Read(CLinkSocket& socket);

 protected:
  virtual std::string StartLine() const = 0;
  int UsedBytes() const;

 private:
  std::pair<std::string, std::string> headers_[kMaxHeaders];
  bool used_[kMaxHeaders] = {};
  int startBytes_ = 0;  // store bytes the start line takes
};

class CLinkRequest : public CLinkMessage {
 public:
  CLinkRequest() = default;
  CLinkRequest(const char* method, const char* path);
  CLinkRequest(const char* method, const char16_t* path);  // low byte of each character
  bool ParseStartLine(const std::string& line) override;
  const std::string& Method() const { return method_; }
  const std::string& Path() const { return path_; }

 protected:
  std::string StartLine() const override { return method_ + " " + path_; }

 private:
  std::string method_, path_;
};

class CLinkResponse : public CLinkMessage {
 public:
  CLinkResponse() = default;
  CLinkResponse(int status, const char* text);
  CLinkResponse(int status, const char16_t* text);  // through the 8-bit code page
  bool ParseStartLine(const std::string& line) override;
  int Status() const { return status_; }
  const std::string& Text() const { return text_; }

 protected:
  std::string StartLine() const override { return std::to_string(status_) + " " + text_; }

 private:
  int status_ = 0;
  std::string text_;
};

// Path tokens. Folders end in "\". An empty data folder is the sync's
// default one.
void SetLinkDataFolder(const CString& folder);
void SetLinkProjectId(std::uint32_t id);
CString GetLinkDataFolder();
CString GetLinkProjectFolder();
CString ExpandLinkPath(const CString& path);
CString CollapseLinkPath(const CString& path);
// True when the expanded path lies inside the data folder (no ".." part);
// never when the data folder is the device root.
bool IsInsideLinkDataFolder(const CString& expandedPath);

// Wide text to 8-bit by the low byte of each character, and back.
std::string LinkNarrow(const CString& text);
CString LinkWiden(const std::string& text);
void TrimSpaces(std::string& text);

// A thread object: Start runs Run then OnExit on a new thread; Stop sets
// the stop flag, calls OnStop to wake the body and waits for it.
class CThread {
 public:
  CThread() = default;
  virtual ~CThread();  // a running thread is stopped first
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  bool Start();
  bool IsRunning() const;
  bool StopRequested() const { return stop_.load(); }
  void Stop();

 protected:
  virtual unsigned Run() = 0;
  virtual void OnExit() {}
  virtual void OnStop() {}
  // Waits up to ms; true when the stop flag was set meanwhile.
  bool WaitForStop(int ms);

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex waitMutex_;
  std::condition_variable wake_;
};
