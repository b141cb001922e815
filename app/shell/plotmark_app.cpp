#include "app/shell/plotmark_app.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "app/shell/about_dialog.h"
#include "app/shell/app_startup.h"
#include "app/shell/composition.h"
#include "foundation/hooks/hook_slot.h"
#include "positioning/gps/laser_range_finder.h"
#include "app/shell/command_line.h"
#include "app/shell/plotmark_view.h"
#include "exchange/attributes/choice_lists.h"
#include "exchange/attributes/image_dlg.h"
#include "exchange/attributes/properties_dlg.h"
#include "exchange/dialogs/coord_sys_dlg.h"
#include "exchange/dialogs/export_dialogs.h"
#include "exchange/dialogs/target_rate_map_dlg.h"
#include "exchange/grid/sample_grid_tool.h"
#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/ini_file.h"
#include "app/shell/settings/comm_page.h"
#include "app/shell/settings/vra_sheet.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/branding.h"
#include "foundation/settings/editions.h"
#include "platform/fault_injection.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/settings_export.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "foundation/timers/timer_service.h"
#include "jobs/current/finish_commit.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "guidance/manager/guidance_install.h"
#include "mapdoc/batch/batch_commands.h"
#include "mapdoc/dialogs/legend_dialogs.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/gpl_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/grid_object.h"
#include "mapdoc/shapefile/shape_file.h"
#include "mapdoc/templates/attribute_template.h"
#include "mapview/dialogs/background_layers_dlg.h"
#include "mapview/items/data_item_catalog.h"
#include "mapview/page/map_page.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/serial.h"
#include "platform/ui/display.h"
#include "platform/ui/exit_answers.h"
#include "platform/window.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/gps_receiver.h"
#include "records/list_dialogs.h"
#include "sync/service_sync.h"
#include "vra/device_setups.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/vra_dialogs.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"
#include "vra/vra_log_controller.h"

namespace fs = std::filesystem;

// ---- one instance per device root ----------------------------------------------------------------

CInstanceLock::~CInstanceLock() { Release(); }

bool CInstanceLock::SocketAddress(sockaddr_un& address) const {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(m_folderFd) + "/" + m_socketName;
  if (m_folderFd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool CInstanceLock::Acquire(const CString& deviceFolder, std::string& error) {
  Release();
  const CString lockPath = deviceFolder + u"\\plotmark.lock";
  const std::string shown = platform::ToUtf8(lockPath.view());
  auto fail = [&](const char* what) {
    error = std::string(what) + " " + shown + " in " + platform::GetDeviceRoot() + ": " + std::strerror(errno);
    Release();
    return false;
  };
  if (!platform::CreateDeviceFolders(deviceFolder.view())) return fail("cannot make the folder of");
  // O_NOFOLLOW: a link in the lock's place is never followed, wherever it leads.
  m_lockFd = platform::OpenDeviceFile(lockPath.view(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (m_lockFd < 0) return fail("cannot open");
  m_folderFd = platform::OpenDeviceFolderOf((deviceFolder + u"\\plotmark.sock").view(), m_socketName);
  if (m_folderFd < 0) return fail("cannot open the folder of");
  if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) return true;
  ::close(m_lockFd);
  m_lockFd = -1;
  // Another instance holds the root: ask it to come forward.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  if (fd >= 0 && SocketAddress(address) &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const char word[] = "raise\n";
    (void)!::write(fd, word, sizeof word - 1);
  }
  if (fd >= 0) ::close(fd);
  Release();
  return false;
}

void CInstanceLock::Listen(void (*onRaise)(void*), void* context) {
  sockaddr_un address{};
  if (m_lockFd < 0 || !SocketAddress(address)) return;
  ::unlinkat(m_folderFd, m_socketName.c_str(), 0);  // one left by an instance that ended without its clean-up
  m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) return;
  const mode_t old = ::umask(077);
  const bool bound = ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(old);
  if (!bound || ::listen(m_listenFd, 4) != 0 || ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
    ::close(m_listenFd);
    m_listenFd = -1;
    return;
  }
  m_thread = std::thread([this, onRaise, context] {
    for (;;) {
      pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      const int peer = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      // Only the same user may bring the program forward.
      ucred cred{};
      socklen_t length = sizeof cred;
      if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid()) {
        pollfd in{peer, POLLIN, 0};
        char word[16] = {};
        if (::poll(&in, 1, 1000) > 0 && ::read(peer, word, sizeof word - 1) > 0 && std::strncmp(word, "raise", 5) == 0)
          onRaise(context);
      }
      ::close(peer);
    }
  });
}

void CInstanceLock::Release() {
  if (m_thread.joinable()) {
    (void)!::write(m_stopPipe[1], "x", 1);
    m_thread.join();
  }
  for (int& fd : m_stopPipe)
    if (fd >= 0) ::close(fd), fd = -1;
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlinkat(m_folderFd, m_socketName.c_str(), 0);
  }
  if (m_lockFd >= 0) {
    ::close(m_lockFd);  // drops the lock
    m_lockFd = -1;
  }
  if (m_folderFd >= 0) {
    ::close(m_folderFd);
    m_folderFd = -1;
  }
}

// ---- the program ----------------------------------------------------------------------------------

namespace {

std::atomic<HWND> g_mainWindow{nullptr};
std::atomic<bool> g_exitRequested{false};

// The signals that end the program: SIGTERM, SIGINT and SIGHUP (the
// terminal or session the program was started from went away), and SIGUSR2,
// which ends the watch. A hang-up ignored when the program was started (as
// nohup starts it) stays ignored: that program outlives its terminal.
sigset_t ExitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR2);
  struct sigaction hangUp {};
  if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) sigaddset(&set, SIGHUP);
  return set;
}

// Waits for the signals that end the program and turns them into a close
// request of the main window, so the exit runs on the user-interface thread.
class CSignalWatch {
 public:
  CSignalWatch(int quitAfterSeconds, bool unattended) {
    m_thread = std::thread([this, quitAfterSeconds, unattended] {
      const sigset_t set = ExitSignals();
      timespec limit{quitAfterSeconds, 0};
      for (;;) {
        const int s = quitAfterSeconds > 0 ? sigtimedwait(&set, nullptr, &limit) : sigwaitinfo(&set, nullptr);
        if (s < 0 && errno == EINTR) continue;
        if (m_stop) return;
        if (s < 0 && errno != EAGAIN) return;
        if (s == SIGTERM || s == SIGINT || s == SIGHUP) {
          // A second signal ends the program at once, once what the logs
          // hold is on the medium.
          if (++m_signals > 1) EndAtOnce(s);
          // No one confirmed anything: every dialog, open or still to come
          // in the exit, ends as Cancel, on a screen too, so that nothing the
          // user did not confirm is stored and no dialog waits for an answer.
          // An unattended run's dialogs wait for no one (they are accepted
          // as they open, as the user asked): its exit is the one it has
          // without a signal, the log's export included.
          if (!unattended) platform::ui::CancelEveryDialog(true);
        }
        // A signal, or the time is up.
        g_exitRequested = true;
        if (HWND window = g_mainWindow.load()) PostMessageW(window, WM_CLOSE, 0, 0);
        else PostQuitMessage(0);
        if (quitAfterSeconds > 0) limit = timespec{3600, 0};
      }
    });
  }
  ~CSignalWatch() {
    m_stop = true;
    pthread_kill(m_thread.native_handle(), SIGUSR2);
    m_thread.join();
  }

