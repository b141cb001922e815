// The device file system as a folder tree under the device root.
//
// Device paths are "\"-rooted ("\Storage Card\a.txt"); "\" and "/" are both
// accepted. Every component is looked up case-insensitively, as on the device.
// The root folder comes from --root, PLOTMARK_ROOT, or SetDeviceRoot.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

// CreateFile access, share and creation values.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 1;
constexpr int MAX_PATH = 260;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  char16_t cFileName[MAX_PATH];
};

struct SECURITY_ATTRIBUTES;

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD creation,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
BOOL CloseHandle(HANDLE handle);
BOOL FlushFileBuffers(HANDLE file);
// Hands the file to the background syncer, which brings what was written so
// far to the medium within moments (one sync for everything written to the
// file meanwhile) while the caller goes on. What was written is safe from a
// killed process at once and from a power cut once synced. FALSE (with the
// error) when the handle is not a file or an earlier background sync of the
// same file failed; that failure is reported once.
BOOL SyncFileSoon(HANDLE file);
// As SyncFileSoon; once the sync succeeded, the syncer writes these bytes at
// offset and syncs them too, so that they reach the medium only after what
// was written before the call (a header's record count after its records).
// A later call for the same offset before that write replaces its bytes.
BOOL SyncFileSoonThenWrite(HANDLE file, std::uint64_t offset, const void* data, DWORD size);
// True while a background sync (or its write after) of the file is waiting or under way.
bool IsFileSyncPending(HANDLE file);
// Waits until the background syncer is done with what was handed over for
// this one file so far (its sync and the bytes it writes after it); other
// files' syncs are not waited for. FALSE, with the error, when that sync
// failed: the failure is then reported here (once), no more to the next
// SyncFileSoon. Whoever closes a file it handed over calls this first, so
// that nothing is left to write once it is let go.
BOOL FinishFileSync(HANDLE file);
// Waits until every file handed to the background syncer so far is synced.
void WaitForFileSyncs();

