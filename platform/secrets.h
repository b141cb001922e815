// Data protection for secrets at rest (the sync passwords), in the manner of
// the device's CryptProtectData and CryptUnprotectData.
//
// Protected data is sealed with authenticated encryption (XChaCha20-Poly1305
// from libsodium) under a per-device key: 32 random bytes in a key file under
// the device root, created on first use with mode 0600. A key file that is not
// a plain file of the current user, readable by its owner only, and of the
// right size is refused. There is no clear fallback: when the key cannot be
// had, protection fails and the caller stores nothing.
//
// Protected form: "PMP1", a 24-byte random nonce, then the sealed data with its
// 16-byte tag. The optional entropy is authenticated with it (not stored), so
// data protected for one purpose does not unprotect for another.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

namespace platform {

inline constexpr const char16_t* kDefaultProtectionKeyPath = u"\\Windows\\Protect.key";

// The key file (a device path); the default is kDefaultProtectionKeyPath.
void SetProtectionKeyPath(const CString& devicePath);
CString GetProtectionKeyPath();

// Seals `clear` into `sealed`. False with the last error set when the key file
// cannot be read or created (ERROR_ACCESS_DENIED when it is open to others).
bool CryptProtectData(std::span<const BYTE> clear, std::span<const BYTE> entropy, std::vector<BYTE>& sealed);
// Opens sealed data. False (ERROR_INVALID_PARAMETER) for data that is not in
// the protected form, was changed, or was sealed under another key or entropy.
// Never creates a key file.
bool CryptUnprotectData(std::span<const BYTE> sealed, std::span<const BYTE> entropy, std::vector<BYTE>& clear);

// Overwrites memory that held a secret, in a way the compiler keeps.
void SecureZero(void* data, size_t size);

}  // namespace platform
