/*
 * Holds the browser's content as a tree of nodes read from the disk, and carries out the changes a
 * user asks for. Fill adds the top-level places and FillFolder reads each one downwards; a node
 * keeps only its label, kind and parent, and ItemPath puts the path together from these when it is
 * needed. Creating, deleting and renaming change the disk first and the tree only when that
 * worked. Nothing is shown from here: results and message texts go back to the caller. A new Fill
 * destroys all nodes, so pointers from before it must not be kept.
 */
#include "foundation/ui/file_browser_model.h"

#include <algorithm>
#include <utility>

#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "platform/files.h"

namespace {

// Folders are read no deeper than the device's longest path.
constexpr int kMaxFolderPath = MAX_PATH;
// Patterns after the tenth in one type are not looked at.
constexpr size_t kMaxPatternParts = 10;

// Brings patterns and file names to the same form: "*.lgd" gives "lgd" and "south.LGD" gives
// "LGD". A shorter text comes back whole.
CString LastThree(const CString& text) { return text.GetLength() <= 3 ? text : text.Right(3); }

// `ext` must be no longer than three characters, or nothing can equal it.
bool HasLastThree(const CString& name, const char16_t* ext) {
  return platform::EqualsNoCase(LastThree(name).view(), ext);
}

CString Translated(const char16_t* text) { return CString(TranslateText(text)); }

// For fixed texts in the "#number:text" form. A message put together at run time, such as one with
// a path in it, is built as a BrowserMessage directly.
BrowserMessage Message(const char16_t* text, const char16_t* caption) {
  return BrowserMessage{Translated(text), Translated(caption)};
}

}  // namespace

FileBrowserPlaces FileBrowserPlaces::Current() {
  FileBrowserPlaces places;
  places.documents = GetMyDocumentsFolder();
  // The slots count from 0 and the storage folders from 1. Fill stores the slot in the node's
  // kind.
  for (int n = 0; n < 4; ++n) places.storage[n] = GetStorageFolder(n + 1);
  places.showDocuments = !IsTarnwellEdition() && !IsZephalConsoleEdition();
  return places;
}

// One character replaces another, so the length stays: "Logs|*.vgp||" remains 12 characters, now
// with zeros inside. The result must be passed on with its length, as reading up to the first zero
// would give "Logs" alone.
CString TypeListFromBars(const CString& list) {
  CString out(list);
  out.Replace(u'|', u'\0');
  return out;
}

