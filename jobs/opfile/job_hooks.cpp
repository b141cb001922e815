/*
 * Runs the crop chooser and the commodity setup on the lists of the job passed in. Without lists
 * no dialog opens: the chooser returns null and the setup does nothing.
 */
#include "jobs/opfile/job_hooks.h"

#include "foundation/text/translate.h"
#include "jobs/opfile/job_base.h"
#include "records/list_dialogs.h"
#include "records/resource_lists.h"

CCropRecord* CJobDialogs::SelectCrop(CJobBase& job) {
  CResourceLists* lists = job.GetResourceLists();
  if (lists == nullptr) return nullptr;
  CAddEditDlg dialog(nullptr, lists->GetCropList(), CString(TranslateText(u"#10048818:Select Crop")), false);
  if (dialog.DoModal() != IDOK) return nullptr;
  // Also null when the chosen record is not a crop.
  return dynamic_cast<CCropRecord*>(dialog.GetChosenRecord());
}

void CJobDialogs::EditCommodity(CJobBase& job, CCommodityRecord& commodity) {
  CResourceLists* lists = job.GetResourceLists();
  if (lists == nullptr) return;
  if (lists->GetCommodityList()->Edit(&commodity, nullptr)) lists->SetListsChanged(true);
}

CJobDialogs& GetJobDialogs() {
  static CJobDialogs dialogs;
  return dialogs;
}
