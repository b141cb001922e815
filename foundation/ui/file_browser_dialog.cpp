/*
 * Runs the dialogs for opening an existing file and naming a new one, with one class serving both
 * forms by way of m_openForm. CFileBrowserModel holds the folder nodes and does the file work,
 * while the dialog mirrors the nodes as tree items. The two are linked both ways: an item's data
 * is its node pointer, and the node's viewItem is its item. User actions go to the model first,
 * and the tree changes only after the model reports success. RunBrowser wraps the modal run for
 * the prompts and passes a path back only on OK.
 */
#include "foundation/ui/file_browser_dialog.h"

#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "platform/ui/dialog.h"

namespace {

// TVS_SHOWSELALWAYS keeps the selected item marked while the focus is in another control, such as
// the filename box.
constexpr DWORD kTreeStyle = TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS |
                             WS_BORDER | WS_TABSTOP;
constexpr DWORD kTypeBoxStyle = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

// The posted message that opens the keyboard for a label being edited.
constexpr UINT WM_BROWSER_TYPE_LABEL = WM_USER + 120;

const DialogTemplate kNewFileTemplate{IDD_FILE_NEW,
                                      u"#15201:New File",
                                      WS_POPUP,
                                      156,
                                      151,
                                      u"MS Sans Serif",
                                      8,
                                      {
                                          {-1, kStatic, SS_LEFT, u"#15202:Filename:", 4, 4, 44, 10},
                                          {IDC_FILE_NAME, kEdit, ES_AUTOHSCROLL, u"", 50, 2, 102, 13},
                                          {-1, kStatic, SS_LEFT, u"#15203:Type:", 4, 20, 44, 10},
                                          {IDC_FILE_TYPE, kComboBox, kTypeBoxStyle, u"", 50, 18, 102, 80},
                                          {-1, kStatic, SS_LEFT, u"#15204:Folder:", 4, 37, 44, 10},
                                          {IDC_FOLDER_NEW, kButton, BS_OWNERDRAW, u"", 104, 33, 22, 15},
                                          {IDC_FOLDER_DELETE, kButton, BS_OWNERDRAW, u"", 130, 33, 22, 15},
                                          {IDC_FILE_TREE, kTreeView, kTreeStyle, u"", 4, 50, 148, 80},
                                      }};

const DialogTemplate kOpenFileTemplate{IDD_FILE_OPEN,
                                       u"#15301:Open File",
                                       WS_POPUP,
                                       156,
                                       151,
                                       u"MS Sans Serif",
                                       8,
                                       {
                                           {-1, kStatic, SS_LEFT, u"#15203:Type:", 4, 4, 44, 10},
                                           {IDC_FILE_TYPE, kComboBox, kTypeBoxStyle, u"", 50, 2, 102, 80},
                                           {-1, kStatic, SS_LEFT, u"#15204:Folder:", 4, 21, 44, 10},
                                           {IDC_FOLDER_NEW, kButton, BS_OWNERDRAW, u"", 104, 17, 22, 15},
                                           {IDC_FOLDER_DELETE, kButton, BS_OWNERDRAW, u"", 130, 17, 22, 15},
                                           {IDC_FILE_TREE, kTreeView, kTreeStyle, u"", 4, 34, 148, 96},
                                       }};

// Picture and mask resource ids of the image list, by icon index.
constexpr UINT kIconResources[7] = {IDB_LIST_FILE,      IDB_LIST_FOLDER,     IDB_LIST_FOLDER_OPEN, IDB_LIST_LOG_FILE,
                                    IDB_LIST_SHAPEFILE, IDB_LIST_BATCH_FILE, IDB_LIST_IMAGE_FILE};

// The caller owns the returned bitmap and must delete it; a resource that cannot be loaded gives
// null.
HBITMAP LoadResourceBitmap(UINT id) {
  RasterImage picture;
  return LoadBitmapResource(id, picture) ? BitmapFromRaster(picture) : nullptr;
}

}  // namespace