 private:
  [[noreturn]] static void EndAtOnce(int signal) {
    std::fprintf(stderr, "plotmark: a second signal: the logs are synced and the program ends now\n");
    WaitForFileSyncs();
    std::fflush(nullptr);
    ::_exit(128 + signal);
  }

  std::atomic<bool> m_stop{false};
  int m_signals = 0;
  std::thread m_thread;
};

void BlockExitSignals() {
  const sigset_t set = ExitSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string U8(const CString& s) { return platform::ToUtf8(s.view()); }

// Checks the device root before anything is written there.
bool CheckDeviceRoot(std::string& error) {
  const std::string& root = platform::GetDeviceRoot();
  std::error_code ec;
  if (fs::exists(root, ec) && !fs::is_directory(root, ec)) {
    error = "the device root " + root + " is not a folder";
    return false;
  }
  fs::create_directories(root + "/Windows", ec);
  if (ec || ::access(root.c_str(), R_OK | W_OK | X_OK) != 0 || ::access((root + "/Windows").c_str(), W_OK) != 0) {
    error = "cannot use the device root " + root + ": " + (ec ? ec.message() : std::strerror(errno));
    return false;
  }
  const std::string hive = root + "/Windows/Registry.reg";
  if (fs::exists(hive, ec) && ::access(hive.c_str(), R_OK | W_OK) != 0) {
    error = "cannot read the settings " + hive + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void ReportToUser(const CString& text, const CString& caption) {
  // One line, as a message box is echoed: the lines after a reason name the
  // file and its error code, and belong to it.
  std::string line = U8(text);
  for (char& ch : line)
    if (ch == '\r' || ch == '\n') ch = ' ';
  std::fprintf(stderr, "plotmark: %s: %s\n", U8(caption).c_str(), line.c_str());
  HWND window = g_mainWindow.load();
  if (window && platform::display::IsOpen()) MessageBoxW(window, text.GetString(), caption.GetString(), MB_OK | MB_ICONEXCLAMATION);
}

// Until the start-up installs the program's reporter, a file error of the
// first steps (the registry, the program's own files) is the program's own
// line all the same; the reporter that was there comes back after them.
class CEarlyFileErrors {
 public:
  CEarlyFileErrors() : previous_(SetFileErrorReporter(ReportToUser)) {}
  ~CEarlyFileErrors() { End(); }
  CEarlyFileErrors(const CEarlyFileErrors&) = delete;
  CEarlyFileErrors& operator=(const CEarlyFileErrors&) = delete;
  void End() {
    if (!active_) return;
    active_ = false;
    SetFileErrorReporter(std::move(previous_));
  }

 private:
  FileErrorReporter previous_;
  bool active_ = true;
};

// The shapefile sets whose save a cut ended before it was committed: start-up
// rolled them back, and the user learns what was not made.
void ReportSetsNotMade(const std::vector<CString>& sets) {
  if (sets.empty()) return;
  CString text(u"A save was cut short and was not made; the earlier files, if any, are kept:");
  for (const CString& set : sets) text += CString(u"\n") + set;
  ReportToUser(text, GetProgramName());
}

// The jobs whose finish a cut stopped: start-up finished them or left them
// unfinished as they were, and the user learns which.
void ReportCutFinishes(const JobFinishRecovery& found) {
  JobFinishRecovery finishes = found;
  // A finished job whose cut came before its sync package was made is
  // queued now that the sync is at hand; one whose package was made already
  // is not queued again.
  FinishSyncQueue sync;
  if (!finishes.unqueued.empty() && GetJobRateServices().queueUpload) {
    sync.queue = GetJobRateServices().queueUpload;
    sync.waiting = [](DWORD jobId) { return GetServiceSync().HasPackageFor(jobId); };
    QueueCutFinishes(finishes, sync);
  }
  CString text;
  const auto list = [&text](const std::vector<CString>& jobs, const char16_t* said) {
    if (jobs.empty()) return;
    if (!text.IsEmpty()) text += u"\n";
    text += said;
    for (const CString& job : jobs) text += CString(u"\n") + job;
  };
  list(finishes.finished, u"A job's finish was cut short; it has been completed:");
  list(finishes.rolledBack, u"A job's finish was cut short before it was made; the job stays unfinished:");
  list(finishes.stillCut, u"A job's finish was cut short and could not be completed; it is tried again at the next start:");
  list(sync.notQueued, u"A finished job could not be packed for sync; it will not be sent:");
  list(finishes.emptyStarts, u"A job's start was cut short before its job file was made; its empty log was removed:");
  if (!text.IsEmpty()) ReportToUser(text, GetProgramName());
}

// The old fix printer: reads the receiver for a while and prints each fix.
class CFixPrinter : public CMessageBusListener {
 public:
  int fixes = 0;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusGps && code == BusGpsFix) {
      const auto* fix = reinterpret_cast<const CGpsFix*>(data);
      ++fixes;
      char altitude[32] = "-";
      if (fix->m_altitude != kGpsNoAltitude) std::snprintf(altitude, sizeof altitude, "%.3f", fix->m_altitude);
      std::printf("fix %.3f  lat %.10f  lon %.10f  alt %s  quality %d  sats %d  speed %.2f  heading %.1f\n",
                  fix->m_fixTime, fix->m_latitude, fix->m_longitude, altitude, fix->m_quality, fix->m_satellites,
                  fix->m_speedUsed, fix->m_headingUsed);
      std::fflush(stdout);
    } else if (message == BusGps && code == BusGpsLost) {
      std::printf("GPS lost\n");
      std::fflush(stdout);
    }
    return false;
  }
};

void PrintMapMessage(const char16_t* text) {
  if (text && *text) std::printf("map message: %s\n", platform::ToUtf8(text).c_str());
}

int PrintFixes(int seconds) {
  CFixPrinter printer;
  SetMapMessageHook(PrintMapMessage);
  CGpsReceiver receiver;
  if (!receiver.Open()) std::printf("the GPS source did not open; retrying while the program runs\n");
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  MSG msg;
  while (!g_exitRequested && static_cast<std::int32_t>(end - GetTickCount()) > 0) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
  receiver.Close();
  SetMapMessageHook(nullptr);
  std::printf("%d fixes\n", printer.fixes);
  return 0;
}

// Says once when the first fix has been processed, and how long after the
// start: the sign, in a run without a window, that the receiver is heard.
class CFirstFixNote : public CMessageBusListener {
 public:
  explicit CFirstFixNote(std::chrono::steady_clock::time_point start) : m_start(start) {}
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) override {
    if (message == BusGps && code == BusGpsFix && !m_said) {
      m_said = true;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
      std::printf("first GPS fix after %lld ms\n", static_cast<long long>(ms.count()));
      std::fflush(stdout);
    }
    return false;
  }

 private:
  std::chrono::steady_clock::time_point m_start;
  bool m_said = false;
};

