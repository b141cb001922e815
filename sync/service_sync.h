// The device sync: the device's account with the web service, the local and
// remote folders through which zip packages travel, the one-time
// registration, and the 5 s step that uploads queued packages and fetches
// received ones through the FTP workers.
//
// It never shows a message: registration returns an error code (SyncError),
// the step tells the main window through bus message 27 (code 2: received
// packages are waiting). Everything but the workers runs on the
// user-interface thread.
#pragma once

#include "foundation/settings/folders.h"

#include <cstdint>
#include <list>
#include <memory>

#include "foundation/settings/app_settings.h"
#include "foundation/timers/timer_service.h"
#include "platform/cstring.h"
#include "platform/ftp.h"
#include "sync/ftp_workers.h"

// The device identity kept in "DisplayInfo.xml" on the server.
struct CDisplayInfo {
  CString serial, name, hwPartNum, type, swVersion, swBuildNum, diskFreeSpace;
  // Brings the file in line with the record; true when it changed the file.
  bool Update(const CString& path) const;
};

// The registry key of the record-keeping module that holds RootDir.
// Bus message 27: received packages waiting (2) or none (1).
inline constexpr int kBusSyncNoneWaiting = 1;
inline constexpr int kBusSyncPackagesWaiting = 2;

class CServiceSync : public CTimerClient {
 public:
  static constexpr std::uint32_t kStepMs = 5000;
  static constexpr std::uint32_t kCountdownMs = 30000;

  CServiceSync();
  ~CServiceSync() override;

  // The device account: short name and device password (made and stored,
  // sealed, when missing).
  void LoadDeviceAccount();
  bool FtpLogin();
  void FtpClose();
  bool EnsureRootFolder();
  bool EnsureLocalDeviceFolder();
  bool EnsureRemoteDataFolder();
  bool EnsureRemoteDeviceFolder();

  CString LocalDeviceFolder() const;
  CString LocalToDeviceFolder() const;    // created when missing
  CString LocalFromDeviceFolder() const;  // created when missing
  CString LocalTempFolder() const;
  CString RemoteDeviceFolder() const;
  CString RemoteToDeviceFolder() const;
  CString RemoteFromDeviceFolder() const;
  const CString& RemoteDataFolder() const { return remoteDataFolder_; }
  const CString& LocalRoot() const { return localRoot_; }
  const CString& ShortName() const { return shortName_; }

  // Signs on, sets up the device account and the folders. 0 or a SyncError.
  int RegisterDevice();

  bool Start();
  void Stop();
  void OnTimer(std::uint32_t timerId) override;
  // Packs the files of one job (folder\baseName.*) into a package and queues
  // it; false when the account, the folders or the package cannot be made.
  bool QueueUpload(const CString& folder, const CString& baseName, const CString& nameTemplate,
                   std::uint32_t recordId);
  void GetUploadQueue(std::list<CString>& out) const;
  // Whether a package of the record (a job) waits to be sent.
  bool HasPackageFor(std::uint32_t recordId);

  bool IsReady() const { return ready_; }
  std::uint32_t TimerId() const { return timerId_; }
  const CFtpUploadThread* UploadWorker() const { return upload_.get(); }
  const CFtpDownloadThread* DownloadWorker() const { return download_.get(); }
  const CFtpFolderThread* FolderWorker() const { return folder_.get(); }
  // Waits for whatever worker runs (tests).
  void WaitForWorkers();

 private:
  void FolderPhase();
  bool UploadPhase();  // true when busy
  void DownloadPhase();
  CString MaintenanceUser() const;
  CString PackageName(const CString& baseName, std::uint32_t recordId) const;

  HINTERNET ftpSession_ = nullptr;
  HINTERNET ftpConnection_ = nullptr;
  std::uint32_t timerId_ = 0;
  std::uint32_t downloadCountdown_ = kCountdownMs;
  std::uint32_t folderCountdown_ = kCountdownMs;
  std::list<CString> queue_;
  std::unique_ptr<CFtpUploadThread> upload_;
  std::unique_ptr<CFtpDownloadThread> download_;
  std::unique_ptr<CFtpFolderThread> folder_;
  CString organization_;
  CString maintenanceUser_;
  CString maintenancePassword_;
  CString shortName_;
  CString devicePassword_;
  CString localRoot_;
  CString remoteDataFolder_;
  CDisplayInfo displayInfo_;
  bool ready_ = false;
};

// The one sync object of the program.
CServiceSync& GetServiceSync();
