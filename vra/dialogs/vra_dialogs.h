// Installs the variable-rate dialogs where the rest of the program reaches
// them: the Device Setups dialog for a new real-time job's sensor.
#pragma once

void InstallVraDialogs();
