// Installs the variable-rate dialogs where the rest of the program reaches
// them: the map document's Variable Rate Layers dialog.
#pragma once

void InstallVraDialogs();
