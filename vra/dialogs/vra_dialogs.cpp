/*
 * Calls the layers dialog's installer inside a named scope of its own.
 */
#include "vra/dialogs/vra_dialogs.h"

#include "foundation/hooks/hook_slot.h"
#include "vra/dialogs/vra_layers_dlg.h"

void InstallVraDialogs() {
  InstallScope scope("InstallVraDialogs");
  InstallVraLayersDialog();
}
