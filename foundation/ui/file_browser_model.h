// The content and the actions of the file browser, apart from its window:
// the tree of places (personal documents, the data root "\KSPMData", up to
// four storage folders) with their folders and the files of the chosen type,
// the paths of its items, and creating, deleting and renaming folders and
// files with the checks and messages that go with them.
//
// The browser dialog mirrors this tree in its tree control: each node keeps
// the handle of the tree item that shows it.
#pragma once

#include <memory>
#include <vector>

#include "foundation/ui/folder_listing.h"
#include "platform/cstring.h"
#include "platform/files.h"

// Item kinds.
constexpr int kBrowseDocuments = 1;  // the personal documents folder (top level)
constexpr int kBrowseFolder = 4;     // a folder, the top-level "KSPMData" included
constexpr int kBrowseStorage = 16;   // 16 + n: storage folder n (top level)
constexpr int kBrowseFile = 256;

// Icon indexes of the browser's image list.
constexpr int kIconOtherFile = 0;
constexpr int kIconFolder = 1;
constexpr int kIconFolderSelected = 2;
constexpr int kIconLogFile = 3;
constexpr int kIconShapefile = 4;
constexpr int kIconBatchFile = 5;
constexpr int kIconImageFile = 6;

// The data root that the browser always offers.
inline constexpr const char16_t* kDataRootFolder = u"\\KSPMData";

struct FileBrowserNode {
  int kind = 0;
  CString label;
  int image = 0;
  int selectedImage = 0;
  FileBrowserNode* parent = nullptr;
  std::vector<std::unique_ptr<FileBrowserNode>> children;
  void* viewItem = nullptr;  // the tree item that shows the node

  bool IsFile() const { return kind == kBrowseFile; }
  bool IsTopLevel() const { return parent == nullptr; }
};

// The top-level places.
struct FileBrowserPlaces {
  CString documents;     // GetMyDocumentsFolder
  CString storage[4];    // GetStorageFolder(1) to (4); empty where fewer exist
  bool showDocuments = true;  // false on the Tarnwell and Zephal console editions

  // The places of this device and edition.
  static FileBrowserPlaces Current();
};

// One entry of a type list.
struct FileTypeEntry {
  CString description;
  CString pattern;
};

// A list written with "|" ("Legend Templates (*.lgd)|*.lgd||") in the pair
// form: every "|" becomes a zero character.
CString TypeListFromBars(const CString& list);
// The pairs of a type list in pair form: description and pattern, each ended
// by a zero character, the whole ended by an empty description.
std::vector<FileTypeEntry> ParseTypeList(const CString& pairForm);
// The pairs of a pair-form list given as characters and length.
std::vector<FileTypeEntry> ParseTypeList(const char16_t* text, size_t length);

// The extensions of a pattern: split at ";" into at most 10 parts, the last
// three characters of each ("*.shp;*.gpl" gives shp and gpl).
std::vector<CString> PatternExtensions(const CString& pattern);
// A file is shown when the whole pattern is "*.*" or its last three
// characters equal one of the extensions, ignoring case.
bool FileMatchesPattern(const CString& fileName, const CString& pattern);
// The icon of a file by its last three characters, ignoring case.
int FileIconIndex(const CString& fileName);

// A name that a user gives to a new or renamed file or folder must be one
// name in its folder: not ".", not "..", no "\" or "/", and none of the
// characters that the device's file system refuses (: * ? " < > | and control
// characters). The empty name is left to the callers.
bool IsAcceptableFileName(const CString& name);
// The message shown for a refused name (translated).
CString RefusedFileNameMessage();

