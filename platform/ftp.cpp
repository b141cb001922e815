/*
 * Offers WinINet-style FTP calls on top of libcurl, with sessions, connections and searches handed
 * out as opaque handles. A caller opens a session, connects with it, then runs commands, listings
 * or transfers on the connection; closing a handle also closes what was made from it. Requests go
 * through Perform, which sets up the connection's curl handle, runs it and turns the outcome into
 * the calling thread's last error and response text. The current folder is remembered on this
 * side, so paths go out absolute. Listings are fetched whole and parsed at once, and a search then
 * steps through the stored entries.
 */
#include "platform/ftp.h"
#include "platform/fault_injection.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/curl_library.h"

namespace {

// Kept per thread, like the last error: Perform sets it after a success as well as after a
// failure, so a caller must read it on the thread that made the request, before the next one.
thread_local std::u16string t_lastResponse;

// Time allowed to reach the server, and for a reply or any progress of a transfer.
constexpr long kConnectTimeoutSeconds = 30;
// Serves twice in Perform: as the wait for a single server reply, and as the time a transfer may
// crawl below one byte a second.
constexpr long kResponseTimeoutSeconds = 60;

// Limits on what a server may send: a listing is held in memory whole, so it
// is bounded; a transfer (listings included) may take a base time plus the
// time its size needs at a slow link's rate, so that a server that trickles
// cannot hold a call for ever.
struct TransferLimits {
  // 16u << 20 is 16 MiB; AppendBody stops a listing that would grow beyond it.
  size_t maxListingBytes = 16u << 20;
  double baseSeconds = 60.0;
  double minBytesPerSecond = 1024.0;
};
// Guards g_limits; Perform works on a copy taken through Limits(), so a change applies to the next
// request and not to one under way.
std::mutex g_limitsMutex;
TransferLimits g_limits;

TransferLimits Limits() {
  std::lock_guard<std::mutex> lock(g_limitsMutex);
  return g_limits;
}

// Only called on a session, which exists only once the library is loaded.
const platform::detail::CurlFunctions& Curl() { return *platform::detail::LoadCurl(); }

enum class Kind { Session, Connection, Search };

// Common base of the handles. The destructor must be virtual because InternetCloseHandle deletes
// sessions, connections and searches through this type.
struct InetHandle {
  explicit InetHandle(Kind k) : kind(k) {}
  virtual ~InetHandle() = default;
  Kind kind;
  // The links to parent and children are changed only under g_handlesMutex. A child is reached
  // from its parent's list so that closing the parent takes it along.
  InetHandle* parent = nullptr;
  std::vector<InetHandle*> children;
};

// Holds settings only and no network state; InternetConnectW copies the access type and proxy
// values into each connection it makes.
struct SessionHandle : InetHandle {
  SessionHandle() : InetHandle(Kind::Session) {}
  std::string agent;
  DWORD access = INTERNET_OPEN_TYPE_DIRECT;
  std::string proxy;
  std::string proxyBypass;
};

struct ConnectionHandle : InetHandle {
  ConnectionHandle() : InetHandle(Kind::Connection) {}
  // Frees the curl handle, which also closes its control connection. The pointer is null when
  // easy_init failed, hence the test.
  ~ConnectionHandle() override {
    if (curl) Curl().easy_cleanup(curl);
  }
  CURL* curl = nullptr;
  std::string base;  // "ftp://host:port/"
  bool anonymous = true;
  std::string user;
  std::string password;
  bool passive = true;
  DWORD access = INTERNET_OPEN_TYPE_DIRECT;
  std::string proxy;
  std::string proxyBypass;
  // The folder that relative paths are resolved against. It starts as the login directory when the
  // server reports an absolute one, and FtpSetCurrentDirectoryW replaces it after the server has
  // accepted a change.
  std::string cwd = "/";
  std::mutex busy;  // one call at a time on the control connection
};

// A finished result: the matching entries are stored here when the search is opened, so stepping
// through them needs neither the server nor the connection's lock.
struct SearchHandle : InetHandle {
  SearchHandle() : InetHandle(Kind::Search) {}
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
};

// Guards the set of live handles and the parent and child links between them. It is not held
// during network work, which would stall the calls on other connections.
std::mutex g_handlesMutex;
std::unordered_set<InetHandle*> g_handles;

struct Redirect {
  std::u16string toHost;
  INTERNET_PORT toPort;
};
// Guards both redirect maps below. InternetConnectW copies what it finds before letting go of the
// lock.
std::mutex g_redirectMutex;
std::map<std::pair<std::u16string, INTERNET_PORT>, Redirect> g_redirects;
// Test hook: (user, password) -> (user, password) the test server knows.
std::map<std::pair<std::u16string, std::u16string>, std::pair<std::u16string, std::u16string>> g_loginRedirects;

// Makes the key for g_redirects, so that a host is found however its letters are cased.
std::u16string LowerText(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = platform::ToLowerChar(c);
  return r;
}

// Makes a handle known. From here on the registry holds it, and it is deleted through
// InternetCloseHandle; callers holding it in a unique_ptr therefore release it in the same call.
HINTERNET Register(InetHandle* h, InetHandle* parent) {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  h->parent = parent;
  if (parent) parent->children.push_back(h);
  g_handles.insert(h);
  return h;
}

// Turns an opaque handle into its object. The pointer is looked up in the set before it is
// dereferenced, so an unknown or already closed value is merely compared and gives
// ERROR_INVALID_HANDLE. The kind is tested before the downcast, which would otherwise treat, say,
// a search as a connection.
template <class T>
T* Lookup(HINTERNET handle, Kind kind) {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  auto* h = static_cast<InetHandle*>(handle);
  if (!handle || !g_handles.count(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (h->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return static_cast<T*>(h);
}

// Unlinks a handle and everything made from it; the caller deletes them.
void Unlink(InetHandle* h, std::vector<InetHandle*>& out) {
  // Children go into the list before their parent: closing a session with one connection and one
  // search yields search, connection, session. The caller must hold g_handlesMutex and must
  // already have taken the topmost handle out of its own parent's list.
  for (InetHandle* c : h->children) Unlink(c, out);
  h->children.clear();
  g_handles.erase(h);
  out.push_back(h);
}

bool HasLineBreakOrNul(std::u16string_view s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c == u'\r' || c == u'\n' || c == 0; });
}

// A server path may not carry a line break: it goes into FTP commands as written.
bool CheckServerPath(LPCWSTR path) {
  if (!path || !*path || HasLineBreakOrNul(path)) {
    // A null or empty path is a bad parameter; one that has text but holds a line break is a bad
    // name.
    SetLastError(path && *path ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Joins a relative path to the folder with exactly one slash added where needed: "/home/u" and "x"
// give "/home/u/x", while "/x" stays as it is. Parts such as ".." are left for the server to
// resolve.
std::string ResolvePath(const std::string& cwd, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string r = cwd.empty() ? "/" : cwd;
  if (r.back() != '/') r += '/';
  return r + path;
}

// The URL path of an absolute server path, taken literally by the server
// ("%2F" makes it absolute; the transfer library sends the whole path).
std::string UrlPath(CURL* curl, const std::string& absolute, bool directory) {
  // The loop starts at 1 because the leading slash is already written as "%2F". For "/a b//c" as a
  // directory the parts are "a b", an empty one and "c", which gives "%2Fa%20b/c/"; the slash at
  // the end asks libcurl for a listing instead of a file.
  std::string r = "%2F";
  size_t pos = 1;
  bool first = true;
  while (pos <= absolute.size()) {
    size_t end = absolute.find('/', pos);
    if (end == std::string::npos) end = absolute.size();
    // An empty part must not reach easy_escape, which takes a length of 0 as a request to measure
    // the string itself and would escape the rest of the path.
    if (end > pos) {
      char* e = Curl().easy_escape(curl, absolute.data() + pos, static_cast<int>(end - pos));
      if (!first) r += '/';
      r += e ? e : "";
      Curl().free(e);
      first = false;
    }
    pos = end + 1;
  }
  if (directory) r += '/';
  return r;
}

// Checks the form of the sequences: a lead byte tells how many bytes of the pattern 10xxxxxx must
// follow. The bytes C3 A9 pass, since C3 asks for one more. A lone E9 asks for two that are not
// there and fails, which sends WideName to the ANSI code page.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // A value of 4 marks a byte that cannot start a character. The bound makes sure that the last
    // byte of the sequence exists before the loop below reads it.
    if (more == 4 || i + more >= s.size() + (more ? 0 : 1)) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Servers send names in UTF-8 or in an older code page without saying which, so the bytes decide.
// Plain ASCII is valid UTF-8 and takes the first way.
CString WideName(std::string_view bytes) {
  return IsValidUtf8(bytes) ? platform::FromUtf8(bytes) : platform::AnsiCodePageToWide(bytes);
}

// What one request brought back. libcurl writes into both members through pointers set in Perform,
// so the object must outlive the transfer.
struct Reply {
  std::vector<std::string> lines;  // every reply line of the server, in order
  char error[CURL_ERROR_SIZE] = {};
};

// libcurl passes each control-connection reply line here, without a terminating zero. The full
// byte count must be returned even though the line end is cut off, because any other value aborts
// the request.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  reply->lines.push_back(std::move(line));
  return size * count;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct BodySink {
  std::string* text;
  size_t limit;
  bool tooLarge = false;
};

// The size is tested before appending, so the text never grows past the limit. Returning 0 makes
// libcurl fail with CURLE_WRITE_ERROR, and tooLarge lets Perform tell this from a real write
// error.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (sink->text->size() + size * count > sink->limit) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  sink->text->append(data, size * count);
  return size * count;
}

// Ends a transfer that takes longer than its size allows.
struct Deadline {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  TransferLimits limits;
  bool expired = false;
};

// libcurl calls this repeatedly during a transfer, also while no data moves. The largest of the
// announced and moved sizes counts, so a size known early grants its time early: with the default
// limits, 1 MiB is allowed 60 + 1048576 / 1024 = 1084 seconds.
int CheckDeadline(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
  auto* d = static_cast<Deadline*>(user);
  const double bytes = static_cast<double>(std::max({downTotal, downNow, upTotal, upNow}));
  const double allowed = d->limits.baseSeconds + bytes / d->limits.minBytesPerSecond;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - d->start).count();
  if (elapsed <= allowed) return 0;
  d->expired = true;
  return 1;  // ends the transfer
}

// Carries the last error of a failed local write out of the callback, since libcurl itself reports
// only that writing failed.
struct FileSink {
  platform::CAtomicFile* file;
  DWORD error = 0;
};

// The error is saved at once, before later calls can overwrite it. Perform then prefers it to the
// general ERROR_WRITE_FAULT.
size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  if (!sink->file->Write(data, size * count)) {
    sink->error = GetLastError();
    return 0;
  }
  return size * count;
}

struct FileSource {
  FILE* f;
  bool failed = false;
};

// A count of 0 means the end of the file to libcurl, so a read error has to be told apart and
// reported as an abort; otherwise a cut-off upload could pass for a complete one.
size_t ReadFromFile(char* data, size_t size, size_t count, void* user) {
  auto* src = static_cast<FileSource*>(user);
  size_t n = std::fread(data, 1, size * count, src->f);
  if (n == 0 && std::ferror(src->f)) {
    src->failed = true;
    return CURL_READFUNC_ABORT;
  }
  return n;
}

// Groups libcurl's results into WinINet errors. Refusals by the server become
// ERROR_INTERNET_EXTENDED_ERROR, for which Perform puts the server's own reply into the response
// text. An abort by CheckDeadline also arrives as CURLE_ABORTED_BY_CALLBACK, and Perform replaces
// that mapping with a timeout.
DWORD MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK: return ERROR_SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED: return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_WRITE_ERROR: return ERROR_WRITE_FAULT;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_READ_FAULT;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_TIMEOUT: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_EXISTS: return ERROR_INTERNET_EXTENDED_ERROR;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// One request on a connection. Returns true on success; on failure sets the
// last error and the response text.
struct Request {
  std::string url;                 // below the connection's base; "" for the base
  std::vector<std::string> quote;  // commands sent before the transfer
  // Set for requests that consist of commands alone: libcurl logs in if needed and sends the
  // quoted commands, but transfers no data.
  bool nobody = false;
  bool text = false;
  // The callers set at most one of body, sink and source; with none of them, whatever data arrives
  // is thrown away.
  std::string* body = nullptr;     // listing text
  FileSink* sink = nullptr;        // download
  FileSource* source = nullptr;    // upload
  curl_off_t uploadSize = 0;
};

// Runs one request to its end on the calling thread. The caller must hold c.busy unless no other
// thread can know the connection yet. The reset drops the options of the previous request, so
// everything a request depends on has to be set here again.
bool Perform(ConnectionHandle& c, const Request& r, Reply& reply) {
  CURL* curl = c.curl;
  Curl().easy_reset(curl);  // keeps the live control connection
  std::string url = c.base + r.url;
  Curl().easy_setopt(curl, CURLOPT_URL, url.c_str());
  Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  // Keeps libcurl from using signals for its timeouts, which would not be safe in a program with
  // several threads.
  Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  Curl().easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
  Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kResponseTimeoutSeconds);
  // Makes libcurl name the whole path in the transfer command instead of changing folder step by
  // step, which is the form UrlPath builds.
  Curl().easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  if (!c.anonymous) {
    Curl().easy_setopt(curl, CURLOPT_USERNAME, c.user.c_str());
    Curl().easy_setopt(curl, CURLOPT_PASSWORD, c.password.c_str());
  }
  // For INTERNET_OPEN_TYPE_PRECONFIG neither branch applies, which leaves libcurl to its default
  // of taking a proxy from the environment.
  if (c.access == INTERNET_OPEN_TYPE_DIRECT) {
    Curl().easy_setopt(curl, CURLOPT_PROXY, "");
  } else if (c.access == INTERNET_OPEN_TYPE_PROXY) {
    Curl().easy_setopt(curl, CURLOPT_PROXY, c.proxy.c_str());
    if (!c.proxyBypass.empty()) Curl().easy_setopt(curl, CURLOPT_NOPROXY, c.proxyBypass.c_str());
  }
  // Active mode: the server connects back for the data, and "-" lets libcurl choose the local
  // address to announce.
  if (!c.passive) Curl().easy_setopt(curl, CURLOPT_FTPPORT, "-");
  Curl().easy_setopt(curl, CURLOPT_TRANSFERTEXT, r.text ? 1L : 0L);
  Curl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  Curl().easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, reply.error);
  Deadline deadline;
  deadline.limits = Limits();
  BodySink body{r.body, deadline.limits.maxListingBytes};
  // The time limit by size applies to requests that move data. Commands alone are bounded by the
  // connect and response timeouts. NOPROGRESS must be switched off, or libcurl would not call
  // CheckDeadline at all.
  if (r.body || r.sink || r.source) {
    Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckDeadline);
    Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, &deadline);
  }
  if (r.body) {
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  } else if (r.sink) {
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    Curl().easy_setopt(curl, CURLOPT_WRITEDATA, r.sink);
  } else {
    // Without a write function libcurl would print received data to standard output.
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  }
  if (r.source) {
    Curl().easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    Curl().easy_setopt(curl, CURLOPT_READFUNCTION, ReadFromFile);
    Curl().easy_setopt(curl, CURLOPT_READDATA, r.source);
    Curl().easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, r.uploadSize);
  }
  if (r.nobody) Curl().easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_slist* quote = nullptr;
  for (const auto& q : r.quote) quote = Curl().slist_append(quote, q.c_str());
  if (quote) Curl().easy_setopt(curl, CURLOPT_QUOTE, quote);

  CURLcode code = Curl().easy_perform(curl);
  // The command list and the error buffer end with this call, while the curl handle lives on. Both
  // options are therefore cleared, and the list is freed only after that.
  Curl().easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  Curl().slist_free_all(quote);

  std::string last = reply.lines.empty() ? std::string() : reply.lines.back();
  if (code == CURLE_OK) {
    t_lastResponse = WideName(last).str();
    return true;
  }
  DWORD error = MapCurlError(code);
  if (code == CURLE_WRITE_ERROR && r.sink && r.sink->error) error = r.sink->error;
  std::string text;
  // These two causes come first because libcurl saw just an aborted callback or a failed write and
  // would report the wrong reason.
  if (deadline.expired) {
    error = ERROR_INTERNET_TIMEOUT;
    text = "the transfer took longer than its size allows";
  } else if (body.tooLarge) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    text = "the listing is larger than " + std::to_string(deadline.limits.maxListingBytes) + " bytes";
  }
  // The text is picked in order: the limit that was hit, the server's last reply line for a
  // refusal or a failed login, libcurl's detailed message, and last its general text for the code.
  if (text.empty() && (error == ERROR_INTERNET_EXTENDED_ERROR || error == ERROR_INTERNET_LOGIN_FAILURE)) text = last;
  if (text.empty()) text = reply.error[0] ? reply.error : Curl().easy_strerror(code);
  t_lastResponse = WideName(text).str();
  SetLastError(error);
  return false;
}

