/*
 * Registers the device with the web service, then carries zip packages between local folders and
 * an FTP server in small timer steps. Registration obtains the organization and maintenance
 * password and stores them; Start reads them back, rebuilds queue_ from the packages on disk and
 * sets the timer. A step first needs ready_, which a registration or a folder worker turns on, and
 * then looks at uploads before downloads. Transfers run in worker threads that the steps merely
 * poll, so a step does not wait for the network. QueueUpload feeds the same queue_, and a
 * package's file is deleted only once its upload has finished.
 */
#include "sync/service_sync.h"

#include <memory>
#include <random>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/xml_document.h"
#include "foundation/net/ftp_client.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/branding.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sync/sync_files.h"
#include "sync/web_service.h"
#include "sync/zip_archive.h"

namespace {

constexpr const char16_t* kDisplayInfoFile = u"DisplayInfo.xml";
constexpr int kDevicePasswordLength = 20;

CString RandomText(int length, const char* alphabet) {
  std::random_device random;  // the system's random source
  std::string chars(alphabet);
  // Both bounds are inclusive, hence the minus one. The alphabet must not be empty, or the upper
  // bound would wrap round to the largest size_t.
  std::uniform_int_distribution<size_t> pick(0, chars.size() - 1);
  CString out;
  for (int i = 0; i < length; ++i) out += static_cast<char16_t>(chars[pick(random)]);
  return out;
}

// A stable identifier of this installation, made once and kept in the
// settings (its first five characters name a new device).
CString InstallationId() {
  CString key = ProgramSubKeyPath(kSyncSubKey);
  CString id;
  // A stored value shorter than five characters counts as missing, because LoadDeviceAccount takes
  // the first five for the device name.
  if (RegReadString(key, u"InstallationId", id) && id.GetLength() >= 5) return id;
  id = RandomText(12, "0123456789ABCDEF");
  RegWriteString(key, u"InstallationId", id, false);
  return id;
}

// The integer value of a version text: the digits before the first ".",
// negative when a "-" precedes them.
long VersionNumber(const CString& text) {
  int i = 0;
  bool negative = false;
  while (i < text.GetLength() && text[i] == u' ') ++i;
  if (i < text.GetLength() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  long value = 0;
  // The bound on value ends the loop after nine significant digits, so a 32-bit long cannot
  // overflow: "1234567890" gives 123456789. "2012.0" and "2012" both give 2012, "03" and "3" both
  // give 3, and a text without leading digits gives 0.
  for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9' && value < 100000000; ++i)
    value = value * 10 + (text[i] - u'0');
  return negative ? -value : value;
}

// Sets created to true or false on each call, so a caller must merge it into its own flag before
// calling again.
CXmlNode* FindOrAdd(CXmlNode* parent, const char16_t* name, bool& created) {
  CXmlNode* node = parent->FindChild(name);
  created = node == nullptr;
  return node ? node : parent->AddChild(name);
}

// Creates a missing element with the text, or sets a differing text.
void SyncElement(CXmlNode* parent, const char16_t* name, const CString& text, bool numeric, bool& changed) {
  // changed is raised here but not lowered, which lets one flag gather the outcome of a whole run
  // of calls.
  CXmlNode* node = parent->FindChild(name);
  if (!node) {
    parent->AddChild(name)->SetText(text, false);
    changed = true;
    return;
  }
  CString now(node->GetText() ? node->GetText() : u"");
  // In a numeric comparison a stored "03" equals "3", and the element then keeps its old spelling.
  bool differs = numeric ? VersionNumber(now) != VersionNumber(text) : now != text;
  if (differs) {
    node->SetText(text, false);
    changed = true;
  }
}

// False for a missing path and also for a plain file of that name.
bool FolderExists(const CString& path) {
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool CDisplayInfo::Update(const CString& path) const {
  // A missing or unreadable file, or one about something else, is built anew.
  auto doc = std::make_unique<CXmlDocument>();
  bool changed = false;
  // An empty root is kept and filled in below; a root that has children but no device element is
  // thrown away.
  if (!doc->Load(path) || (!doc->GetRoot()->FindChild(u"device") && !doc->GetRoot()->GetChildren().IsEmpty())) {
    doc = std::make_unique<CXmlDocument>();
    changed = true;
  }
  CXmlDocument& d = *doc;
  bool created = false;
  CXmlNode* device = FindOrAdd(d.GetRoot(), u"device", created);
  changed = changed || created;
  CXmlNode* identity = FindOrAdd(device, u"identity", created);
  changed = changed || created;
  SyncElement(identity, u"serial", serial, false, changed);
  SyncElement(identity, u"name", name, false, changed);
  SyncElement(identity, u"hwPartNum", hwPartNum, false, changed);
  SyncElement(identity, u"type", type, false, changed);
  SyncElement(identity, u"swVersion", swVersion, true, changed);
  SyncElement(identity, u"swBuildNum", swBuildNum, true, changed);
  CXmlNode* status = FindOrAdd(device, u"status", created);
  changed = changed || created;
  SyncElement(status, u"diskFreeSpace", diskFreeSpace, false, changed);
  // Nothing is written when all elements already match. A failed save also gives false, so
  // RegisterDevice does not upload a file that was not brought up to date.
  if (changed && !d.Save(path, false)) return false;
  return changed;
}

CServiceSync::CServiceSync() = default;

CServiceSync::~CServiceSync() { Stop(); }

CServiceSync& GetServiceSync() {
  static CServiceSync sync;
  return sync;
}

// Stored values win, and only what is missing is made, so repeated calls yield the same account.
// The settings are saved once at the end, and only if something was made.
void CServiceSync::LoadDeviceAccount() {
  CSyncSettings& s = GetAppSettings()->m_sync;
  bool save = false;
  shortName_ = s.m_DeviceSN;
  if (shortName_.IsEmpty()) {
    // Three letters and five characters of the identifier give a name of eight: "3F09A1B2C4D5"
    // becomes "VLM3F09A".
    shortName_ = u"VLM" + InstallationId().Left(5);
    s.SetDeviceSN(shortName_);
    save = true;
  }
  devicePassword_ = s.m_DevicePassword;
  if (devicePassword_.IsEmpty()) {
    // The alphabet leaves out the look-alikes I, O, l, 0 and 1.
    devicePassword_ = RandomText(kDevicePasswordLength,
                                 "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    s.SetDevicePassword(devicePassword_);
    save = true;
  }
  if (save) SaveAppSettings();
}

// Depends on organization_, which must be set first; the organization follows the fixed user name
// after a dot.
CString CServiceSync::MaintenanceUser() const {
  CString user;
  user.Format(u"%s.%s", kMaintenanceUser, organization_.GetString());
  return user;
}

// Closes any earlier pair of handles, then opens the session and the connection on it.
// organization_ and maintenancePassword_ must be set before. On failure both handles are null
// again, so ftpConnection_ alone tells whether there is a log-in.
bool CServiceSync::FtpLogin() {
  FtpClose();
  maintenanceUser_ = MaintenanceUser();
  ftpSession_ = FtpOpenInternet(0);
  if (!ftpSession_) return false;
  ftpConnection_ = FtpConnectServer(ftpSession_, LoadWebServiceConfig().serviceHost, maintenanceUser_,
                                    maintenancePassword_);
  if (!ftpConnection_) FtpClose();
  return ftpConnection_ != nullptr;
}

// The connection is closed before the session it was opened from. Both handles end up null, so a
// second call does nothing.
void CServiceSync::FtpClose() {
  if (ftpConnection_) FtpCloseInternet(ftpConnection_);
  if (ftpSession_) FtpCloseInternet(ftpSession_);
  ftpConnection_ = ftpSession_ = nullptr;
}

// Takes the root from the registry, or the default when none is stored. localRoot_ is set only on
// success, and the local folder paths depend on it.
bool CServiceSync::EnsureRootFolder() {
  CString root;
  RegReadString(CString(kRecordKeepingKey), u"RootDir", root);
  if (root.IsEmpty()) root = kDefaultDataRoot;
  if (!FolderExists(root)) {
    // CreateDirectoryW makes a single level, so the parent folder must already exist.
    if (!CreateDirectoryW(root, nullptr)) return false;
    RegWriteString(CString(kRecordKeepingKey), u"RootDir", root, false);
  }
  localRoot_ = root;
  return true;
}

// Needs localRoot_ and shortName_, so EnsureRootFolder and LoadDeviceAccount have to run before
// it.
bool CServiceSync::EnsureLocalDeviceFolder() {
  CString folder = LocalDeviceFolder();
  return FolderExists(folder) || CreateDirectoryW(folder, nullptr);
}

// Works out remoteDataFolder_ even without a connection and then reports success; the workers need
// just the path. For the organization NorthFarm it is "/ZRV/NorthFarm/Cloudacre/Data".
bool CServiceSync::EnsureRemoteDataFolder() {
  remoteDataFolder_.Format(u"/%s/%s/%s/%s", u"ZRV", organization_.GetString(), u"Cloudacre", u"Data");
  if (!ftpConnection_) return true;
  // Entering the folder doubles as the test for its existence; it is made only when that fails.
  if (FtpSetDir(ftpConnection_, remoteDataFolder_)) return true;
  bool made = FtpMakeDir(ftpConnection_, remoteDataFolder_);
  return FtpSetDir(ftpConnection_, remoteDataFolder_) && made;
}

// The path builds on remoteDataFolder_, so EnsureRemoteDataFolder must come first. Without a
// connection nothing is checked and the answer is true.
bool CServiceSync::EnsureRemoteDeviceFolder() {
  if (!ftpConnection_) return true;
  CString folder = RemoteDeviceFolder();
  if (FtpSetDir(ftpConnection_, folder)) return true;
  bool made = FtpMakeDir(ftpConnection_, folder);
  return FtpSetDir(ftpConnection_, folder) && made;
}

CString CServiceSync::LocalDeviceFolder() const { return JoinPath(localRoot_, shortName_); }

CString CServiceSync::LocalToDeviceFolder() const {
  CString folder = JoinPath(LocalDeviceFolder(), u"To_Device");
  // The result is ignored because the call also fails when the folder is already there, which is
  // the usual case.
  CreateDirectoryW(folder, nullptr);
  return folder;
}

CString CServiceSync::LocalFromDeviceFolder() const {
  CString folder = JoinPath(LocalDeviceFolder(), u"From_Device");
  CreateDirectoryW(folder, nullptr);
  return folder;
}

// Unlike the two folders above, this one is not created here: QueueUpload makes it for one package
// and removes it again.
CString CServiceSync::LocalTempFolder() const { return JoinPath(LocalDeviceFolder(), u"temp"); }
CString CServiceSync::RemoteDeviceFolder() const { return remoteDataFolder_ + u"/" + shortName_; }
CString CServiceSync::RemoteToDeviceFolder() const { return RemoteDeviceFolder() + u"/To_Device"; }
CString CServiceSync::RemoteFromDeviceFolder() const { return RemoteDeviceFolder() + u"/From_Device"; }

// Tests that the server can be reached, signs on, and has the service accept the device before the
// organization and maintenance password are stored, so a refusal leaves the stored ones as they
// were. The returned code comes from the reachability test and the service calls; ready_ is turned
// on only after the FTP and folder steps have worked too.
int CServiceSync::RegisterDevice() {
  int error = kSyncErrorNone;
  CSyncSettings& s = GetAppSettings()->m_sync;
  CString user = s.m_SSOUsername, password = s.m_SSOPassword;
  if (!FtpTestServerReachable()) return kSyncErrorNotReachable;
  CString organization, maintenancePassword;
  if (!ServiceSignOn(user, password, organization, maintenancePassword, error)) return error;
  LoadDeviceAccount();

  CString ticket, organizationId;
  bool loggedIn = ServiceLogin(organization, maintenancePassword, ticket, error);
  // The order is fixed: the ticket from the log-in is needed to get the organization's id, and
  // both are needed to set the device.
  if (loggedIn && ServiceGetMember(ticket, organizationId, error) &&
      ServiceSetDevice(ticket, shortName_, devicePassword_, organizationId, error)) {
    organization_ = organization;
    maintenancePassword_ = maintenancePassword;
    s.SetOrganization(organization);
    s.SetPassword(maintenancePassword);
    SaveAppSettings();
    // FtpLogin uses the two members assigned above, and in each pair of folders the parent comes
    // before the device folder inside it.
    if (FtpLogin() && EnsureRemoteDataFolder() && EnsureRemoteDeviceFolder() && EnsureRootFolder() &&
        EnsureLocalDeviceFolder()) {
      displayInfo_.serial = shortName_;
      displayInfo_.name = GetAppSettings()->m_logging.m_AVLID;
      displayInfo_.hwPartNum.Empty();
      displayInfo_.type = u"Velmorite";
      CString version(kProgramVersionText);
      // The first four characters are the version and those from index 5 on are the build; the one
      // between is dropped. A text of five characters or fewer leaves the build empty.
      displayInfo_.swVersion = version.Left(4);
      displayInfo_.swBuildNum = version.GetLength() > 5 ? version.Mid(5) : CString();
      displayInfo_.diskFreeSpace.Empty();
      CString local = JoinPath(LocalDeviceFolder(), kDisplayInfoFile);
      CString remote = RemoteDeviceFolder() + u"/" + kDisplayInfoFile;
      FtpDownload(ftpConnection_, remote, local, 1);  // none yet: built from nothing
      // An identity that already matches is not sent again. The local copy only serves this
      // comparison and is deleted afterwards.
      if (displayInfo_.Update(local)) FtpUpload(ftpConnection_, local, remote);
      DeleteFileW(local);
      ready_ = true;
    }
    FtpClose();
  }
  // Runs whether or not the steps above succeeded, as long as a ticket was handed out.
  if (!ticket.IsEmpty()) ServiceLogoff(ticket);
  return error;
}

bool CServiceSync::Start() {
  // Stopping first leaves no earlier timer or worker behind when Start is called again. ready_ is
  // not touched, so after a registration the steps skip the folder phase.
  Stop();
  CSyncSettings& s = GetAppSettings()->m_sync;
  organization_ = s.m_Organization;
  maintenancePassword_ = s.m_Password;
  maintenanceUser_ = MaintenanceUser();
  LoadDeviceAccount();
  EnsureRootFolder();
  EnsureLocalDeviceFolder();
  // Stop has closed any FTP connection, so this only sets remoteDataFolder_; making the remote
  // folders is left to FolderPhase.
  EnsureRemoteDataFolder();

  // The folder on disk is the lasting record of what is still to be sent. Clearing first keeps
  // packages that QueueUpload added earlier from being listed twice.
  queue_.clear();
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(JoinPath(LocalFromDeviceFolder(), u"*.zip"), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) queue_.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  find = FindFirstFileW(JoinPath(LocalToDeviceFolder(), u"*.zip"), &data);
  // One match is enough, since the message says that packages wait, not how many.
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    CMessageBus::Send(BusSync, kBusSyncPackagesWaiting, 0);
  }
  timerId_ = SetClientTimer(this, kStepMs);
  return true;
}

void CServiceSync::Stop() {
  if (timerId_ != 0) {
    KillClientTimer(this, timerId_);
    timerId_ = 0;
    // Reset only when a timer was running. The first Start also passes through here, and it keeps
    // the full initial countdown, so its first idle step downloads at once.
    downloadCountdown_ = 0;
  }
  upload_.reset();  // each waits for its thread
  download_.reset();
  folder_.reset();
  FtpClose();
}

void CServiceSync::WaitForWorkers() {
  if (upload_) upload_->Wait();
  if (download_) download_->Wait();
  if (folder_) folder_->Wait();
}

void CServiceSync::OnTimer(std::uint32_t timerId) {
  // Rejecting 0 matters because timerId_ is 0 while stopped, and a call with 0 would otherwise
  // match.
  if (timerId == 0 || timerId != timerId_) return;
  if (!ready_) {
    FolderPhase();
    return;
  }
  if (!UploadPhase()) DownloadPhase();
}

// Runs on each step until ready_ is on: it polls the folder worker, takes its result, and after a
// failure waits before the next try. folderCountdown_ starts full, so the first step tries at
// once; later tries follow after six steps of 5000 have reached 30000.
void CServiceSync::FolderPhase() {
  if (folder_) {
    if (folder_->GetStatus() != kWorkerFinished) return;
    ready_ = folder_->GetResult();
    folder_.reset();
  }
  if (ready_) return;
  if (folderCountdown_ < kCountdownMs) {
    folderCountdown_ += kStepMs;
    return;
  }
  folder_ = std::make_unique<CFtpFolderThread>(maintenanceUser_, maintenancePassword_, remoteDataFolder_,
                                               RemoteDeviceFolder());
  // A worker whose thread did not start is dropped, and the next try waits a whole countdown.
  if (!folder_->Start()) folder_.reset();
  folderCountdown_ = 0;
}

// Collects the outcome of a running upload, then starts the next one. True keeps OnTimer away from
// the download phase. After an error the package stays at the front of queue_ and is tried again.
bool CServiceSync::UploadPhase() {
  if (upload_) {
    switch (upload_->GetStatus()) {
      case kWorkerFinished:
        if (!queue_.empty()) {
          // The front is still the package that was sent, because QueueUpload appends at the back
          // and Start drops the worker before it clears the queue.
          DeleteFileW(JoinPath(LocalFromDeviceFolder(), queue_.front()));
          queue_.pop_front();
        }
        upload_.reset();
        break;
      case kWorkerError: upload_.reset(); break;
      case kWorkerCannotConnect:
        // The package stays queued, and from the next step on FolderPhase takes over until a
        // folder worker succeeds.
        ready_ = false;
        upload_.reset();
        break;
      default: return true;
    }
  }
  // A new upload waits for a running download, so the two do not overlap; the false below then
  // lets DownloadPhase poll that download.
  if (!download_ && !queue_.empty()) {
    upload_ = std::make_unique<CFtpUploadThread>(maintenanceUser_, maintenancePassword_, LocalFromDeviceFolder(),
                                                 RemoteFromDeviceFolder(), queue_.front());
    if (!upload_->Start()) upload_.reset();
    return true;
  }
  return false;
}

void CServiceSync::DownloadPhase() {
  if (download_) {
    switch (download_->GetStatus()) {
      case kWorkerFinished: {
        // Read before the reset, which destroys the worker that holds the count.
        int count = download_->GetCount();
        download_.reset();
        if (count > 0) CMessageBus::Send(BusSync, kBusSyncPackagesWaiting, 0);
        break;
      }
      case kWorkerCannotConnect:
        ready_ = false;
        download_.reset();
        break;
      default: return;
    }
  }
  // Counts only steps that reach this point, so steps busy with uploads do not shorten the wait.
  // After a download six of them add up to 30000, and the next one starts a new download.
  if (downloadCountdown_ < kCountdownMs) {
    downloadCountdown_ += kStepMs;
    return;
  }
  download_ = std::make_unique<CFtpDownloadThread>(maintenanceUser_, maintenancePassword_, LocalToDeviceFolder(),
                                                   RemoteToDeviceFolder());
  if (!download_->Start()) download_.reset();
  downloadCountdown_ = 0;
}

// Names a record's package by time and id, so that 0x12AB ends in "_000012AB.zip", and any other
// package by its base name. A name already present in From_Device is replaced by the base name
// with _2, _3 and so on until one is free.
CString CServiceSync::PackageName(const CString& baseName, std::uint32_t recordId) const {
  CString name;
  if (recordId != static_cast<std::uint32_t>(kNoRecordId)) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString stamp;
    stamp.Format(u"%04d%02d%02d_%02d%02d%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    name.Format(u"%s_%08X%s", stamp.GetString(), recordId, u".zip");
  } else {
    name = baseName + u".zip";
  }
  CString from = LocalFromDeviceFolder();
  for (int n = 2; GetFileAttributesW(JoinPath(from, name)) != INVALID_FILE_ATTRIBUTES; ++n)
    name.Format(u"%s_%d%s", baseName.GetString(), n, u".zip");
  return name;
}

bool CServiceSync::QueueUpload(const CString& folder, const CString& baseName, const CString& nameTemplate,
                               std::uint32_t recordId) {
  // The account and the folders, also when no start or registration ran yet.
  LoadDeviceAccount();
  if (!EnsureRootFolder() || !EnsureLocalDeviceFolder()) return false;
  CString root = localRoot_;
  // Without the trailing backslash, the root's length is also the index of the separator that the
  // lambda checks.
  root.TrimRight(u'\\');
  // Entries are named relative to the local root: the files must lie below it.
  auto relative = [&](const CString& path, CString& out) {
    // With the root "\KSPMData" (nine characters), "\KSPMData\Jobs\a.*" becomes "Jobs\a.*", while
    // "\KSPMData2\a.*" fails because index 9 holds "2" and no backslash. The comparison ignores
    // case, and the root itself is refused.
    if (path.GetLength() <= root.GetLength() + 1 || path.Left(root.GetLength()).CompareNoCase(root) != 0 ||
        path[root.GetLength()] != u'\\')
      return false;
    out = path.Mid(root.GetLength() + 1);
    return true;
  };
  CString pattern, templ;
  if (!relative(JoinPath(folder, baseName + u".*"), pattern)) return false;
  if (!nameTemplate.IsEmpty() && !relative(nameTemplate, templ)) return false;

  CString name = PackageName(baseName, recordId);
  // The zip is built in a folder of its own and moved when complete, since Start takes any *.zip
  // in From_Device for a package to send.
  CString temp = LocalTempFolder();
  if (!CreateFolderTree(temp)) return false;
  CString package = JoinPath(temp, name);
  CZipArchive zip;
  bool built = zip.Open(package, CREATE_ALWAYS);
  built = built && zip.AddFolderTree(root, pattern, templ.IsEmpty() ? nullptr : templ.GetString(), -1, 8);
  // Close stands first so that it runs even after a failed build; the file must be closed before
  // it is deleted or moved.
  built = zip.Close() && built;
  if (!built) {
    DeleteFileW(package);
    // RemoveDirectoryW removes only an empty folder, so anything else left in there survives.
    RemoveDirectoryW(temp);
    return false;
  }
  bool moved = MoveFileW(package, JoinPath(LocalFromDeviceFolder(), name));
  // Queued only after the move, so the upload worker finds the file under this name in
  // From_Device.
  if (moved) queue_.push_back(name);
  RemoveDirectoryW(temp);
  return moved;
}

// Asks the disk and not queue_, so it also answers before any Start. Without a record id the
// answer is false.
bool CServiceSync::HasPackageFor(std::uint32_t recordId) {
  LoadDeviceAccount();
  if (!EnsureRootFolder() || recordId == static_cast<std::uint32_t>(kNoRecordId)) return false;
  // A record's packages are named "<stamp>_<id>.zip" (PackageName).
  CString pattern;
  pattern.Format(u"*_%08X.zip", static_cast<unsigned>(recordId));
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(JoinPath(LocalFromDeviceFolder(), pattern), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// Appends copies to out and keeps what it already holds, so a caller who wants just the queue
// passes an empty list.
void CServiceSync::GetUploadQueue(std::list<CString>& out) const {
  out.insert(out.end(), queue_.begin(), queue_.end());
}
