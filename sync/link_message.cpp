/*
 * Moves message heads over a TCP socket and turns path tokens into folders. CLinkMessage::Read
 * pulls lines through CLinkSocket::ReadLine, gives the first to the subclass's ParseStartLine and
 * the others to SetHeader; Write builds the same form as one string and sends it. The token
 * functions share two folder strings under one mutex, and the data folder must be set before the
 * project id, which builds on it. CThread runs a subclass's Run and lets another thread end its
 * waits.
 */
#include "sync/link_message.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sync/sync_files.h"
#include "platform/thread.h"

namespace {

std::mutex g_tokenMutex;
CString g_dataFolder;
CString g_projectFolder;

bool StartsWithNoCase(const CString& text, const CString& prefix) {
  // An empty prefix matches nothing: with no project folder set, CollapseLinkPath must not turn
  // each path into a project path.
  return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
         text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// ---- socket

bool CLinkSocket::Create(std::uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  connection_ = std::make_unique<platform::TcpConnection>();
  DWORD error = 0;
  if (!connection_->Create(error) || !connection_->Bind(platform::HostToNetworkShort(port), error)) {
    connection_.reset();
    SetLastError(error);
    return false;
  }
  connection_->SetSendTimeout(kSendTimeoutMs);
  return true;
}

bool CLinkSocket::Connect(const char* host, std::uint16_t port) {
  if (!IsValid() && !Create(0)) return false;
  std::uint32_t address = 0;
  DWORD error = 0;
  if (!platform::ParseDottedAddress(host, address) && !platform::ResolveHostAddress(host, address, error)) {
    SetLastError(WSAEINVAL);
    return false;
  }
  // Works without mutex_: a connect may block for up to 15 s, and holding the lock would keep
  // Shutdown from cancelling it. Close must therefore not run on another thread during a call.
  platform::TcpConnection* c = connection_.get();
  if (!c || !c->Connect(address, platform::HostToNetworkShort(port), error, kConnectTimeoutMs)) {
    SetLastError(error);
    return false;
  }
  return true;
}

void CLinkSocket::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  connection_.reset();
}

bool CLinkSocket::IsValid() const { return connection_ != nullptr; }

void CLinkSocket::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection_) connection_->Cancel();
}

int CLinkSocket::Send(const void* data, int size) {
  DWORD error = 0;
  if (!connection_) return -1;
  if (size == 0) return 0;
  return connection_->SendAll(data, size, error) ? size : -1;
}

int CLinkSocket::SendText(const char* text) { return Send(text, static_cast<int>(std::strlen(text))); }

int CLinkSocket::Receive(void* buffer, int size) {
  DWORD error = 0;
  if (!connection_) return -1;
  return connection_->Receive(buffer, size, error, kReceiveTimeoutMs);
}

int CLinkSocket::WaitForData(int timeoutMs) {
  DWORD error = 0;
  if (!connection_) return -1;
  return connection_->WaitReadable(timeoutMs, error);
}

int CLinkSocket::ReadLine(char* buffer, int size) {
  // Reads one byte at a time so that nothing after the line feed is taken and a body stays for the
  // next call. "GET a" and its line feed return 6, with the terminator at buffer[5]. On 0 the
  // buffer has no terminator.
  for (int n = 0; n < size; ++n) {
    char c;
    if (Receive(&c, 1) != 1) return 0;
    if (c == '\n') {
      buffer[n] = '\0';
      return n + 1;
    }
    buffer[n] = c;
  }
  return 0;
}

// ---- message heads

void CLinkMessage::Clear() {
  for (int i = 0; i < kMaxHeaders; ++i) {
    used_[i] = false;
    headers_[i] = {};
  }
  startBytes_ = 0;
}

int CLinkMessage::UsedBytes() const {
  int n = startBytes_;
  for (int i = 0; i < kMaxHeaders; ++i)
    if (used_[i]) n += static_cast<int>(headers_[i].first.size() + headers_[i].second.size() + 2);
  return n;
}

bool CLinkMessage::SetHeader(const char* name, const char* value) {
  if (!name || !*name || !value) return false;
  // A line feed in a value would start a new header on the wire, and a colon in a name would move
  // the place where Read splits.
  if (std::strpbrk(name, "\r\n:") || std::strpbrk(value, "\r\n")) return false;  // one line each
  int slot = -1, free = -1;
  for (int i = 0; i < kMaxHeaders; ++i) {
    // An existing name keeps its slot, so the last of several equal headers wins, even in a full
    // table.
    if (used_[i] && EqualNoCase(headers_[i].first, name)) slot = i;
    if (!used_[i] && free < 0) free = i;
  }
  int target = slot >= 0 ? slot : free;
  if (target < 0) return false;
  int before = slot >= 0 ? static_cast<int>(headers_[slot].first.size() + headers_[slot].second.size() + 2) : 0;
  int after = static_cast<int>(std::strlen(name) + std::strlen(value) + 2);
  if (StartLine().size() + 1 > static_cast<size_t>(kStoreBytes)) return false;
  int start = static_cast<int>(StartLine().size() + 1);
  // Counts the store as if the change were made: the start line as it is now, the old header out,
  // the new one in. "200 OK" takes 7 bytes and Content-Length with "10" takes 14 + 2 + 2 = 18,
  // together 25 of 1024.
  if (UsedBytes() - startBytes_ + start - before + after > kStoreBytes) return false;
  headers_[target] = {name, value};
  used_[target] = true;
  return true;
}

