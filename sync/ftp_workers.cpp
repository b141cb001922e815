/*
 * Runs each FTP operation on a thread of its own. Start launches Body, which calls the derived
 * class's Run and then closes whatever handles Connect opened, so Run may return at any point. Run
 * reports its progress through the status word and stores its result before the final status.
 */
#include "sync/ftp_workers.h"

#include <vector>

#include "foundation/net/ftp_client.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sync/web_service.h"

CFtpWorker::CFtpWorker(const CString& user, const CString& password)
    : host_(LoadWebServiceConfig().serviceHost), user_(user), password_(password) {}

CFtpWorker::~CFtpWorker() { Wait(); }

// A thread that has ended stays joinable until Wait joins it, so a second start needs a Wait
// first. Assigning to a joinable std::thread would end the program.
bool CFtpWorker::Start() {
  if (thread_.joinable()) return false;
  return platform::StartThread(thread_, [this] { Body(); });
}

void CFtpWorker::Wait() {
  if (thread_.joinable()) thread_.join();
}

// The final status is set inside Run, before the handles close; only Wait tells that the thread
// has ended.
void CFtpWorker::Body() {
  Run();
  if (connection_) FtpCloseInternet(connection_);
  if (session_) FtpCloseInternet(session_);
  connection_ = session_ = nullptr;
}

// When the connection fails, the session stays open for Body to close.
bool CFtpWorker::Connect() {
  session_ = FtpOpenInternet(0);
  if (!session_) return false;
  connection_ = FtpConnectServer(session_, host_, user_, password_);
  return connection_ != nullptr;
}

bool CFtpWorker::EnterFolder(const CString& folder, bool create) {
  if (FtpSetDir(connection_, folder)) return true;
  if (!create) return false;
  return FtpMakeDir(connection_, folder) && FtpSetDir(connection_, folder);
}

CFtpUploadThread::CFtpUploadThread(const CString& user, const CString& password, const CString& localFolder,
                                   const CString& remoteFolder, const CString& fileName)
    : CFtpWorker(user, password), local_(localFolder), remote_(remoteFolder), name_(fileName) {}

void CFtpUploadThread::Run() {
  SetStatus(kWorkerConnecting);
  if (!Connect()) {
    SetStatus(kWorkerCannotConnect);
    return;
  }
  if (!EnterFolder(remote_, true)) {
    SetStatus(kWorkerError);
    return;
  }
  SetStatus(kWorkerUploading);
  bool ok = FtpUpload(connection_, local_ + u"\\" + name_, remote_ + u"/" + name_);
  SetStatus(ok ? kWorkerFinished : kWorkerError);
}

CFtpDownloadThread::CFtpDownloadThread(const CString& user, const CString& password, const CString& localFolder,
                                       const CString& remoteFolder)
    : CFtpWorker(user, password), local_(localFolder), remote_(remoteFolder) {}

bool CFtpDownloadThread::IsPlainFileName(const CString& name) {
  if (name.IsEmpty() || name == u"." || name == u"..") return false;
  for (char16_t c : name.view())
    if (c < 32 || c == 127 || c == u'/' || c == u'\\' || c == u':') return false;
  return true;
}

void CFtpDownloadThread::Run() {
  SetStatus(kWorkerConnecting);
  if (!Connect()) {
    SetStatus(kWorkerCannotConnect);
    return;
  }
  int count = 0;
  // The names are collected and the search closed before the first transfer, so the renames below
  // cannot disturb a listing still being walked.
  std::vector<CString> names;
  // A folder that cannot be entered gives no names, and the worker finishes with a count of 0.
  if (EnterFolder(remote_, false)) {
    WIN32_FIND_DATAW entry{};
    HINTERNET search = FtpFindFirstEntry(connection_, u"*.zip", &entry);
    if (search) {
      do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(entry.cFileName);
      } while (FtpFindNextEntry(search, &entry));
      FtpCloseInternet(search);
    }
  }
  for (const CString& name : names) {
    if (!IsPlainFileName(name)) continue;  // left on the server
    SetStatus(kWorkerDownloading);
    CString remotePath = remote_ + u"/" + name;
    // A file that fails keeps its remote name, so a later run lists it again.
    if (!FtpDownload(connection_, remotePath, local_ + u"\\" + name, 1)) continue;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString retrieved;
    // The new name ends in .retr and no longer matches *.zip, so the next run does not fetch the
    // package again.
    retrieved.Format(u"%s.%04d%02d%02d_%02d%02d%02d.retr", remotePath.GetString(), now.wYear, now.wMonth, now.wDay,
                     now.wHour, now.wMinute, now.wSecond);
    FtpRename(connection_, remotePath, retrieved);
    ++count;
  }
  // Stored before the status, whose release order makes the count visible to an owner that reads
  // 7.
  count_ = count;
  SetStatus(kWorkerFinished);
}

CFtpFolderThread::CFtpFolderThread(const CString& user, const CString& password, const CString& dataFolder,
                                   const CString& deviceFolder)
    : CFtpWorker(user, password), data_(dataFolder), device_(deviceFolder) {}

void CFtpFolderThread::Run() {
  SetStatus(kWorkerConnecting);
  bool result = false;
  if (Connect()) {
    result = true;
    // FtpMakeDir stands before result in the condition, so the second folder is still tried after
    // the first has failed.
    for (const CString& folder : {data_, device_})
      if (!FtpSetDir(connection_, folder)) result = FtpMakeDir(connection_, folder) && result;
  }
  result_ = result;
  SetStatus(kWorkerFinished);
}
