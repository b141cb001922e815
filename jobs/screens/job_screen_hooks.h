// What the job screens reach beyond the jobs library: the job page and the
// dialogs of the job page's own work (supplies, tank mixes, containers,
// work-order summaries). The subsystems that build them install them at
// start-up, and tests install fakes. A missing hook does nothing and answers
// "no".
#pragma once

#include <functional>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

class CWnd;
class CJob;
class CJobRegion;
class CJobEquipment;
class CJobSupply;
class CJobTankMix;
class CRecord;
class CSupplyRecord;
class CEquipmentRecord;

struct JobScreenServices {
  // The job page: made as a child of the start page (null: none yet).
  std::function<CWnd*(CWnd* parent)> makeJobPage;
  // Supply Summary over the named work orders.
  std::function<void(CWnd* parent, const std::vector<CString>& workOrders)> supplySummary;
  // Select Supply: the chosen supply or tank-mix record (null: none).
  std::function<CRecord*(CWnd* parent)> selectSupply;
  // Choose Container: the chosen container id (false when cancelled).
  std::function<bool(CWnd* parent, CEquipmentRecord& equipment, DWORD& containerId)> chooseContainer;
  // The supply's units; true when stored.
  std::function<bool(CWnd* parent, CSupplyRecord& supply)> supplyUnits;
  // The job's supply and tank-mix set-up over a new or listed entry; true on OK.
  std::function<bool(CWnd* parent, CJobSupply& entry, CJob& job, bool newJob)> supplySetup;
  std::function<bool(CWnd* parent, CJobTankMix& entry, CJob& job, bool newJob)> tankMixSetup;
};
void SetJobScreenServices(JobScreenServices services);
JobScreenServices& GetJobScreenServices();

// The job screens become the current job's dialogs: Select Field, New Job,
// Job Setup, Application Width and Units Charged (the Project and Change
// Operation dialogs stay as installed), and the Units Charged dialog
// confirms what a region's entries charge when they leave it.
void InstallJobScreens();