// What the run stands on, once every stored setting has been read (the
// registry, the data folder's settings file and the command line's options).
void PrintBanner() {
  const CAppSettings* settings = GetAppSettings();
  std::printf("%s\n", U8(GetProgramName()).c_str());
  std::printf("device root:     %s\n", platform::GetDeviceRoot().c_str());
  std::printf("program folder:  %s\n", U8(GetProgramFolder()).c_str());
  std::printf("data folder:     %s\n", U8(GetDataFolder()).c_str());
  std::printf("units:           %s\n", IsMetric() ? "metric" : "imperial");
  std::printf("GPS port:        COM%d: at %d baud\n", settings->m_gpsPort.m_Port, settings->m_gpsPort.m_Baud);
  std::fflush(stdout);
}

void RaiseMainWindow(void*) {
  if (HWND window = g_mainWindow.load()) PostMessageW(window, WMU_ACTIVATE_INSTANCE, 0, 0);
}

// ---- around the start-up steps

// What saves cut short left in the data folder and the folders below it
// (projects, jobs, layers), as deep as the shapefile sets are looked for:
// the temporaries go, tables whose restructure was cut short and shapefile
// sets whose replacement a power cut interrupted are sorted out. The fix
// printer (`settingsLines`) has no map document to run batch files: it
// applies the settings file's settings lines alone; the program runs the
// whole file once its document exists.
void RecoverTheDataFolder(bool settingsLines, ShapefileRecovery& recovered) {
  if (!HasDataFolder()) return;
  platform::RemoveStaleTemporaryFiles(GetDataFolder(), 8);
  RecoverRestructuredTables(GetDataFolder());
  RecoverShapefileSets(GetDataFolder(), 8, &recovered);
  if (settingsLines) ApplySettingsFile(JoinPath(GetDataFolder(), kSettingsExportFileName));
}

// The longest that anything waits for the pass over My Documents.
constexpr std::chrono::milliseconds kDocumentsPassWait{60000};

// Whether the pass over My Documents ended, and whether the main window is
// to hear of its end (WMU_DOCUMENTS_PASS_ENDED): the pass's thread and the
// user-interface thread decide under the lock which of them tells.
class CDocumentsPassEnd {
 public:
  // On the pass's thread, as it ends.
  void Ended() {
    bool tell = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ended = true;
      tell = m_tellWindow;
    }
    if (HWND window = tell ? g_mainWindow.load() : nullptr) PostMessageW(window, WMU_DOCUMENTS_PASS_ENDED, 0, 0);
  }
  // True when the pass still runs: the main window hears of its end. False
  // when it ended already.
  bool TellTheWindowOnceEnded() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tellWindow = !m_ended;
    return m_tellWindow;
  }

 private:
  std::mutex m_mutex;
  bool m_ended = false;
  bool m_tellWindow = false;
};

// What the pass over My Documents finds, on a thread of its own, and where it
// goes among the rest (`notMade`, `stillCut` of the run's) once it ended.
struct DocumentsPass {
  std::shared_ptr<ShapefileRecovery> found;
  std::shared_ptr<CDocumentsPassEnd> end;
  std::size_t notMadeAt = 0;
  std::size_t stillCutAt = 0;
};

// The same for My Documents and the folders below it, where the user's
// grids, prescriptions and logs are saved (unless the data folder's pass
// took them), and for the sample grid's temporary layer in the data folder,
// which no grid outlives. The fix printer makes no grid and leaves them.
// A user's logs may crowd that folder: the pass over it runs on a thread of
// its own, and whatever of the program reaches into My Documents waits for
// it; what it rolled back is told with the rest (TakeTheDocumentsPass).
void RecoverTheDocumentsFolder(bool fixPrinter, const ShapefileRecovery& recovered, DocumentsPass& pass) {
  if (!fixPrinter) RemoveSampleGridTemporaryFiles();
  const CString documents = FindMyDocumentsFolder();
  if (documents.IsEmpty() || (HasDataFolder() && IsPathInside(documents, GetDataFolder()))) return;
  auto found = std::make_shared<ShapefileRecovery>();
  auto end = std::make_shared<CDocumentsPassEnd>();
  pass = {found, end, recovered.notMade.size(), recovered.stillCut.size()};
  platform::RunFolderPassApart(
      documents,
      [documents, found, end] {
        RecoverShapefileSets(documents, 8, found.get(), platform::FolderVisit::kSweepTemporaries);
        end->Ended();
      },
      kDocumentsPassWait);
}

// Waits for the pass over My Documents and puts what it found among the
// rest, where the pass stands in the start-up's order. A pass that did not
// end in time (said) tells nothing.
void TakeTheDocumentsPass(DocumentsPass& pass, ShapefileRecovery& recovered) {
  if (!pass.found) return;
  const bool ended = platform::EndFolderPassApart();
  const std::shared_ptr<ShapefileRecovery> found = std::move(pass.found);
  if (!ended) return;
  recovered.notMade.insert(recovered.notMade.begin() + static_cast<std::ptrdiff_t>(pass.notMadeAt),
                           found->notMade.begin(), found->notMade.end());
  recovered.stillCut.insert(recovered.stillCut.begin() + static_cast<std::ptrdiff_t>(pass.stillCutAt),
                            found->stillCut.begin(), found->stillCut.end());
}

// The same for the record-keeping folders, where jobs log and export: the
// projects, their Jobs, Completed and Queued folders, boundaries and the
// jobs' own folders (unless the data folder's pass took them). Jobs whose
// finish a cut stopped are finished, or stay unfinished as they were, before
// anything lists them; the temporaries of cut saves go.
void RecoverTheRecordKeepingFolders(const CString& root, ShapefileRecovery& recovered, JobFinishRecovery& finishes) {
  if (root.IsEmpty()) return;
  const bool ownPass = !(HasDataFolder() && IsPathInside(root, GetDataFolder()));
  if (ownPass) platform::RemoveStaleTemporaryFiles(root, 4);
  RecoverJobFinishes(root, 4, &finishes);
  if (ownPass) RecoverShapefileSets(root, 4, &recovered);
}