// The path of a "257" reply ("257 "/a ""b"" c" is the current directory").
bool ParsePwdReply(const std::string& line, std::string& path) {
  if (line.compare(0, 3, "257") != 0) return false;
  size_t q = line.find('"');
  if (q == std::string::npos) return false;
  std::string r;
  for (size_t i = q + 1; i < line.size(); ++i) {
    if (line[i] == '"') {
      // A doubled quote stands for one quote inside the path; a single one ends it. A line that
      // ends before the closing quote is refused.
      if (i + 1 < line.size() && line[i + 1] == '"') {
        r += '"';
        ++i;
        continue;
      }
      path = r;
      return !r.empty();
    }
    r += line[i];
  }
  return false;
}

// Sends the commands in order as one batch under the connection's lock, so no other request gets
// between them. libcurl stops at the first command the server refuses. The replies are copied out
// after a failure too.
bool RunCommands(HINTERNET connection, std::vector<std::string> commands, Reply* out = nullptr) {
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return false;
  std::lock_guard<std::mutex> lock(c->busy);
  Request r;
  r.nobody = true;
  r.quote = std::move(commands);
  Reply reply;
  bool ok = Perform(*c, r, reply);
  if (out) *out = reply;
  return ok;
}

std::string ServerPath(ConnectionHandle& c, LPCWSTR path) { return ResolvePath(c.cwd, platform::ToUtf8(path)); }

