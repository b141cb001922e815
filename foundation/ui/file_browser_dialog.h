// The program's own full-screen file browser, made for a stylus, in place of
// the system's file dialogs: one tree of the places where the program's files
// live with every folder and the files of the chosen type; the user picks a
// file (or types a new name) and may create, delete and rename folders and
// files in place. The tree's content and actions are CFileBrowserModel's.
#pragma once

#include <memory>
#include <vector>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/file_browser_model.h"
#include "foundation/ui/keyboard_dialog.h"

constexpr UINT IDD_FILE_NEW = 29004;
constexpr UINT IDD_FILE_OPEN = 29005;
constexpr int IDC_FILE_NAME = 101;
constexpr int IDC_FILE_TREE = 102;
constexpr int IDC_FILE_TYPE = 103;
constexpr int IDC_FOLDER_NEW = 202;
constexpr int IDC_FOLDER_DELETE = 203;

// The tree of the file choosers: a tap on the label of the item that is
// already selected starts editing the label once the double-tap time has
// passed without a second tap (the device's tree view does the same).
class CLabelEditTree : public CTreeCtrl {
 public:
  static constexpr UINT_PTR kEditTimer = 1;
  static constexpr UINT kEditDelayMs = 500;

 protected:
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id) override;
  DECLARE_MESSAGE_MAP()
};

class CFileBrowserDialog : public CCeDialog {
 public:
  // typeList: pairs of description and pattern, each ended by a zero
  // character, the whole ended by an empty description.
  CFileBrowserDialog(CWnd* parent, bool openForm, CString* resultPath, const CString& typeList,
                     const CString& initialFolder);
  ~CFileBrowserDialog() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  CFileBrowserModel& Model() { return m_model; }
  CTreeCtrl& Tree() { return m_tree; }
  CComboBox& TypeBox() { return m_typeBox; }
  bool IsOpenForm() const { return m_openForm; }
  bool IsEditingLabel() const { return m_labelEditing; }
  // The tree item of a model node, and the node of a tree item.
  FileBrowserNode* NodeOf(HTREEITEM item) const;
  // Rebuilds the tree for the chosen type.
  void FillTree();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnTypeChange();
  void OnNewFolder();
  void OnDelete();
  void OnTreeSelChanged(NMHDR* header, LRESULT* result);
  void OnTreeDoubleTap(NMHDR* header, LRESULT* result);
  void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
  void OnEndLabelEdit(NMHDR* header, LRESULT* result);
  LRESULT OnTypeLabel(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void FillTypeBox();
  HTREEITEM InsertNode(FileBrowserNode* node, HTREEITEM parent);
  void LayoutControls();
  void ShowMessage(const BrowserMessage& message);
  CString SelectedPattern() const;
  // The end of a label edit with a new label: true when the item took it.
  bool FinishLabelEdit(FileBrowserNode* node, const CString& label);

  CFileBrowserModel m_model;
  CString* m_result;
  CString m_typeList;
  CString m_initialFolder;
  CImageList m_images;
  std::vector<std::unique_ptr<CString>> m_patterns;
  bool m_labelEditing = false;
  bool m_openForm;
  CImageButton m_deleteButton;
  CImageButton m_newFolderButton;
  CKeyboardEdit m_name;
  CComboBox m_typeBox;
  CLabelEditTree m_tree;
};

// Ask for a file to open, or a new file to write, through the browser; true
// when the user chose one (the path is then in `path`). The type list is
// written with "|" ("Legend Templates (*.lgd)|*.lgd||"); an empty initial
// folder starts at "\". The title is not shown: the browser has its own.
bool PromptOpenFile(CString& path, const CString& typeList, const CString& initialFolder, const CString& title,
                    CWnd* parent = nullptr);
bool PromptSaveFile(CString& path, const CString& typeList, const CString& initialFolder, const CString& title,
                    CWnd* parent = nullptr);
// "The file you selected already exists. Overwrite this file?" (the path as
// caption, Yes / No); true on Yes. With no one to answer it the file is kept.
bool AskToOverwrite(CWnd* owner, const CString& path);
