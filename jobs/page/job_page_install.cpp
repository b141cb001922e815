/*
 * Puts the modal dialogs behind two sets of hooks: an editor object for people, supplies and tank
 * mixes, and function slots for the project and operation-change questions. The record editors and
 * the project slot report only whether OK was pressed, while the operation slot passes on the raw
 * dialog result. The slots are read, two are replaced and the set is written back, so slots filled
 * earlier stay.
 */
#include "jobs/page/job_page_install.h"

#include "foundation/hooks/hook_slot.h"
#include "platform/window.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/supply_dialogs.h"
#include "records/record_editors.h"

namespace {

class CJobRecordEditors : public CRecordEditors {
 public:
  bool EditPerson(CWnd* parent, CPersonRecord& person) override {
    CPeopleDlg dialog(parent, person);
    return dialog.DoModal() == IDOK;
  }
  bool EditSupply(CWnd* parent, CSupplyRecord& supply) override {
    CSupplySetupDlg dialog(parent, supply);
    return dialog.DoModal() == IDOK;
  }
  bool EditTankMix(CWnd* parent, CTankMixRecord& tankMix) override {
    CTankMixDlg dialog(parent, tankMix);
    return dialog.DoModal() == IDOK;
  }
};

// Handed over by address, so it is static and outlives the installing call.
CJobRecordEditors g_editors;

}  // namespace

void InstallJobPageDialogs() {
  InstallScope scope("InstallJobPageDialogs");
  SetRecordEditors(&g_editors);
  CurrentJobDialogs dialogs = GetCurrentJobDialogs();
  dialogs.project = [](CWnd* parent, CString& rootFolder, CString& projectName) {
    CProjectDlg dialog(parent ? parent : AfxGetMainWnd(), rootFolder, projectName);
    return dialog.DoModal() == IDOK;
  };
  dialogs.changeOperation = [](const CQuantity& startArea, CQuantity& totalArea, const CQuantity& fieldArea) {
    CChangeOperationDlg dialog(AfxGetMainWnd(), startArea, &totalArea, fieldArea);
    return static_cast<int>(dialog.DoModal());
  };
  SetCurrentJobDialogs(std::move(dialogs));
}
