// Libraries of the system that only some features need (the network library,
// the font libraries, the display library) are loaded when that feature is
// first used, so a start without them maps none of their dependencies and a
// device without them still runs everything else.
#pragma once

#include <dlfcn.h>

#include <string>

namespace platform::detail {

// Binds one function of a loaded library; false when the library lacks it.
template <typename F>
bool BindFunction(void* handle, const char* name, F& to) {
  to = reinterpret_cast<F>(dlsym(handle, name));
  return to != nullptr;
}

// Loads a library of the system by its soname, once per call site. On failure
// `error` says which library is missing and why.
inline void* OpenSystemLibrary(const char* soname, std::string& error) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = std::string("cannot load ") + soname + (why ? std::string(": ") + why : std::string());
  }
  return handle;
}

}  // namespace platform::detail
