/*
 * Keeps a device logged in to the fleet server from a thread of its own. ClientLoop connects, logs
 * in and reconnects after a loss; while the connection holds, Session polls it, passes incoming
 * lines to HandleLine, sends due reports and feeds the queued files to upload jobs one by one.
 * Transfers run in a table of slots guarded by jobsMutex_, while the position and rate to report
 * are guarded by reportMutex_.
 */
#include "sync/location_link.h"

#include <chrono>
#include <cstdlib>

#include "foundation/text/file_utils.h"
#include "platform/files.h"
#include "sync/sync_files.h"

namespace {

constexpr int kMaxLine = 260;
constexpr int kPollMs = 50;
constexpr int kRetryMs = 1000;
constexpr int kReconnectMs = 3000;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CLocationLink& GetLocationLink() {
  static CLocationLink link;
  return link;
}

// The last colon splits the text: "fleet:9000" gives host "fleet" and port 9000, and plain "fleet"
// gets the default port.
void CLocationLink::SplitHost(const std::string& text, std::string& host, std::uint16_t& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    host = text;
    port = kDefaultPort;
    return;
  }
  host = text.substr(0, colon);
  port = static_cast<std::uint16_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
}

// A running link with the same host and device is kept and just takes the new data folder.
// Otherwise it is stopped first, because the client thread reads host_, port_ and deviceName_
// without a lock.
bool CLocationLink::StartClient(const CString& hostText, const CString& deviceName, const CString& dataFolder) {
  if (IsRunning() && (hostText != hostText_ || deviceName != deviceName_)) Stop();
  SetLinkDataFolder(dataFolder);
  if (IsRunning()) return true;
  if (!socket_.Create(0)) return false;
  deviceName_ = deviceName;
  hostText_ = hostText;
  SplitHost(LinkNarrow(hostText), host_, port_);
  return Start();
}

void CLocationLink::SetPosition(double latitude, double longitude, double speed, int heading) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  latitude_ = latitude;
  longitude_ = longitude;
  speed_ = speed;
  heading_ = heading;
  pending_ = true;
}

void CLocationLink::SetRate(double rate) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  rate_ = rate;
  pending_ = true;
}

void CLocationLink::OnStop() { socket_.Shutdown(); }

unsigned CLocationLink::Run() {
  ClientLoop();
  StopJobs();
  return 0;
}

// Jobs are stopped with jobsMutex_ held, which works because they do not take that mutex
// themselves. A queued file whose upload is cut off here stays on disk and is listed again at the
// next log-in.
void CLocationLink::StopJobs() {
  std::lock_guard<std::mutex> lock(jobsMutex_);
  for (auto& job : jobs_)
    if (job) {
      job->Stop();
      job.reset();
    }
  lastSlot_ = -1;
  queuedSlot_ = -1;
}

int CLocationLink::RunningJobs() const {
  std::lock_guard<std::mutex> lock(jobsMutex_);
  int n = 0;
  for (const auto& job : jobs_) n += job && job->GetState() != kTransferEnded;
  return n;
}

void CLocationLink::ClientLoop() {
  while (!StopRequested()) {
    if (!socket_.IsValid() && !socket_.Create(0)) {
      state_ = kEnded;
      return;
    }
    state_ = kConnecting;
    if (!socket_.Connect(host_.c_str(), port_)) {
      state_ = kConnectFailed;
      if (WaitForStop(kRetryMs)) break;
    } else {
      state_ = kLoggingIn;
      CLinkRequest login("AVL", deviceName_.GetString());
      CLinkResponse reply;
      if (login.Write(socket_) && reply.Read(socket_)) {
        if (reply.Status() < 200 || reply.Status() > 299) {
          // The server refused this device: the link stays down until started again.
          socket_.Close();
          state_ = kEnded;
          return;
        }
        long wait = reply.GetHeaderLong("AVL-Wait-Time", 1000);
        // Accepts 1 to 86399999 milliseconds, just under a day, and falls back to 1000: a header
        // of 200 gives 200, one of 0 gives 1000.
        interval_ = wait > 0 && wait < 24L * 3600 * 1000 ? static_cast<int>(wait) : 1000;
        SetLinkProjectId(static_cast<std::uint32_t>(reply.GetHeaderULong("Project-UID", 0)));
        CreateFolderTree(GetLinkProjectFolder() + u"Queued");
        // The list is built anew at each log-in; a file put into the folder during a session waits
        // for the next one.
        ListQueue();
        Session();
        socket_.Close();  // the server sees the end at once
        if (!StopRequested() && WaitForStop(kReconnectMs)) break;
      }
    }
    socket_.Close();
  }
  socket_.Close();
  state_ = kEnded;
}

