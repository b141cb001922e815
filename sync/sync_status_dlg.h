// The Sync Status dialog: the packages waiting for upload and the received
// packages waiting to be applied; "Update Resources/Workorders" unpacks the
// received ones over the record-keeping root folder.
#pragma once

#include <vector>

#include "foundation/ui/ce_dialog.h"
#include "platform/cstring.h"
#include "platform/ui/controls.h"

// The current project and job as the dialog needs them. The jobs subsystem
// provides the real one; without a host no project counts as open.
class CSyncProjectHost {
 public:
  virtual ~CSyncProjectHost() = default;
  // The open project's name (empty when none is open).
  virtual CString OpenProjectName() = 0;
  // The name the project's project.xml gives it.
  virtual CString ProjectDisplayName() = 0;
  virtual bool IsJobOpen() = 0;
  virtual void CloseProject() = 0;
  virtual bool OpenProject(const CString& rootFolder, const CString& projectName) = 0;
};
void SetSyncProjectHost(CSyncProjectHost* host);
CSyncProjectHost* GetSyncProjectHost();

class CSyncStatusDlg : public CCeDialog {
 public:
  static constexpr UINT kTemplateId = 4122;
  enum : UINT { kQueuedLabel = 101, kQueuedList = 102, kReceivedLabel = 103, kReceivedList = 104, kUpdate = 201 };

  explicit CSyncStatusDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void Refresh();
  void OnUpdate();

  const std::vector<CString>& ReceivedPaths() const { return m_received; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<CString> m_queued;
  std::vector<CString> m_received;
  CListBox m_queuedList;
  CListBox m_receivedList;
  CButton m_update;
};
