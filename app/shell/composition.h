// The program's composition root: the hooks, actions, factories and main
// window commands through which lower subsystems reach higher ones, one table
// that owns every one of them, and the ordered start-up that fills them.
//
// Every seam is a row of the table, whatever its kind: a member of a services
// struct, a hook set through a free setter, a settings action, a main window
// command or a global object. A row can tell whether its hook is set, clear
// it, keep and restore what it holds (a row is a HookSlot, the mechanism the
// tests' HookScope shares). Each install step the start-up runs is recorded:
// the rows it changed and what they held before; each row names the innermost
// install function (the InstallScope it opened) that filled it. Undoing the
// steps in reverse leaves every row as it was before the first one.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"

// Installs what the other start-up steps leave open: the job's and the
// project's hooks of the map document, the sample grid and the log files,
// the vehicle-location link's position and rate, the rate log menu, the map
// page's offset dialog and implement state, the sample point tool and the
// operation types' attribute templates. Runs last, once the main view and
// the current project exist.
void InstallProgramHooks();

enum class SeamKind { kMember, kSetter, kGlobal };
const char* SeamKindName(SeamKind kind);

// One seam. `emptyReason` says why the hook may stay empty after start-up
// (null: start-up must fill it); `testSeam` marks a seam only tests fill,
// which is listed but never counted.
struct SeamRow : HookSlot {
  const char* group = nullptr;
  const char* name = nullptr;
  SeamKind kind = SeamKind::kMember;
  const char* emptyReason = nullptr;
  bool testSeam = false;
};
const std::vector<SeamRow>& GetSeamTable();

// A services struct of the table with its size: every member is a
// std::function, so the table lists all of them exactly when the number of
// its rows times the size of one std::function is the struct's size.
struct CompositionGroup {
  const char* name = nullptr;
  std::size_t size;
};
const std::vector<CompositionGroup>& GetCompositionGroups();

// ---- installation -------------------------------------------------------------------------------

// One step of the start-up: its name, what it installs and, where it made
// objects of its own, what frees them again (null: nothing to free).
struct InstallStep {
  const char* name = nullptr;
  void (*install)();
  void (*release)();
};
// When in the start-up a step runs (the program's list of steps, in
// plotmark_app.cpp, says which step runs in which phase).
enum class StartUpPhase {
  kServices,    // before the main window exists
  kMainWindow,  // the main window is made
  kDocument,    // the main window and its map document exist
  kSetUp,       // the main window sets itself up
  kProject,     // last: the project the registry names
};

// Runs the step and records what it changed; each row it filled names the
// innermost install function (an InstallScope) that filled it, else the step.
void RunInstallStep(const InstallStep& step);
// Undoes every recorded step, the last first: its objects are freed and each
// row it changed gets back what it held before.
void UndoInstallSteps();
// The number of steps recorded so far: a mark to undo back to.
std::size_t RecordedInstallSteps();
// Undoes the steps recorded after the mark, the last first, as
// UndoInstallSteps does.
void UndoInstallStepsAfter(std::size_t mark);
// Frees the objects of the steps recorded after the mark, the last first, and
// leaves the rows they changed as they are, until they are undone.
void ReleaseInstallStepsAfter(std::size_t mark);
// The install function that filled the row of the table (by index), or null.
const char* SeamInstaller(std::size_t row);

// "group.name" of every row that start-up must fill and that is empty now.
std::vector<std::string> FindEmptyHooks();
// "group.name (installer)" of every row that is filled now, built-in
// defaults and test seams aside.
std::vector<std::string> FindFilledHooks();
