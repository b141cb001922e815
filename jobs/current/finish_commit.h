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

#include <vector>

#include "platform/cstring.h"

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
};
// Finishes or rolls back the note `note` (a "<job>.vop.commit" path).
// `failed` gets a line for each file that could not be moved or removed.
FinishRecovery RecoverFinishNote(const CString& note, CString* failed = nullptr);

// What a pass over folders found, as the job file's path of each note.
struct JobFinishRecovery {
  std::vector<CString> finished, rolledBack, stillCut;
};
// The same for every note in a folder and, `depth` levels down, the folders below it.
void RecoverJobFinishes(const CString& folder, int depth, JobFinishRecovery* result = nullptr);
