// Test seam of CDbfFile: the rename that puts a restructured table in place.
#pragma once

#include "platform/types.h"

namespace dbf_internal {

using MoveFileFunction = BOOL (*)(LPCWSTR from, LPCWSTR to);
extern MoveFileFunction g_moveFile;
// A test seam: replaces the rename (null restores the real one); returns the
// previous one.
MoveFileFunction SetMoveFileForTest(MoveFileFunction f);

}  // namespace dbf_internal
