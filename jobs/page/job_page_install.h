// Installs the job dialogs of this folder where the rest of the program
// reaches them: the People, Supply and Tank Mix editors of the record lists,
// and the Project and Change Operation dialogs of the current project and
// job.
#pragma once

// Start-up records what it set and undoes it at exit.
void InstallJobPageDialogs();
