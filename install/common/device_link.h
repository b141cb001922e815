// The desktop tools' link to the handheld: opening the connection behind a
// cancellable status window with a time-out, the small status window, file
// uploads with their progress, and the device's files, folders and registry.
//
// The device is a device root: a host folder that stands for the device's
// "\" (platform/files.h). The connection is up once that folder exists and
// the device's answer delay has passed; then every device path, "\Windows"
// included, is resolved beneath it and never reaches a folder of the desktop,
// and the device's registry is its hive file "\Windows\Registry.reg". The
// desktop's own files are host paths.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/ui/dialog.h"

namespace install {

// The small modeless status window: one text, and a Cancel button when asked.
class CRapiStatusDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 103;
  static constexpr UINT kTemplateWithCancel = 104;
  static constexpr int kText = 101;
  static constexpr int kCancel = 201;

  BOOL Create(CWnd* parent, bool withCancel, std::function<void()> cancelAction);
  // Creates the window centred on the screen and topmost with its text, shown
  // at once or left for the first upload of a batch to show.
  BOOL CreateCentred(const CString& text, bool show, bool withCancel = false,
                     std::function<void()> cancelAction = nullptr);
  void SetText(const CString& text);
  void OnCancel() override;
  // Every text shown, in order (the window keeps them for its callers' checks).
  const std::vector<CString>& History() const { return m_history; }

 protected:
  void OnCancelButton() { OnCancel(); }
  DECLARE_MESSAGE_MAP()

 private:
  std::function<void()> m_cancel;
  std::vector<CString> m_history;
};

class CDeviceLink {
 public:
  enum Result { kFailed = 0, kConnected = 1, kCancelled = 2, kTimedOut = 3 };

  // The device root, how long the device takes to answer, and the time-out
  // of the connection (10 s, as the desktop connection has).
  explicit CDeviceLink(std::string deviceRoot, unsigned answerDelayMs = 0, unsigned timeoutMs = 10000);

  // Opens the connection; true when it is up. A failure or time-out shows
  // "RAPI Communication Failure"; a cancel shows nothing.
  bool ConnectDevice();
  int LastResult() const { return result_.load(); }
  // The connection's status window while it shows (another thread's window).
  HWND StatusWindow() const { return statusWindow_.load(); }

  // Uploads a desktop file to a device file, replacing it through a synced
  // temporary file, in 65,536-byte blocks with the percentage in the status window (number 1 of a batch
  // shows the window, the last hides it).
  bool UploadFile(const std::string& localPath, const CString& devicePath, int total = 1, int number = 0,
                  CRapiStatusDialog* status = nullptr);
  bool DeviceFileExists(const CString& devicePath);
  bool CreateDeviceFolder(const CString& devicePath);
  bool DeleteDeviceFile(const CString& devicePath);
  // Deletes the folder tree; true when every deletion succeeded. Links are
  // removed, never followed.
  bool DeleteDeviceFolder(const CString& devicePath);
  bool SetDeviceRegString(const CString& key, const CString& name, const CString& value);
  bool SetDeviceRegDword(const CString& key, const CString& name, DWORD value);
  bool GetDeviceRegString(const CString& key, const CString& name, CString& value);
  // Appends the text and CR LF (the file rewritten through a synced
  // temporary file); with onlyWhenNew nothing when the file exists.
  bool AppendDeviceLine(const CString& devicePath, const std::string& text, bool onlyWhenNew);
  // Writes a whole device file through a synced temporary file.
  bool WriteDeviceFile(const CString& devicePath, const std::string& bytes);
  // The n-th existing storage card folder of the device; empty when none.
  CString FindDeviceCard(int n);
  // The device's program-files folder ("\Program Files" when it exists).
  CString ProgramFilesFolder();

 private:
  std::string root_;
  unsigned delayMs_;
  unsigned timeoutMs_;
  std::atomic<int> result_{kFailed};
  std::atomic<bool> initDone_{false};
  std::atomic<bool> statusClosed_{false};
  std::atomic<HWND> statusWindow_{nullptr};
};

}  // namespace install