// ---- CLabelEditTree ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLabelEditTree, CTreeCtrl)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CLabelEditTree::OnLButtonDown(UINT, CPoint point) {
  UINT flags = 0;
  HTREEITEM hit = HitTest(point, &flags);
  // This must be worked out before Default, which lets the tree move the selection to the tapped
  // item. Checked afterwards, a first tap on another label would also look like a tap on the
  // selected one.
  const bool onSelectedLabel = hit && hit == GetSelectedItem() && (flags & TVHT_ONITEMLABEL);
  // A new tap drops a pending edit, so the delay counts from the last tap.
  KillTimer(kEditTimer);
  Default();
  // The delay leaves time for a second tap to turn this into a double tap. The window handle is
  // tested again because Default can run handlers that close the window.
  if (onSelectedLabel && (GetStyle() & TVS_EDITLABELS) && m_hWnd) SetTimer(kEditTimer, kEditDelayMs, nullptr);
}

void CLabelEditTree::OnLButtonDblClk(UINT, CPoint) {
  // A double tap is meant for the item itself, so the edit that its first tap may have scheduled
  // is dropped.
  KillTimer(kEditTimer);
  Default();
}

void CLabelEditTree::OnTimer(UINT_PTR id) {
  if (id != kEditTimer) return;
  // Window timers repeat until they are killed, and the label must be opened only once.
  KillTimer(kEditTimer);
  // The edit goes to the item selected when the timer fires, and to none if the selection has gone
  // by then.
  if (HTREEITEM item = GetSelectedItem()) EditLabel(item);
}

// ---- CFileBrowserDialog ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFileBrowserDialog, CCeDialog)
  ON_CBN_SELCHANGE(IDC_FILE_TYPE, OnTypeChange)
  ON_BN_CLICKED(IDC_FOLDER_NEW, OnNewFolder)
  ON_BN_CLICKED(IDC_FOLDER_DELETE, OnDelete)
  ON_NOTIFY(TVN_SELCHANGED, IDC_FILE_TREE, OnTreeSelChanged)
  ON_NOTIFY(NM_DBLCLK, IDC_FILE_TREE, OnTreeDoubleTap)
  ON_NOTIFY(TVN_BEGINLABELEDIT, IDC_FILE_TREE, OnBeginLabelEdit)
  ON_NOTIFY(TVN_ENDLABELEDIT, IDC_FILE_TREE, OnEndLabelEdit)
  ON_MESSAGE(WM_BROWSER_TYPE_LABEL, OnTypeLabel)
END_MESSAGE_MAP()

CFileBrowserDialog::CFileBrowserDialog(CWnd* parent, bool openForm, CString* resultPath, const CString& typeList,
                                       const CString& initialFolder)
    : CCeDialog(openForm ? IDD_FILE_OPEN : IDD_FILE_NEW, parent, kCeOkButton | kCeCancelButton, true),
      m_model(FileBrowserPlaces::Current()),
      m_result(resultPath),
      m_typeList(typeList),
      m_initialFolder(initialFolder),
      m_openForm(openForm) {
  SetTemplate(openForm ? &kOpenFileTemplate : &kNewFileTemplate);
  m_images.Create(kListIconSize, kListIconSize, ILC_COLOR | ILC_MASK, 6, 1);
  // The order of kIconResources sets the image indexes that InsertNode passes to the tree, so
  // entries must not be reordered on their own.
  for (UINT id : kIconResources) {
    HBITMAP picture = LoadResourceBitmap(id);
    // Each mask has the resource id directly after its picture.
    HBITMAP mask = LoadResourceBitmap(id + 1);
    ImageList_Add(m_images, picture, mask);
    // ImageList_Add copies the pixels, so both bitmaps can be freed at once.
    if (picture) ::DeleteObject(picture);
    if (mask) ::DeleteObject(mask);
  }
}

CFileBrowserDialog::~CFileBrowserDialog() = default;

void CFileBrowserDialog::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FILE_TREE, m_tree);
  DDX_Control(dx, IDC_FILE_TYPE, m_typeBox);
  DDX_Control(dx, IDC_FOLDER_NEW, m_newFolderButton);
  DDX_Control(dx, IDC_FOLDER_DELETE, m_deleteButton);
  // The open template has no filename box, so m_name has a window only in the new-file form. Code
  // that uses it has to check m_openForm first.
  if (!m_openForm) DDX_Control(dx, IDC_FILE_NAME, m_name);
}

