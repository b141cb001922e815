/*
 * Answers the sync dialog's questions about the open project and job by looking up the current one
 * on each call, so nothing is cached here.
 */
#include "app/shell/sync_screens.h"

#include "foundation/settings/accessors.h"
#include "jobs/current/job.h"
#include "jobs/current/project.h"
#include "sync/sync_status_dlg.h"

namespace {

class CCurrentProjectSyncHost : public CSyncProjectHost {
 public:
  CString OpenProjectName() override {
    CProject* project = GetCurrentProject();
    // An existing but unloaded project gives an empty name, just as no project does.
    return project && project->IsLoaded() ? project->GetProjectName() : CString();
  }
  CString ProjectDisplayName() override {
    CProject* project = GetCurrentProject();
    return project ? project->GetDisplayName() : CString();
  }
  bool IsJobOpen() override { return GetCurrentJob() != nullptr; }
  void CloseProject() override {
    if (CProject* project = GetCurrentProject()) project->Close();
  }
  bool OpenProject(const CString& rootFolder, const CString& projectName) override {
    CProject* project = GetCurrentProject();
    // False means either no current project object or a failed Open.
    return project && project->Open(rootFolder, projectName);
  }
};

}  // namespace

void InstallSyncScreens() {
  // Static, so the pointer handed over stays valid after this function returns.
  static CCurrentProjectSyncHost host;
  SetSyncProjectHost(&host);
}
