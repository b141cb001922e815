#include "vra/dialogs/vra_dialogs.h"

#include "foundation/hooks/hook_slot.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/dialogs/vra_layers_dlg.h"

void InstallVraDialogs() {
  InstallScope scope("InstallVraDialogs");
  InstallVraLayersDialog();
  InstallRealTimeJobSheet();
}