// Every seam of the table with the step that filled it, or why it is empty;
// then those that start-up left empty. False when one is.
bool ListTheSeams() {
  const std::vector<SeamRow>& table = GetSeamTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SeamRow& row = table[i];
    const char* installer = SeamInstaller(i);
    std::printf("seam %s %s.%s: %s\n", SeamKindName(row.kind), row.group, row.name,
                installer ? installer
                : row.isSet() ? "built in"
                : row.emptyReason ? row.emptyReason
                                  : "EMPTY");
  }
  const std::vector<std::string> empty = FindEmptyHooks();
  for (const std::string& hook : empty) std::printf("empty hook: %s\n", hook.c_str());
  std::printf("%zu empty hooks of %zu seams\n", empty.size(), GetSeamTable().size());
  std::fflush(stdout);
  return empty.empty();
}

// The seams the exit left filled; false when there is one.
bool ListTheSeamsFilledAfterTheExit() {
  const std::vector<std::string> filled = FindFilledHooks();
  for (const std::string& hook : filled) std::printf("filled after the exit: %s\n", hook.c_str());
  std::printf("%zu hooks filled after the exit\n", filled.size());
  std::fflush(stdout);
  return filled.empty();
}

// What start-up posted (the command line's files), handled before a
// caller's own run; a quit among it is posted again for the main loop.
void HandleWhatStartUpPosted() {
  MSG pending;
  while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) {
    if (pending.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(pending.wParam));
      break;
    }
    TranslateMessage(&pending);
    DispatchMessageW(&pending);
  }
}

// ---- the start-up steps

void InstallVrtSetupIni() {
  InstallScope scope("InstallVrtSetupIni");
  SetVrtSetupIni(new CIniFile(ResolveDataPath(u".\\VRTSetup.ini"), true));
}
void FreeVrtSetupIni() {
  delete GetVrtSetupIni();
  SetVrtSetupIni(nullptr);
}
void InstallFileErrorReporter() {
  InstallScope scope("InstallFileErrorReporter");
  SetFileErrorReporter(ReportToUser);
}
void FreeDataItemCatalog() { delete TakeDataItemCatalog(); }
// The device setups' Advanced button.
void InstallShellActions() {
  InstallScope scope("InstallShellActions");
  SetAdvancedVraOptionsRunner([](CWnd* parent) {
    CAdvancedVraSheet sheet(parent);
    RunAdvancedVraOptions(sheet);
  });
}
void CreateMainView() { AfxSetMainWnd(new CPlotmarkView()); }
CPlotmarkView* MainView() { return static_cast<CPlotmarkView*>(AfxGetMainWnd()); }
// The view goes with its map document once the exit sequence has run.
void DeleteMainView() {
  CPlotmarkView* view = MainView();
  AfxSetMainWnd(nullptr);
  delete view;
}
void SetUpMainView() { MainView()->Setup(); }
// The batch files' commands that reach the program itself.
void InstallBatchServices() {
  InstallScope scope("InstallBatchServices");
  BatchServices batch = GetBatchServices();
  // "CMD_TERMINATE" asks for the exit; it runs once the batch file is done
  // with, never under a command that is still running.
  batch.terminate = [] {
    if (HWND window = g_mainWindow.load()) PostMessageW(window, WM_CLOSE, 0, 0);
  };
  batch.activateApp = [] { RaiseMainWindow(nullptr); };
  batch.previewBatchFile = [](CWnd* parent, const CString& path) {
    CPmbViewerDlg viewer(parent, path);
    return viewer.DoModal() == IDOK;
  };
  SetBatchServices(batch);
}
void InstallDocumentBatchTarget() { InstallBatchCommandTarget(GetMapDocument()); }
void RemoveBatchTarget() { InstallBatchCommandTarget(nullptr); }
// The data folder's settings file runs as a batch file, quietly, before the
// main window is set up.
void RunDataFolderSettingsFile() {
  if (!HasDataFolder()) return;
  const CString settingsFile = JoinPath(GetDataFolder(), kSettingsExportFileName);
  if (FileExists(settingsFile.GetString())) {
    if (GetMapDocument()->PreviewBatchFile(settingsFile, true))
      GetMapDocument()->RunBatchFile(settingsFile, CString(), MainView(), true);
  } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    // A data folder that cannot be read is not one without settings: the
    // program goes on with the stored ones, and says so.
    CString text;
    text.Format(u"The settings file %s could not be read (error %ld); the stored settings are used.",
                settingsFile.GetString(), static_cast<long>(error));
    ReportToUser(text, GetProgramName());
  }
}
void UnpackLanguages() { UnpackLanguageResources(); }
// The job and the project open at the exit go before the main view.
void DeleteCurrentJobAndProject() {
  DeleteCurrentJob();
  DeleteCurrentProject();
}
// The machine's serial ports take their "COMn:" numbers before the GPS
// source opens one.
void NumberComPorts() {
  CString portNames[kMaxComPorts];
  int defaultPort = 8;
  EnumerateComPorts(portNames, kMaxComPorts, defaultPort, 0);
}