namespace platform {
// A save that went on although the medium did not confirm it: the sync of
// the folder after the rename that put a file in place failed, or the
// background sync of a file saved without a handle to report it (a side
// file). The file is in place, but a power cut may still lose it.
struct UnsureSave {
  CString path;  // the device path of the file
  DWORD error = 0;
};
// The unsure saves noted since the last call, oldest first, each file once
// in a run (what the user has been told is not told again). Any thread.
std::vector<UnsureSave> TakeUnsureSaves();
}  // namespace platform
// Opening, reading or copying a file by its path (CreateFileW, ReadWholeFile,
// CopyFileW, platform::OpenDeviceFile) first waits for that file's pending
// background syncs, so that what is read holds the bytes the syncer writes
// after them (a table's record count).
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written);
BOOL DeleteFileW(LPCWSTR path);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryW(LPCWSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
DWORD GetModuleFileNameW(void* module, LPWSTR buffer, DWORD size);

namespace platform {

// The host folder that stands for the device's "\".
void SetDeviceRoot(const std::string& hostFolder);
const std::string& GetDeviceRoot();

// The device path of the program file ("\Program Files\Plotmark\Plotmark.exe" unless set).
void SetProgramPath(const CString& devicePath);
const CString& GetProgramPath();

// Maps a device path to a host path, matching existing components without
// regard to case; components that do not exist yet are kept as written.
// A path that would leave the device root ("..", or a symbolic link that leads
// outside it) or holds a NUL maps to the empty string. The file calls never
// use this text: they resolve every path beneath the root's own descriptor, so
// that no link can lead them outside the root.
std::string DeviceToHostPath(std::u16string_view devicePath);

// A host descriptor for a device path, opened with `flags` (open(2); O_CLOEXEC
// is added) so that no step of the path leads outside the device root; -1 with
// the last error set when it cannot be opened.
int OpenDeviceFile(std::u16string_view devicePath, int flags, unsigned mode = 0);
// The folder that holds a device path, opened O_PATH beneath the root for the
// *at calls, and the host name of the path in it; -1 with the last error set.
int OpenDeviceFolderOf(std::u16string_view devicePath, std::string& name);
// Syncs the folder that holds a device path, so that the renames and
// deletions made in it last through a power cut; false with the last error set.
bool SyncFolderOf(const CString& devicePath);
// Creates a device folder and the folders above it (and the root folder
// itself when it is missing). True when the folder is there.
bool CreateDeviceFolders(std::u16string_view folder);

// Temporary files of atomic saves: "<name>.tmp-" and eight characters that
// only this program makes. Listings never show them. A save takes one of a
// few names of its file's own and removes what earlier saves of the same
// file left under them when they were cut short, without reading the folder;
// RemoveStaleTemporaryFiles removes all such left-overs in one folder and,
// `depth` levels down, in its subfolders (at start-up). A temporary file a
// save is still writing is never touched.
bool IsTemporaryFileName(std::string_view hostName);
std::string MakeTemporaryFileName(const std::string& hostName);
void RemoveStaleTemporaryFiles(const CString& folder, int depth = 0);
// A start-up pass over a device folder and those below it (such as the sweep
// above), run on a thread of its own so that a crowded folder is read on no
// user-interface thread: from this call until the pass ends, every other
// thread that reaches a path in that folder (opens, lists, writes, asks
// after it) first waits for the pass. A wait is bounded by `wait`: past it
// the program says so once on the standard error and goes on beside the pass.
// When no thread can be started the pass runs here and now. One pass at a
// time. EndFolderPassApart waits for it (bounded as above) and is true once
// it ended (what it wrote is then the caller's to read); true with none.
void RunFolderPassApart(const CString& folder, std::function<void()> pass, std::chrono::milliseconds wait);
bool EndFolderPassApart();
// The host names of a device folder's entries (temporary files left out),
// each with whether it is a folder (a symbolic link is not one), read without
// a stat of each entry where the file system tells the kind: for passes over
// many folders that look at names only. A folder listing; false with the last
// error set when the folder cannot be read.
struct FolderName {
  std::string name;
  bool folder = false;
};
bool ListFolderNames(const CString& folder, std::vector<FolderName>& entries);
// The same, name by name, keeping none: `visit` gets each entry's host name
// and whether it is a folder. For passes that want a few names of folders
// that may hold hundreds of thousands. With kSweepTemporaries the same read
// also does what RemoveStaleTemporaryFiles does for the folder itself: once
// the names are read, the temporaries among them that no writer holds go.
// A start-up pass that sweeps and visits a crowded folder so reads it once.
enum class FolderVisit { kNames, kSweepTemporaries };
bool VisitFolderNames(const CString& folder, const std::function<void(std::string_view name, bool folder)>& visit,
                      FolderVisit how = FolderVisit::kNames);
// Names are found without regard to case; in a crowded folder (hundreds of
// names) they are kept for that, once a listing, the start-up sweep or a
// lookup read the folder whole: that read keeps them, as 8 bytes a name,
// current through the kernel's notices of every change, so that a new file
// there costs no read of the folder on any thread. Only a name that is there
// in another case is looked up in the folder itself.
// FolderReadsOfThisThread counts the whole reads of a folder (listings, the
// sweep, lookups without regard to case) that the calling thread has made.
long FolderReadsOfThisThread();
// Those of them that read a crowded folder.
long CrowdedFolderReadsOfThisThread();
// The device path of a host path below the device root ("" when outside it).
CString HostToDevicePath(const std::string& hostPath);

// Windows wildcard matching ("*" any run, "?" one character; "*.*" matches all),
// without regard to case.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

// Writes a whole file through a temporary file in the same folder, synced and
// renamed into place: a power cut leaves the old file or the new one.
// Returns false and sets the last error on failure; the old file is untouched.
bool WriteFileAtomically(const CString& devicePath, const void* data, size_t size);

// As WriteFileAtomically, without waiting for the medium: the new file is in
// place when the call returns (safe from a killed process at once), and the
// background syncer syncs it and its folder, before what is handed to it
// later (the records of a log that the file describes). A power cut before
// that sync leaves the old file or the new one on a file system that writes
// a replacing rename's data first (ext4's default); a file that nothing else
// relies on stays with WriteFileAtomically. False, with the last error set,
// when it could not be written; the old file is then untouched.
bool WriteFileAtomicallySyncingSoon(const CString& devicePath, const void* data, size_t size);

// Makes a new file for appending (a log): written through a temporary file
// and renamed into place at once, so that the whole content is under its
// name (safe from a killed process) when the call returns, while the syncs
// of the file and of its folder are left to the background syncer, as for
// appended records. A power cut before they are done may leave no file, or
// an empty one, in its place. Returns a handle open for reading and writing
// at the file's end (INVALID_HANDLE_VALUE with the last error set); a failed
// background sync is reported by the handle's next SyncFileSoon or
// FinishFileSync. The file is not reopened by its path before the syncs are
// done (opening by path waits for them).
HANDLE CreateFileAtomicallySyncingSoon(const CString& devicePath, const void* data, size_t size);
class CAtomicFile;
// The same with a file opened beforehand (CAtomicFile::Open, or one readied
// by the background syncer, CReadiedFile): only the content is written and
// the file renamed into place, so that a file whose making must be quick (a
// log's value table at its first row) has its name looked up and its
// temporary made earlier. The name is the one found when it was opened.
HANDLE CreateFileAtomicallySyncingSoon(CAtomicFile& opened, const void* data, size_t size);

// Reads a whole file; false with the last error set when it cannot be read.
// With maxBytes, a larger file is refused before anything is read or
// allocated (last error ERROR_FILE_TOO_LARGE): side files and notes are read
// this way, so that a huge foreign file costs no memory.
bool ReadWholeFile(const CString& devicePath, std::string& out, size_t maxBytes = SIZE_MAX);

// A file written through a temporary file: write, then Commit() to sync and
// rename it into place; destroyed without Commit() the target is untouched.
class CAtomicFile {
 public:
  CAtomicFile() = default;
  ~CAtomicFile();
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  bool Open(const CString& devicePath);
  bool Write(const void* data, size_t size);
  bool Commit();
  // Renames the file into place without waiting for the medium; the
  // background syncer syncs it and its folder. The returned descriptor is
  // the file's, open at its end (-1 on failure). A failed background sync is
  // reported by the file's handle, or with `noteUnsure` (no handle is kept)
  // noted as an unsure save.
  int CommitSyncingSoon(bool noteUnsure = false);
  void Abandon();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  friend class CAtomicFileBatch;
  int fd_ = -1;
  int dir_ = -1;      // the folder of the file, opened beneath the root
  std::string leaf_;  // the file's host name in it
  CString path_;      // its device path, as the user knows it
  std::string temp_;  // the temporary file's name in it
  bool failed_ = false;
  DWORD error_ = 0;
};

namespace detail {
struct Readying;
}

// A file whose making is readied on the background syncer's thread, for a
// file that the user-interface thread must make quickly later (a log's value
// table at its first fix) without making a file earlier either: Ready hands
// the opening of its temporary (CAtomicFile::Open: the lookup of its name,
// the temporary made and held) to the syncer, which does it before the syncs
// it has waiting. Take gives the opened file over when it is open by then,
// after waiting for an opening under way (a few calls of the file system,
// which the caller would make itself otherwise); when the syncer has not
// begun it (or could not open it), Take gives nothing, the caller makes the
// file itself, and the readying is dropped. Nothing here waits for a sync.
// A file readied and never taken is removed when the readying is dropped
// (Drop, Ready again, the destructor; one still being opened then, the
// syncer removes); a cut leaves at most a temporary that the next start's
// sweep removes. WaitForFileSyncs waits for the readyings handed over too.
class CReadiedFile {
 public:
  CReadiedFile() = default;
  ~CReadiedFile();
  CReadiedFile(const CReadiedFile&) = delete;
  CReadiedFile& operator=(const CReadiedFile&) = delete;

  // False when no syncer thread runs (the system refused to start one):
  // nothing is readied.
  bool Ready(const CString& devicePath);
  std::unique_ptr<CAtomicFile> Take();
  void Drop();

 private:
  std::shared_ptr<detail::Readying> readying_;
};

// Many files written through temporary files and put in place together, as
// when a package is unpacked: each file is written to a temporary of its own
// and added; the batch syncs the temporaries several at once (one flush of
// the medium serves many), renames each into place once it is synced, and
// then syncs each folder once. Each file is thus wholly old or wholly new
// after a power cut, as with CAtomicFile::Commit, and Commit() answers only
// after the last sync. A file whose sync or rename fails stays as it was and
// counts as failed; the others go on. Files still waiting when the batch is
// destroyed without Commit() are dropped (their targets untouched).
//
// At most kMostWaiting files wait at a time (each holds a descriptor): Add
// puts those waiting in place first when there are that many.
class CAtomicFileBatch {
 public:
  static constexpr size_t kMostWaiting = 256;

  CAtomicFileBatch() = default;
  ~CAtomicFileBatch();
  CAtomicFileBatch(const CAtomicFileBatch&) = delete;
  CAtomicFileBatch& operator=(const CAtomicFileBatch&) = delete;

  // True when a file waiting in the batch goes to the same name (without
  // regard to case) in the same folder as the open `file`: put those waiting
  // in place (PutWaitingInPlace) and open `file` again before writing it, so
  // that the later one replaces the earlier as it would one after another.
  bool Holds(const CAtomicFile& file) const;
  // Takes over a written file (left closed); false, with the last error set
  // and the target untouched, when it was not open or a write failed (it then
  // does not count as failed: the caller knows).
  bool Add(CAtomicFile& file);
  // Syncs the files waiting, renames them into place and syncs their
  // folders; true when each of them is in place and synced.
  bool PutWaitingInPlace();
  // PutWaitingInPlace; true when every file added is in place and synced.
  bool Commit();
  // Files added that are not in place (or not surely synced) so far.
  int Failed() const { return failed_; }

 private:
  struct Waiting {
    int fd = -1;
    int folder = -1;  // index into folders_
    std::string temp, leaf;
    std::u16string folded;  // the name as Holds compares it
  };
  struct Folder {
    int fd = -1;  // O_PATH, as CAtomicFile opened it
    unsigned long long device = 0, inode = 0;
  };
  void Drop();

  std::vector<Waiting> waiting_;
  std::vector<Folder> folders_;
  int failed_ = 0;
};

}  // namespace platform
