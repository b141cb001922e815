/*
 * Writes the built-in text table to the program folder if missing.
 */
#include "guidance/manager/guidance_install.h"

#include "foundation/settings/folders.h"

void InstallGuidanceTextTable() { InstallMissingFile(GetProgramFolder() + u"\\znavText.csv", BuiltInNavTextTable()); }
