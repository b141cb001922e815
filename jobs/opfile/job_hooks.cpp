#include "jobs/opfile/job_hooks.h"

#include "foundation/text/translate.h"
#include "jobs/opfile/job_base.h"
#include "records/list_dialogs.h"
#include "records/resource_lists.h"

bool CJobDialogs::ConfirmPerson(CJobRegion&, CJobPerson&) { return true; }
bool CJobDialogs::ConfirmEquipment(CJobRegion&, CJobEquipment&) { return true; }
bool CJobDialogs::ConfirmEquipmentSupply(CJobRegion&, CJobEquipment&, CJobSupply&) { return true; }
bool CJobDialogs::ConfirmEquipmentTankMix(CJobRegion&, CJobEquipment&, CJobTankMix&) { return true; }

CCropRecord* CJobDialogs::SelectCrop(CJobBase& job) {
  CResourceLists* lists = job.GetResourceLists();
  if (lists == nullptr) return nullptr;
  CAddEditDlg dialog(nullptr, lists->GetCropList(), CString(TranslateText(u"#10048818:Select Crop")), false);
  if (dialog.DoModal() != IDOK) return nullptr;
  return dynamic_cast<CCropRecord*>(dialog.GetChosenRecord());
}

void CJobDialogs::EditCommodity(CJobBase& job, CCommodityRecord& commodity) {
  CResourceLists* lists = job.GetResourceLists();
  if (lists == nullptr) return;
  if (lists->GetCommodityList()->Edit(&commodity, nullptr)) lists->SetListsChanged(true);
}

namespace {
CJobDialogs g_defaultDialogs;
CJobDialogs* g_dialogs = nullptr;
}  // namespace

CJobDialogs& GetJobDialogs() { return g_dialogs ? *g_dialogs : g_defaultDialogs; }

CJobDialogs* SetJobDialogs(CJobDialogs* dialogs) {
  CJobDialogs* previous = g_dialogs;
  g_dialogs = dialogs;
  return previous;
}