struct StartUpStep {
  StartUpPhase phase;
  InstallStep step;
};
// The install steps, in order, each in its phase of the program's run (the
// run's own steps below say where each phase runs): each step is recorded,
// and the exit undoes them in reverse.
const StartUpStep kStartUpSteps[] = {
    {StartUpPhase::kServices, {"InstallFileErrorReporter", InstallFileErrorReporter, nullptr}},
    {StartUpPhase::kServices, {"InstallVrtSetupIni", InstallVrtSetupIni, FreeVrtSetupIni}},
    {StartUpPhase::kServices, {"InstallLogLayerServices", InstallLogLayerServices, nullptr}},
    {StartUpPhase::kServices, {"InstallMapLoggingServices", InstallMapLoggingServices, nullptr}},
    {StartUpPhase::kServices, {"InstallVraLogging", InstallVraLogging, nullptr}},
    {StartUpPhase::kServices, {"InstallCropAlgorithmLibrary", InstallCropAlgorithmLibrary, nullptr}},
    {StartUpPhase::kServices, {"InstallRealTimeJobs", InstallRealTimeJobs, nullptr}},
    {StartUpPhase::kServices, {"InstallVraDialogs", InstallVraDialogs, nullptr}},
    {StartUpPhase::kServices, {"InstallShellActions", InstallShellActions, nullptr}},
    {StartUpPhase::kServices, {"InstallTextLogServices", InstallTextLogServices, nullptr}},
    {StartUpPhase::kServices, {"InstallGridObjects", InstallGridObjects, nullptr}},
    // The field objects' services come with the shapefile services.
    {StartUpPhase::kServices, {"InstallShapefileServices", InstallShapefileServices, nullptr}},
    {StartUpPhase::kServices, {"InstallSampleGrid", InstallSampleGrid, nullptr}},
    {StartUpPhase::kServices, {"InstallChoiceLists", InstallChoiceLists, RemoveChoiceLists}},
    {StartUpPhase::kServices, {"InstallPropertiesDialog", InstallPropertiesDialog, RemovePropertiesDialog}},
    {StartUpPhase::kServices, {"InstallListItemSetupDialog", InstallListItemSetupDialog, nullptr}},
    {StartUpPhase::kServices, {"PublishCameraState", PublishCameraState, nullptr}},
    {StartUpPhase::kServices, {"InstallExportDialogs", InstallExportDialogs, nullptr}},
    {StartUpPhase::kServices, {"InstallShapeImportDialog", InstallShapeImportDialog, nullptr}},
    {StartUpPhase::kServices, {"InstallTargetRateMapDialogs", InstallTargetRateMapDialogs, nullptr}},
    {StartUpPhase::kServices, {"InstallGuidanceTextTable", InstallGuidanceTextTable, nullptr}},
    {StartUpPhase::kServices, {"RegisterDataItemCatalog", RegisterDataItemCatalog, FreeDataItemCatalog}},
    {StartUpPhase::kServices, {"InstallGuidanceMenu", InstallGuidanceMenu, nullptr}},
    {StartUpPhase::kServices, {"InstallBackgroundLayerDialogs", InstallBackgroundLayerDialogs, nullptr}},
    {StartUpPhase::kServices, {"InstallGpsScreens", InstallGpsScreens, nullptr}},
    {StartUpPhase::kServices, {"InstallAttributeTemplates", InstallAttributeTemplates, RemoveAttributeTemplates}},
    {StartUpPhase::kServices, {"InstallJobStartPage", InstallJobStartPage, nullptr}},
    {StartUpPhase::kServices, {"InstallJobPage", InstallJobPage, nullptr}},
    // The main window: the exit sequence closes it, and its step's undo deletes it.
    {StartUpPhase::kMainWindow, {"CPlotmarkView", CreateMainView, DeleteMainView}},
    {StartUpPhase::kDocument, {"InstallBatchServices", InstallBatchServices, nullptr}},
    {StartUpPhase::kDocument, {"InstallBatchCommandTarget", InstallDocumentBatchTarget, RemoveBatchTarget}},
    {StartUpPhase::kDocument, {"RunDataFolderSettingsFile", RunDataFolderSettingsFile, nullptr}},
    // (The command line's GPS options and the banner come between.)
    {StartUpPhase::kSetUp, {"UnpackLanguageResources", UnpackLanguages, nullptr}},
    {StartUpPhase::kSetUp, {"ChooseFirstLanguage", ChooseFirstLanguage, nullptr}},
    {StartUpPhase::kSetUp, {"NumberComPorts", NumberComPorts, nullptr}},
    {StartUpPhase::kSetUp, {"CPlotmarkView::Setup", SetUpMainView, nullptr}},
    // Last of the set-up: the project that the registry names.
    {StartUpPhase::kProject, {"InstallDocumentJobServices", InstallDocumentJobServices, nullptr}},
    {StartUpPhase::kProject, {"InstallCurrentProject", InstallCurrentProject, DeleteCurrentJobAndProject}},
    {StartUpPhase::kProject, {"InstallSyncUploads", InstallSyncUploads, nullptr}},
    {StartUpPhase::kProject, {"InstallProgramHooks", InstallProgramHooks, nullptr}},
};

void RunStartUpSteps(StartUpPhase phase) {
  for (const StartUpStep& entry : kStartUpSteps)
    if (entry.phase == phase) RunInstallStep(entry.step);
}

// ---- the program's run, step by step

// What the steps of one run share.
struct ProgramRun {
  ProgramRun(const std::vector<std::string>& arguments, const std::function<void()>& whileRunning)
      : arguments(arguments), whileRunning(whileRunning) {}
  const std::vector<std::string>& arguments;
  const std::function<void()>& whileRunning;
  std::chrono::steady_clock::time_point start;
  HostOptions host;
  CPlotmarkCommandLineInfo info;
  std::optional<CEarlyFileErrors> earlyFileErrors;
  CInstanceLock instance;
  std::optional<CSignalWatch> signals;
  HICON programIcon = nullptr;  // the edition's, or none for the program's own
  // What start-up put away that a cut left (sets rolled back, finishes
  // completed or not): told once the window is up.
  ShapefileRecovery recovered;
  DocumentsPass documents;  // told with `recovered` once it ended
  JobFinishRecovery finishes;
  CString recordKeepingRoot;
  std::optional<CFirstFixNote> firstFix;
  // The install steps recorded before each phase of them began.
  std::size_t phaseMarks[static_cast<int>(StartUpPhase::kProject) + 1] = {};
  int status = 0;  // the process's exit status
};

bool EndTheStartUp(ProgramRun& run, int status) {
  run.status = status;
  return false;
}

bool BeginTheRun(ProgramRun& run) {
  run.start = std::chrono::steady_clock::now();
  g_exitRequested = false;
  platform::ui::CancelEveryDialog(false);
  BlockExitSignals();
  std::srand(static_cast<unsigned>(time(nullptr)));
  return true;
}

bool ReadTheArguments(ProgramRun& run) {
  std::string error;
  ResetCommandLineFiles();
  if (!ParseProgramArguments(run.arguments, run.host, run.info, error)) {
    std::fprintf(stderr, "plotmark: %s (see plotmark --help)\n", error.c_str());
    return EndTheStartUp(run, 2);
  }
  if (!run.host.help) return true;
  std::fputs(ProgramUsage(), stdout);
  return EndTheStartUp(run, 0);
}

// Test seam: a test that sweeps the platform's failures call by call names
// the call to fail ("write:7") in the environment; off when it is unset.
bool ArmFaults(ProgramRun& run) {
  const char* faults = std::getenv("PLOTMARK_FAULT");
  std::string error;
  if (!faults || platform::faults::ArmFromText(faults, error)) return true;
  std::fprintf(stderr, "plotmark: %s\n", error.c_str());
  return EndTheStartUp(run, 2);
}
// At the very end: what the faults did, and the call that failed.
void ReportFaults(ProgramRun&) {
  if (!std::getenv("PLOTMARK_FAULT")) return;
  std::fprintf(stderr, "plotmark: %s\n", platform::faults::Report().c_str());
  const std::string subject = platform::faults::FailedSubject();
  if (!subject.empty()) std::fprintf(stderr, "plotmark: faults: the failed call was on %s\n", subject.c_str());
}

