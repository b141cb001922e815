/*
 * Grows a folder tree one level at a time. A placeholder child marks a node as unread, and Expand
 * swaps it for real children read through the lister. One filter decides both which children
 * appear and which of them get a placeholder.
 */
#include "foundation/ui/folder_tree_model.h"

#include <utility>

#include "foundation/ui/file_browser_model.h"

namespace {

bool IsListedFolder(const FolderEntry& e) { return e.IsDirectory() && !e.name.IsEmpty() && e.name[0] != u'.'; }

}  // namespace

CFolderTreeModel::CFolderTreeModel(FolderLister lister) : lister_(std::move(lister)), top_(new FolderTreeNode) {
  top_->label = u"\\";
  top_->image = kIconFolder;
  top_->selectedImage = kIconFolderSelected;
  AddPlaceholder(top_.get());
}

void CFolderTreeModel::AddPlaceholder(FolderTreeNode* node) {
  auto placeholder = std::make_unique<FolderTreeNode>();
  placeholder->label = kFolderPlaceholderLabel;
  placeholder->placeholder = true;
  placeholder->image = placeholder->selectedImage = kIconOtherFile;
  placeholder->parent = node;
  node->children.push_back(std::move(placeholder));
}

bool CFolderTreeModel::HasPlaceholder(const FolderTreeNode* node) {
  return !node->children.empty() && node->children.front()->placeholder;
}

bool CFolderTreeModel::HasSubfolder(const CString& folder) const {
  for (const FolderEntry& e : lister_(folder))
    if (IsListedFolder(e)) return true;
  return false;
}

std::unique_ptr<FolderTreeNode> CFolderTreeModel::Expand(FolderTreeNode* node) {
  if (!node || !HasPlaceholder(node)) return nullptr;
  std::unique_ptr<FolderTreeNode> placeholder = std::move(node->children.front());
  // Taken out before the listing is read, so a folder that turns out empty or unreadable is not
  // read again.
  node->children.erase(node->children.begin());
  placeholder->parent = nullptr;
  for (const FolderEntry& e : lister_(node->path)) {
    if (!IsListedFolder(e)) continue;
    auto child = std::make_unique<FolderTreeNode>();
    child->label = e.name;
    // The top item's path is empty, so its child "Jobs" gets "\Jobs" without a doubled backslash.
    child->path = node->path + u"\\" + e.name;
    child->image = kIconFolder;
    child->selectedImage = kIconFolderSelected;
    child->parent = node;
    // Costs one more listing for each child.
    if (HasSubfolder(child->path)) AddPlaceholder(child.get());
    node->children.push_back(std::move(child));
  }
  return placeholder;
}
