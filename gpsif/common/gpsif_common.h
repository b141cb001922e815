// What the three GPS interface libraries share: their message boxes, thread
// priorities, the program folder of the calling process and binding exports
// by name.
#pragma once

#include <pthread.h>

#include <string>

#include "platform/cstring.h"
#include "platform/library.h"
#include "platform/types.h"

namespace gpsif {

// A message box with the library's caption and an OK button. Boxes from
// several threads are shown one after the other.
void ShowLibraryMessage(const char16_t* caption, const CString& text);

// Raises a thread of this process to the highest priority the system grants
// the process. False only when the request itself is faulty; where Linux does
// not allow a raise for this user the thread keeps its priority.
bool RaiseThreadPriority(pthread_t thread);

// The device path of a file in the folder of the calling program.
CString ProgramFolderFile(const char16_t* fileName);

// The host folder of the shared library that holds the given address.
std::string LibraryFolderOf(const void* address);

// Binds one export by name.
template <class F>
bool BindProc(HMODULE module, const char16_t* name, F& f) {
  f = reinterpret_cast<F>(GetProcAddressW(module, name));
  return f != nullptr;
}

// A handle is valid when it lies in 0 .. count - 1.
inline bool ValidIndex(int handle, int count) { return handle >= 0 && handle < count; }

}  // namespace gpsif
