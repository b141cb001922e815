// The vehicle-location link: one TCP connection to the fleet server for as
// long as the program runs. The device logs in with its name, reports its
// position, speed, heading and application rate at most once per
// server-given interval, answers "$PING" and carries out the server's
// "$RECEIVE," and "$SEND," requests in transfer jobs. Files in the project's
// "Queued" folder are sent whenever the connection is up.
//
// The client thread does all network work; the user-interface thread starts
// and stops it and hands it the newest position and rate. A path the server
// names must lie inside the data folder once its tokens are expanded, and
// two transfers of one local file never run at once.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "sync/link_message.h"
#include "sync/link_transfer.h"

class CLocationLink : public CThread {
 public:
  static constexpr int kSlots = 64;
  static constexpr std::uint16_t kDefaultPort = 8765;
  enum State : int { kLoggedIn = 0, kConnecting = 2, kLoggingIn = 3, kConnectFailed = 4, kEnded = 9 };

  CLocationLink() = default;
  ~CLocationLink() override { Stop(); }

  bool StartClient(const CString& hostText, const CString& deviceName, const CString& dataFolder);
  void SetPosition(double latitude, double longitude, double speed, int heading);
  void SetRate(double rate);
  // Creates and starts a transfer job; its slot, or -1.
  int ReceiveFile(const CString& path, const CString& host = CString());
  int SendFile(const CString& path, const CString& host = CString());

  int GetState() const { return state_.load(); }
  const std::string& Host() const { return host_; }
  std::uint16_t Port() const { return port_; }
  int ReportIntervalMs() const { return interval_.load(); }
  int RunningJobs() const;

  // Splits "host:port" (port 8765 when no colon).
  static void SplitHost(const std::string& text, std::string& host, std::uint16_t& port);

 protected:
  unsigned Run() override;
  void OnStop() override;

 private:
  void ClientLoop();
  void Session();
  void HandleLine(const std::string& line);
  int AddJob(std::unique_ptr<CTransferJob> job);
  void ListQueue();
  void StopJobs();

  CLinkSocket socket_;
  std::atomic<int> state_{kEnded};
  mutable std::mutex jobsMutex_;  // the job table: the client thread and callers of ReceiveFile/SendFile
  std::unique_ptr<CTransferJob> jobs_[kSlots];
  int lastSlot_ = -1;
  std::string host_;
  std::uint16_t port_ = kDefaultPort;
  CString hostText_;
  CString deviceName_;
  std::atomic<int> interval_{1000};
  std::list<CString> queue_;
  int queuedSlot_ = -1;

  mutable std::mutex reportMutex_;
  bool pending_ = false;
  double latitude_ = 0, longitude_ = 0, speed_ = 0, heading_ = 0, rate_ = 0;
};

// The one link of the program.
CLocationLink& GetLocationLink();
