// Installs the variable-rate dialogs where the rest of the program reaches
// them: the map document's Variable Rate Layers dialog and the real-time
// job's set-up sheet.
#pragma once

void InstallVraDialogs();
