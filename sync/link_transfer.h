// File transfers of the vehicle-location link, one job per request on a
// connection and a thread of its own. Downloads resume a partial temporary
// file when the server agrees that its MD5 digest matches the start of the
// file; received ".vlz" packages are unpacked into the data folder at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/cstring.h"
#include "sync/link_message.h"

enum TransferState : int {
  kTransferIdle = 0,
  kTransferCreated = 1,
  kTransferConnecting = 2,
  kTransferFailed = 4,
  kTransferReceiving = 5,
  kTransferSending = 6,
  kTransferSendingHead = 7,
  kTransferEnded = 9,
  kTransferReadingHead = 11,
};

// MD5 of a file's first `length` bytes (the whole file with -1), as 32
// lower-case hexadecimal digits; empty when the file cannot be read.
std::string FileMd5(const CString& path, std::int64_t length = -1);

class CTransferJob : public CThread {
 public:
  static constexpr int kBlock = 4096;

  ~CTransferJob() override;
  virtual int GetKind() const = 0;  // 1 sends, 2 receives

  int GetState() const { return state_.load(); }
  int GetSlot() const { return slot_; }
  void SetSlot(int slot) { slot_ = slot; }
  // The local file or pattern the job works on.
  virtual const CString& LocalPath() const = 0;
  bool IsComplete() const;

 protected:
  CTransferJob(const CString& host, std::uint16_t port);
  void OnExit() override;
  void OnStop() override;
  void BeginTransfer(const CString& localPath, std::int64_t total, std::int64_t done, bool receiving);
  void AddProgress(std::int64_t count);
  void EndTransfer();
  bool ConnectToServer();
  bool SendHead(const CLinkMessage& head);
  bool ReadHead(CLinkMessage& head);
  void SetState(int state) { state_ = state; }

  CLinkSocket socket_;
  std::string host_;
  std::uint16_t port_;

 private:
  int slot_ = -1;
  std::atomic<int> state_{kTransferCreated};
  mutable std::mutex progressMutex_;
  CString transferPath_;
  std::int64_t total_ = -1;
  std::int64_t done_ = -1;
  bool inProgress_ = false;
  bool receiving_ = false;
  bool complete_ = false;
};

class CUploadJob : public CTransferJob {
 public:
  CUploadJob(const CString& localPattern, const CString& remotePath, const CString& host, std::uint16_t port);
  ~CUploadJob() override { Stop(); }
  int GetKind() const override { return 1; }
  const CString& LocalPath() const override { return local_; }

 protected:
  unsigned Run() override;

 private:
  CString local_, remote_;
};

class CDownloadJob : public CTransferJob {
 public:
  CDownloadJob(const CString& localPath, const CString& remotePath, const CString& host, std::uint16_t port);
  ~CDownloadJob() override { Stop(); }
  int GetKind() const override { return 2; }
  const CString& LocalPath() const override { return local_; }

 protected:
  unsigned Run() override;

 private:
  CString local_, remote_;
};
