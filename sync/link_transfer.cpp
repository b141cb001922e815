/*
 * Moves whole files over a TCP connection with HTTP-like requests: an upload sends one PUT after
 * another for the files matching a pattern, a download sends one GET and writes into a temporary
 * file. Both Run methods connect, exchange heads, then bracket the body with BeginTransfer and
 * EndTransfer and count bytes through AddProgress. The counters sit behind progressMutex_, so
 * another thread can ask IsComplete while the job runs. A job finishes in kTransferEnded, the
 * state its owner looks for before collecting the result.
 */
#include "sync/link_transfer.h"

#include <md5.h>

#include "platform/files.h"
#include "sync/sync_files.h"
#include "sync/zip_archive.h"

namespace {

struct FileHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~FileHandle() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// GetFileSize returns 0xFFFFFFFF both on failure and for a size whose low half has that value, so
// the last error decides. High 1 and low 5 give 4294967301; a failure gives -1.
std::int64_t SizeOf(HANDLE h) {
  DWORD high = 0;
  DWORD low = GetFileSize(h, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) return -1;
  return (static_cast<std::int64_t>(high) << 32) | low;
}

}  // namespace

std::string FileMd5(const CString& path, std::int64_t length) {
  FileHandle f;
  f.h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return std::string();
  MD5_CTX ctx;
  MD5Init(&ctx);
  unsigned char block[1024];
  std::int64_t left = length;
  // A negative length is never counted down, so the loop runs to the end of the file; a length of
  // 2500 is read as 1024, 1024 and 452 bytes. A file shorter than the length gives the digest of
  // what is there.
  while (left != 0) {
    DWORD want = left < 0 || left > 1024 ? 1024 : static_cast<DWORD>(left);
    DWORD read = 0;
    if (!ReadFile(f.h, block, want, &read, nullptr)) return std::string();
    if (read == 0) break;
    MD5Update(&ctx, block, read);
    if (left > 0) left -= read;
  }
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &ctx);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

CTransferJob::CTransferJob(const CString& host, std::uint16_t port) : host_(LinkNarrow(host)), port_(port) {}

CTransferJob::~CTransferJob() = default;

// The socket is closed before the state changes, since kTransferEnded tells the link that the job
// may be removed.
void CTransferJob::OnExit() {
  socket_.Close();
  state_ = kTransferEnded;
}

void CTransferJob::OnStop() { socket_.Shutdown(); }

// During a transfer the live counters decide; afterwards the result stored by EndTransfer does. A
// job that never began a body reports false, and an upload of several files reports on the last
// one begun.
bool CTransferJob::IsComplete() const {
  std::lock_guard<std::mutex> lock(progressMutex_);
  if (inProgress_) return done_ == total_;
  return complete_;
}

void CTransferJob::BeginTransfer(const CString& localPath, std::int64_t total, std::int64_t done, bool receiving) {
  std::lock_guard<std::mutex> lock(progressMutex_);
  transferPath_ = localPath;
  total_ = total;
  done_ = done;
  inProgress_ = true;
  complete_ = false;
  receiving_ = receiving;
  state_ = receiving ? kTransferReceiving : kTransferSending;
}

void CTransferJob::AddProgress(std::int64_t count) {
  std::lock_guard<std::mutex> lock(progressMutex_);
  done_ += count;
}

void CTransferJob::EndTransfer() {
  CString path;
  bool unpack = false;
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    if (!inProgress_) return;
    complete_ = done_ == total_;
    path = transferPath_;
    unpack = complete_ && receiving_ && path.GetLength() >= 4 && path.Right(4) == u".vlz";
    transferPath_.Empty();
    total_ = done_ = -1;
    inProgress_ = false;
  }
  // Unpacking runs outside the lock, so a large package does not block IsComplete in another
  // thread.
  if (unpack) {
    // A package of files named relative to the data folder; kept when any
    // entry could not be extracted.
    CZipArchive zip;
    bool ok = zip.Open(path, OPEN_EXISTING) && zip.ExtractAll(GetLinkDataFolder(), true);
    zip.Close();
    if (ok) DeleteFileW(path);
  }
}

bool CTransferJob::ConnectToServer() {
  state_ = kTransferConnecting;
  bool ok = !StopRequested() && socket_.Connect(host_.c_str(), port_);
  state_ = ok ? kTransferIdle : kTransferFailed;
  return ok;
}

bool CTransferJob::SendHead(const CLinkMessage& head) {
  state_ = kTransferSendingHead;
  bool ok = head.Write(socket_);
  state_ = ok ? kTransferIdle : kTransferFailed;
  return ok;
}