// Whether the medium holds a file of that name in that folder, with room to
// spare for the companions the program names after it (an added extension,
// ".vsn", "_arc.dbf", ".shp.commit", a save's temporary): the name at most
// kMaxChosenNameBytes bytes as the medium stores it (UTF-8), the whole path
// ("folder\name") at most kMaxChosenPath characters, as the device's file
// calls hold paths (MAX_PATH with its terminating zero).
constexpr int kCompanionRoom = 16;
constexpr int kMaxChosenNameBytes = 255 - kCompanionRoom;
constexpr int kMaxChosenPath = MAX_PATH - 1 - kCompanionRoom;
bool FitsMedium(const CString& folder, const CString& name);
// The message shown for a name the medium cannot hold.
CString NameTooLongMessage();

// A message box that an action asks for.
struct BrowserMessage {
  CString text;
  CString caption;
};

class CFileBrowserModel {
 public:
  explicit CFileBrowserModel(FileBrowserPlaces places, FolderLister lister = ListDeviceFolder);

  // Rebuilds the whole tree for a pattern. Returns the node whose path equals
  // the initial folder (case counts), or null.
  FileBrowserNode* Fill(const CString& pattern, const CString& initialFolder);

  const std::vector<std::unique_ptr<FileBrowserNode>>& Roots() const { return roots_; }
  // The places the last Fill left out because they could not be read (not
  // because they are not there): the user is told of them.
  const std::vector<CString>& Unreadable() const { return unreadable_; }
  const FileBrowserPlaces& Places() const { return places_; }

  // The folder of a node: the node itself, or for a file its parent.
  static FileBrowserNode* FolderOf(FileBrowserNode* node);
  // The folder path of a node (a file gives its folder's path); empty for none.
  CString ItemPath(const FileBrowserNode* node) const;

  // The result path of OK: the folder path + "\" + name. False (the device
  // beeps) when the name or the folder path is empty.
  bool ResultPath(const FileBrowserNode* selected, const CString& name, CString& path) const;

  // New folder under the selected item's folder.
  enum class Outcome { kDone, kBeep, kMessage };
  struct CreateResult {
    Outcome outcome = Outcome::kBeep;
    FileBrowserNode* node = nullptr;  // the new folder's node (kDone)
    BrowserMessage message;           // kMessage
  };
  // Whether a new folder can be made under the selected item (false: beep).
  bool CanCreateFolderUnder(FileBrowserNode* selected) const;
  // Makes the folder: the name, else the name with " (2)", " (3)" ... until
  // nothing of that name exists. On success a folder node is added at the end
  // of the folder's children; on failure the file error is reported and
  // nothing is added.
  CreateResult CreateFolder(FileBrowserNode* selected, const CString& name);

  // Delete: the plan (refused, beep, or a confirmation for a path), then the
  // deletion itself after the user said yes.
  struct DeletePlan {
    Outcome outcome = Outcome::kBeep;  // kMessage: refused; kDone: ask to confirm
    CString path;                      // what will be deleted
    BrowserMessage message;            // the refusal, or the confirmation question
  };
  DeletePlan PlanDelete(const FileBrowserNode* node) const;
  // Deletes the file or removes the folder of the plan; on success the node
  // leaves the tree (the caller removes its tree item first). False with the
  // message on failure.
  bool Delete(FileBrowserNode* node, const CString& path, BrowserMessage& failure);

  // The end of a label edit: false with a message when the new label is
  // refused or the move failed (false without one for no node); true when
  // the node took the new label; an empty label changes nothing and answers
  // true.
  bool Rename(FileBrowserNode* node, const CString& newLabel, BrowserMessage& failure);

 private:
  FileBrowserNode* AddNode(FileBrowserNode* parent, int kind, const CString& label, int image, int selectedImage);
  void FillFolder(const CString& folder, FileBrowserNode* parent, const CString& initialFolder, FileBrowserNode*& chosen);
  static void SortChildren(FileBrowserNode* parent);

  FileBrowserPlaces places_;
  // Whether a place is there; one that cannot be read goes into unreadable_.
  bool PlaceThere(const CString& folder);

  FolderLister lister_;
  std::vector<std::unique_ptr<FileBrowserNode>> roots_;
  std::vector<CString> unreadable_;
  CString pattern_;
  std::vector<CString> extensions_;
};
