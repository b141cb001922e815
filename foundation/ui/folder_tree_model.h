// The folder tree of the Select Folder dialog, read lazily: the top item "\"
// stands for the root of the device, and each folder's subfolders are read
// when it is first expanded. A folder whose subfolders are not read yet holds
// one placeholder child "<>" so that it shows an expand button.
#pragma once

#include <memory>
#include <vector>

#include "foundation/ui/folder_listing.h"
#include "platform/cstring.h"

inline constexpr const char16_t* kFolderPlaceholderLabel = u"<>";

struct FolderTreeNode {
  CString label;
  CString path;  // the folder's device path; "" for the top item
  bool placeholder = false;
  int image = 0;
  int selectedImage = 0;
  FolderTreeNode* parent = nullptr;
  std::vector<std::unique_ptr<FolderTreeNode>> children;
  void* viewItem = nullptr;  // the tree item that shows the node
};

class CFolderTreeModel {
 public:
  explicit CFolderTreeModel(FolderLister lister = ListDeviceFolder);

  // The top item "\" (path ""), made with its placeholder child.
  FolderTreeNode* Top() { return top_.get(); }

  static bool HasPlaceholder(const FolderTreeNode* node);
  // Before a node expands: when its first child is the placeholder, the
  // placeholder goes and the node's subfolders are read (unsorted, in the
  // order of the listing, hidden ones included, names beginning with "."
  // left out); each gets a placeholder when it has a subfolder itself.
  // Returns the placeholder that was removed (to take out of the view) or
  // null when nothing was read; the new children follow it in `node`.
  std::unique_ptr<FolderTreeNode> Expand(FolderTreeNode* node);

  // The nodes that a start path opens, from the top: the path with "\"
  // appended is cut at each "\" from the left; each prefix is looked for,
  // ignoring case, among the children of the node found before (at first the
  // top level). `expand` is called for each node found before looking among
  // its children. An empty path or one without a leading "\" finds nothing
  // beyond what matches.
  template <typename ExpandFn>
  std::vector<FolderTreeNode*> WalkPath(const CString& path, ExpandFn expand);

  // The text that a selected node gives the result: its path and "\".
  static CString SelectionText(const FolderTreeNode* node) { return node->path + u"\\"; }

 private:
  bool HasSubfolder(const CString& folder) const;
  void AddPlaceholder(FolderTreeNode* node);

  FolderLister lister_;
  std::unique_ptr<FolderTreeNode> top_;
};

template <typename ExpandFn>
std::vector<FolderTreeNode*> CFolderTreeModel::WalkPath(const CString& path, ExpandFn expand) {
  std::vector<FolderTreeNode*> found;
  const CString walk = path + u"\\";
  FolderTreeNode* current = nullptr;
  for (int start = 0;;) {
    int slash = walk.Find(u'\\', start);
    if (slash < 0) break;
    const CString prefix = walk.Left(slash);
    start = slash + 1;
    FolderTreeNode* match = nullptr;
    if (!current) {
      if (platform::EqualsNoCase(top_->path.view(), prefix.view())) match = top_.get();
    } else {
      for (const auto& child : current->children)
        if (!child->placeholder && platform::EqualsNoCase(child->path.view(), prefix.view())) {
          match = child.get();
          break;
        }
    }
    if (!match) break;
    found.push_back(match);
    expand(match);
    current = match;
  }
  return found;
}