// FILETIME counts steps of 100 ns from 1601, which lies 11644473600 seconds before 1970. Second 0
// becomes 116444736000000000, split into the high half 0x019DB1DE and the low half 0xD53E8000.
FILETIME UnixToFileTime(std::int64_t seconds) {
  std::uint64_t v = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// Offsets into the line and not copies of the text, so that the parsers can go back to the line
// and take a file name with its blanks.
struct Token {
  size_t begin;
  size_t end;
};

std::vector<Token> Tokens(std::string_view line) {
  std::vector<Token> t;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    t.push_back({b, i});
  }
  return t;
}

// False for empty text, so that a std::stoi after this check always finds a number to convert.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives 1 to 12 for an English three-letter month in either case, and 0 for anything else, which
// ParseUnixLine uses as "no month here".
int MonthOf(std::string_view s) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return 0;
  for (int m = 0; m < 12; ++m) {
    bool eq = true;
    for (int k = 0; k < 3; ++k)
      if (std::tolower(static_cast<unsigned char>(s[static_cast<size_t>(k)])) != kMonths[m][k]) eq = false;
    if (eq) return m + 1;
  }
  return 0;
}

// Takes "13:35" as well as "01:35PM". With a suffix the hour must be 1 to 12: 12 first becomes 0,
// then PM adds 12, so "12:05AM" is 0:05, "12:05PM" is 12:05 and "01:35PM" is 13:35. h and m may
// already be changed when it returns false.
bool ParseHourMinute(std::string_view s, int& h, int& m) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view hs = s.substr(0, colon), ms = s.substr(colon + 1, 2);
  if (!AllDigits(hs) || hs.size() > 2 || ms.size() != 2 || !AllDigits(ms)) return false;
  h = std::stoi(std::string(hs));
  m = std::stoi(std::string(ms));
  // Within the text, because two minute digits were found after the colon; substr would throw
  // beyond the end.
  std::string_view rest = s.substr(colon + 3);
  if (!rest.empty()) {
    bool pm = rest == "PM" || rest == "pm";
    bool am = rest == "AM" || rest == "am";
    if (!pm && !am) return false;
    if (h < 1 || h > 12) return false;
    if (h == 12) h = 0;
    if (pm) h += 12;
  }
  return h < 24 && m < 60;
}

