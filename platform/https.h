// HTTPS requests over libcurl for the web service, one request per call.
//
// The server's certificate is always verified (chain and host name); tests
// add their own certificate authority with SetHttpsCertificateAuthorities
// and point a host at a server on the loopback interface with
// RedirectHttpsServer, which keeps the name that is verified. Every request
// has a connect and a total time-out; nothing is logged.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct HttpsReply {
  long status = 0;
  std::string headers;  // the raw reply headers, at most kMaxHttpsHeaderBytes of them
  std::string body;     // at most kMaxHttpsBodyBytes
  std::string error;    // why no reply came, when none did
};

inline constexpr size_t kMaxHttpsHeaderBytes = 4096;
inline constexpr size_t kMaxHttpsBodyBytes = 1 << 20;

// method: "GET" or "POST" (with body). path: absolute path with its query.
// headers: whole header lines without line ends. False when no reply came
// (no connection, a refused certificate, a time-out, a reply too large).
bool HttpsRequest(const char* agent, const std::string& host, int port, const std::string& method,
                  const std::string& path, const std::vector<std::string>& headers, const std::string& body,
                  HttpsReply& reply);

// A file of certificate authorities (host path) trusted in place of the
// system's; empty for the system's.
void SetHttpsCertificateAuthorities(const std::string& hostPath);
// Test hook: connections to host:port go to toHost:toPort instead.
void RedirectHttpsServer(const std::string& host, int port, const std::string& toHost, int toPort);
void ClearHttpsRedirects();

}  // namespace platform