bool CLinkMessage::SetHeader(const char* name, long value) { return SetHeader(name, std::to_string(value).c_str()); }

bool CLinkMessage::SetHeaderULong(const char* name, unsigned long value) {
  return SetHeader(name, std::to_string(value).c_str());
}

const char* CLinkMessage::GetHeader(const char* name) const {
  // The pointer leads into the slot and holds until that header is set again or the head is
  // cleared.
  for (int i = 0; i < kMaxHeaders; ++i)
    if (used_[i] && EqualNoCase(headers_[i].first, name)) return headers_[i].second.c_str();
  return nullptr;
}

long CLinkMessage::GetHeaderLong(const char* name, long defaultValue) const {
  const char* v = GetHeader(name);
  if (!v || !*v) return defaultValue;
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v, &end, 10);
  // The whole value must be a number: "42x", an overflow and a leading white-space character,
  // which strtol would skip, give the default.
  return (*end == '\0' && errno == 0 && !std::isspace(static_cast<unsigned char>(*v))) ? n : defaultValue;
}

unsigned long CLinkMessage::GetHeaderULong(const char* name, unsigned long defaultValue) const {
  const char* v = GetHeader(name);
  // strtoul takes "-1" and wraps it to the largest value, so a minus sign is refused first.
  if (!v || !*v || *v == '-' || std::isspace(static_cast<unsigned char>(*v))) return defaultValue;
  char* end = nullptr;
  errno = 0;
  unsigned long n = std::strtoul(v, &end, 10);
  return (*end == '\0' && errno == 0) ? n : defaultValue;
}

bool CLinkMessage::Write(CLinkSocket& socket) const {
  std::string head = StartLine() + "\n";
  for (int i = 0; i < kMaxHeaders; ++i)
    if (used_[i]) head += headers_[i].first + ": " + headers_[i].second + "\n";
  head += "\n";
  // Each header has one byte more here than in SetHeader's count, the space after the colon, and
  // the head ends with one more line feed. A full store of 1024 bytes fits with 22 headers (1024 +
  // 22 + 1 = 1047) and is refused with 23.
  if (head.size() > static_cast<size_t>(kMaxWriteBytes)) return false;
  return socket.Send(head.data(), static_cast<int>(head.size())) == static_cast<int>(head.size());
}

bool CLinkMessage::Read(CLinkSocket& socket) {
  Clear();
  char line[kStoreBytes + 1];
  // One allowance for the start line and all headers, which bounds the head as a whole. The empty
  // last line needs a byte of it too.
  int room = kStoreBytes;
  int n = socket.ReadLine(line, room);
  if (n < 2 || !ParseStartLine(line)) return false;
  startBytes_ = n;
  room -= n;
  for (;;) {
    if (room <= 0) return false;
    n = socket.ReadLine(line, room);
    if (n == 0) return false;
    if (n == 1) return true;
    room -= n;
    std::string text(line);
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string name = text.substr(0, colon), value = text.substr(colon + 1);
    TrimSpaces(name);
    TrimSpaces(value);
    // A carriage return is not trimmed, so a header line ending in one fails here.
    if (!SetHeader(name.c_str(), value.c_str())) return false;
  }
}

CLinkRequest::CLinkRequest(const char* method, const char* path) : method_(method), path_(path) {}
CLinkRequest::CLinkRequest(const char* method, const char16_t* path) : method_(method), path_(LinkNarrow(path)) {}

bool CLinkRequest::ParseStartLine(const std::string& line) {
  size_t space = line.find(' ');
  if (space == std::string::npos) return false;
  method_ = line.substr(0, space);
  path_ = line.substr(space + 1);
  TrimSpaces(method_);
  TrimSpaces(path_);
  return true;
}

CLinkResponse::CLinkResponse(int status, const char* text) : status_(status), text_(text) {}
CLinkResponse::CLinkResponse(int status, const char16_t* text)
    : status_(status), text_(platform::WideToAnsiCodePage(text)) {}

bool CLinkResponse::ParseStartLine(const std::string& line) {
  size_t space = line.find(' ');
  if (space == std::string::npos) return false;
  std::string code = line.substr(0, space);
  TrimSpaces(code);
  status_ = std::atoi(code.c_str());
  text_ = line.substr(space + 1);
  TrimSpaces(text_);
  return true;
}