BOOL CFileBrowserDialog::OnInitDialog() {
  CCeDialog::OnInitDialog();
  LayoutControls();
  if (!m_openForm && m_result) {
    const int slash = m_result->ReverseFind(u'\\');
    // Only the part after the last backslash is offered as the name: \Jobs\site.txt gives
    // site.txt, and a text without a backslash is used whole.
    m_name.SetWindowText(slash < 0 ? *m_result : m_result->Mid(slash + 1));
  }
  m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  // The type box comes before the tree, because FillTree filters by the pattern selected in it.
  FillTypeBox();
  FillTree();
  return TRUE;
}

// The controls follow the screen's width; the folder buttons take their
// pictures' size at the right; the tree runs down to the standard buttons.
void CFileBrowserDialog::LayoutControls() {
  StretchTemplateToClient(this, m_openForm ? kOpenFileTemplate : kNewFileTemplate, 0, false);
  // The closed type box is one line high; its list drops over the tree.
  CRect box;
  m_typeBox.GetWindowRect(&box);
  ScreenToClient(&box);
  m_typeBox.MoveWindow(box.left, box.top, box.Width(), static_cast<int>(m_typeBox.SendMessage(CB_GETITEMHEIGHT)) + 6);
  m_newFolderButton.SetImage(IDB_FOLDER_NEW_BTN, u"IDB_FOLDER_NEW_BTN", 0);
  m_deleteButton.SetImage(IDB_FOLDER_DEL_BTN, u"IDB_FOLDER_DEL_BTN", 0);
  // The buttons take their final size here because the placing below reads their widths and
  // heights.
  m_newFolderButton.SizeToImage();
  m_deleteButton.SizeToImage();

  CRect tree;
  m_tree.GetWindowRect(&tree);
  ScreenToClient(&tree);
  CRect del, add;
  m_deleteButton.GetWindowRect(&del);
  ScreenToClient(&del);
  m_newFolderButton.GetWindowRect(&add);
  ScreenToClient(&add);
  const int top = del.top;
  m_deleteButton.MoveWindow(tree.right - del.Width(), top, del.Width(), del.Height());
  // Both buttons are placed from the tree's right edge with 4 pixels between them. With that edge
  // at 470 and buttons 40 wide, delete starts at 430 and new folder at 386.
  m_newFolderButton.MoveWindow(tree.right - del.Width() - 4 - add.Width(), top, add.Width(), add.Height());
  // The tree starts at least 3 pixels below the buttons, since their pictures may be taller than
  // the template allowed for; a tree that is already lower stays there.
  tree.top = std::max<LONG>(tree.top, top + del.Height() + 3);

  // On a screen 320 high that does not count as short, the tree ends at 320 - 30 - 15 = 275.
  const int bottom = GetSystemMetrics(SM_CYSCREEN) - (IsShortScreen() ? 16 : 30) - 15;
  // The height is kept from going negative when the buttons reach below that bottom line.
  m_tree.MoveWindow(tree.left, tree.top, tree.Width(), std::max<int>(0, bottom - tree.top));
}

void CFileBrowserDialog::FillTypeBox() {
  const std::vector<FileTypeEntry> types = ParseTypeList(m_typeList);
  const CString* first = nullptr;
  for (const FileTypeEntry& type : types) {
    const int index = m_typeBox.AddString(type.description);
    // Each pattern is allocated separately, so its address stays the same when the vector grows.
    // The entries' item data points at these strings, so they must live as long as the box is
    // read.
    m_patterns.push_back(std::make_unique<CString>(type.pattern));
    if (!first) first = m_patterns.back().get();
    // The box sorts its entries and later additions can shift an index, but the item data stays
    // with its entry.
    if (index >= 0) m_typeBox.SetItemData(index, reinterpret_cast<DWORD_PTR>(m_patterns.back().get()));
  }
  // The first type of the caller's list is selected, which need not be the first one shown. For
  // the list Text, All the sorted box shows All, Text, and index 1 is chosen.
  for (int i = 0; first && i < m_typeBox.GetCount(); ++i)
    if (reinterpret_cast<const CString*>(m_typeBox.GetItemData(i)) == first) m_typeBox.SetCurSel(i);
}