// Reads description and pattern in turn. For the 12 characters of "Logs", zero, "*.vgp", zero,
// zero, the position goes from 0 to 5 to 11, where an empty description ends the list. The list
// may also just stop at `length`; a description with nothing after it then gets an empty pattern.
std::vector<FileTypeEntry> ParseTypeList(const char16_t* text, size_t length) {
  std::vector<FileTypeEntry> entries;
  size_t at = 0;
  auto next = [&](CString& out) {
    size_t end = at;
    while (end < length && text[end] != 0) ++end;
    out = CString(std::u16string(text + at, end - at));
    // Steps over the zero, but never past the end, so the outer loop stops there.
    at = end < length ? end + 1 : length;
  };
  while (at < length) {
    FileTypeEntry e;
    next(e.description);
    if (e.description.IsEmpty()) break;
    next(e.pattern);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<FileTypeEntry> ParseTypeList(const CString& pairForm) {
  return ParseTypeList(pairForm.GetString(), static_cast<size_t>(pairForm.GetLength()));
}

// "*.jpg;*.bmp" gives "jpg" and "bmp". There is always at least one part: an empty pattern gives
// one empty text.
std::vector<CString> PatternExtensions(const CString& pattern) {
  std::vector<CString> out;
  int start = 0;
  while (out.size() < kMaxPatternParts) {
    int semi = pattern.Find(u';', start);
    CString part = semi < 0 ? pattern.Mid(start) : pattern.Mid(start, semi - start);
    out.push_back(LastThree(part));
    if (semi < 0) break;
    start = semi + 1;
  }
  return out;
}

bool FileMatchesPattern(const CString& fileName, const CString& pattern) {
  // Has to be asked first: cut into parts, "*.*" would be compared letter by letter like an
  // extension and fit no ordinary name.
  if (pattern == u"*.*") return true;
  for (const CString& ext : PatternExtensions(pattern))
    if (HasLastThree(fileName, ext)) return true;
  return false;
}

int FileIconIndex(const CString& fileName) {
  if (HasLastThree(fileName, u"gpl") || HasLastThree(fileName, u"vgp")) return kIconLogFile;
  if (HasLastThree(fileName, u"shp")) return kIconShapefile;
  if (HasLastThree(fileName, u"pmb")) return kIconBatchFile;
  if (HasLastThree(fileName, u"bmp") || HasLastThree(fileName, u"jpg") || HasLastThree(fileName, u"tif"))
    return kIconImageFile;
  return kIconOtherFile;
}

// Keeps a typed name inside its folder, as separators, drive colons and wildcards are refused. An
// empty name passes, so CreateFolder and Rename deal with that case themselves.
bool IsAcceptableFileName(const CString& name) {
  if (name == u"." || name == u"..") return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    char16_t ch = name[i];
    if (ch < 32) return false;
    switch (ch) {
      case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        return false;
      default: break;
    }
  }
  return true;
}

CString RefusedFileNameMessage() {
  return CString(
      u"A name cannot be \".\" or \"..\" and cannot contain any of the characters \\ / : * ? \" < > |.");
}

// Two limits in different units: the name alone in UTF-8 bytes, folder and name together in UTF-16
// characters with one for the backslash between. "east.vgp" in "\KSPMData\Jobs" comes to 14 + 1 +
// 8 = 23 for the second.
bool FitsMedium(const CString& folder, const CString& name) {
  if (platform::ToUtf8(name.view()).size() > static_cast<size_t>(kMaxChosenNameBytes)) return false;
  return folder.GetLength() + 1 + name.GetLength() <= kMaxChosenPath;
}

CString NameTooLongMessage() {
  CString text;
  text.Format(u"The name is too long for the storage medium: a file's name may hold at most %d letters, and its "
              u"folder and name together at most %d. Please choose a shorter name or a folder nearer the top.",
              kMaxChosenNameBytes, kMaxChosenPath);
  return text;
}

// The tree stays empty until Fill is called. The lister supplies the content of folders only;
// whether a top-level place exists is still asked through FileExists.
CFileBrowserModel::CFileBrowserModel(FileBrowserPlaces places, FolderLister lister)
    : places_(std::move(places)), lister_(std::move(lister)) {}

// The parent owns the node, or roots_ does when there is no parent. The returned pointer stays
// good when siblings are added or sorted, since only the owning pointers move.
FileBrowserNode* CFileBrowserModel::AddNode(FileBrowserNode* parent, int kind, const CString& label, int image,
                                            int selectedImage) {
  auto node = std::make_unique<FileBrowserNode>();
  node->kind = kind;
  node->label = label;
  node->image = image;
  node->selectedImage = selectedImage;
  node->parent = parent;
  FileBrowserNode* raw = node.get();
  (parent ? parent->children : roots_).push_back(std::move(node));
  return raw;
}

// Returns the node whose path equals `initialFolder`, or null when none does, which leaves the
// choice of a selection to the caller. Top-level places keep the order in which they are added
// here; only the levels below are sorted.
FileBrowserNode* CFileBrowserModel::Fill(const CString& pattern, const CString& initialFolder) {
  roots_.clear();
  unreadable_.clear();
  pattern_ = pattern;
  extensions_ = PatternExtensions(pattern);
  FileBrowserNode* chosen = nullptr;

  if (places_.showDocuments && !places_.documents.IsEmpty() && PlaceThere(places_.documents)) {
    FileBrowserNode* docs = AddNode(nullptr, kBrowseDocuments, places_.documents.Mid(1), kIconFolder, kIconFolderSelected);
    FillFolder(places_.documents, docs, initialFolder, chosen);
    if (places_.documents == initialFolder) chosen = docs;
  }
  if (PlaceThere(CString(kDataRootFolder))) {
    // The data root itself is never chosen by the initial folder.
    FileBrowserNode* data = AddNode(nullptr, kBrowseFolder, CString(kDataRootFolder).Mid(1), kIconFolder, kIconFolderSelected);
    FillFolder(CString(kDataRootFolder), data, initialFolder, chosen);
  }
  for (int n = 0; n < 4; ++n) {
    const CString& folder = places_.storage[n];
    // An empty slot is passed over, and so is "\", which would bring in the whole device. The kind
    // keeps the slot's own number, so skipping one does not shift the others.
    if (folder.IsEmpty() || folder == u"\\" || !PlaceThere(folder)) continue;
    FileBrowserNode* card = AddNode(nullptr, kBrowseStorage + n, folder.Mid(1), kIconFolder, kIconFolderSelected);
    FillFolder(folder, card, initialFolder, chosen);
    if (folder == initialFolder) chosen = card;
  }
  return chosen;
}

// A place that is simply missing is left out silently; one that fails for another reason is noted
// in unreadable_. The error is read straight after FileExists, before another call can replace it.
bool CFileBrowserModel::PlaceThere(const CString& folder) {
  if (FileExists(folder)) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) unreadable_.push_back(folder);
  return false;
}

