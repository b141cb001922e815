/*
 * Binds the libcurl functions at run time and initialises the library once, keeping the outcome
 * for the rest of the process. Both entry points read that one result, so either may come first
 * and a failed load is not retried.
 */
#include "platform/curl_library.h"

#include "platform/loaded_library.h"

namespace platform::detail {
namespace {

struct Loaded {
  const CurlFunctions* functions = nullptr;
  std::string error;
};

const Loaded& Load() {
  static const Loaded loaded = [] {
    Loaded l;
    void* handle = OpenSystemLibrary("libcurl.so.4", l.error);
    if (!handle) return l;
    static CurlFunctions table;
    bool all = true;
#define PLOTMARK_CURL_BIND(name) all = all && BindFunction(handle, "curl_" #name, table.name);
    PLOTMARK_CURL_FUNCTIONS(PLOTMARK_CURL_BIND)
#undef PLOTMARK_CURL_BIND
    if (!all) {
      l.error = "libcurl.so.4 lacks a function the program uses";
      return l;
    }
    if (table.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      l.error = "libcurl.so.4 did not initialise";
      return l;
    }
    // Set last, so callers get null rather than a partly bound table.
    l.functions = &table;
    return l;
  }();
  return loaded;
}

}  // namespace

const CurlFunctions* LoadCurl() { return Load().functions; }
const std::string& CurlLoadError() { return Load().error; }

}  // namespace platform::detail
