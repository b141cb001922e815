// The settings store's own record of the export file a save is writing,
// shared by the export file and the store within this library.
#pragma once

class CSettingsExportFile;

// The export file a save is writing; null outside a save.
CSettingsExportFile* GetOpenSettingsExport();
void SetOpenSettingsExport(CSettingsExportFile* file);