// Common last step of both line formats. It writes d only after all checks have passed, so a
// refused line leaves the caller's data as it was.
bool FillEntry(std::string_view name, bool directory, std::uint64_t size, int year, int month, int day, int hour,
               int minute, WIN32_FIND_DATAW& d) {
  if (name.empty() || name == "." || name == "..") return false;
  // Plain names only: one with a path or a drive in it ("../x", "a\\b", "C:x")
  // would lead a caller that joins it to a local folder somewhere else.
  if (name.find_first_of("/\\") != std::string_view::npos || (name.size() >= 2 && name[1] == ':')) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  CString wide = WideName(name);
  if (wide.GetLength() >= MAX_PATH) return false;  // a cut name would name another file
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  // The listed time is converted as it stands; no time zone of the server is taken into account.
  FILETIME ft = UnixToFileTime(platform::FieldsToUtc(st));
  d = WIN32_FIND_DATAW{};
  d.dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  // A listing line carries a single time, so it stands for all three.
  d.ftCreationTime = d.ftLastAccessTime = d.ftLastWriteTime = ft;
  // The 64-bit size is split in two: 5 GiB, or 5368709120 bytes, gives 1 in the high half and
  // 1073741824 in the low half. Folders get 0 whatever the server lists.
  d.nFileSizeHigh = directory ? 0 : static_cast<DWORD>(size >> 32);
  d.nFileSizeLow = directory ? 0 : static_cast<DWORD>(size & 0xFFFFFFFFu);
  std::copy(wide.str().begin(), wide.str().end(), d.cFileName);
  d.cFileName[wide.GetLength()] = 0;
  return true;
}

