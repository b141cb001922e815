#include "vra/dialogs/vra_dialogs.h"

#include "foundation/hooks/hook_slot.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/dialogs/vra_layers_dlg.h"
#include "vra/real_time_job.h"

void InstallVraDialogs() {
  InstallScope scope("InstallVraDialogs");
  RealTimeJobServices services = GetRealTimeJobServices();
  // A new real-time job whose sensor is not a crop sensor yet.
  services.chooseSensorSetup = [](int& setupNumber) {
    int selection = setupNumber;
    const INT_PTR result = RunDeviceSetupsDialog(nullptr, &selection, kSetupListSensors, true, true);
    if (result != IDOK || selection < 0) return false;
    setupNumber = selection;
    return true;
  };
  SetRealTimeJobServices(std::move(services));
  InstallVraLayersDialog();
  InstallRealTimeJobSheet();
}