// The device root, the libraries' folder, the branding edition, the screen
// and the serial ports as the host options give them; the root is checked
// before anything is written there. The screen's size is known before the
// branding's splash measures it.
bool UseTheHostOptions(ProgramRun& run) {
  const HostOptions& host = run.host;
  platform::SetScreenSize(host.screenWidth, host.screenHeight);
  if (!host.root.empty()) platform::SetDeviceRoot(host.root);
  if (!host.libdir.empty()) platform::SetProgramLibraryFolder(host.libdir);
  if (host.branding >= 0) SetBrandingEdition(host.branding);
  for (const auto& [device, path] : host.commDevices) platform::MapCommDevice(platform::FromUtf8(device).view(), path);
  std::string error;
  if (CheckDeviceRoot(error)) return true;
  std::fprintf(stderr, "plotmark: %s\n", error.c_str());
  return EndTheStartUp(run, 1);
}
// Record counts that logging left to the background syncer are written.
// A save that the medium did not confirm, in the user's words.
CString UnsureSaveText(const platform::UnsureSave& save) {
  CString text;
  text.Format(TranslateText(u"A file was saved, but the storage did not confirm it (error %ld); a power cut may still "
                            u"lose it: %s"),
              static_cast<long>(save.error), save.path.GetString());
  return text;
}

// While the program runs, each save the medium did not confirm is said once
// on the map's message line, within a second; the work goes on.
class CUnsureSavesNote : public CTimerClient {
 public:
  static constexpr std::uint32_t kCheckMs = 1000;
  void Start() {
    if (m_timer == 0) m_timer = SetClientTimer(this, kCheckMs);
  }
  void Stop() {
    if (m_timer != 0) KillClientTimer(this, m_timer);
    m_timer = 0;
  }
  ~CUnsureSavesNote() override { Stop(); }
  void OnTimer(std::uint32_t timerId) override {
    if (timerId != m_timer) return;
    for (const platform::UnsureSave& save : platform::TakeUnsureSaves()) ShowMapMessage(UnsureSaveText(save).GetString());
  }

 private:
  std::uint32_t m_timer = 0;
};
CUnsureSavesNote g_unsureSaves;

bool StartSayingUnsureSaves(ProgramRun&) {
  g_unsureSaves.Start();
  return true;
}
void StopSayingUnsureSaves(ProgramRun&) { g_unsureSaves.Stop(); }

// The last syncs of the run; a save they left unconfirmed (the exit's
// saves, or one noted since the last check) is said on the way out.
void SyncWhatTheRunWrote(ProgramRun&) {
  WaitForFileSyncs();
  for (const platform::UnsureSave& save : platform::TakeUnsureSaves())
    std::fprintf(stderr, "plotmark: %s\n", U8(UnsureSaveText(save)).c_str());
}

bool CatchEarlyFileErrors(ProgramRun& run) {
  run.earlyFileErrors.emplace();
  return true;
}
void EndEarlyFileErrors(ProgramRun& run) { run.earlyFileErrors.reset(); }

// One instance per device root, unless the command line allows a second.
bool HoldTheDeviceRoot(ProgramRun& run) {
  std::string error;
  if (run.info.m_secondInstance || run.instance.Acquire(u"\\Windows", error)) return true;
  if (!error.empty()) {
    std::fprintf(stderr, "plotmark: %s\n", error.c_str());
    return EndTheStartUp(run, 1);
  }
  std::printf("plotmark: another instance runs on %s; it was brought forward\n", platform::GetDeviceRoot().c_str());
  return EndTheStartUp(run, 0);
}
void LetGoOfTheDeviceRoot(ProgramRun& run) { run.instance.Release(); }

bool WatchForSignals(ProgramRun& run) {
  run.signals.emplace(run.host.quitAfterSeconds, run.host.unattended);
  return true;
}
void StopWatchingSignals(ProgramRun& run) { run.signals.reset(); }

// The dialogs' colours and background brush. At the exit what the run left
// of timers, windows (the branding's splash has ended by then) and posted
// messages goes, and the display closes last: until then a message box of
// the exit still shows on it.
bool PrepareTheWindowSystem(ProgramRun&) {
  InitUiColours();
  CreateBackgroundBrush();
  return true;
}
void CloseTheDisplay(ProgramRun&) { platform::display::Close(); }

// The settings record outlives the branding and every window (their ends may
// still read it): it is deleted after them, just before the display closes.
bool KeepTheSettingsToTheEnd(ProgramRun&) { return true; }

// Timers, windows and messages that the run's own undos left are cleared
// after the branding has ended and before the settings go.
bool ClearWhatWindowsLeftAtTheEnd(ProgramRun&) { return true; }
void ClearWhatWindowsLeft(ProgramRun&) {
  ResetClientTimers();
  platform::DestroyAllWindows();
  platform::ResetMessageQueue();
}

// The edition is known first: the data folder and the settings' defaults
// depend on it.
bool StartTheBranding(ProgramRun& run) {
  run.programIcon = StartBranding();
  return true;
}
void EndTheBranding(ProgramRun& run) {
  EndBranding();
  if (run.programIcon) DestroyIcon(run.programIcon);
  run.programIcon = nullptr;
}

bool ChooseTheDataFolder(ProgramRun& run) {
  DecideDataFolder(run.info.m_dataFolderSet, run.info.m_dataFolder);
  platform::RemoveStaleTemporaryFiles(u"\\Windows");
  platform::RemoveStaleTemporaryFiles(GetProgramFolder());
  return true;
}

// Linux has no maker text of its own; the device tests read this one.
bool NameTheDeviceMaker(ProgramRun& run) {
  if (!run.host.deviceMaker.empty()) SetOemInfoText(platform::FromUtf8(run.host.deviceMaker));
  return true;
}

// A step that is one call of the start-up's own.
template <void (*Call)()>
bool Just(ProgramRun&) {
  Call();
  return true;
}

// The registry comes first: the settings' defaults read it.
bool LoadTheSettings(ProgramRun&) {
  OpenSettingsRegistry();
  GetAppSettings();  // made with the defaults the registry gives
  CSettingsStore::Load();
  return true;
}
void DeleteTheSettings(ProgramRun&) { DeleteAppSettings(); }

// The fix printer applies the settings file's settings lines here; the
// program runs the whole file once its map document exists.
bool PutAwayWhatCutsLeftInTheDataFolder(ProgramRun& run) {
  RecoverTheDataFolder(run.host.gpsSeconds > 0, run.recovered);
  RecoverTheDocumentsFolder(run.host.gpsSeconds > 0, run.recovered, run.documents);
  return true;
}
// The run whose sets not made wait for the pass over My Documents to end, to
// be told with what it rolled back (TellWhatTheDocumentsPassFound); none
// when they were told.
ProgramRun* g_setsUntold = nullptr;

void TellTheSetsNotMade(ProgramRun& run) {
  TakeTheDocumentsPass(run.documents, run.recovered);
  ReportSetsNotMade(run.recovered.notMade);
}

