// The device sync's network work, one worker thread per operation: upload
// one package, download every waiting package of a folder, make sure the
// remote folders exist. Each worker opens its own FTP connection to the
// web-service host with the organisation's maintenance account and closes it
// when it ends; it never touches the sync object. The owner reads the
// status word (published with release, read with acquire semantics) and,
// after status 7, the count or result. Every FTP call has the client's
// time-outs, so a worker always ends.
#pragma once

#include <atomic>
#include <thread>

#include "platform/cstring.h"
#include "platform/ftp.h"

enum FtpWorkerStatus : int {
  kWorkerCreated = 0,
  kWorkerError = 1,
  kWorkerConnecting = 3,
  kWorkerCannotConnect = 4,
  kWorkerDownloading = 5,
  kWorkerUploading = 6,
  kWorkerFinished = 7,
};

class CFtpWorker {
 public:
  // Waits for the thread. Each worker's own destructor waits first: by the
  // time this one runs, the worker's own part (its Run and its texts) is gone.
  virtual ~CFtpWorker();
  CFtpWorker(const CFtpWorker&) = delete;
  CFtpWorker& operator=(const CFtpWorker&) = delete;

  // Starts the thread; false when it could not be created.
  bool Start();
  // Waits until the thread has ended.
  void Wait();
  int GetStatus() const { return status_.load(std::memory_order_acquire); }

 protected:
  CFtpWorker(const CString& user, const CString& password);
  virtual void Run() = 0;
  void SetStatus(int status) { status_.store(status, std::memory_order_release); }
  // Opens the session and the connection (passive, port 21) to the web-service host.
  bool Connect();
  // Changes to the folder, creating it when that fails; false when both fail.
  bool EnterFolder(const CString& folder, bool create);

  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;

 private:
  void Body();
  CString host_;
  CString user_;
  CString password_;
  std::atomic<int> status_{kWorkerCreated};
  std::thread thread_;
};

class CFtpUploadThread final : public CFtpWorker {
 public:
  ~CFtpUploadThread() override { Wait(); }
  CFtpUploadThread(const CString& user, const CString& password, const CString& localFolder,
                   const CString& remoteFolder, const CString& fileName);

 protected:
  void Run() override;

 private:
  CString local_, remote_, name_;
};

class CFtpDownloadThread final : public CFtpWorker {
 public:
  ~CFtpDownloadThread() override { Wait(); }
  CFtpDownloadThread(const CString& user, const CString& password, const CString& localFolder,
                     const CString& remoteFolder);
  // Files fetched; valid once the status is 7.
  int GetCount() const { return count_; }
  // A listed name that may become a local file name: no separators, no
  // drive, no control characters, not "." or "..".
  static bool IsPlainFileName(const CString& name);

 protected:
  void Run() override;

 private:
  CString local_, remote_;
  int count_ = 0;
};

class CFtpFolderThread final : public CFtpWorker {
 public:
  ~CFtpFolderThread() override { Wait(); }
  CFtpFolderThread(const CString& user, const CString& password, const CString& dataFolder,
                   const CString& deviceFolder);
  // Valid once the status is 7.
  bool GetResult() const { return result_; }

 protected:
  void Run() override;

 private:
  CString data_, device_;
  bool result_ = false;
};
