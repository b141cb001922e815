// Shared libraries the program loads at run time (the edition's branding
// library), found by absolute device path and bound by function name.
//
// A library is only ever loaded from an absolute device path: there is no
// search of the working folder, of the system's library path or of any other
// place, so no file planted elsewhere can stand in for it. A relative name, a
// path that leaves the device root, a file that is not a plain file (a
// symbolic link included), and a file or folder that others than its owner may
// change are refused. The file is loaded through the descriptor that was
// checked.
//
// Where the files lie on the host: a library in the program folder (the folder
// of platform::GetProgramPath) is looked for in the program library folder
// when one is configured (SetProgramLibraryFolder, or PLOTMARK_LIBDIR; the
// build's output folder, for development runs); otherwise, and for every other
// folder, the device path is mapped under the device root as every file is
// (an installed device keeps its libraries in its program folder). A device
// name "Name.dll" stands for the host file "libName.so", found without regard
// to case; a name ending in ".so" is taken as it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/cstring.h"
#include "platform/types.h"

// A function found in a library; cast it to its real type before the call.
using FARPROC = void (*)();

inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

inline constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// Loads the library at an absolute device path; null with the last error set
// (ERROR_MOD_NOT_FOUND, or ERROR_ACCESS_DENIED for a file open to changes by
// others) when it cannot be loaded. Loading the same library again counts up.
// A library that exports "DllMain" (BOOL (HMODULE, DWORD reason, void*)) is
// told of every load (DLL_PROCESS_ATTACH) and free (DLL_PROCESS_DETACH); when
// it refuses a load, the load fails with ERROR_DLL_INIT_FAILED.
HMODULE LoadLibraryW(LPCWSTR devicePath);
// The exported function of that name; null (ERROR_PROC_NOT_FOUND) when missing.
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
// Counts the library down and unloads it with the last count.
BOOL FreeLibrary(HMODULE module);

namespace platform {

// The host folder that holds the program folder's libraries; empty: none (the
// program folder under the device root). Unset, PLOTMARK_LIBDIR gives it.
void SetProgramLibraryFolder(const std::string& hostFolder);
std::string GetProgramLibraryFolder();

// Loads a library by absolute host path with the same checks and DllMain
// calls as LoadLibraryW (for libraries that load the libraries beside them).
HMODULE LoadLibraryHostPath(const std::string& hostPath);

// The host file that LoadLibraryW would load for a device path; empty when the
// path is refused (relative, or leaving the device root).
std::string LibraryHostPath(std::u16string_view devicePath);

}  // namespace platform
