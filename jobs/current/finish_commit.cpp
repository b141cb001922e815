#include "jobs/current/finish_commit.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/text/file_utils.h"
#include "mapdoc/layers/export_names.h"
#include "mapdoc/logs/layer_log_file.h"
#include "platform/files.h"
#include "platform/window.h"

// Named, not anonymous: the unity build joins this file with others.
namespace finish_note {

constexpr const char16_t* kNoteTail = u".vop.commit";
constexpr std::string_view kNoteTailUtf8 = ".vop.commit";
constexpr const char16_t* kCompleted = u"Completed";
// A finish names a few dozen files; a note larger than this is none of ours.
constexpr size_t kMaxNoteBytes = 1 << 20;

// Whether a file is there: 1 it is, 0 it is not, -1 its folder could not be
// read (which tells nothing: a part is then neither renamed nor passed over).
int FileThere(const CString& path) {
  if (FileExists(path.GetString())) return 1;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
}

std::vector<CString> Split(const CString& path) {
  std::vector<CString> parts;
  int start = 0;
  for (int i = 0; i <= path.GetLength(); ++i)
    if (i == path.GetLength() || path[i] == u'\\') {
      parts.push_back(path.Mid(start, i - start));
      start = i + 1;
    }
  return parts;
}

bool IsPlainName(const CString& name) {
  if (name.IsEmpty() || name == u"." || name == u"..") return false;
  for (char16_t c : name.view())
    if (c == u'\\' || c == u'/' || c == u'*' || c == u'?' || c == u':' || c < 32) return false;
  return true;
}

CString StemOf(const CString& name) {
  const int dot = name.ReverseFind(u'.');
  return dot > 0 ? name.Left(dot) : name;
}

// Whether an entry of a folder is one of a job's: its file, an export of its
// log, or its folder.
bool BelongsTo(const CString& entry, bool folder, const CString& job) {
  if (folder) return entry.CompareNoCase(job.GetString()) == 0;
  const CString stem = StemOf(entry);
  return stem.CompareNoCase(job.GetString()) == 0 || IsLayerExportStem(stem, job);
}

// Whether a path relative to the working folder names one of the job's
// files there (`completed` false) or in the Completed folder (true): the
// job's own entry, or a file in the job's own folder. A note from elsewhere
// (a card, a copied folder) so touches no other file.
bool IsOwnPath(const CString& path, const CString& job, bool completed, bool isFolder = false) {
  std::vector<CString> parts = Split(path);
  if (completed) {
    if (parts.size() < 2 || parts.front().CompareNoCase(kCompleted) != 0) return false;
    parts.erase(parts.begin());
  }
  for (const CString& part : parts)
    if (!IsPlainName(part)) return false;
  if (parts.size() == 1) return BelongsTo(parts[0], isFolder, job);
  return parts.size() == 2 && !isFolder && BelongsTo(parts[0], true, job);
}

CString Join(const CString& folder, const CString& relative) { return folder + u"\\" + relative; }

bool EndsWithNoCase(const CString& name, const CString& tail) {
  return name.GetLength() >= tail.GetLength() &&
         name.Right(tail.GetLength()).CompareNoCase(tail.GetString()) == 0;
}

// A name a note or a part of a finish has: no layer file.
bool IsNoteOrPart(const CString& name) {
  return EndsWithNoCase(name, CString(kNoteTail)) || EndsWithNoCase(name, CString(kFinishPartTail));
}

// A layer file's part and its place in the Completed folder.
CString LayerTarget(const CString& name) { return CString(kCompleted) + u"\\" + name; }
CString LayerPart(const CString& name) { return LayerTarget(name) + kFinishPartTail; }

std::string Line(std::initializer_list<CString> fields) {
  std::string text;
  for (const CString& field : fields) {
    if (!text.empty()) text += '\t';
    text += platform::ToUtf8(field.view());
  }
  return text + "\n";
}

// Reads a note; false when it is not one this program wrote for the job the
// note's name gives (it is then left alone).
bool ParseNote(const std::string& text, const CString& noteJob, FinishPlan& plan, bool& committed) {
  committed = false;
  bool first = true, named = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // every line ends: a note cut inside a line is none
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::vector<CString> fields;
    size_t from = 0;
    for (;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(platform::FromUtf8(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    const CString& kind = fields[0];
    if (first) {
      if (fields.size() != 1 || (kind != u"commit" && kind != u"prepared")) return false;
      committed = kind == u"commit";
      first = false;
    } else if (kind == u"job" && fields.size() == 3 && !named) {
      plan.originalName = fields[1];
      plan.finishedName = fields[2];
      if (plan.originalName.CompareNoCase(noteJob.GetString()) != 0 || !IsPlainName(plan.finishedName)) return false;
      named = true;
    } else if (!named) {
      return false;
    } else if (kind == u"copy" && fields.size() == 3) {
      if (!IsOwnPath(fields[2], plan.finishedName, true) || fields[1] != fields[2] + kFinishPartTail) return false;
      plan.copies.push_back({fields[1], fields[2]});
    } else if (kind == u"made" && fields.size() == 2) {
      if (!IsOwnPath(fields[1], plan.finishedName, true, true)) return false;
      plan.madeFolders.push_back(fields[1]);
    } else if (kind == u"remove" && fields.size() == 2) {
      if (!IsOwnPath(fields[1], plan.originalName, false)) return false;
      plan.removes.push_back(fields[1]);
    } else if (kind == u"rmdir" && fields.size() == 2) {
      if (!IsOwnPath(fields[1], plan.originalName, false, true)) return false;
      plan.removeFolders.push_back(fields[1]);
    } else if (kind == u"layer" && fields.size() == 2) {
      // A plain file of the working folder, never a note or a part.
      if (!IsPlainName(fields[1]) || IsNoteOrPart(fields[1])) return false;
      plan.layers.push_back(fields[1]);
    } else if (kind == u"queue" && fields.size() == 2 && !plan.queue) {
      const std::string id = platform::ToUtf8(fields[1].view());
      if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string::npos) return false;
      const unsigned long long value = std::stoull(id);
      if (value > 0xFFFFFFFFull) return false;
      plan.queue = true;
      plan.jobId = static_cast<DWORD>(value);
    } else {
      return false;
    }
  }
  return named;
}

}  // namespace finish_note

CString FinishNotePath(const CString& workFolder, const CString& jobName) {
  using namespace finish_note;
  return workFolder + u"\\" + jobName + kNoteTail;
}

bool WriteFinishNote(const CString& workFolder, const FinishPlan& plan, bool committed) {
  using namespace finish_note;
  std::string text = committed ? "commit\n" : "prepared\n";
  text += Line({u"job", plan.originalName, plan.finishedName});
  for (const FinishPlan::Copy& copy : plan.copies) text += Line({u"copy", copy.part, copy.target});
  for (const CString& folder : plan.madeFolders) text += Line({u"made", folder});
  for (const CString& file : plan.removes) text += Line({u"remove", file});
  for (const CString& folder : plan.removeFolders) text += Line({u"rmdir", folder});
  for (const CString& layer : plan.layers) text += Line({u"layer", layer});
  if (plan.queue) {
    CString id;
    id.Format(u"%lu", static_cast<unsigned long>(plan.jobId));
    text += Line({u"queue", id});
  }
  return platform::WriteFileAtomically(FinishNotePath(workFolder, plan.originalName), text.data(), text.size());
}

bool IsFinishCommitted(const CString& workFolder, const CString& jobName) {
  using namespace finish_note;
  std::string text;
  const CString note = FinishNotePath(workFolder, jobName);
  if (!platform::ReadWholeFile(note, text, kMaxNoteBytes)) return FileThere(note) != 0;  // unread: not listed
  return text.rfind("commit\n", 0) == 0;
}

FinishRecovery RecoverFinishNote(const CString& note, CString* failed, FinishSyncQueue* sync) {
  using namespace finish_note;
  const int slash = note.ReverseFind(u'\\');
  const CString folder = slash >= 0 ? note.Left(slash) : CString();
  const CString leaf = slash >= 0 ? note.Mid(slash + 1) : note;
  const CString tail(kNoteTail);
  if (leaf.GetLength() <= tail.GetLength() || leaf.Right(tail.GetLength()).CompareNoCase(tail.GetString()) != 0)
    return FinishRecovery::kNothing;
  const CString job = leaf.Left(leaf.GetLength() - tail.GetLength());
  std::string text;
  if (!platform::ReadWholeFile(note, text, kMaxNoteBytes))
    return FileThere(note) == 0 ? FinishRecovery::kNothing : FinishRecovery::kStands;
  FinishPlan plan;
  bool committed = false;
  // A note that is not whole, or names files not the job's, is left alone:
  // what it would do cannot be known.
  if (!ParseNote(text, job, plan, committed)) return FinishRecovery::kStands;
  bool done = true;
  const auto fail = [&](const CString& what, const CString& path) {
    done = false;
    if (failed) {
      CString line;
      line.Format(u"%s %s (error %ld)\n", what.GetString(), path.GetString(), static_cast<long>(GetLastError()));
      *failed += line;
    }
  };
  if (!committed) {
    // Never committed: what the finish made goes; the working files were not touched.
    std::vector<CString> parts;
    for (const FinishPlan::Copy& copy : plan.copies) parts.push_back(Join(folder, copy.part));
    for (const CString& layer : plan.layers) parts.push_back(Join(folder, LayerPart(layer)));
    for (const CString& part : parts) {
      const int there = FileThere(part);
      if (there < 0 || (there == 1 && !DeleteFileW(part.GetString()))) fail(u"Unable to delete", part);
    }
    for (auto it = plan.madeFolders.rbegin(); it != plan.madeFolders.rend(); ++it)
      RemoveDirectoryW(Join(folder, *it).GetString());  // only when empty: a file of another stays
  } else {
    // Committed: the parts take their places, then the working files go.
    std::vector<FinishPlan::Copy> copies = plan.copies;
    for (const CString& layer : plan.layers) copies.push_back({LayerPart(layer), LayerTarget(layer)});
    for (const FinishPlan::Copy& copy : copies) {
      const CString part = Join(folder, copy.part), target = Join(folder, copy.target);
      const int there = FileThere(part);
      if (there < 0)
        fail(u"Unable to read", part);
      else if (there == 1 && !MoveFileExW(part.GetString(), target.GetString(), MOVEFILE_REPLACE_EXISTING))
        fail(u"Unable to move", part);
    }
    // The finished copies are on the medium before a working file goes.
    for (const FinishPlan::Copy& copy : copies)
      if (done && !platform::SyncFolderOf(Join(folder, copy.target))) fail(u"Unable to sync", Join(folder, copy.target));
    if (done) {
      for (const CString& file : plan.removes) {
        const CString path = Join(folder, file);
        const int there = FileThere(path);
        if (there < 0 || (there == 1 && !DeleteFileW(path.GetString()))) fail(u"Unable to delete", path);
      }
      // A layer file goes from the working folder only while its copy stands
      // in Completed: a file is moved, never lost.
      for (const CString& layer : plan.layers) {
        const CString path = Join(folder, layer);
        const int there = FileThere(path), copied = FileThere(Join(folder, LayerTarget(layer)));
        if (there < 0 || (there == 1 && (copied != 1 || !DeleteFileW(path.GetString())))) fail(u"Unable to delete", path);
      }
      for (const CString& sub : plan.removeFolders) RemoveDirectoryW(Join(folder, sub).GetString());
    }
    // The finished job goes to the sync queue before its note goes; without
    // the sync at hand (early in start-up) the note waits for it.
    if (done && plan.queue) {
      if (!sync || !sync->queue) return FinishRecovery::kUnqueued;
      if (!(sync->waiting && sync->waiting(plan.jobId)) &&
          !sync->queue(Join(folder, CString(kCompleted)), plan.finishedName, folder + u"\\Queued\\", plan.jobId))
        sync->notQueued.push_back(plan.finishedName);
    }
  }
  // Until every step is made (and durable) the note stays for the next try.
  if (!done || !platform::SyncFolderOf(note) || !DeleteFileW(note.GetString())) {
    if (done) fail(u"Unable to delete", note);
    return FinishRecovery::kStands;
  }
  return committed ? FinishRecovery::kFinished : FinishRecovery::kRolledBack;
}

void RecoverJobFinishes(const CString& folder, int depth, JobFinishRecovery* result) {
  using namespace finish_note;
  if (depth < 0) return;
  std::vector<platform::FolderName> entries;
  if (!platform::ListFolderNames(folder, entries)) return;
  std::vector<CString> notes, folders;
  for (const platform::FolderName& entry : entries) {
    const CString path = folder + u"\\" + platform::FromUtf8(entry.name);
    if (entry.folder) {
      folders.push_back(path);
      continue;
    }
    const std::string& name = entry.name;
    if (name.size() > kNoteTailUtf8.size()) {
      std::string tail = name.substr(name.size() - kNoteTailUtf8.size());
      for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (tail == kNoteTailUtf8) notes.push_back(path);
    }
  }
  for (const CString& note : notes) {
    const FinishRecovery did = RecoverFinishNote(note);
    if (!result) continue;
    const CString job = note.Left(note.GetLength() - CString(u".commit").GetLength());
    if (did == FinishRecovery::kFinished || did == FinishRecovery::kUnqueued) result->finished.push_back(job);
    if (did == FinishRecovery::kUnqueued) result->unqueued.push_back(note);
    if (did == FinishRecovery::kRolledBack) result->rolledBack.push_back(job);
    if (did == FinishRecovery::kStands) result->stillCut.push_back(job);
  }
  // A job's start makes its log before the job file's first save: a start
  // cut in between leaves a log of no record, with its settings, that no
  // job names and no list shows. It goes (only in a working folder, only
  // when no record was logged into it).
  const CString leaf = folder.Mid(folder.ReverseFind(u'\\') + 1);
  if (leaf.CompareNoCase(u"Jobs") == 0 || leaf.CompareNoCase(u"Scouting") == 0) {
    for (const platform::FolderName& entry : entries) {
      const std::string& name = entry.name;
      if (entry.folder || name.size() <= 4) continue;
      std::string tail = name.substr(name.size() - 4);
      for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (tail != ".vgp") continue;
      const CString stem = folder + u"\\" + platform::FromUtf8(name.substr(0, name.size() - 4));
      const CString log = stem + u".vgp";
      std::string bytes;
      if (FileThere(stem + u".vop") != 0 || FileThere(stem + kNoteTail) != 0 ||
          !platform::ReadWholeFile(log, bytes, kLogHeaderSize) || bytes.size() != static_cast<size_t>(kLogHeaderSize))
        continue;
      const CString settings = stem + u".gpe";
      if (FileThere(settings) == 1 && !DeleteFileW(settings.GetString())) continue;
      if (DeleteFileW(log.GetString()) && result) result->emptyStarts.push_back(log);
    }
  }
  for (const CString& sub : folders) RecoverJobFinishes(sub, depth - 1, result);
}

void QueueCutFinishes(JobFinishRecovery& recovery, FinishSyncQueue& sync) {
  for (const CString& note : recovery.unqueued) {
    const FinishRecovery did = RecoverFinishNote(note, nullptr, &sync);
    if (did == FinishRecovery::kStands || did == FinishRecovery::kUnqueued)
      recovery.stillCut.push_back(note.Left(note.GetLength() - CString(u".commit").GetLength()));
  }
  recovery.unqueued.clear();
}