// "drwxr-xr-x 2 owner group 4096 Dec 14 13:35 name" (the group may be missing).
bool ParseUnixLine(std::string_view line, const std::vector<Token>& t, std::int64_t now, WIN32_FIND_DATAW& d) {
  std::string_view perms = line.substr(t[0].begin, t[0].end - t[0].begin);
  if (perms.size() < 10 || std::string_view("-dlbcps").find(perms[0]) == std::string_view::npos) return false;
  auto tok = [&](size_t i) { return line.substr(t[i].begin, t[i].end - t[i].begin); };
  // Looks for the month, since its column moves: in the line above it is token 5, and token 4 when
  // the group is missing. The size stands before it, the day and the time or year after it, and
  // the bound leaves at least one token for the name.
  for (size_t m = 3; m + 3 < t.size() && m <= 6; ++m) {
    int month = MonthOf(tok(m));
    // The neighbours must be numbers too, or an owner or group called "may" would be taken for the
    // month.
    if (!month || !AllDigits(tok(m - 1)) || !AllDigits(tok(m + 1)) || tok(m + 1).size() > 2) continue;
    std::string_view when = tok(m + 2);
    int day = std::stoi(std::string(tok(m + 1)));
    int year, hour = 0, minute = 0;
    if (AllDigits(when) && when.size() == 4) {
      year = std::stoi(std::string(when));
    } else if (ParseHourMinute(when, hour, minute)) {
      // A date without a year lies within the last year: this year's date,
      // unless that is more than a day ahead.
      SYSTEMTIME nowFields{};
      platform::UtcToFields(now, nowFields);
      year = nowFields.wYear;
      SYSTEMTIME st{};
      st.wYear = static_cast<WORD>(year);
      st.wMonth = static_cast<WORD>(month);
      st.wDay = static_cast<WORD>(day);
      // 86400 is one day in seconds, a margin for clocks and time zones that differ. If today is
      // 10 January 2024, "Dec 14" would lie eleven months ahead and so becomes 14 December 2023.
      if (platform::FieldsToUtc(st) > now + 86400) --year;
    } else {
      continue;
    }
    std::uint64_t size = std::strtoull(std::string(tok(m - 1)).c_str(), nullptr, 10);
    size_t nameStart = t[m + 2].end + 1;  // one blank separates the date from the name
    if (nameStart >= line.size()) return false;
    std::string_view name = line.substr(nameStart);
    // A link is listed as "name -> target"; only the name is kept. It counts as a file even if it
    // leads to a folder, since the listing does not tell.
    if (perms[0] == 'l') {
      size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    return FillEntry(name, perms[0] == 'd', size, year, month, day, hour, minute, d);
  }
  return false;
}

// "12-14-23  01:35PM       <DIR>          name" or "... 1234 name".
bool ParseDosLine(std::string_view line, const std::vector<Token>& t, WIN32_FIND_DATAW& d) {
  if (t.size() < 4) return false;
  auto tok = [&](size_t i) { return line.substr(t[i].begin, t[i].end - t[i].begin); };
  std::string_view date = tok(0);
  // Eight characters are a date like "12-14-23", ten one like "12-14-2023". Checking the length
  // first keeps the fixed positions below within the text. The month comes before the day.
  if (date.size() != 8 && date.size() != 10) return false;
  if (date[2] != '-' || date[5] != '-' || !AllDigits(date.substr(0, 2)) || !AllDigits(date.substr(3, 2)) ||
      !AllDigits(date.substr(6)))
    return false;
  int month = std::stoi(std::string(date.substr(0, 2)));
  int day = std::stoi(std::string(date.substr(3, 2)));
  int year = std::stoi(std::string(date.substr(6)));
  // Two-digit years below 70 belong to this century: 23 becomes 2023 and 95 becomes 1995.
  if (date.size() == 8) year += year < 70 ? 2000 : 1900;
  int hour, minute;
  if (!ParseHourMinute(tok(1), hour, minute)) return false;
  bool directory = tok(2) == "<DIR>";
  if (!directory && !AllDigits(tok(2))) return false;
  std::uint64_t size = directory ? 0 : std::strtoull(std::string(tok(2)).c_str(), nullptr, 10);
  // The name runs from the fourth token to the end of the line, so blanks inside it are kept.
  return FillEntry(line.substr(t[3].begin), directory, size, year, month, day, hour, minute, d);
}

}  // namespace

