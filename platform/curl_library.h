// The network library (libcurl), loaded when FTP or HTTPS is first used: it
// brings some thirty libraries of its own (TLS, SSH, LDAP, Kerberos) that a
// run without sync never needs. Only its headers are used at build time.
#pragma once

#include <curl/curl.h>

#include <string>

namespace platform::detail {

// The functions used, named without their "curl_" prefix (the library's
// headers define some of the full names as macros).
#define PLOTMARK_CURL_FUNCTIONS(X) \
  X(global_init)                   \
  X(easy_init)                     \
  X(easy_cleanup)                  \
  X(easy_reset)                    \
  X(easy_setopt)                   \
  X(easy_perform)                  \
  X(easy_getinfo)                  \
  X(easy_strerror)                 \
  X(easy_escape)                   \
  X(free)                          \
  X(slist_append)                  \
  X(slist_free_all)

struct CurlFunctions {
#define PLOTMARK_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  PLOTMARK_CURL_FUNCTIONS(PLOTMARK_CURL_MEMBER)
#undef PLOTMARK_CURL_MEMBER
};

// The functions, loaded and globally initialised on the first call (from any
// thread); null when libcurl is not installed or lacks one of them, and then
// CurlLoadError says so.
const CurlFunctions* LoadCurl();
const std::string& CurlLoadError();

}  // namespace platform::detail
