/*
 * Shows the upload queue and the packages found in the sync's local folder, and unpacks the
 * received ones on request. Refresh fills both lists, enables or disables the button and sends the
 * waiting state on the bus. OnUpdate works through the paths Refresh stored in m_received, not
 * through the list box, and refreshes again at the end. The project host comes in only for
 * resources packages, which may belong to the open project.
 */
#include "sync/sync_status_dlg.h"

#include <list>

#include "foundation/bus/message_bus.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "sync/service_sync.h"
#include "sync/sync_files.h"
#include "sync/zip_archive.h"

namespace {

// Borrowed: nothing here frees it, so it has to outlive its use by the dialog. While it is null,
// OnUpdate unpacks without looking for an open project.
CSyncProjectHost* g_projectHost = nullptr;

const DialogTemplate kSyncStatusTemplate{
    CSyncStatusDlg::kTemplateId,
    u"#10054646:Sync Status",
    WS_POPUP,
    156,
    160,
    u"MS Sans Serif",
    8,
    {
        {CSyncStatusDlg::kQueuedLabel, kStatic, SS_LEFT, u"#10054647:Queued files", 4, 4, 148, 10},
        {CSyncStatusDlg::kQueuedList, kListBox, WS_BORDER | WS_VSCROLL | WS_TABSTOP, u"", 4, 16, 148, 50},
        {CSyncStatusDlg::kReceivedLabel, kStatic, SS_LEFT, u"#10054648:Received files", 4, 70, 148, 10},
        {CSyncStatusDlg::kReceivedList, kListBox, WS_BORDER | WS_VSCROLL | WS_TABSTOP, u"", 4, 82, 148, 50},
        {CSyncStatusDlg::kUpdate, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054649:Update Resources/Workorders", 4,
         136, 148, 16},
    }};

constexpr const char16_t* kResourcesSuffix = u"_resources.zip";

}  // namespace

void SetSyncProjectHost(CSyncProjectHost* host) { g_projectHost = host; }
CSyncProjectHost* GetSyncProjectHost() { return g_projectHost; }

BEGIN_MESSAGE_MAP(CSyncStatusDlg, CCeDialog)
  ON_BN_CLICKED(CSyncStatusDlg::kUpdate, OnUpdate)
END_MESSAGE_MAP()

CSyncStatusDlg::CSyncStatusDlg(CWnd* parent) : CCeDialog(kTemplateId, parent, kCeOkButton, true) {
  SetTemplate(&kSyncStatusTemplate);
}

void CSyncStatusDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, kQueuedList, m_queuedList);
  DDX_Control(dx, kReceivedList, m_receivedList);
  DDX_Control(dx, kUpdate, m_update);
}

BOOL CSyncStatusDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  Refresh();
  return TRUE;
}

void CSyncStatusDlg::Refresh() {
  CServiceSync& sync = GetServiceSync();
  std::list<CString> queue;
  sync.GetUploadQueue(queue);
  m_queued.assign(queue.begin(), queue.end());
  m_queuedList.ResetContent();
  for (const CString& name : m_queued) m_queuedList.AddString(name);

  m_received.clear();
  CString folder = sync.LocalToDeviceFolder();
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(JoinPath(folder, u"*.zip"), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // Full paths are kept for unpacking; the list box gets the bare names.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) m_received.push_back(JoinPath(folder, data.cFileName));
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  m_receivedList.ResetContent();
  for (const CString& path : m_received) m_receivedList.AddString(FileNamePart(path));
  // Sent on every refresh, also when the state has not changed.
  CMessageBus::Send(BusSync, m_received.empty() ? kBusSyncNoneWaiting : kBusSyncPackagesWaiting, 0);
  m_update.EnableWindow(!m_received.empty());
}

void CSyncStatusDlg::OnUpdate() {
  CString root;
  RegReadString(CString(kRecordKeepingKey), u"RootDir", root);
  if (root.IsEmpty()) root = kDefaultDataRoot;  // as the sync takes it
  for (const CString& path : m_received) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) continue;  // gone since the refresh
    CString name = FileNamePart(path);
    CString reopen;
    int suffix = name.Find(kResourcesSuffix);
    if (suffix >= 0 && g_projectHost) {
      // North_resources.zip gives North, which is compared with the open project's name.
      CString project = name.Left(suffix);
      CString open = g_projectHost->OpenProjectName();
      if (!open.IsEmpty() && open == project) {
        if (g_projectHost->IsJobOpen()) {
          CString text;
          text.Format(TranslateText(u"#10054721:You must close the current job before updating the project < %s >."),
                      g_projectHost->ProjectDisplayName().GetString());
          MessageBox(text, TranslateText(u"#10054722:Sync"), MB_ICONEXCLAMATION);
          // The package stays in the folder, so the refresh at the end lists it again and it can
          // be applied once the job is closed.
          continue;
        }
        // Closed before unpacking, since the package may replace this project's files; reopen
        // remembers the name for afterwards.
        g_projectHost->CloseProject();
        reopen = project;
      }
    }
    CZipArchive zip;
    bool applied = zip.Open(path, OPEN_EXISTING) && zip.ExtractAll(root, true);
    // Comes before the delete, and also follows a failed open, so that the archive no longer holds
    // the file.
    zip.Close();
    // A package that was not applied is kept for another try.
    if (applied) DeleteFileW(path);
    // The project comes back whether or not its package could be applied.
    if (!reopen.IsEmpty()) g_projectHost->OpenProject(root, reopen);
  }
  Refresh();
}
