// The Select Folder dialog: a folder tree that starts at the root of the
// device and is read one level at a time as the user opens it, with a
// read-only box above it that shows the chosen folder's path.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/folder_tree_model.h"

constexpr UINT IDD_SELECT_FOLDER = 4058;
constexpr int IDC_FOLDER_PATH = 101;
constexpr int IDC_FOLDER_TREE = 102;

class CSelectFolderDlg : public CCeDialog {
 public:
  // resultPath: in, the folder to show first; out, the chosen folder (ending
  // in "\" when it came from the tree). It is rewritten at every selection,
  // also when the dialog is then cancelled.
  CSelectFolderDlg(CWnd* parent, CString* resultPath);
  ~CSelectFolderDlg() override = default;

  BOOL OnInitDialog() override;

  CTreeCtrl& Tree() { return m_tree; }
  CFolderTreeModel& Model() { return m_model; }
  FolderTreeNode* NodeOf(HTREEITEM item) const;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnItemExpanding(NMHDR* header, LRESULT* result);
  void OnSelChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  HTREEITEM InsertNode(FolderTreeNode* node, HTREEITEM parent);

  CString* m_result;
  CFolderTreeModel m_model;
  CImageList m_images;
  CTreeCtrl m_tree;
};