void CLocationLink::ListQueue() {
  queue_.clear();
  CString folder = GetLinkProjectFolder() + u"Queued\\";
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(folder + u"*.*", &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) queue_.push_back(folder + data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

void CLocationLink::Session() {
  state_ = kLoggedIn;
  std::int64_t lastReport = 0;
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    // Repeats the last known position to a new session; a latitude or longitude of exactly 0
    // counts as not set yet.
    pending_ = latitude_ != 0 && longitude_ != 0;
  }
  bool ended = false;
  while (!ended && !StopRequested()) {
    int ready = socket_.WaitForData(kPollMs);
    if (StopRequested()) return;
    if (ready < 0) ended = true;
    if (ready == 1) {
      char line[kMaxLine + 1];
      int n = socket_.ReadLine(line, kMaxLine);
      if (n == 0) ended = true;
      else HandleLine(line);
    } else if (!ended) {
      bool send = false;
      double lat = 0, lon = 0, speed = 0, heading = 0, rate = 0;
      {
        std::lock_guard<std::mutex> lock(reportMutex_);
        // The values are copied and pending_ is cleared in one locked step, so a position set
        // while the report is being sent marks another one. With an interval of 200 and a last
        // report at 10000, 10200 is too early and 10201 is not.
        if (pending_ && NowMs() - lastReport > interval_) {
          lat = latitude_;
          lon = longitude_;
          speed = speed_;
          heading = heading_;
          rate = rate_;
          pending_ = false;
          send = true;
        }
      }
      if (send) {
        CString report;
        // Longitude comes before latitude: 13.25 east and 52.5 north start the line as
        // "$AVL,13.250000000,52.500000000,".
        report.Format(u"$AVL,%.9lf,%.9lf,%.3lf,%.3lf,%.3lf\n", lon, lat, speed, heading, rate);
        std::string bytes = LinkNarrow(report);
        if (socket_.Send(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
          ended = true;
        lastReport = NowMs();
      }
    }
    // The queued folder: one upload at a time; a file leaves only once sent.
    std::unique_lock<std::mutex> jobsLock(jobsMutex_);
    if (queuedSlot_ >= 0 && jobs_[queuedSlot_] && jobs_[queuedSlot_]->GetState() == kTransferEnded) {
      bool complete = jobs_[queuedSlot_]->IsComplete();
      jobs_[queuedSlot_]->Stop();
      jobs_[queuedSlot_].reset();
      queuedSlot_ = -1;
      if (!queue_.empty()) {
        // An incomplete upload leaves the list but not the disk, so it is tried again after a
        // later log-in.
        if (complete) DeleteFileW(queue_.front());
        queue_.pop_front();
      }
    }
    // SendFile locks jobsMutex_ again through AddJob, so it must be released here or the thread
    // would block itself. When SendFile returns -1, the same file is tried again on the next pass.
    jobsLock.unlock();
    if (queuedSlot_ < 0 && !queue_.empty()) queuedSlot_ = SendFile(queue_.front());
  }
}

void CLocationLink::HandleLine(const std::string& line) {
  if (line.rfind("$RECEIVE,", 0) == 0) {
    ReceiveFile(LinkWiden(line.substr(9)));
  } else if (line.rfind("$SEND,", 0) == 0) {
    SendFile(LinkWiden(line.substr(6)));
  } else if (line == "$PING") {
    if (socket_.SendText("$PONG\n") < 0) socket_.Shutdown();
  }
}

// Tokens are expanded before the folder check, so the check sees the real path; the collapsed form
// names the file to the server. Without a host the job uses the link's own, and the port is the
// link's in either case.
int CLocationLink::ReceiveFile(const CString& path, const CString& host) {
  CString local = ExpandLinkPath(path);
  if (!IsInsideLinkDataFolder(local)) return -1;
  return AddJob(std::make_unique<CDownloadJob>(local, CollapseLinkPath(local),
                                               host.IsEmpty() ? LinkWiden(host_) : host, port_));
}

int CLocationLink::SendFile(const CString& path, const CString& host) {
  CString local = ExpandLinkPath(path);
  if (!IsInsideLinkDataFolder(local)) return -1;
  return AddJob(std::make_unique<CUploadJob>(local, CollapseLinkPath(local),
                                             host.IsEmpty() ? LinkWiden(host_) : host, port_));
}

int CLocationLink::AddJob(std::unique_ptr<CTransferJob> job) {
  std::lock_guard<std::mutex> lock(jobsMutex_);
  for (const auto& other : jobs_)
    if (other && other->GetState() != kTransferEnded && other->LocalPath().CompareNoCase(job->LocalPath()) == 0)
      return -1;  // that file is in transfer already
  for (int i = 1; i <= kSlots; ++i) {
    // The search starts after the slot used last: from 63 the first try is (63 + 1 + 64) % 64 = 0,
    // and slot 63 itself comes last.
    int slot = (lastSlot_ + i + kSlots) % kSlots;
    if (jobs_[slot] && jobs_[slot]->GetState() != kTransferEnded) continue;
    if (jobs_[slot]) {
      // Reusing this slot would lose the IsComplete result that decides whether Session deletes
      // the queued file.
      if (slot == queuedSlot_) continue;  // collected by the queue step
      jobs_[slot]->Stop();
      jobs_[slot].reset();
    }
    lastSlot_ = slot;
    job->SetSlot(slot);
    jobs_[slot] = std::move(job);
    if (!jobs_[slot]->Start()) {
      jobs_[slot].reset();
      return -1;
    }
    return slot;
  }
  return -1;
}
