#include "platform/library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace platform {

namespace {

std::mutex g_libraryMutex;
bool g_folderSet = false;
std::string g_libraryFolder;

bool EndsWithNoCase(std::u16string_view text, std::u16string_view end) {
  return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

// The host file name of a device library name: "PmLogo.dll" is "libPmLogo.so".
std::string HostLibraryName(std::u16string_view name) {
  if (EndsWithNoCase(name, u".so")) return ToUtf8(name);
  if (EndsWithNoCase(name, u".dll")) name.remove_suffix(4);
  return "lib" + ToUtf8(name) + ".so";
}

// The entry of a host folder whose name equals `name` without regard to case;
// the name itself when there is none.
std::string FindInFolder(const std::string& folder, const std::string& name) {
  std::string exact = folder + "/" + name;
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  if (DIR* d = ::opendir(folder.c_str())) {
    CString wanted = FromUtf8(name);
    while (dirent* e = ::readdir(d)) {
      if (EqualsNoCase(FromUtf8(e->d_name).view(), wanted.view())) {
        std::string found = folder + "/" + e->d_name;
        ::closedir(d);
        return found;
      }
    }
    ::closedir(d);
  }
  return exact;
}

CString FolderOf(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? CString() : CString(path.substr(0, slash));
}

}  // namespace

void SetProgramLibraryFolder(const std::string& hostFolder) {
  std::lock_guard<std::mutex> lock(g_libraryMutex);
  g_folderSet = true;
  // Made absolute now: a relative folder ("--libdir .") must not follow the
  // working folder about.
  std::error_code ec;
  g_libraryFolder = hostFolder.empty() ? hostFolder : std::filesystem::absolute(hostFolder, ec).lexically_normal().string();
  if (ec) g_libraryFolder = hostFolder;
  while (g_libraryFolder.size() > 1 && g_libraryFolder.back() == '/') g_libraryFolder.pop_back();
}

std::string GetProgramLibraryFolder() {
  std::lock_guard<std::mutex> lock(g_libraryMutex);
  if (!g_folderSet) {
    const char* env = std::getenv("PLOTMARK_LIBDIR");
    if (!env || !*env) return std::string();
    std::error_code ec;
    std::string folder = std::filesystem::absolute(env, ec).lexically_normal().string();
    return ec ? std::string() : folder;
  }
  return g_libraryFolder;
}

std::string LibraryHostPath(std::u16string_view devicePath) {
  if (devicePath.empty() || (devicePath.front() != u'\\' && devicePath.front() != u'/')) return std::string();
  CString folder = FolderOf(devicePath);
  std::u16string_view name = devicePath.substr(folder.GetLength() + 1);
  if (name.empty() || name == u"." || name == u"..") return std::string();
  std::string hostFolder;
  std::string configured = GetProgramLibraryFolder();
  CString programFolder = FolderOf(GetProgramPath().view());
  if (!configured.empty() && EqualsNoCase(folder.view(), programFolder.view())) {
    hostFolder = configured;
  } else {
    hostFolder = DeviceToHostPath(folder.IsEmpty() ? std::u16string_view(u"\\") : folder.view());
    if (hostFolder.empty()) return std::string();  // leaves the device root
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(hostFolder, ec);
  if (ec) return std::string();
  return FindInFolder(absolute.lexically_normal().string(), HostLibraryName(name));
}

}  // namespace platform

namespace {

// Open to changes by others than the owner.
bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Opens the library file of a host path for loading: the folder and the file
// must not be open to changes by others, and the file must be a plain file,
// not a link. -1 with the last error set.
int OpenLibraryFile(const std::string& host) {
  const size_t slash = host.rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : host.substr(0, slash);
  const std::string name = host.substr(slash + 1);
  // Below the device root, the folder is opened beneath it, as every file is.
  const CString deviceFolder = platform::HostToDevicePath(folder);
  int dir = deviceFolder.IsEmpty() ? ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                                   : platform::OpenDeviceFile(deviceFolder.view(), O_PATH | O_DIRECTORY);
  struct stat st;
  if (dir < 0 || ::fstat(dir, &st) != 0) {
    if (dir >= 0) ::close(dir);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return -1;
  }
  if (WritableByOthers(st)) {
    ::close(dir);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int openError = errno;
  ::close(dir);
  if (fd < 0) {
    SetLastError(openError == ELOOP ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return -1;
  }
  if (WritableByOthers(st)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return fd;
}

using DllMainProc = BOOL (*)(HMODULE, DWORD, void*);
DllMainProc FindDllMain(void* handle) { return reinterpret_cast<DllMainProc>(::dlsym(handle, "DllMain")); }

}  // namespace

HMODULE platform::LoadLibraryHostPath(const std::string& host) {
  if (host.empty() || host.front() != '/') {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  int fd = OpenLibraryFile(host);
  if (fd < 0) return nullptr;
  struct stat checked;
  const bool haveChecked = ::fstat(fd, &checked) == 0;
  // Loaded by its own path, so that the library can find the files beside it;
  // the file loaded must be the one that was checked, else it was swapped
  // between the check and the load.
  void* handle = haveChecked ? ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  ::close(fd);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  struct link_map* map = nullptr;
  struct stat loaded;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
      ::stat(map->l_name, &loaded) != 0 || loaded.st_dev != checked.st_dev || loaded.st_ino != checked.st_ino) {
    ::dlclose(handle);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto module = reinterpret_cast<HMODULE>(handle);
  if (DllMainProc main = FindDllMain(handle); main && !main(module, DLL_PROCESS_ATTACH, nullptr)) {
    ::dlclose(handle);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return module;
}

HMODULE LoadLibraryW(LPCWSTR devicePath) {
  std::string host = platform::LibraryHostPath(devicePath ? devicePath : u"");
  if (host.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return platform::LoadLibraryHostPath(host);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = ::dlsym(module, platform::ToUtf8(name).c_str());
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (DllMainProc main = FindDllMain(module)) main(module, DLL_PROCESS_DETACH, nullptr);
  return ::dlclose(module) == 0 ? TRUE : FALSE;
}