bool CTransferJob::ReadHead(CLinkMessage& head) {
  state_ = kTransferReadingHead;
  bool ok = head.Read(socket_);
  state_ = ok ? kTransferIdle : kTransferFailed;
  return ok;
}

CUploadJob::CUploadJob(const CString& localPattern, const CString& remotePath, const CString& host,
                       std::uint16_t port)
    : CTransferJob(host, port), local_(localPattern), remote_(remotePath) {}

unsigned CUploadJob::Run() {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(local_, &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  if (!ConnectToServer()) {
    FindClose(find);
    return 0;
  }
  CString folder = ReplaceFileName(local_, u"");
  do {
    if (StopRequested()) break;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    CString path = local_.Find(u'\\') >= 0 ? folder + data.cFileName : CString(data.cFileName);
    FileHandle f;
    f.h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) continue;
    std::int64_t size = SizeOf(f.h);
    if (size < 0) continue;
    CLinkRequest put("PUT", ReplaceFileName(remote_, data.cFileName).GetString());
    put.SetHeader("Content-Length", static_cast<long>(size));
    CLinkResponse reply;
    if (!SendHead(put) || !ReadHead(reply)) break;  // the connection is gone
    // A refused file is skipped before any of its body goes out, so the connection is still in
    // step for the next request.
    if (reply.Status() < 200 || reply.Status() > 299) continue;
    BeginTransfer(path, size, 0, false);
    char block[kBlock];
    bool sent = true;
    for (;;) {
      DWORD read = 0;
      if (!ReadFile(f.h, block, kBlock, &read, nullptr)) {
        sent = false;
        break;
      }
      if (read == 0) break;
      if (socket_.Send(block, static_cast<int>(read)) != static_cast<int>(read)) {
        sent = false;
        break;
      }
      AddProgress(read);
    }
    f.Close();
    EndTransfer();
    // A body cut short leaves the server counting toward Content-Length, so a further request
    // would be taken as file data.
    if (!sent) break;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return 0;
}

CDownloadJob::CDownloadJob(const CString& localPath, const CString& remotePath, const CString& host,
                           std::uint16_t port)
    : CTransferJob(host, port), local_(localPath), remote_(remotePath) {}

unsigned CDownloadJob::Run() {
  CString temp = local_ + u".tmp";
  if (!CreateParentFolders(local_)) return 0;
  FileHandle f;
  f.h = CreateFileW(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return 0;
  std::int64_t have = SizeOf(f.h);
  bool began = false;
  if (have >= 0 && ConnectToServer()) {
    CLinkRequest get("GET", remote_.GetString());
    get.SetHeader("Range", (std::to_string(have) + "-").c_str());
    get.SetHeader("If-Range", FileMd5(temp, have).c_str());
    CLinkResponse reply;
    if (SendHead(get) && ReadHead(reply) && reply.Status() >= 200 && reply.Status() <= 299) {
      // Status 200 means the body starts at byte 0, another success status that it continues the
      // partial file. With 3000 bytes on disk and a 206 reply of length 7000, the total is 10000
      // and progress starts at 3000.
      std::int64_t offset = reply.Status() == 200 ? 0 : have;
      std::int64_t length = static_cast<std::int64_t>(reply.GetHeaderULong("Content-Length", 0));
      LONG high = static_cast<LONG>(offset >> 32);
      SetFilePointer(f.h, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
      BeginTransfer(local_, offset + length, offset, true);
      began = true;
      char block[kBlock];
      std::int64_t left = length;
      while (left > 0 && !StopRequested()) {
        int n = socket_.Receive(block, static_cast<int>(left < kBlock ? left : kBlock));
        if (n <= 0) break;
        DWORD written = 0;
        if (!WriteFile(f.h, block, static_cast<DWORD>(n), &written, nullptr) || written != static_cast<DWORD>(n))
          break;
        AddProgress(n);
        left -= n;
      }
    }
  }
  if (began) {
    // Cuts the file at the last position written. If 8000 old bytes were there and a restart from
    // 0 broke off after 5000, the old tail would otherwise pass for received data.
    SetEndOfFile(f.h);
    FlushFileBuffers(f.h);
    f.Close();
    // The move comes before EndTransfer, which opens a package under its final name. An incomplete
    // file keeps its temporary name for a later job to resume.
    if (IsComplete()) MoveFileExW(temp, local_, MOVEFILE_REPLACE_EXISTING);
    EndTransfer();
  } else {
    f.Close();
    DeleteFileW(temp);
  }
  return 0;
}
