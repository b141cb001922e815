/*
 * Connects a desktop tool to a device root and then works on the device's files and registry.
 * ConnectDevice runs two threads, one polling for the device and one showing the status window,
 * which share a result and two flags with the caller, while the caller pumps its own messages
 * until both are done. Only a successful connection sets the device root and loads its hive, so it
 * has to come before the file and registry methods. Those replace whole files through a temporary
 * one, and save the hive after each registry value written.
 */
#include "install/common/device_link.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "install/common/install_common.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "platform/registry.h"
#include "platform/thread.h"

namespace install {

namespace {

const DialogTemplate kStatusTemplate{CRapiStatusDialog::kTemplate, u"", WS_POPUP, 260, 36, u"MS Sans Serif", 8,
                                     {{CRapiStatusDialog::kText, kStatic, SS_CENTER, u"", 0, 12, 260, 12}}};
const DialogTemplate kStatusCancelTemplate{
    CRapiStatusDialog::kTemplateWithCancel, u"", WS_POPUP, 260, 57, u"MS Sans Serif", 8,
    {{CRapiStatusDialog::kText, kStatic, SS_CENTER, u"", 0, 12, 260, 12},
     {CRapiStatusDialog::kCancel, kButton, BS_PUSHBUTTON, u"Cancel", 105, 36, 50, 14}}};

using Clock = std::chrono::steady_clock;

// A steady clock, so that setting the computer's time neither shortens nor stretches the delay and
// the time-out.
unsigned MsSince(Clock::time_point start) {
  return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The status window's own user-interface thread: shows the window until the
// connection is made or Cancel is pressed.
class CStatusThread : public CWinThread {
 public:
  // Holds references to the atomics of the CDeviceLink that starts it, so that object must outlive
  // the thread.
  CStatusThread(std::atomic<bool>& initDone, std::atomic<bool>& statusClosed, std::atomic<int>& result,
                std::atomic<HWND>& window)
      : initDone_(initDone), statusClosed_(statusClosed), result_(result), window_(window) {}
  // Joins before dialog_ is destroyed, since the thread uses it until Run returns.
  ~CStatusThread() override { Join(); }

 protected:
  // Runs on the new thread, so the window belongs to it and gets its messages from the loop in
  // Run. Cancel raises statusClosed_, which ends that loop and is also the connecting thread's
  // sign to give up.
  BOOL InitInstance() override {
    dialog_.CreateCentred(u"Initilizing Windows CE data connection...", true, true, [this] {
      statusClosed_ = true;
      result_ = CDeviceLink::kCancelled;
    });
    window_ = dialog_.GetSafeHwnd();
    return TRUE;
  }
  // Peeks instead of waiting for a message, because the flags are set without one: the loop looks
  // at them again about every 5 ms.
  int Run() override {
    MSG msg;
    while (!statusClosed_ && !initDone_) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // Real time, with the user-interface lock given up meanwhile.
      const int held = platform::ReleaseUiLock();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      platform::ReacquireUiLock(held);
    }
    // Cleared before the window is destroyed, so that StatusWindow does not give out the handle of
    // a window already gone.
    window_ = nullptr;
    if (IsWindow(dialog_.GetSafeHwnd())) dialog_.DestroyWindow();
    // Set last: when the connecting thread ended the loop, ConnectDevice is still waiting for this
    // flag and goes on only after the window is gone.
    statusClosed_ = true;
    return 0;
  }

 private:
  std::atomic<bool>& initDone_;
  std::atomic<bool>& statusClosed_;
  std::atomic<int>& result_;
  std::atomic<HWND>& window_;
  CRapiStatusDialog dialog_;
};

}  // namespace

// ---- the status window ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRapiStatusDialog, CDialog)
  ON_BN_CLICKED(CRapiStatusDialog::kCancel, OnCancelButton)
END_MESSAGE_MAP()

BOOL CRapiStatusDialog::Create(CWnd* parent, bool withCancel, std::function<void()> cancelAction) {
  m_cancel = std::move(cancelAction);
  SetTemplate(withCancel ? &kStatusCancelTemplate : &kStatusTemplate);
  return CDialog::Create(withCancel ? kTemplateWithCancel : kTemplate, parent);
}

BOOL CRapiStatusDialog::CreateCentred(const CString& text, bool show, bool withCancel,
                                      std::function<void()> cancelAction) {
  if (!Create(nullptr, withCancel, std::move(cancelAction))) return FALSE;
  CenterWindow();
  SetText(text);
  if (show) ShowWindow(SW_SHOW);
  // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE, so the window keeps its centred
  // place and only becomes topmost.
  SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return TRUE;
}

// The text is recorded even when there is no window to show it.
void CRapiStatusDialog::SetText(const CString& text) {
  m_history.push_back(text);
  if (m_hWnd) SetDlgItemText(kText, text);
}

// The cancel action is optional; without one the window just closes.
void CRapiStatusDialog::OnCancel() {
  if (m_cancel) m_cancel();
  EndDialog(IDCANCEL);
}

// ---- the connection ---------------------------------------------------------------------

CDeviceLink::CDeviceLink(std::string deviceRoot, unsigned answerDelayMs, unsigned timeoutMs)
    : root_(std::move(deviceRoot)), delayMs_(answerDelayMs), timeoutMs_(timeoutMs) {}

// The flags and the result are reset first, so the same object can connect again after a failure.
bool CDeviceLink::ConnectDevice() {
  initDone_ = false;
  statusClosed_ = false;
  result_ = kFailed;
  const Clock::time_point start = Clock::now();
  // The connecting thread: waits for the device to answer.
  std::thread init([this, start] {
    for (;;) {
      struct stat st;
      const bool present = !root_.empty() && ::stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      // Both times count from the start of the call. With a delay of 500 ms a folder already there
      // connects at about 500 ms, and one that appears at 800 ms connects at the next look. This
      // test comes before the time-out, so a device ready at the deadline still counts.
      if (present && MsSince(start) >= delayMs_) {
        result_ = kConnected;
        break;
      }
      if (statusClosed_) {
        if (MsSince(start) >= timeoutMs_) result_ = kTimedOut;
        break;
      }
      if (MsSince(start) >= timeoutMs_) {
        result_ = kTimedOut;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    initDone_ = true;
  });
  CStatusThread status(initDone_, statusClosed_, result_, statusWindow_);
  // Without the window's thread nobody else would raise this flag, and the wait below would not
  // end.
  if (!status.CreateThread()) statusClosed_ = true;
  // The caller's messages are pumped meanwhile.
  platform::WaitServicingSentMessages([this] {
    platform::PumpQueue();
    return initDone_.load() && statusClosed_.load();
  });
  init.join();
  status.Join();
  // Read only after both threads are joined, as either of them can set it.
  const int result = result_;
  if (result == kFailed || result == kTimedOut) {
    ShowMessage(u"RAPI Communication Failure", u"RAPI Failure", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return false;
  }
  if (result != kConnected) return false;
  // The root comes first, because the hive's path is resolved beneath it.
  platform::SetDeviceRoot(root_);
  platform::LoadRegistryHive(CString(platform::kDefaultHivePath));
  return true;
}

// ---- files ----------------------------------------------------------------------------------

bool CDeviceLink::UploadFile(const std::string& localPath, const CString& devicePath, int total, int number,
                             CRapiStatusDialog* status) {
  int in = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  // Refuses a folder or other special file before anything on the device is opened.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // Through a temporary file renamed into place: a cut-off upload leaves the
  // device's old file as it was.
  platform::CAtomicFile out;
  if (!out.Open(devicePath)) {
    ::close(in);
    return false;
  }
  // An empty file counts as 1 byte to avoid a division by zero. A file of 163,840 bytes is sent in
  // three blocks and shows 0, 40, 80 and 100 percent.
  const long long size = st.st_size ? st.st_size : 1;
  // With the default number 0 the window is neither shown here nor hidden at the end; that is left
  // to the caller.
  if (status && number == 1) status->ShowWindow(SW_SHOW);
  auto progress = [&](long long sent) {
    CString text;
    const long percent = static_cast<long>(sent * 100 / size);
    if (total < 2)
      text.Format(u"Uploading file...%ld%% complete", percent);
    else
      text.Format(u"Uploading file...%ld%% complete (%d of %d)", percent, number, total);
    if (status) status->SetText(text);
  };
  progress(0);
  bool ok = true;
  long long sent = 0;
  std::vector<char> block(65536);
  for (;;) {
    ssize_t n = ::read(in, block.data(), block.size());
    // A negative count is a read error and 0 the end of the file. Either a read or a write error
    // clears ok, and the temporary file is then dropped instead of committed.
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!out.Write(block.data(), static_cast<size_t>(n))) ok = false;
    sent += n;
    progress(sent);
    // Lets the status window repaint between blocks.
    platform::PumpQueue();
  }
  if (status && number == total) status->ShowWindow(SW_HIDE);
  ::close(in);
  if (!ok) {
    out.Abandon();
    return false;
  }
  return out.Commit();
}

bool CDeviceLink::DeviceFileExists(const CString& devicePath) {
  return GetFileAttributesW(devicePath) != INVALID_FILE_ATTRIBUTES;
}

// Makes one level only. A folder already there counts as success, a file of that name does not.
bool CDeviceLink::CreateDeviceFolder(const CString& devicePath) {
  if (CreateDirectoryW(devicePath, nullptr)) return true;
  const DWORD a = GetFileAttributesW(devicePath);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CDeviceLink::DeleteDeviceFile(const CString& devicePath) { return DeleteFileW(devicePath) != FALSE; }

// Works in four steps: a link is removed as such, then the listed entries go, then links the
// listing left out, and last the emptied folder. A failure does not stop the rest but makes the
// result false.
bool CDeviceLink::DeleteDeviceFolder(const CString& folder) {
  // A folder that is a link (the one named or one met on the way down): the
  // link goes, what it leads to stays.
  std::string leaf;
  const int parent = platform::OpenDeviceFolderOf(folder.view(), leaf);
  if (parent >= 0) {
    struct stat st;
    const bool link = ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    const bool removed = link && ::unlinkat(parent, leaf.c_str(), 0) == 0;
    ::close(parent);
    if (link) return removed;
  }
  bool ok = true;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(folder + u"\\*.*", &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const CString name(fd.cFileName);
      const CString path = folder + u"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // The call stands before "&& ok", so it is made even after an earlier failure. Names
        // beginning with a dot are passed over, "." and ".." among them.
        if (!name.IsEmpty() && name[0] != u'.') ok = DeleteDeviceFolder(path) && ok;
      } else {
        ok = DeleteFileW(path) && ok;
      }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  // Links that lead outside the device are not listed: they are removed
  // here, through the folder opened beneath the device root, never followed.
  int dir = platform::OpenDeviceFile(folder.view(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    // From here the stream owns the descriptor and closedir closes it; only when fdopendir fails
    // must it be closed directly.
    if (DIR* d = ::fdopendir(dir)) {
      // The names are collected first, because removing entries during readdir leaves it open
      // which ones are still returned.
      std::vector<std::string> links;
      while (dirent* e = ::readdir(d)) {
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          links.push_back(e->d_name);
      }
      for (const auto& name : links) ok = ::unlinkat(::dirfd(d), name.c_str(), 0) == 0 && ok;
      ::closedir(d);
    } else {
      ::close(dir);
    }
  }
  // Tried whatever happened before; it fails while anything is left in the folder.
  return RemoveDirectoryW(folder) && ok;
}

// False may mean a failure or, with onlyWhenNew, that the file was already there.
bool CDeviceLink::AppendDeviceLine(const CString& devicePath, const std::string& text, bool onlyWhenNew) {
  if (onlyWhenNew && DeviceFileExists(devicePath)) return false;
  // The whole file again with the line, so that a power cut leaves the old
  // file or the new one, never half a line.
  std::string bytes;
  // An existing file that cannot be read ends the call, or the new line alone would replace all it
  // holds.
  if (DeviceFileExists(devicePath) && !platform::ReadWholeFile(devicePath, bytes)) return false;
  bytes += text;
  bytes += "\r\n";
  return WriteDeviceFile(devicePath, bytes);
}

bool CDeviceLink::WriteDeviceFile(const CString& devicePath, const std::string& bytes) {
  return platform::WriteFileAtomically(devicePath, bytes.data(), bytes.size());
}

// n counts from 1 over the names that exist as folders; names that are absent use up no number.
CString CDeviceLink::FindDeviceCard(int n) {
  for (const char16_t* name : StorageCardNames()) {
    const DWORD a = GetFileAttributesW(name);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && --n == 0) return CString(name);
  }
  return CString();
}

// When empty, a path built as this folder plus "\Name" starts at the device's root.
CString CDeviceLink::ProgramFilesFolder() {
  const DWORD a = GetFileAttributesW(u"\\Program Files");
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? CString(u"\\Program Files") : CString();
}

// ---- the registry -------------------------------------------------------------------------

bool CDeviceLink::SetDeviceRegString(const CString& key, const CString& name, const CString& value) {
  // The hive is saved after every value, and only when the write succeeded; true means both did.
  return platform::RegWriteString(HKEY_LOCAL_MACHINE, key, name, value) && platform::SaveRegistryHive();
}

bool CDeviceLink::SetDeviceRegDword(const CString& key, const CString& name, DWORD value) {
  return platform::RegWriteDword(HKEY_LOCAL_MACHINE, key, name, value) && platform::SaveRegistryHive();
}

bool CDeviceLink::GetDeviceRegString(const CString& key, const CString& name, CString& value) {
  return platform::RegReadString(HKEY_LOCAL_MACHINE, key, name, value);
}

}  // namespace install