// Reads one folder and, through itself, all folders below. `chosen` is handed down by reference so
// that a match at any depth reaches Fill.
void CFileBrowserModel::FillFolder(const CString& folder, FileBrowserNode* parent, const CString& initialFolder,
                                   FileBrowserNode*& chosen) {
  for (const FolderEntry& e : lister_(folder)) {
    if (!e.IsDirectory()) {
      if (!FileMatchesPattern(e.name, pattern_)) continue;
      int icon = FileIconIndex(e.name);
      AddNode(parent, kBrowseFile, e.name, icon, icon);
      continue;
    }
    if (e.attributes & (FILE_ATTRIBUTE_HIDDEN | kAttributeSystem)) continue;
    // Besides names that start with a dot this drops "." and "..", which would lead back into the
    // same folder or its parent.
    if (e.name.IsEmpty() || e.name[0] == u'.') continue;
    FileBrowserNode* sub = AddNode(parent, kBrowseFolder, e.name, kIconFolder, kIconFolderSelected);
    CString path = folder + u"\\" + e.name;
    // Deeper than any path the device can name (a link that loops): shown, not read.
    if (path.GetLength() < kMaxFolderPath) FillFolder(path, sub, initialFolder, chosen);
    // Asked after the reading and outside its length test, so a folder that is shown but not read
    // can still be the chosen one.
    if (path == initialFolder) chosen = sub;
  }
  // Done once all entries are in; pointers such as `chosen` survive it, as the nodes themselves
  // stay where they are.
  SortChildren(parent);
}

// Sorts one level: lower kinds first, then by name without regard to case. Names that compare
// equal keep the order in which they were listed.
void CFileBrowserModel::SortChildren(FileBrowserNode* parent) {
  std::stable_sort(parent->children.begin(), parent->children.end(),
                   [](const std::unique_ptr<FileBrowserNode>& a, const std::unique_ptr<FileBrowserNode>& b) {
                     if (a->kind != b->kind) return a->kind < b->kind;
                     return platform::CompareNoCase(a->label.view(), b->label.view()) < 0;
                   });
}

FileBrowserNode* CFileBrowserModel::FolderOf(FileBrowserNode* node) {
  while (node && node->IsFile()) node = node->parent;
  return node;
}

// Gives the folder's path, for a file that of the folder it lies in; callers add the file's label.
// It works upwards: for Maps on a card the path is first "\Maps", then the card's stored folder is
// put in front. Null gives an empty path, which callers take as "no folder here".
CString CFileBrowserModel::ItemPath(const FileBrowserNode* node) const {
  while (node && node->IsFile()) node = node->parent;
  CString path;
  for (; node; node = node->parent) {
    if (node->kind == kBrowseFolder) path = u"\\" + node->label + path;
    else if (node->kind == kBrowseDocuments) path = places_.documents + path;
    else if (node->kind >= kBrowseStorage && node->kind < kBrowseStorage + 4)
      path = places_.storage[node->kind - kBrowseStorage] + path;
  }
  return path;
}

// On false `path` is left untouched. The name's characters and length are not looked at here.
bool CFileBrowserModel::ResultPath(const FileBrowserNode* selected, const CString& name, CString& path) const {
  CString folder = ItemPath(selected);
  if (name.IsEmpty() || folder.IsEmpty()) return false;
  path = folder + u"\\" + name;
  return true;
}

// The same test that CreateFolder begins with, so true means that CreateFolder will get past its
// beep.
bool CFileBrowserModel::CanCreateFolderUnder(FileBrowserNode* selected) const {
  return !ItemPath(FolderOf(selected)).IsEmpty();
}

// With a file selected the new folder goes beside it. The checks run from cheap to costly, and the
// disk is touched only after the name has passed them.
CFileBrowserModel::CreateResult CFileBrowserModel::CreateFolder(FileBrowserNode* selected, const CString& name) {
  CreateResult result;
  FileBrowserNode* folderNode = FolderOf(selected);
  CString folder = ItemPath(folderNode);
  if (folder.IsEmpty()) return result;  // beep
  if (name.IsEmpty()) {
    // Done, but with no node set: the outcome alone does not tell that a folder was made.
    result.outcome = Outcome::kDone;  // nothing asked for, nothing made
    return result;
  }
  if (!IsAcceptableFileName(name)) {
    result.outcome = Outcome::kMessage;
    result.message = BrowserMessage{RefusedFileNameMessage(), Translated(u"#10002903:File Error")};
    return result;
  }
  // The longest suffix a free name may need: " (99)" and more are rare.
  if (!FitsMedium(folder, name + u" (99)")) {
    result.outcome = Outcome::kMessage;
    result.message = BrowserMessage{NameTooLongMessage(), Translated(u"#10002903:File Error")};
    return result;
  }
  CString label = name;
  CString path = folder + u"\\" + label;
  // The number is added to the name as typed, not to the last attempt: "Field", "Field (2)",
  // "Field (3)", until one is free.
  for (int n = 2; FileExists(path); ++n) {
    label = name + FormatString(u" (%d)", n);
    path = folder + u"\\" + label;
  }
  if (!CreateDirectoryW(path, nullptr)) {
    // Kept before the text is put together, since those calls could change the last error.
    const DWORD error = GetLastError();
    result.outcome = Outcome::kMessage;
    CString text;
    text.Format(u"%s\n%s\n%s: %ld", u"Could not create the folder.", path.GetString(),
                TranslateText(u"#10002902:Error Code"), static_cast<LONG>(error));
    result.message = BrowserMessage{text, Translated(u"#10002903:File Error")};
    return result;
  }
  result.outcome = Outcome::kDone;
  // Added last among its siblings and not sorted in; the next Fill puts it in order.
  result.node = AddNode(folderNode, kBrowseFolder, label, kIconFolder, kIconFolderSelected);
  return result;
}

