// What the sync's screens need of the program: the current project and job
// for the Sync Status dialog, which applies received packages.
#pragma once

// Gives the Sync Status dialog the program's current project and job.
void InstallSyncScreens();
