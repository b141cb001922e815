/*
 * Shows a folder tree that is filled level by level and writes the selected folder's path to the
 * caller's string. The model owns the nodes; each tree item carries a raw pointer to its node, and
 * each node remembers its item in viewItem, so either can be found from the other. Opening an item
 * swaps the model's placeholder child for the real children, and selecting one updates both the
 * string and the path box.
 */
#include "foundation/ui/select_folder_dialog.h"

#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/file_browser_model.h"

namespace {

// Only the starting layout: OnInitDialog stretches the controls to the screen width and gives the
// tree a new height, so the 96 here does not last.
const DialogTemplate kSelectFolderTemplate{
    IDD_SELECT_FOLDER,
    u"#18035:Select Folder",
    WS_POPUP,
    156,
    151,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"#18036:Select Folder", 4, 4, 148, 10},
        {IDC_FOLDER_PATH, kEdit, ES_READONLY | ES_AUTOHSCROLL, u"", 4, 16, 148, 13},
        {IDC_FOLDER_TREE, kTreeView, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | WS_BORDER | WS_TABSTOP, u"", 4,
         33, 148, 96},
    }};

// Gives null when the resource can't be loaded; otherwise the caller must delete the bitmap.
HBITMAP LoadResourceBitmap(UINT id) {
  RasterImage picture;
  return LoadBitmapResource(id, picture) ? BitmapFromRaster(picture) : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSelectFolderDlg, CCeDialog)
  ON_NOTIFY(TVN_ITEMEXPANDING, IDC_FOLDER_TREE, OnItemExpanding)
  ON_NOTIFY(TVN_SELCHANGED, IDC_FOLDER_TREE, OnSelChanged)
END_MESSAGE_MAP()

CSelectFolderDlg::CSelectFolderDlg(CWnd* parent, CString* resultPath)
    : CCeDialog(IDD_SELECT_FOLDER, parent, kCeOkButton | kCeCancelButton, true), m_result(resultPath) {
  SetTemplate(&kSelectFolderTemplate);
  m_images.Create(kListIconSize, kListIconSize, ILC_COLOR | ILC_MASK, 6, 1);
  // The order fixes the image indices that nodes use, 0 file, 1 folder and 2 open folder, as long
  // as every add succeeds. Each mask has the id after its picture's.
  for (UINT id : {IDB_LIST_FILE, IDB_LIST_FOLDER, IDB_LIST_FOLDER_OPEN}) {
    HBITMAP picture = LoadResourceBitmap(id);
    HBITMAP mask = LoadResourceBitmap(id + 1);
    ImageList_Add(m_images, picture, mask);
    // The image list keeps its own copy, so the bitmaps can go at once.
    if (picture) ::DeleteObject(picture);
    if (mask) ::DeleteObject(mask);
  }
}

// The tree control is bound to m_tree here, so m_tree can't be used before the first data
// exchange.
void CSelectFolderDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FOLDER_TREE, m_tree);
  if (m_result) DDX_Text(dx, IDC_FOLDER_PATH, *m_result);
}

FolderTreeNode* CSelectFolderDlg::NodeOf(HTREEITEM item) const {
  return item ? reinterpret_cast<FolderTreeNode*>(m_tree.GetItemData(item)) : nullptr;
}

// Adds the node and then, by recursion, the children it has now, placeholder included. TVI_LAST
// keeps the model's order.
HTREEITEM CSelectFolderDlg::InsertNode(FolderTreeNode* node, HTREEITEM parent) {
  HTREEITEM item = m_tree.InsertItem(node->label, node->image, node->selectedImage, parent, TVI_LAST);
  m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(node));
  node->viewItem = item;
  for (const auto& child : node->children) InsertNode(child.get(), item);
  return item;
}

BOOL CSelectFolderDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  // The controls follow the screen's width; the tree runs down to the buttons.
  StretchTemplateToClient(this, kSelectFolderTemplate, 0, false);
  CRect tree;
  m_tree.GetWindowRect(&tree);
  ScreenToClient(&tree);
  // The tree ends 15 pixels above a strip of 16 or 30 at the screen's foot. With 320 rows and the
  // taller strip that is 320 - 30 - 15 = 275, so a tree starting at 60 gets 215 rows.
  const int bottom = GetSystemMetrics(SM_CYSCREEN) - (IsShortScreen() ? 16 : 30) - 15;
  m_tree.MoveWindow(tree.left, tree.top, tree.Width(), std::max<int>(0, bottom - tree.top));
  m_tree.SetImageList(&m_images, TVSIL_NORMAL);

  HTREEITEM top = InsertNode(m_model.Top(), TVI_ROOT);
  if (!m_result || m_result->IsEmpty()) {
    // Selecting raises OnSelChanged, so an empty path takes the top folder's text before the user
    // does anything.
    m_tree.SelectItem(top);
    m_tree.Expand(top, TVE_EXPAND);
    return TRUE;
  }
  m_model.WalkPath(*m_result, [this](FolderTreeNode* node) {
    HTREEITEM item = static_cast<HTREEITEM>(node->viewItem);
    m_tree.SelectItem(item);
    // The first expansion runs OnItemExpanding, which inserts the children and sets their
    // viewItem; the callback for the next level down needs it.
    m_tree.Expand(item, TVE_EXPAND);
    m_tree.EnsureVisible(item);
  });
  return TRUE;
}

void CSelectFolderDlg::OnItemExpanding(NMHDR* header, LRESULT* result) {
  *result = FALSE;  // expansion is always allowed
  auto* info = reinterpret_cast<NMTREEVIEW*>(header);
  FolderTreeNode* node = NodeOf(info->itemNew.hItem);
  if (!node) return;
  // Ownership of the removed placeholder passes here, so the node outlives its tree item, which
  // still points to it until deleted. Null means there is nothing to replace and the tree stays as
  // it is.
  std::unique_ptr<FolderTreeNode> placeholder = m_model.Expand(node);
  if (!placeholder) return;
  if (placeholder->viewItem) m_tree.DeleteItem(static_cast<HTREEITEM>(placeholder->viewItem));
  for (const auto& child : node->children) InsertNode(child.get(), info->itemNew.hItem);
}

void CSelectFolderDlg::OnSelChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<NMTREEVIEW*>(header);
  FolderTreeNode* node = NodeOf(info->itemNew.hItem);
  // A placeholder is no folder, so selecting one leaves the last path in place.
  if (!node || node->placeholder || !m_result) return;
  *m_result = CFolderTreeModel::SelectionText(node);
  SetDlgItemText(IDC_FOLDER_PATH, *m_result);
}
