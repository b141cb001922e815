// Folder and path routines shared by the sync, its packages and the link.
#pragma once

#include "platform/cstring.h"

// True when the folder exists; otherwise creates it, creating missing parent
// folders first when a direct creation fails.
bool CreateFolderTree(const char16_t* folder);
// CreateFolderTree of the text before the path's last "\"; false without one.
bool CreateParentFolders(const char16_t* path);
// The path with the text after its last "\" replaced by the name (the whole
// path when it has none).
CString ReplaceFileName(const char16_t* path, const char16_t* name);
// The text after the last "\" (the whole text when there is none).
CString FileNamePart(const char16_t* path);
// True when a component of `relative` below the device folder `folder`
// exists as a symbolic link on the host (writing there would leave the folder).
bool PathLeadsThroughLink(const char16_t* folder, const char16_t* relative);
