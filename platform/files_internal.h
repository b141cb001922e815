// Inside the file layer: the opening of host paths beneath the device root.
// Not for use outside platform/ (tests call it directly).
#pragma once

#include <string_view>

#include "platform/types.h"

namespace platform::detail {

// Opens `rel` below the folder open as `root`, one name at a time, following
// no symbolic link at all: every folder on the way is opened with O_PATH |
// O_DIRECTORY | O_NOFOLLOW from the one before it, the last name with `flags`
// | O_NOFOLLOW | O_CLOEXEC (and `mode` when it creates the file). `rel` is
// what the path mapping makes: host names joined by single "/" ("" is the
// root itself). Refused (-1 with errno): ".." or an absolute path (EXDEV), an
// empty name or "." (EINVAL), a symbolic link anywhere on the way or in the
// last place (ELOOP), even one that stays below the root; O_PATH | O_NOFOLLOW
// in `flags` opens a link in the last place itself, as open(2) does. The
// files open this way where the kernel has no openat2.
int OpenBeneathByWalk(int root, std::string_view rel, int flags, unsigned mode = 0);

// The device's error code for a host errno, as the file calls set it.
DWORD ErrorOfErrno(int error);

}  // namespace platform::detail