// Changes nothing. With kDone the message is the question to ask and `path` is what to hand to
// Delete after a yes.
CFileBrowserModel::DeletePlan CFileBrowserModel::PlanDelete(const FileBrowserNode* node) const {
  DeletePlan plan;
  if (!node) return plan;
  // Only listed entries count as children. A folder whose files are all of another type gets past
  // this test, and then RemoveDirectoryW, which takes empty folders only, makes Delete report the
  // failure.
  if (node->kind == kBrowseFolder && !node->children.empty()) {
    plan.outcome = Outcome::kMessage;
    plan.message = Message(u"#10003701:Cannot delete file: folder not empty.",
                           u"#10003702:Error Deleting File or Folder");
    return plan;
  }
  if (node->kind == kBrowseFolder) plan.path = ItemPath(node);
  else if (node->IsFile()) plan.path = ItemPath(node) + u"\\" + node->label;
  else return plan;  // a top-level place: beep
  plan.outcome = Outcome::kDone;
  plan.message = BrowserMessage{Translated(u"#10003703:Are you sure you want to delete the file: ") + plan.path,
                                Translated(u"#10003704:Delete File or Folder")};
  return plan;
}

// `node` must be a live node of this tree and `path` the one PlanDelete gave for it. After true
// the node and all below it are gone, so the caller must drop its pointers; after false the tree
// is as before.
bool CFileBrowserModel::Delete(FileBrowserNode* node, const CString& path, BrowserMessage& failure) {
  const bool ok = node->IsFile() ? DeleteFileW(path) : RemoveDirectoryW(path);
  if (!ok) {
    failure = Message(u"#10003705:Could not delete file.", u"#10003702:Error Deleting File or Folder");
    return false;
  }
  auto& siblings = node->parent ? node->parent->children : roots_;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [node](const std::unique_ptr<FileBrowserNode>& n) { return n.get() == node; }));
  return true;
}

// False comes with `failure` filled in, except for a null node. An empty label counts as done and
// keeps the old name.
bool CFileBrowserModel::Rename(FileBrowserNode* node, const CString& newLabel, BrowserMessage& failure) {
  if (!node) return false;
  if (newLabel.IsEmpty()) return true;
  if (!IsAcceptableFileName(newLabel)) {
    failure = BrowserMessage{RefusedFileNameMessage(), Translated(u"#10003707:Error Renaming File or Folder")};
    return false;
  }
  if (node->parent) {
    for (const auto& sibling : node->parent->children) {
      // The node itself is among the siblings, so its own name in another case is refused too. A
      // file of another type is not in the list; MoveFileW fails on such a name and the general
      // message follows.
      if (platform::EqualsNoCase(sibling->label.view(), newLabel.view())) {
        failure = Message(
            u"#10003706:Cannot rename file: A file with the name you specified already exists. Specify a different "
            u"filename.",
            u"#10003707:Error Renaming File or Folder");
        return false;
      }
    }
  }
  // The parent's path, because ItemPath of a folder node would already end in the old name.
  const CString folder = node->parent ? ItemPath(node->parent) : CString();
  if (!FitsMedium(folder, newLabel)) {
    failure = BrowserMessage{NameTooLongMessage(), Translated(u"#10003707:Error Renaming File or Folder")};
    return false;
  }
  const CString from = folder + u"\\" + node->label;
  const CString to = folder + u"\\" + newLabel;
  if (!MoveFileW(from, to)) {
    failure = Message(u"#10003708:Could not rename file.", u"#10003707:Error Renaming File or Folder");
    return false;
  }
  // This is enough for everything below a renamed folder as well, since paths are built from the
  // labels each time. The order of the siblings is not renewed.
  node->label = newLabel;
  return true;
}
