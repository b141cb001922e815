// Folder and path routines shared by the sync, its packages and the link.
#pragma once

#include "platform/cstring.h"

// The data folder of the sync and the link when the registry names none
// (the record-keeping "RootDir" is set when a project is first opened).
inline constexpr const char16_t* kDefaultDataRoot = u"\\KSPMData";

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
