// The program's composition root: the hooks, actions, factories and main
// window commands through which lower subsystems reach higher ones, the
// installers that fill them at start-up, and one table that names every
// hook with its installer or with the reason it may stay empty.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Installs what the other start-up steps leave open: the job's and the
// project's hooks of the map document, the sample grid and the log files,
// the vehicle-location link's position and rate, the rate log menu, the map
// page's offset dialog and implement state, the sample point tool, the
// settings menu's resource items and the main window's Sync, Open Scouting
// and Open VRA commands. Runs last, once the main view and the current
// project exist.
void InstallProgramHooks();
// Empties every hook InstallProgramHooks installed and gives the field
// polygon's command back to the handler it wrapped (the program's exit and
// tests call it).
void RemoveProgramHooks();

// One hook of the table: the struct (or setter) it belongs to, its name,
// the start-up step that installs it, or the reason it may stay empty
// (installer null), and whether it is filled now.
struct CompositionHook {
  const char* group;
  const char* name;
  const char* installer;
  const char* emptyReason;
  bool (*isInstalled)();
};
const std::vector<CompositionHook>& GetCompositionTable();

// A services struct of the table with its size: every member is a
// std::function, so the table lists all of them exactly when the number of
// its rows times the size of one std::function is the struct's size.
struct CompositionGroup {
  const char* name;
  std::size_t size;
};
const std::vector<CompositionGroup>& GetCompositionGroups();

// "group.name (installer)" of every hook with an installer that is empty now.
std::vector<std::string> FindEmptyHooks();