// ---- texts and tokens

std::string LinkNarrow(const CString& text) {
  std::string out;
  // U+0141 becomes 0x41, so only characters up to U+00FF come back unchanged from LinkWiden.
  for (char16_t c : text.view()) out += static_cast<char>(c & 0xFF);
  return out;
}

CString LinkWiden(const std::string& text) {
  CString out;
  for (unsigned char c : text) out += static_cast<char16_t>(c);
  return out;
}

void TrimSpaces(std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  text.erase(text.find_last_not_of(' ') + 1);
}

namespace {

// True when the folder names no folder below the device root ("\", "\.\", "").
bool IsDeviceRoot(const CString& folder) {
  CString padded = folder;
  padded.Replace(u'/', u'\\');
  padded = u"\\" + padded + u"\\";
  while (padded.Replace(u"\\.\\", u"\\") > 0) {
  }
  padded.Remove(u'\\');
  return padded.IsEmpty();
}

}  // namespace

void SetLinkDataFolder(const CString& folder) {
  std::lock_guard<std::mutex> lock(g_tokenMutex);
  g_dataFolder = folder.IsEmpty() ? CString(kDefaultDataRoot) : folder;
  // The closing backslash makes a prefix match end at a folder border: "\Data\" does not match
  // "\Database\x".
  if (g_dataFolder[g_dataFolder.GetLength() - 1] != u'\\') g_dataFolder += u'\\';
}

void SetLinkProjectId(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(g_tokenMutex);
  CString name;
  name.Format(u"%08lX.prj\\", static_cast<unsigned long>(id));
  // Fixed at this moment: a later SetLinkDataFolder leaves the old project folder in place until
  // the id is set again.
  g_projectFolder = g_dataFolder + name;
}

CString GetLinkDataFolder() {
  std::lock_guard<std::mutex> lock(g_tokenMutex);
  return g_dataFolder;
}

CString GetLinkProjectFolder() {
  std::lock_guard<std::mutex> lock(g_tokenMutex);
  return g_projectFolder;
}

CString ExpandLinkPath(const CString& path) {
  std::lock_guard<std::mutex> lock(g_tokenMutex);
  if (StartsWithNoCase(path, u"$Prj$\\")) return g_projectFolder + path.Mid(6);
  if (StartsWithNoCase(path, u"$Data$\\")) return g_dataFolder + path.Mid(7);
  return path;
}

CString CollapseLinkPath(const CString& path) {
  std::lock_guard<std::mutex> lock(g_tokenMutex);
  // The project folder is built inside the data folder, so it is tried first; otherwise its files
  // would come out under "$Data$\0000002A.prj\".
  if (StartsWithNoCase(path, g_projectFolder)) return u"$Prj$\\" + path.Mid(g_projectFolder.GetLength());
  if (StartsWithNoCase(path, g_dataFolder)) return u"$Data$\\" + path.Mid(g_dataFolder.GetLength());
  return path;
}

bool IsInsideLinkDataFolder(const CString& expandedPath) {
  CString data = GetLinkDataFolder();
  if (IsDeviceRoot(data) || !StartsWithNoCase(expandedPath, data) || expandedPath.GetLength() == data.GetLength())
    return false;
  CString rest = expandedPath.Mid(data.GetLength());
  // Slashes are unified and the rest is padded, so a ".." part is found at the start, in the
  // middle and at the end, also in "a/../../x".
  rest.Replace(u'/', u'\\');
  CString padded = u"\\" + rest + u"\\";
  return padded.Find(u"\\..\\") < 0 && rest.Find(u':') < 0;
}

// ---- threads

CThread::~CThread() {
  // OnStop is not called here, as the subclass part is already destroyed. A subclass whose Run
  // uses its own members must call Stop in its own destructor.
  stop_ = true;
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool CThread::Start() {
  if (thread_.joinable()) {
    if (running_) return false;
    thread_.join();
  }
  stop_ = false;
  // Set before the thread begins, or a short body could clear it first and then be shown as
  // running for good.
  running_ = true;
  if (!platform::StartThread(thread_, [this] {
        Run();
        OnExit();
        running_ = false;
      })) {
    running_ = false;
    return false;
  }
  return true;
}

bool CThread::IsRunning() const { return thread_.joinable() && running_.load(); }

void CThread::Stop() {
  if (!thread_.joinable()) return;
  {
    // The lock keeps the flag from changing between WaitForStop's check and its sleep; the wake-up
    // could otherwise be lost and the wait run its full time.
    std::lock_guard<std::mutex> lock(waitMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Comes after the flag, so a body it wakes sees StopRequested. The join that follows rules out
  // calling Stop from the thread itself.
  OnStop();
  thread_.join();
}

bool CThread::WaitForStop(int ms) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}