CString CFileBrowserDialog::SelectedPattern() const {
  const int index = m_typeBox.GetCurSel();
  // With nothing selected the pattern is empty.
  if (index < 0) return CString();
  const auto* pattern = reinterpret_cast<const CString*>(m_typeBox.GetItemData(index));
  return pattern ? *pattern : CString();
}

FileBrowserNode* CFileBrowserDialog::NodeOf(HTREEITEM item) const {
  // The item holds a bare pointer, so it is usable only while the model keeps that node.
  return item ? reinterpret_cast<FileBrowserNode*>(m_tree.GetItemData(item)) : nullptr;
}

HTREEITEM CFileBrowserDialog::InsertNode(FileBrowserNode* node, HTREEITEM parent) {
  HTREEITEM item = m_tree.InsertItem(node->label, node->image, node->selectedImage, parent, TVI_LAST);
  m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(node));
  // The way back from node to item is needed to select the chosen node in FillTree and to find the
  // parent item in OnNewFolder.
  node->viewItem = item;
  // Children follow their parent because each needs the parent's item to hang from; TVI_LAST keeps
  // them in the model's order.
  for (const auto& child : node->children) InsertNode(child.get(), item);
  return item;
}

void CFileBrowserDialog::FillTree() {
  CWaitCursor wait;  // the old cursor comes back when the tree is filled
  // The old items go before the model is filled again, so no item is left pointing at a node from
  // the previous filling.
  m_tree.DeleteAllItems();
  FileBrowserNode* chosen = m_model.Fill(SelectedPattern(), m_initialFolder);
  for (const auto& root : m_model.Roots()) InsertNode(root.get(), TVI_ROOT);
  // A place that could not be read is left out of the tree: the user is told
  // why it is missing.
  for (const CString& folder : m_model.Unreadable()) {
    CString text;
    text.Format(CString(TranslateText(u"The folder %s could not be read; it is not shown.")).GetString(),
                folder.GetString());
    ShowMessage(BrowserMessage{text, CString(TranslateText(u"#10002903:File Error"))});
  }
  // The viewItem is set by InsertNode, so the chosen node can be shown only after all the roots
  // have been inserted.
  if (chosen && chosen->viewItem) {
    HTREEITEM item = static_cast<HTREEITEM>(chosen->viewItem);
    m_tree.SelectItem(item);
    m_tree.Expand(item, TVE_EXPAND);
    m_tree.SelectSetFirstVisible(item);
  }
}

void CFileBrowserDialog::ShowMessage(const BrowserMessage& message) {
  MessageBox(message.text, message.caption, MB_OK | MB_ICONSTOP);
}

// The tree is built anew for the new pattern and starts from the initial folder again, so the
// selection made so far is not carried over.
void CFileBrowserDialog::OnTypeChange() { FillTree(); }

void CFileBrowserDialog::OnTreeSelChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  FileBrowserNode* node = NodeOf(m_tree.GetSelectedItem());
  // Tapping an existing file offers its name for the new one. Selecting a folder leaves the typed
  // name alone, so the user can type first and choose the place afterwards.
  if (!m_openForm && node && node->IsFile()) m_name.SetWindowText(node->label);
}

void CFileBrowserDialog::OnTreeDoubleTap(NMHDR*, LRESULT* result) {
  *result = 0;
  FileBrowserNode* node = NodeOf(m_tree.GetSelectedItem());
  // A double tap on a file counts as OK. On a folder the zero result leaves the tree to its usual
  // opening and closing.
  if (node && node->IsFile()) OnOK();
}

