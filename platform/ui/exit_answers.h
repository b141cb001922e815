// What the dialogs answer once the run is ended from outside (SIGTERM,
// SIGINT, SIGHUP): no one confirmed anything, so every dialog is cancelled.
// An unattended run, whose dialogs are accepted as they open, is not told.
#pragma once

namespace platform::ui {

// From the call on (any thread may make it), every modal dialog, those open
// and any that opens later, ends as Cancel through its own cancel path (one
// that refuses it is ended with IDCANCEL all the same; a property sheet
// resets its pages), and message boxes take the answer that does nothing:
// Cancel, No, or OK where that is their only button. The run's start clears it.
void CancelEveryDialog(bool cancel);
bool EveryDialogCancelled();

}  // namespace platform::ui
