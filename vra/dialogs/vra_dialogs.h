// Installs the variable-rate dialogs where the rest of the program reaches
// them: the Device Setups dialog for a new real-time job's sensor and the
// map document's Variable Rate Layers dialog.
#pragma once

void InstallVraDialogs();
