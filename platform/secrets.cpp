/*
 * Seals secrets into a self-describing blob and opens them again, with libsodium doing the
 * cryptography. Both directions fetch the key afresh from its file through GetKey, which starts
 * libsodium and holds g_keyMutex while it reads. Sealing may go on to create a missing key file;
 * opening may not. The key lives in a Key on the stack for the length of one call and is wiped on
 * the way out. Failures are told by a false result, with the output vector left empty.
 */
#include "platform/secrets.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace platform {

namespace {

// Written in the clear at the front of the blob and also authenticated as the start of the
// additional data.
constexpr BYTE kMagic[4] = {'P', 'M', 'P', '1'};
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Guards g_keyPath and spans the whole read-or-create in GetKey, so two threads cannot both set
// about making a key.
std::mutex g_keyMutex;
CString g_keyPath(kDefaultProtectionKeyPath);

// Holds the key and wipes it when done.
struct Key {
  unsigned char bytes[kKeyBytes];
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// sodium_init returns 1 when the library is already running, so calling this before each use is
// fine and only a negative result is a failure.
bool Initialise() {
  if (sodium_init() < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

// Reads errno, so it has to run before another call can overwrite it.
void SetErrorFromErrno(DWORD fallback) {
  switch (errno) {
    case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
    case EACCES:
    case EPERM:
    case ELOOP: SetLastError(ERROR_ACCESS_DENIED); break;
    case ENOSPC: SetLastError(ERROR_DISK_FULL); break;
    default: SetLastError(fallback); break;
  }
}

bool ReadFully(int fd, unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // End of file (0) counts as failure too: the caller asked for exactly `size` bytes.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads an existing key file, refusing one that others could read or change,
// and anything that is not a plain file (a FIFO is not waited on).
bool ReadKeyFile(const CString& path, Key& key) {
  int fd = OpenDeviceFile(path.view(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // "Not found" is passed on as it is because GetKey creates a key on ERROR_FILE_NOT_FOUND;
    // other failures to open must not look like a missing file.
    if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
      SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  // Checked on the open descriptor, not the path, so the file examined is the file read. Mode 0644
  // & 077 leaves 044 and is refused; 0600 leaves 0.
  if (ok && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    ok = false;
  } else if (ok && st.st_size != static_cast<off_t>(kKeyBytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    ok = false;
  } else if (ok && !ReadFully(fd, key.bytes, kKeyBytes)) {
    SetLastError(ERROR_READ_FAULT);
    ok = false;
  }
  ::close(fd);
  return ok;
}

// Makes a new key file: written to a temporary file of mode 0600, synced, then
// linked into place, so that a key file is never seen half-written and one
// made meanwhile by someone else is kept (and used).
bool CreateKeyFile(const CString& path, Key& key) {
  const std::u16string_view view = path.view();
  const size_t cut = view.find_last_of(u"\\/");
  // For \Windows\Protect.key the cut is at 8 and \Windows is made; a file directly under the root
  // has its cut at 0 and needs no folder.
  if (cut != std::u16string_view::npos && cut > 0 && !CreateDeviceFolders(view.substr(0, cut))) return false;
  std::string name;
  int folder = OpenDeviceFolderOf(view, name);
  if (folder < 0) return false;
  std::string temp = MakeTemporaryFileName(name);
  int fd = ::openat(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetErrorFromErrno(ERROR_WRITE_FAULT);
    ::close(folder);
    return false;
  }
  randombytes_buf(key.bytes, kKeyBytes);
  // Held while it is written, so that no cleaning of cut saves' left-overs takes it.
  ::flock(fd, LOCK_EX | LOCK_NB);
  // The umask may have taken bits from the mode given to openat, so fchmod sets it exactly. The
  // sync comes before the link, so the final name refers to data already written out.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteFully(fd, key.bytes, kKeyBytes) && ::fsync(fd) == 0;
  if (!ok) SetErrorFromErrno(ERROR_WRITE_FAULT);
  // Unlike a rename, linkat fails with EEXIST instead of replacing a key that appeared meanwhile;
  // that key is then read over the one generated here.
  if (ok && ::linkat(folder, temp.c_str(), folder, name.c_str(), 0) != 0) {
    if (errno == EEXIST) {
      ::unlinkat(folder, temp.c_str(), 0);
      ::close(fd);
      ::close(folder);
      return ReadKeyFile(path, key);
    }
    SetErrorFromErrno(ERROR_WRITE_FAULT);
    ok = false;
  }
  ::unlinkat(folder, temp.c_str(), 0);
  ::close(fd);
  if (ok) {
    // Syncs the folder so that the new name outlasts a crash. A failure here is ignored, as the
    // key file is already in place.
    int dfd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  ::close(folder);
  return ok;
}

bool GetKey(Key& key, bool create) {
  if (!Initialise()) return false;
  std::lock_guard<std::mutex> lock(g_keyMutex);
  if (ReadKeyFile(g_keyPath, key)) return true;
  // A file that was refused or has the wrong size is left alone, since replacing it would make
  // data sealed under it impossible to open.
  if (create && GetLastError() == ERROR_FILE_NOT_FOUND) return CreateKeyFile(g_keyPath, key);
  return false;
}

// Sealing and opening must build the same bytes here, or the tag does not match. Without entropy
// the result is just the four bytes of kMagic.
std::vector<BYTE> AdditionalData(std::span<const BYTE> entropy) {
  std::vector<BYTE> ad(sizeof kMagic + entropy.size());
  std::memcpy(ad.data(), kMagic, sizeof kMagic);
  if (!entropy.empty()) std::memcpy(ad.data() + sizeof kMagic, entropy.data(), entropy.size());
  return ad;
}

}  // namespace

void SetProtectionKeyPath(const CString& devicePath) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  g_keyPath = devicePath;
}

CString GetProtectionKeyPath() {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  return g_keyPath;
}

bool CryptProtectData(std::span<const BYTE> clear, std::span<const BYTE> entropy, std::vector<BYTE>& sealed) {
  sealed.clear();
  Key key;
  if (!GetKey(key, true)) return false;
  std::vector<BYTE> ad = AdditionalData(entropy);
  // An 11-byte secret takes 4 + 24 + 11 + 16 = 55 bytes.
  sealed.resize(sizeof kMagic + kNonceBytes + clear.size() + kTagBytes);
  std::memcpy(sealed.data(), kMagic, sizeof kMagic);
  unsigned char* nonce = sealed.data() + sizeof kMagic;
  randombytes_buf(nonce, kNonceBytes);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &length, clear.data(), clear.size(), ad.data(),
                                             ad.size(), nullptr, nonce, key.bytes);
  sealed.resize(sizeof kMagic + kNonceBytes + length);
  return true;
}

bool CryptUnprotectData(std::span<const BYTE> sealed, std::span<const BYTE> entropy, std::vector<BYTE>& clear) {
  clear.clear();
  // The shortest valid blob is 4 + 24 + 16 = 44 bytes, an empty secret. Checking the size first
  // keeps memcmp inside the data and the subtractions below from wrapping.
  if (sealed.size() < sizeof kMagic + kNonceBytes + kTagBytes || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Key key;
  if (!GetKey(key, false)) return false;
  std::vector<BYTE> ad = AdditionalData(entropy);
  const unsigned char* nonce = sealed.data() + sizeof kMagic;
  const unsigned char* cipher = nonce + kNonceBytes;
  const size_t cipherBytes = sealed.size() - sizeof kMagic - kNonceBytes;
  clear.resize(cipherBytes - kTagBytes);
  unsigned long long length = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(clear.data(), &length, nullptr, cipher, cipherBytes, ad.data(),
                                                 ad.size(), nonce, key.bytes) != 0) {
    SecureZero(clear.data(), clear.size());
    clear.clear();
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  clear.resize(length);
  return true;
}

void SecureZero(void* data, size_t size) {
  // An empty vector may hand over a null pointer, which is skipped.
  if (data && size) sodium_memzero(data, size);
}

}  // namespace platform