// A start-up ended early still waits for the pass over My Documents; an exit
// that came before the pass ended tells what it found (on the error output
// alone, the window being gone).
void EndTheDocumentsPass(ProgramRun& run) {
  if (g_setsUntold == &run) {
    g_setsUntold = nullptr;
    TellTheSetsNotMade(run);
  }
  TakeTheDocumentsPass(run.documents, run.recovered);
}

bool PutAwayWhatCutsLeftInTheRecordKeepingFolders(ProgramRun& run) {
  run.recordKeepingRoot = CreateRecordKeepingRoot();
  RecoverTheRecordKeepingFolders(run.recordKeepingRoot, run.recovered, run.finishes);
  return true;
}

// The GPS options of the command line hold for the run they were given to:
// they are put over the settings once every stored setting has been read (the
// registry and the data folder's settings file). The settings store keeps what
// they replaced through every save of the run; the step's undo puts the stored
// source back, where the option still stands, before the main view saves the
// settings as it goes.
bool ApplyCommandLineGps(ProgramRun& run) {
  const HostOptions& host = run.host;
  if (!host.gpsTcp.empty()) {
    const size_t colon = host.gpsTcp.rfind(':');
    BeginRunOnlyGpsConnection({CGpsReceiver::kTcpPort, platform::FromUtf8(host.gpsTcp.substr(0, colon)),
                               std::atoi(host.gpsTcp.c_str() + colon + 1)});
  }
  // The source is not a stored setting: it is the run's in any case.
  if (host.gpsSource >= 0) GetAppSettings()->m_gpsPort.m_Source = host.gpsSource;
  return true;
}
void RestoreTheStoredGps(ProgramRun&) { EndRunOnlyGpsConnection(); }

// The session does not wait for the pass over My Documents: while it runs,
// the sets not made are told once it ends (the main window hears of it) or,
// at the latest, at the exit, which waits for it. A run without a main
// window (the fix printer) waits for it here.
bool ReportWhatCutsLeft(ProgramRun& run) {
  if (run.documents.end && g_mainWindow.load() && run.documents.end->TellTheWindowOnceEnded())
    g_setsUntold = &run;
  else
    TellTheSetsNotMade(run);
  ReportCutFinishes(run.finishes);
  return true;
}

bool PrintTheFixes(ProgramRun& run) {
  run.status = PrintFixes(run.host.gpsSeconds);
  return true;
}

bool OpenTheDisplay(ProgramRun& run) {
  const HostOptions& host = run.host;
  platform::SetScreenSize(host.screenWidth, host.screenHeight);
  platform::ui::SetUnattendedAccept(host.unattended);
  if (!host.headless && platform::display::Available() && !platform::display::Open(U8(GetProgramName()).c_str()))
    std::fprintf(stderr, "plotmark: the display did not open; running without a window\n");
  // Without a window nobody sees a message box: it is written out instead.
  platform::ui::SetMessageBoxEcho(!platform::display::IsOpen());
  return true;
}

// From here the seams are filled, the program's file error reporter first;
// once the exit has undone them all, `--check-hooks` lists any left filled.
bool BeginTheSeams(ProgramRun& run) {
  run.earlyFileErrors->End();
  return true;
}
void CheckTheSeamsAreEmpty(ProgramRun& run) {
  if (run.host.checkHooks && !ListTheSeamsFilledAfterTheExit()) run.status = 3;
}

// A phase of the install steps. The rows the phases after the services fill
// stay filled until the main view, with its map document, is gone: the undo
// of those phases frees only what their steps made, and the services' undo
// puts every row back, the last step's first.
template <StartUpPhase Phase>
bool RunPhase(ProgramRun& run) {
  run.phaseMarks[static_cast<int>(Phase)] = RecordedInstallSteps();
  RunStartUpSteps(Phase);
  return true;
}
template <StartUpPhase Phase>
void ReleasePhase(ProgramRun& run) {
  ReleaseInstallStepsAfter(run.phaseMarks[static_cast<int>(Phase)]);
}
void UndoEveryPhase(ProgramRun& run) {
  UndoInstallStepsAfter(run.phaseMarks[static_cast<int>(StartUpPhase::kServices)]);
}

bool NoteTheFirstFix(ProgramRun& run) {
  run.firstFix.emplace(run.start);
  return true;
}
void ForgetTheFirstFix(ProgramRun& run) { run.firstFix.reset(); }

// The command line's files open once the message loop runs.
bool ShowTheMainWindow(ProgramRun& run) {
  CPlotmarkView* view = MainView();
  g_mainWindow = view->GetSafeHwnd();
  if (!view->GetSafeHwnd()) return true;
  view->SetWindowText(GetProgramName().GetString());
  if (run.programIcon) view->SetIcon(run.programIcon, TRUE);
  PostMessageW(view->GetSafeHwnd(), WMU_OPEN_COMMAND_LINE_FILES, 0, 0);
  view->ShowWindow(SW_SHOW);
  view->UpdateWindow();
  return true;
}
// A signal from now on finds no window to close.
void ForgetTheMainWindow(ProgramRun&) { g_mainWindow = nullptr; }

// A later start on the same root brings this one forward.
bool ListenForLaterStarts(ProgramRun& run) {
  run.instance.Listen(RaiseMainWindow, nullptr);
  return true;
}

bool StartTheNetworkServices(ProgramRun& run) {
  StartNetworkServices(run.recordKeepingRoot);
  return true;
}
// The range finder (started by the main view's set-up or by the user) and
// the network services end, each waiting for its threads.
void StopTheServices(ProgramRun&) {
  StopLaserRangeFinder();
  StopNetworkServices();
}

bool ListTheSeamsWhenAsked(ProgramRun& run) {
  if (!run.host.checkHooks) return true;
  if (!ListTheSeams()) run.status = 3;
  g_exitRequested = true;
  return true;
}