namespace platform {

std::u16string FtpLastResponse() { return t_lastResponse; }

size_t OpenInternetHandleCount() {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  return g_handles.size();
}

// Later InternetConnectW calls for this host and port go to the other server instead; connections
// already made are not affected.
void RedirectFtpServer(std::u16string_view host, INTERNET_PORT port, std::u16string_view toHost,
                       INTERNET_PORT toPort) {
  std::lock_guard<std::mutex> lock(g_redirectMutex);
  g_redirects[{LowerText(host), port}] = Redirect{std::u16string(toHost), toPort};
}

void SetFtpTransferLimits(size_t maxListingBytes, double baseSeconds, double minBytesPerSecond) {
  std::lock_guard<std::mutex> lock(g_limitsMutex);
  g_limits = TransferLimits{maxListingBytes, baseSeconds, minBytesPerSecond};
}

void ResetFtpTransferLimits() {
  std::lock_guard<std::mutex> lock(g_limitsMutex);
  g_limits = TransferLimits{};
}

// User and password must both match exactly, including case, for the replacement to apply.
void RedirectFtpLogin(std::u16string_view user, std::u16string_view password, std::u16string_view toUser,
                      std::u16string_view toPassword) {
  std::lock_guard<std::mutex> lock(g_redirectMutex);
  g_loginRedirects[{std::u16string(user), std::u16string(password)}] = {std::u16string(toUser),
                                                                          std::u16string(toPassword)};
}

void ClearFtpRedirects() {
  std::lock_guard<std::mutex> lock(g_redirectMutex);
  g_redirects.clear();
  g_loginRedirects.clear();
}

bool ParseFtpListLine(std::string_view line, std::int64_t nowUtc, WIN32_FIND_DATAW& data) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // Fewer than four tokens cannot be an entry in either format; this also drops lines such as
  // "total 12". A digit at the start means the DOS format, because a Unix line starts with the
  // letter or dash of its file type.
  std::vector<Token> t = Tokens(line);
  if (t.size() < 4) return false;
  if (line[t[0].begin] >= '0' && line[t[0].begin] <= '9') return ParseDosLine(line, t, data);
  return ParseUnixLine(line, t, nowUtc, data);
}

}  // namespace platform

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD /*flags*/) {
  if (accessType != INTERNET_OPEN_TYPE_DIRECT && accessType != INTERNET_OPEN_TYPE_PRECONFIG &&
      accessType != INTERNET_OPEN_TYPE_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (accessType == INTERNET_OPEN_TYPE_PROXY && (!proxy || !*proxy)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The library is loaded before any session exists, which is what lets Curl() dereference the
  // result without a check.
  if (!platform::detail::LoadCurl()) {
    t_lastResponse = WideName(platform::detail::CurlLoadError()).str();
    std::fprintf(stderr, "plotmark: FTP is not available: %s\n", platform::detail::CurlLoadError().c_str());
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  auto* s = new SessionHandle;
  s->agent = agent ? platform::ToUtf8(agent) : std::string();
  s->access = accessType;
  if (accessType == INTERNET_OPEN_TYPE_PROXY) {
    s->proxy = platform::ToUtf8(proxy);
    if (proxyBypass) {
      s->proxyBypass = platform::ToUtf8(proxyBypass);
      // WinINet separates the hosts to bypass with semicolons, libcurl with commas.
      std::replace(s->proxyBypass.begin(), s->proxyBypass.end(), ';', ',');
    }
  }
  return Register(s, nullptr);
}

HINTERNET InternetConnectW(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR /*context*/) {
  auto* s = Lookup<SessionHandle>(session, Kind::Session);
  if (!s) return nullptr;
  if (service != INTERNET_SERVICE_FTP || !server || !*server) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Filled in before the redirect lookup, so that a caller passing 0 finds a redirect registered
  // for the standard port.
  if (port == 0) port = INTERNET_DEFAULT_FTP_PORT;
  std::u16string host(server);
  // Declared outside the locked block because user and password may point into them until the end
  // of the call.
  std::u16string mappedUser, mappedPassword;
  {
    std::lock_guard<std::mutex> lock(g_redirectMutex);
    auto it = g_redirects.find({LowerText(host), port});
    if (it != g_redirects.end()) {
      host = it->second.toHost;
      port = it->second.toPort;
    }
    if (user && password) {
      auto login = g_loginRedirects.find({std::u16string(user), std::u16string(password)});
      if (login != g_loginRedirects.end()) {
        mappedUser = login->second.first;
        mappedPassword = login->second.second;
        user = mappedUser.c_str();
        password = mappedPassword.c_str();
      }
    }
  }
  // The host goes into a URL: it must be a plain name or address.
  for (char16_t c : host) {
    if (c <= u' ' || c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'@' || c == u'%' || c == 0x7f) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return nullptr;
    }
  }
  // Both are sent as lines of the FTP login, where a line break would start another command.
  if ((user && HasLineBreakOrNul(user)) || (password && HasLineBreakOrNul(password))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string hostText = platform::ToUtf8(host);
  // An IPv6 address needs brackets in a URL, or its colons would be read as the start of the port:
  // "::1" becomes "[::1]".
  if (hostText.find(':') != std::string::npos && hostText.front() != '[') hostText = "[" + hostText + "]";

  // Owned here until it is registered, so every early return below also frees the curl handle.
  auto c = std::make_unique<ConnectionHandle>();
  c->curl = Curl().easy_init();
  if (!c->curl) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  c->base = "ftp://" + hostText + ":" + std::to_string(port) + "/";
  c->anonymous = user == nullptr || *user == 0;
  if (!c->anonymous) {
    c->user = platform::ToUtf8(user);
    c->password = password ? platform::ToUtf8(password) : std::string();
  }
  c->passive = (flags & INTERNET_FLAG_PASSIVE) != 0;
  c->access = s->access;
  c->proxy = s->proxy;
  c->proxyBypass = s->proxyBypass;

  // Log in now, as the device's call does, and learn the login directory.
  if (platform::faults::ShouldFail(platform::faults::Kind::kSocketConnect)) {
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    return nullptr;
  }
  Request r;
  r.nobody = true;
  Reply reply;
  // The connection's lock is not needed: the object is not registered yet, so no other thread can
  // reach it. On failure Perform has already set the error.
  if (!Perform(*c, r, reply)) return nullptr;
  char* entry = nullptr;
  // The entry path belongs to the curl handle and must not be freed. When the server gives no
  // absolute path, the folder stays "/".
  if (Curl().easy_getinfo(c->curl, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && *entry == '/')
    c->cwd = entry;
  // The session may have been closed meanwhile by another thread.
  if (!Lookup<SessionHandle>(session, Kind::Session)) return nullptr;
  return Register(c.release(), s);
}

BOOL InternetCloseHandle(HINTERNET handle) {
  std::vector<InetHandle*> gone;
  {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    auto* h = static_cast<InetHandle*>(handle);
    if (!handle || !g_handles.count(h)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // A handle closed by itself must leave its parent's list, or closing the parent later would
    // delete it a second time.
    if (h->parent) {
      auto& siblings = h->parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
    }
    Unlink(h, gone);
  }
  // Done after the registry lock is released, because ending a connection may wait for the
  // network.
  for (InetHandle* h : gone) delete h;  // a connection says goodbye to its server
  return TRUE;
}

// The handle is looked up here for its current folder, and once more by RunCommands, which then
// locks the connection.
BOOL FtpCreateDirectoryW(HINTERNET connection, LPCWSTR directory) {
  if (!CheckServerPath(directory)) return FALSE;
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return FALSE;
  return RunCommands(connection, {"MKD " + ServerPath(*c, directory)}) ? TRUE : FALSE;
}

BOOL FtpRemoveDirectoryW(HINTERNET connection, LPCWSTR directory) {
  if (!CheckServerPath(directory)) return FALSE;
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return FALSE;
  return RunCommands(connection, {"RMD " + ServerPath(*c, directory)}) ? TRUE : FALSE;
}

BOOL FtpSetCurrentDirectoryW(HINTERNET connection, LPCWSTR directory) {
  if (!CheckServerPath(directory)) return FALSE;
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return FALSE;
  std::string target = ServerPath(*c, directory);
  Reply reply;
  // When the server refuses the change, the remembered folder stays as it was.
  if (!RunCommands(connection, {"CWD " + target, "PWD"}, &reply)) return FALSE;
  // The server's own name of the folder it changed to ("a/../b" resolved).
  std::string resolved;
  // Searched from the end because a fresh login in the same request may have brought its own 257
  // reply; the last one answers the PWD sent here.
  for (auto it = reply.lines.rbegin(); it != reply.lines.rend(); ++it)
    if (ParsePwdReply(*it, resolved)) break;
  // Without a usable absolute path in the reply, the path that was asked for is remembered.
  c->cwd = resolved.empty() || resolved[0] != '/' ? target : resolved;
  return TRUE;
}

// Answers from the remembered folder without asking the server. length counts characters: on input
// the room in the buffer, on success the text without its zero, and on ERROR_INSUFFICIENT_BUFFER
// the room needed with it. For "/pub" that is 4 and 5.
BOOL FtpGetCurrentDirectoryW(HINTERNET connection, LPWSTR buffer, DWORD* length) {
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return FALSE;
  if (!buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CString dir = WideName(c->cwd);
  if (*length < static_cast<DWORD>(dir.GetLength()) + 1) {
    *length = static_cast<DWORD>(dir.GetLength()) + 1;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(dir.str().begin(), dir.str().end(), buffer);
  buffer[dir.GetLength()] = 0;
  *length = static_cast<DWORD>(dir.GetLength());
  return TRUE;
}

HINTERNET FtpFindFirstFileW(HINTERNET connection, LPCWSTR pattern, WIN32_FIND_DATAW* data, DWORD /*flags*/,
                            DWORD_PTR /*context*/) {
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return nullptr;
  if (!data || (pattern && HasLineBreakOrNul(pattern))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string_view whole = pattern ? std::u16string_view(pattern) : std::u16string_view();
  std::string folder = c->cwd;
  std::u16string_view namePart = whole;
  const size_t slash = whole.rfind(u'/');
  if (slash != std::u16string_view::npos) {
    std::string dirPart = platform::ToUtf8(whole.substr(0, slash));
    folder = dirPart.empty() ? "/" : ResolvePath(c->cwd, dirPart);
    namePart = whole.substr(slash + 1);
  }
  // No pattern, or one that ends in a slash, matches everything in the folder.
  const std::u16string pat(namePart.empty() ? std::u16string_view(u"*") : namePart);

  std::string listing;
  {
    // Held for the transfer only; parsing works on the local copy of the listing.
    std::lock_guard<std::mutex> lock(c->busy);
    Request r;
    r.url = UrlPath(c->curl, folder, true);
    r.body = &listing;
    Reply reply;
    if (!Perform(*c, r, reply)) return nullptr;
  }
  auto search = std::make_unique<SearchHandle>();
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));  // the server's clock, not the program's
  size_t pos = 0;
  // Lines that are not entries, or that FillEntry refuses, are passed over without failing the
  // search.
  while (pos < listing.size()) {
    size_t end = listing.find('\n', pos);
    if (end == std::string::npos) end = listing.size();
    WIN32_FIND_DATAW entry;
    if (platform::ParseFtpListLine(std::string_view(listing).substr(pos, end - pos), now, entry) &&
        platform::WildcardMatch(pat, entry.cFileName))
      search->entries.push_back(entry);
    pos = end + 1;
  }
  if (search->entries.empty()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return nullptr;
  }
  *data = search->entries[0];
  // Entry 0 has just been handed out, so InternetFindNextFileW goes on with 1.
  search->next = 1;
  // Still the same connection? It may have been closed by another thread.
  if (!Lookup<ConnectionHandle>(connection, Kind::Connection)) return nullptr;
  return Register(search.release(), c);
}

BOOL InternetFindNextFileW(HINTERNET search, WIN32_FIND_DATAW* data) {
  auto* s = Lookup<SearchHandle>(search, Kind::Search);
  if (!s) return FALSE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Reaching the end changes nothing, so further calls get the same error until the handle is
  // closed.
  if (s->next >= s->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = s->entries[s->next++];
  return TRUE;
}

BOOL FtpGetFileW(HINTERNET connection, LPCWSTR remoteFile, LPCWSTR localFile, BOOL failIfExists,
                 DWORD /*attributes*/, DWORD flags, DWORD_PTR /*context*/) {
  if (!CheckServerPath(remoteFile)) return FALSE;
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return FALSE;
  if (!localFile || !*localFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Tested before the transfer to spare a useless download, and again after it, because the file
  // may have appeared meanwhile.
  if (failIfExists && GetFileAttributesW(localFile) != INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  platform::CAtomicFile file;
  if (!file.Open(CString(localFile))) return FALSE;
  FileSink sink{&file};
  {
    std::lock_guard<std::mutex> lock(c->busy);
    Request r;
    r.url = UrlPath(c->curl, ServerPath(*c, remoteFile), false);
    // The lowest two bits of the flags hold the transfer type; everything but ASCII is sent
    // unchanged as binary.
    r.text = (flags & 0x3) == FTP_TRANSFER_TYPE_ASCII;
    r.sink = &sink;
    Reply reply;
    if (!Perform(*c, r, reply)) return FALSE;  // the temporary file goes with `file`
  }
  if (failIfExists && GetFileAttributesW(localFile) != INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  // The received data takes the target's place only here, after the complete transfer; a failed
  // download returns earlier and leaves an existing file alone.
  return file.Commit() ? TRUE : FALSE;
}

BOOL FtpPutFileW(HINTERNET connection, LPCWSTR localFile, LPCWSTR remoteFile, DWORD flags, DWORD_PTR /*context*/) {
  if (!CheckServerPath(remoteFile)) return FALSE;
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return FALSE;
  if (!localFile || !*localFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Opened beneath the device root, and only a plain file (never waits on a FIFO).
  int fd = platform::OpenDeviceFile(localFile, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (fd < 0) {
    // A missing file and an invalid name are passed on as they are; every other reason is reported
    // as denied access.
    if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_INVALID_NAME) SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Asks the open descriptor and not the path, so the answer concerns the very file that will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns the descriptor and fclose closes it; only when fdopen fails must it
  // be closed by hand.
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  FileSource source{f};
  bool ok;
  {
    std::lock_guard<std::mutex> lock(c->busy);
    Request r;
    r.url = UrlPath(c->curl, ServerPath(*c, remoteFile), false);
    r.text = (flags & 0x3) == FTP_TRANSFER_TYPE_ASCII;
    r.source = &source;
    // The size found when the file was opened is what libcurl is told to expect from ReadFromFile.
    r.uploadSize = static_cast<curl_off_t>(st.st_size);
    Reply reply;
    ok = Perform(*c, r, reply);
  }
  std::fclose(f);
  return ok ? TRUE : FALSE;
}

// RNFR and RNTO must follow each other directly on one control connection, so they go out as one
// batch. Both paths are resolved against the current folder.
BOOL FtpRenameFileW(HINTERNET connection, LPCWSTR existing, LPCWSTR newName) {
  if (!CheckServerPath(existing) || !CheckServerPath(newName)) return FALSE;
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return FALSE;
  return RunCommands(connection, {"RNFR " + ServerPath(*c, existing), "RNTO " + ServerPath(*c, newName)}) ? TRUE
                                                                                                            : FALSE;
}

BOOL FtpDeleteFileW(HINTERNET connection, LPCWSTR file) {
  if (!CheckServerPath(file)) return FALSE;
  auto* c = Lookup<ConnectionHandle>(connection, Kind::Connection);
  if (!c) return FALSE;
  return RunCommands(connection, {"DELE " + ServerPath(*c, file)}) ? TRUE : FALSE;
}

BOOL InternetGetLastResponseInfoW(DWORD* error, LPWSTR buffer, DWORD* length) {
  if (!length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (error) *error = 0;
  const std::u16string& text = t_lastResponse;
  // A null buffer is a way to ask for the size: length then receives the characters needed with
  // the closing zero. After a successful copy it holds the length without it.
  if (!buffer || *length < text.size() + 1) {
    *length = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  *length = static_cast<DWORD>(text.size());
  return TRUE;
}
