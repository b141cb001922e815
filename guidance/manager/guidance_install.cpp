#include "guidance/manager/guidance_install.h"

#include "foundation/settings/folders.h"
#include "platform/files.h"

void InstallGuidanceTextTable() {
  const CString folder = GetProgramFolder();
  const CString path = folder + u"\\znavText.csv";
  if (GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) return;
  // The program folder and the folders above it.
  for (int at = folder.Find(u'\\', 1); at > 0; at = folder.Find(u'\\', at + 1))
    CreateDirectoryW(folder.Left(at).GetString(), nullptr);
  CreateDirectoryW(folder.GetString(), nullptr);
  const std::string_view table = BuiltInNavTextTable();
  platform::WriteFileAtomically(path, table.data(), table.size());
}