// The message loop, until the main window's exit sequence has run; a caller's
// own session (a test's) runs first, in place of the user's.
bool RunTheSession(ProgramRun& run) {
  CPlotmarkView* view = MainView();
  if (run.whileRunning && !g_exitRequested) {
    HandleWhatStartUpPosted();
    run.whileRunning();
    if (!view->IsClosed()) g_exitRequested = true;
  }
  if (g_exitRequested && view->GetSafeHwnd()) {
    // An exit asked for before the main window was shown (a slow start-up)
    // left a quit in the queue: the window's close runs the exit instead and
    // posts its own quit at its end. Left in place, the quit would cancel the
    // dialogs the exit runs unattended (the log's export), and the log would
    // go unexported without a word.
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    PostMessageW(view->GetSafeHwnd(), WM_CLOSE, 0, 0);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // A quit that did not come through the exit sequence (the display closed).
  if (!view->IsClosed()) view->SaveAndClose();
  return true;
}

// Which runs take a step: every run, the program with its main window, or
// the fix printer (`--gps SECONDS`), which reads the receiver and ends.
enum class RunKind { kEvery, kProgram, kFixPrinter };

struct ProgramStep {
  const char* name;
  RunKind kind;
  bool (*run)(ProgramRun&);   // false ends the start-up, with the run's status
  void (*undo)(ProgramRun&);  // null: nothing to undo
};

// The whole run, in order. The exit is the steps' undo, the last step's
// first: where a step sits decides when its undo runs.
const ProgramStep kProgramSteps[] = {
    {"BeginTheRun", RunKind::kEvery, BeginTheRun, nullptr},
    {"ReadTheArguments", RunKind::kEvery, ReadTheArguments, nullptr},
    {"ArmFaults", RunKind::kEvery, ArmFaults, ReportFaults},
    {"UseTheHostOptions", RunKind::kEvery, UseTheHostOptions, SyncWhatTheRunWrote},
    {"CatchEarlyFileErrors", RunKind::kEvery, CatchEarlyFileErrors, EndEarlyFileErrors},
    {"HoldTheDeviceRoot", RunKind::kProgram, HoldTheDeviceRoot, LetGoOfTheDeviceRoot},
    {"WatchForSignals", RunKind::kEvery, WatchForSignals, StopWatchingSignals},
    {"PrepareTheWindowSystem", RunKind::kEvery, PrepareTheWindowSystem, CloseTheDisplay},
    {"KeepTheSettingsToTheEnd", RunKind::kEvery, KeepTheSettingsToTheEnd, DeleteTheSettings},
    {"ClearWhatWindowsLeftAtTheEnd", RunKind::kEvery, ClearWhatWindowsLeftAtTheEnd, ClearWhatWindowsLeft},
    {"StartTheBranding", RunKind::kEvery, StartTheBranding, EndTheBranding},
    {"ChooseTheDataFolder", RunKind::kEvery, ChooseTheDataFolder, nullptr},
    {"NameTheDeviceMaker", RunKind::kEvery, NameTheDeviceMaker, nullptr},
    // The guidance text table's added line is written before the settings
    // name a language, so it is always the English one.
    {"RefreshGuidanceTextTable", RunKind::kEvery, Just<RefreshGuidanceTextTable>, nullptr},
    {"LoadTheSettings", RunKind::kEvery, LoadTheSettings, nullptr},
    {"PutAwayWhatCutsLeftInTheDataFolder", RunKind::kEvery, PutAwayWhatCutsLeftInTheDataFolder,
     EndTheDocumentsPass},
    {"InstallHelpFile", RunKind::kEvery, Just<InstallHelpFile>, nullptr},
    {"ApplyEditionExportSettings", RunKind::kEvery, Just<ApplyEditionExportSettings>, nullptr},
    {"PutAwayWhatCutsLeftInTheRecordKeepingFolders", RunKind::kEvery, PutAwayWhatCutsLeftInTheRecordKeepingFolders,
     nullptr},
    // The fix printer: every stored setting is read by now.
    {"ApplyCommandLineGps", RunKind::kFixPrinter, ApplyCommandLineGps, RestoreTheStoredGps},
    {"PrintBanner", RunKind::kFixPrinter, Just<PrintBanner>, nullptr},
    {"ReportWhatCutsLeft", RunKind::kFixPrinter, ReportWhatCutsLeft, nullptr},
    {"PrintTheFixes", RunKind::kFixPrinter, PrintTheFixes, nullptr},
    // The program.
    {"OpenTheDisplay", RunKind::kProgram, OpenTheDisplay, nullptr},
    {"BeginTheSeams", RunKind::kProgram, BeginTheSeams, CheckTheSeamsAreEmpty},
    {"the services", RunKind::kProgram, RunPhase<StartUpPhase::kServices>, UndoEveryPhase},
    {"NoteTheFirstFix", RunKind::kProgram, NoteTheFirstFix, ForgetTheFirstFix},
    {"the main window", RunKind::kProgram, RunPhase<StartUpPhase::kMainWindow>, ReleasePhase<StartUpPhase::kMainWindow>},
    {"the document", RunKind::kProgram, RunPhase<StartUpPhase::kDocument>, ReleasePhase<StartUpPhase::kDocument>},
    {"SayUnsureSaves", RunKind::kProgram, StartSayingUnsureSaves, StopSayingUnsureSaves},
    // The command line's GPS options win over the stored settings just read
    // (the registry and the data folder's settings file); the banner says
    // what the run stands on.
    {"ApplyCommandLineGps", RunKind::kProgram, ApplyCommandLineGps, RestoreTheStoredGps},
    {"PrintBanner", RunKind::kProgram, Just<PrintBanner>, nullptr},
    {"the set-up", RunKind::kProgram, RunPhase<StartUpPhase::kSetUp>, ReleasePhase<StartUpPhase::kSetUp>},
    {"the project", RunKind::kProgram, RunPhase<StartUpPhase::kProject>, ReleasePhase<StartUpPhase::kProject>},
    {"ShowTheMainWindow", RunKind::kProgram, ShowTheMainWindow, ForgetTheMainWindow},
    {"ReportWhatCutsLeft", RunKind::kProgram, ReportWhatCutsLeft, nullptr},
    {"ListenForLaterStarts", RunKind::kProgram, ListenForLaterStarts, LetGoOfTheDeviceRoot},
    {"StartTheNetworkServices", RunKind::kProgram, StartTheNetworkServices, StopTheServices},
    {"ListTheSeamsWhenAsked", RunKind::kProgram, ListTheSeamsWhenAsked, nullptr},
    {"RunTheSession", RunKind::kProgram, RunTheSession, nullptr},
};

bool RunTakes(const ProgramRun& run, RunKind kind) {
  const bool fixPrinter = run.host.gpsSeconds > 0;
  return kind == RunKind::kEvery || (kind == RunKind::kFixPrinter) == fixPrinter;
}

}  // namespace

int RunPlotmark(const std::vector<std::string>& arguments) { return RunPlotmarkWith(arguments, nullptr); }

int RunPlotmarkWith(const std::vector<std::string>& arguments, const std::function<void()>& whileRunning) {
  ProgramRun run(arguments, whileRunning);
  std::vector<const ProgramStep*> done;
  for (const ProgramStep& step : kProgramSteps) {
    if (!RunTakes(run, step.kind)) continue;
    if (!step.run(run)) break;
    done.push_back(&step);
  }
  for (auto step = done.rbegin(); step != done.rend(); ++step)
    if ((*step)->undo) (*step)->undo(run);
  return run.status;
}

void TellWhatTheDocumentsPassFound() {
  if (!g_setsUntold) return;
  ProgramRun& run = *g_setsUntold;
  g_setsUntold = nullptr;
  TellTheSetsNotMade(run);
}