void CFileBrowserDialog::OnOK() {
  // An OK that arrives during a rename finishes the rename, not the dialog; a second OK is needed
  // to close it.
  if (m_labelEditing) {
    m_tree.SetFocus();  // ends the label edit
    return;
  }
  FileBrowserNode* node = NodeOf(m_tree.GetSelectedItem());
  CString name;
  if (m_openForm) {
    // With a folder or nothing selected the name stays empty, and ResultPath decides below whether
    // that is enough.
    if (node && node->IsFile()) name = node->label;
  } else {
    m_name.GetWindowText(name);
    // An empty name skips this check and its message, and is left to ResultPath.
    if (!name.IsEmpty() && !IsAcceptableFileName(name)) {
      ShowMessage(BrowserMessage{RefusedFileNameMessage(), CString(TranslateText(u"#10002903:File Error"))});
      return;
    }
  }
  CString path;
  if (!m_model.ResultPath(node, name, path)) {
    MessageBeep(0);
    return;
  }
  // A new file the medium cannot hold is refused here, before anything is
  // started on it.
  if (!m_openForm && !FitsMedium(m_model.ItemPath(node), name)) {
    ShowMessage(BrowserMessage{NameTooLongMessage(), CString(TranslateText(u"#10002903:File Error"))});
    return;
  }
  // The caller's string is written only here, after every check has passed, so a refused or
  // cancelled dialog leaves it as it was.
  if (m_result) *m_result = path;
  EndDialog(IDOK);
}

void CFileBrowserDialog::OnNewFolder() {
  FileBrowserNode* selected = NodeOf(m_tree.GetSelectedItem());
  // This is asked before the keyboard opens, so the user does not type a name that could not be
  // used.
  if (!m_model.CanCreateFolderUnder(selected)) {
    MessageBeep(0);
    return;
  }
  CString name;
  if (!PromptKeyboardText(this, name, CString(u"Folder Name"))) return;
  CFileBrowserModel::CreateResult made = m_model.CreateFolder(selected, name);
  switch (made.outcome) {
    case CFileBrowserModel::Outcome::kBeep: MessageBeep(0); return;
    case CFileBrowserModel::Outcome::kMessage: ShowMessage(made.message); return;
    case CFileBrowserModel::Outcome::kDone: break;
  }
  // Without a node there is nothing to show, and the lines below would dereference null.
  if (!made.node) return;
  // The new item hangs under the node's own parent, whose viewItem was set when that parent was
  // inserted.
  HTREEITEM parent = static_cast<HTREEITEM>(made.node->parent->viewItem);
  HTREEITEM item = InsertNode(made.node, parent);
  m_tree.SelectItem(item);
  m_tree.Expand(item, TVE_EXPAND);
  // Selecting and expanding come first, since expanding can change which rows are in view.
  m_tree.EnsureVisible(item);
}

void CFileBrowserDialog::OnDelete() {
  HTREEITEM item = m_tree.GetSelectedItem();
  FileBrowserNode* node = NodeOf(item);
  // The plan decides whether the item may be deleted and supplies both the question and the path.
  // Nothing is asked or deleted when it ends in a beep or a message.
  const CFileBrowserModel::DeletePlan plan = m_model.PlanDelete(node);
  switch (plan.outcome) {
    case CFileBrowserModel::Outcome::kBeep: MessageBeep(0); return;
    case CFileBrowserModel::Outcome::kMessage: ShowMessage(plan.message); return;
    case CFileBrowserModel::Outcome::kDone: break;
  }
  // Any answer but Yes leaves the model and the tree untouched.
  if (platform::ui::AskBeforeDestroying(GetSafeHwnd(), plan.message.text, plan.message.caption,
                                        MB_YESNO | MB_ICONQUESTION, plan.path) != IDYES)
    return;
  BrowserMessage failure;
  if (!m_model.Delete(node, plan.path, failure)) {
    ShowMessage(failure);
    return;
  }
  // The tree item goes only after the model has succeeded, so a failed deletion stays visible. It
  // is removed by the handle taken at the start, and the node is not used again after Delete.
  m_tree.DeleteItem(item);
}

