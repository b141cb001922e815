// A job's finish moves several files from its working folder into the
// Completed folder below it; it is one commit, as a shapefile set's save is.
//
// Before anything is copied, a note "<job>.vop.commit" in the working folder
// names every file of the step: each copy as a part ("<target>.finish.part",
// beside its target in the Completed folder) and its target, every folder
// the step makes, and every working file and folder that goes. The parts are
// then written in full (the job file's finished version among them). The
// note is then rewritten with its first line "commit": from that moment the
// job is finished. The parts are renamed into place, the working files go,
// and the note goes last.
//
// A note found at start-up (or before the next finish of the folder) is
// finished when it says "commit", and rolled back otherwise: its parts and
// the folders it made go, and the job stays unfinished in its working folder
// as it was. A cut at any moment so leaves the job in one place, whole.
#pragma once

#include <functional>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

// What a finish's commit note names.
struct FinishPlan {
  CString originalName;  // the job's name in the working folder
  CString finishedName;  // its name in the Completed folder (numbered when taken)
  struct Copy {
    CString part, target;  // relative to the working folder
  };
  std::vector<Copy> copies;
  std::vector<CString> madeFolders;    // folders the finish makes below Completed
  std::vector<CString> removes;        // working files that go
  std::vector<CString> removeFolders;  // working folders that go once their files went
  // The job's layer files (a prescription map, a sample layer ...), plain
  // names in the working folder: each copied as a part into Completed under
  // its own name, and moved there by the commit.
  std::vector<CString> layers;
  // The finished job is queued for the device sync once its files are in
  // place, before the note goes: a cut in between queues it at the next start.
  bool queue = false;
  DWORD jobId = 0;
};

// Queues a finished job's files for the device sync (as the job's own
// finish does); `notQueued` gets each job whose package could not be made.
struct FinishSyncQueue {
  std::function<bool(const CString& completedFolder, const CString& name, const CString& queuedFolder, DWORD jobId)>
      queue;
  // Whether the job's package already waits in the sync's queue (made just
  // before a cut, whose note then stayed): it is not queued twice.
  std::function<bool(DWORD jobId)> waiting;
  std::vector<CString> notQueued;
};

// The tail of a part of a finish, after its target's name.
inline constexpr const char16_t* kFinishPartTail = u".finish.part";
// The note of a job's finish, in its working folder.
CString FinishNotePath(const CString& workFolder, const CString& jobName);

// Writes the plan's note (not yet committed); false with the last error set.
bool WriteFinishNote(const CString& workFolder, const FinishPlan& plan, bool committed);

// Whether the job's finish is committed and not yet carried out (a note that
// start-up could not finish): the job is finished, and its working files are
// no unfinished job.
bool IsFinishCommitted(const CString& workFolder, const CString& jobName);

// What a recovery of one note did.
enum class FinishRecovery {
  kNothing,     // no note
  kFinished,    // a committed note was carried out: the job is finished
  kRolledBack,  // a note never committed: its parts went, the job is unfinished as it was
  kStands,      // the note could not be carried out (or read): it stays for the next try
  kUnqueued,    // the job is finished, its sync queue waits for `sync` (the note stays for it)
};
// Finishes or rolls back the note `note` (a "<job>.vop.commit" path).
// `failed` gets a line for each file that could not be moved or removed;
// a finished job that goes to the sync queue goes there through `sync`.
FinishRecovery RecoverFinishNote(const CString& note, CString* failed = nullptr, FinishSyncQueue* sync = nullptr);

// What a pass over folders found, as the job file's path of each note;
// `unqueued` names the notes of finished jobs still to be queued for sync,
// `emptyStarts` the logs of no record that a cut start left without a job.
struct JobFinishRecovery {
  std::vector<CString> finished, rolledBack, stillCut, unqueued, emptyStarts;
};
// The same for every note in a folder and, `depth` levels down, the folders
// below it; a job's start cut before the job file was made leaves a log of
// no record in a working folder (Jobs, Scouting), which goes.
void RecoverJobFinishes(const CString& folder, int depth, JobFinishRecovery* result = nullptr);
// Queues the finished jobs the pass left unqueued (once the sync can take
// them); what could not be done stays for the next start.
void QueueCutFinishes(JobFinishRecovery& recovery, FinishSyncQueue& sync);
