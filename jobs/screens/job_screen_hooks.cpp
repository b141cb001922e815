/*
 * Puts the job dialogs behind the hooks through which the current job opens them.
 * InstallJobScreens takes the dialog set already installed, replaces five of its entries with
 * lambdas that run a modal dialog over the main window and return the DoModal result as an int,
 * and stores the set again. The CJobDialogs confirmations show the Units Charged dialog for one
 * entry and answer true on IDOK. Separately, one file-level table of services is replaced whole by
 * SetJobScreenServices and read in place through GetJobScreenServices.
 */
#include "jobs/screens/job_screen_hooks.h"

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/opfile/job_hooks.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "records/record_dialogs.h"
#include "records/resource_lists.h"

namespace {

JobScreenServices g_services;

}  // namespace

// The Units Charged dialog confirms what an entry that leaves a region charged.
bool CJobDialogs::ConfirmPerson(CJobRegion& region, CJobPerson& entry) {
  CUnitsChargedDlg dlg(JobsMainWindow(), &region, region.GetJob());
  dlg.AddPerson(&entry);
  return dlg.DoModal() == IDOK;
}
bool CJobDialogs::ConfirmEquipment(CJobRegion& region, CJobEquipment& entry) {
  CUnitsChargedDlg dlg(JobsMainWindow(), &region, region.GetJob());
  dlg.AddEquipment(&entry);
  return dlg.DoModal() == IDOK;
}
bool CJobDialogs::ConfirmEquipmentSupply(CJobRegion& region, CJobEquipment& equipment, CJobSupply& entry) {
  CUnitsChargedDlg dlg(JobsMainWindow(), &region, region.GetJob());
  dlg.AddEquipmentSupply(&entry, &equipment);
  return dlg.DoModal() == IDOK;
}
bool CJobDialogs::ConfirmEquipmentTankMix(CJobRegion& region, CJobEquipment& equipment, CJobTankMix& entry) {
  CUnitsChargedDlg dlg(JobsMainWindow(), &region, region.GetJob());
  dlg.AddEquipmentTankMix(&entry, &equipment);
  return dlg.DoModal() == IDOK;
}

// Replaces the whole table, so a hook left empty in the new one is empty afterwards, even if it
// was set before.
void SetJobScreenServices(JobScreenServices services) { g_services = std::move(services); }
// The reference is to the live table: a caller can assign one hook through it and leave the others
// as they are.
JobScreenServices& GetJobScreenServices() { return g_services; }

void InstallJobScreens() {
  InstallScope scope("InstallJobScreens");
  // Starting from the installed set keeps the entries that are not assigned below; a fresh
  // CurrentJobDialogs would drop them.
  CurrentJobDialogs dialogs = GetCurrentJobDialogs();
  dialogs.selectField = [](DWORD& fieldId) {
    CSelectFieldDlg dlg(JobsMainWindow(), &fieldId, false);
    return static_cast<int>(dlg.DoModal());
  };
  dialogs.newJob = [](CJob& job, bool mappingMode) {
    // The dialog's flag is the reverse of mappingMode: true asks for field-record mode.
    CNewJobDlg dlg(JobsMainWindow(), &job, !mappingMode);
    return static_cast<int>(dlg.DoModal());
  };
  dialogs.jobSetup = [](CJob& job, CJobRegion& region, CJobRegion* previous) {
    CJobSetupDlg dlg(JobsMainWindow(), &job, &region, previous, false);
    return static_cast<int>(dlg.DoModal());
  };
  dialogs.appWidth = [](double& width) {
    CAppWidthDlg dlg(JobsMainWindow(), &width);
    return static_cast<int>(dlg.DoModal());
  };
  dialogs.unitsCharged = [](CJob& job, CJobRegion& region) {
    CUnitsChargedDlg dlg(JobsMainWindow(), &region, &job);
    for (const auto& person : region.GetPeople()) dlg.AddPerson(person.get());
    // Each supply and tank mix is passed together with the equipment that carries it, so the inner
    // loops need the outer entry.
    for (const auto& equipment : region.GetEquipment()) {
      dlg.AddEquipment(equipment.get());
      for (const auto& supply : equipment->GetSupplies()) dlg.AddEquipmentSupply(supply.get(), equipment.get());
      for (const auto& mix : equipment->GetTankMixes()) dlg.AddEquipmentTankMix(mix.get(), equipment.get());
    }
    return static_cast<int>(dlg.DoModal());
  };
  SetCurrentJobDialogs(std::move(dialogs));
}