void CFileBrowserDialog::OnBeginLabelEdit(NMHDR* header, LRESULT* result) {
  *result = 0;  // every item may be renamed
  // While this flag is set, OnOK does not close the dialog. OnEndLabelEdit or OnTypeLabel clears
  // it.
  m_labelEditing = true;
  // A device without keys of its own types the new name on the on-screen
  // keyboard instead of in the tree's label box.
  if (GetAppSettings()->m_userPrefs.m_KeyboardType == 1) {
    *result = TRUE;
    // TRUE stops the tree from opening its own label box. The keyboard is opened through a posted
    // message, so it starts only after the tree has finished this notification. The item travels
    // in the message because the selection could change before it arrives.
    PostMessage(WM_BROWSER_TYPE_LABEL, 0, reinterpret_cast<LPARAM>(reinterpret_cast<NMTVDISPINFO*>(header)->item.hItem));
  }
}

LRESULT CFileBrowserDialog::OnTypeLabel(WPARAM, LPARAM itemParam) {
  auto item = reinterpret_cast<HTREEITEM>(itemParam);
  FileBrowserNode* node = NodeOf(item);
  // The edit may have ended before the posted message is handled; then the keyboard is not opened.
  if (!node || !m_labelEditing) {
    m_labelEditing = false;
    return 0;
  }
  CString label = node->label;
  const bool typed = PromptKeyboardText(this, label, CString(u"Name"));
  m_labelEditing = false;
  // No label box was open here, so the tree does not take over the new text by itself and it is
  // set by hand once the rename has succeeded.
  if (typed && FinishLabelEdit(node, label)) m_tree.SetItemText(item, label);
  return 0;
}

void CFileBrowserDialog::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  m_labelEditing = false;
  // The text is null when the edit was cancelled. The test then stops before FinishLabelEdit and
  // the result is FALSE, which makes the tree keep the old label; TRUE makes it store the new one.
  auto* info = reinterpret_cast<NMTVDISPINFO*>(header);
  *result = info->item.pszText && FinishLabelEdit(NodeOf(info->item.hItem), CString(info->item.pszText)) ? TRUE : FALSE;
}

// Both ways of renaming end here. True means the model has accepted the label and the tree may
// show it. An empty label is refused without a message, while a failed rename tells the user why.
bool CFileBrowserDialog::FinishLabelEdit(FileBrowserNode* node, const CString& label) {
  if (!node || label.IsEmpty()) return false;
  BrowserMessage failure;
  if (!m_model.Rename(node, label, failure)) {
    ShowMessage(failure);
    return false;
  }
  return true;
}

// ---- the prompts -------------------------------------------------------------------------------

namespace {

bool RunBrowser(bool openForm, CString& path, const CString& typeList, const CString& initialFolder, CWnd* parent) {
  // An empty start folder means the root.
  const CString folder = initialFolder.IsEmpty() ? CString(u"\\") : initialFolder;
  if (!parent) parent = AfxGetMainWnd();
  // The dialog works on a copy, which also supplies the name first shown in the new-file form, so
  // the caller's path changes only after IDOK.
  CString chosen = path;
  CFileBrowserDialog browser(parent, openForm, &chosen, TypeListFromBars(typeList), folder);
  if (browser.DoModal() != IDOK) return false;
  path = chosen;
  return true;
}

}  // namespace

// The unnamed fourth argument is accepted but has no effect; the same holds for PromptSaveFile.
bool PromptOpenFile(CString& path, const CString& typeList, const CString& initialFolder, const CString&,
                    CWnd* parent) {
  return RunBrowser(true, path, typeList, initialFolder, parent);
}

bool PromptSaveFile(CString& path, const CString& typeList, const CString& initialFolder, const CString&,
                    CWnd* parent) {
  // An existing file is not asked about in this function; AskToOverwrite is a separate step for
  // the caller.
  return RunBrowser(false, path, typeList, initialFolder, parent);
}

bool AskToOverwrite(CWnd* owner, const CString& path) {
  // The path serves as the caption, so the user sees which file is meant. Only Yes returns true;
  // any other result counts as a refusal.
  return platform::ui::AskBeforeDestroying(owner ? owner->GetSafeHwnd() : nullptr,
                                           TranslateText(u"#10003004:The file you selected already exists.\nOverwrite this file?"),
                                           path.GetString(), MB_YESNO | MB_ICONQUESTION, path.GetString()) == IDYES;
}
