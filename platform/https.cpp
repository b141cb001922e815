/*
 * Sends one HTTPS request through libcurl and gathers the answer in an HttpsReply. Each call makes
 * its own handle, copies the shared settings under a mutex, and runs the transfer with two
 * callbacks that fill the reply up to fixed limits. The setters change only those shared settings,
 * so a change reaches requests that take their copy later, not one already running.
 */
#include "platform/https.h"
#include "platform/fault_injection.h"

#include <mutex>

#include "platform/curl_library.h"

namespace platform {
namespace {

constexpr long kConnectTimeoutSeconds = 20;
constexpr long kTotalTimeoutSeconds = 60;

// Guards g_caFile and g_redirects. It is held only to copy or change them, so a transfer of up to
// 60 seconds does not block the setters.
std::mutex g_mutex;
std::string g_caFile;
std::vector<std::string> g_redirects;  // CURLOPT_CONNECT_TO entries

struct Sink {
  std::string* text;
  size_t limit;
  bool overflow = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // A block that would pass the limit is refused whole, not cut: with a limit of 1048576 bytes
  // exactly that many are accepted, and one more fails. Returning less than was offered makes
  // libcurl stop with a write error.
  if (sink->text->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // ends the transfer
  }
  sink->text->append(data, n);
  return n;
}

size_t CollectHeaders(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // With 4000 of 4096 bytes held, a line of 200 adds 96. The full 200 is still returned, as a
  // smaller count would end the transfer.
  size_t room = sink->limit > sink->text->size() ? sink->limit - sink->text->size() : 0;
  sink->text->append(data, n < room ? n : room);  // later headers beyond the limit are dropped
  return n;
}

}  // namespace

bool HttpsRequest(const char* agent, const std::string& host, int port, const std::string& method,
                  const std::string& path, const std::vector<std::string>& headers, const std::string& body,
                  HttpsReply& reply) {
  reply = HttpsReply();
  const detail::CurlFunctions* curlLibrary = detail::LoadCurl();
  if (!curlLibrary) {
    reply.error = "HTTPS is not available: " + detail::CurlLoadError();
    return false;
  }
  const detail::CurlFunctions& Curl = *curlLibrary;
  CURL* curl = Curl.easy_init();
  if (!curl) return false;
  std::string url = "https://" + host + ":" + std::to_string(port) + path;
  curl_slist* headerList = nullptr;
  for (const std::string& h : headers) headerList = Curl.slist_append(headerList, h.c_str());
  curl_slist* connectTo = nullptr;
  std::string caFile;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const std::string& r : g_redirects) connectTo = Curl.slist_append(connectTo, r.c_str());
    caFile = g_caFile;
  }
  Sink bodySink{&reply.body, kMaxHttpsBodyBytes};
  Sink headerSink{&reply.headers, kMaxHttpsHeaderBytes};
  Curl.easy_setopt(curl, CURLOPT_URL, url.c_str());
  Curl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  Curl.easy_setopt(curl, CURLOPT_USERAGENT, agent);
  Curl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The asterisk matches every host, so proxy settings from the environment are not used.
  Curl.easy_setopt(curl, CURLOPT_NOPROXY, "*");
  Curl.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  Curl.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) Curl.easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  Curl.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  Curl.easy_setopt(curl, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  Curl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  Curl.easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  if (connectTo) Curl.easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
  Curl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  Curl.easy_setopt(curl, CURLOPT_WRITEDATA, &bodySink);
  Curl.easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeaders);
  Curl.easy_setopt(curl, CURLOPT_HEADERDATA, &headerSink);
  if (method == "POST") {
    Curl.easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the text, so body must live until the transfer
    // ends. The explicit size lets a body with zero bytes go out whole.
    Curl.easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    Curl.easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  } else if (method != "GET") {
    Curl.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  CURLcode r = faults::ShouldFail(faults::Kind::kSocketConnect) ? CURLE_COULDNT_CONNECT : Curl.easy_perform(curl);
  if (r == CURLE_OK) Curl.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  else reply.error = Curl.easy_strerror(r);
  // The handle still refers to both lists, so it goes first.
  Curl.easy_cleanup(curl);
  Curl.slist_free_all(headerList);
  Curl.slist_free_all(connectTo);
  // A status such as 404 is still a reply and returns true; callers must look at reply.status.
  return r == CURLE_OK && !bodySink.overflow;
}

void SetHttpsCertificateAuthorities(const std::string& hostPath) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_caFile = hostPath;
}

void RedirectHttpsServer(const std::string& host, int port, const std::string& toHost, int toPort) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_redirects.push_back(host + ":" + std::to_string(port) + ":" + toHost + ":" + std::to_string(toPort));
}

void ClearHttpsRedirects() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_redirects.clear();
}

}  // namespace platform
