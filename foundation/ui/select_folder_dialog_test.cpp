/*
 * Runs the folder dialog in scripted sessions over a small folder tree on the test device and
 * checks the tree, the path box, the result and the path left behind. Each test hands a start path
 * and a script to Run, which enters the modal loop. The script then makes its checks while the
 * dialog is open and ends by pressing a button, which lets DoModal return. The path Run gives back
 * can be checked after that, since the dialog writes through a pointer to it.
 */
#include "foundation/ui/select_folder_dialog.h"

#include <gtest/gtest.h>

#include "foundation/ui/ui_test_env.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

// The cast gives null for a window of another class, so this suits only scripts bound to
// IDD_SELECT_FOLDER.
CSelectFolderDlg* DialogOf(DialogDriver& d) { return dynamic_cast<CSelectFolderDlg*>(CWnd::FromHandle(d.Window())); }

class SelectFolderTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Storage Card gets a folder with nested subfolders, one with none and one whose only
    // subfolder starts with a dot, so that each expand button case occurs. The file is there to
    // show that the tree leaves files out.
    MakeFolder(u"\\Storage Card\\Jobs\\2024\\North");
    MakeFolder(u"\\Storage Card\\Empty");
    MakeFolder(u"\\Storage Card\\Dotted\\.git");
    MakeFile(u"\\Storage Card\\readme.txt");
  }

  // Runs the dialog on a copy of the start path; the script sees the dialog.
  static CString Run(const CString& start, std::function<void(DialogDriver&, CSelectFolderDlg&)> script, int* result = nullptr) {
    CString path = start;
    CSelectFolderDlg dlg(nullptr, &path);
    // The script has to be registered before DoModal, which does not return until the dialog has
    // closed.
    platform::test::ScriptDialog(IDD_SELECT_FOLDER, [&](DialogDriver& d) { script(d, *DialogOf(d)); });
    const INT_PTR r = dlg.DoModal();
    if (result) *result = static_cast<int>(r);
    return path;
  }

  static CString SelectedLabel(CSelectFolderDlg& dlg) { return dlg.Tree().GetItemText(dlg.Tree().GetSelectedItem()); }
  static bool Expanded(CSelectFolderDlg& dlg, HTREEITEM item) {
    return (dlg.Tree().GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
  }
};

TEST_F(SelectFolderTest, EmptyStartSelectsAndExpandsTheTop) {
  int result = 0;
  CString path = Run(CString(), [](DialogDriver& d, CSelectFolderDlg& dlg) {
    HTREEITEM top = dlg.Tree().GetRootItem();
    EXPECT_EQ(dlg.Tree().GetItemText(top), u"\\");
    EXPECT_EQ(dlg.Tree().GetSelectedItem(), top);
    EXPECT_TRUE(Expanded(dlg, top));
    EXPECT_EQ(d.Text(IDC_FOLDER_PATH), u"\\");
    EXPECT_EQ(dlg.Tree().GetItemText(dlg.Tree().GetChildItem(top)), u"Storage Card");
    // The button's command is kCeOkCommand (9901), yet DoModal is expected to return IDOK.
    d.Press(static_cast<int>(kCeOkCommand));
  }, &result);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(path, u"\\");
}

TEST_F(SelectFolderTest, StartPathOpensEachLevelDownToTheFolder) {
  CString path = Run(CString(u"\\Storage Card\\Jobs\\2024"), [](DialogDriver& d, CSelectFolderDlg& dlg) {
    EXPECT_EQ(SelectedLabel(dlg), u"2024");
    HTREEITEM item = dlg.Tree().GetSelectedItem();
    // Climbs from the selection to the root, so the labels stand deepest first; the null check
    // stops a chain that is too short before its item is used.
    for (const char16_t* label : {u"2024", u"Jobs", u"Storage Card", u"\\"}) {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(dlg.Tree().GetItemText(item), label);
      EXPECT_TRUE(Expanded(dlg, item)) << platform::ToUtf8(label);
      item = dlg.Tree().GetParentItem(item);
    }
    // "North" was read when 2024 opened; its own folders are not read yet.
    HTREEITEM north = dlg.Tree().GetChildItem(dlg.Tree().GetSelectedItem());
    EXPECT_EQ(dlg.Tree().GetItemText(north), u"North");
    EXPECT_FALSE(dlg.Tree().ItemHasChildren(north));
    // The start path had no final backslash; the selection writes it back with one.
    EXPECT_EQ(d.Text(IDC_FOLDER_PATH), u"\\Storage Card\\Jobs\\2024\\");
    d.Press(static_cast<int>(kCeOkCommand));
  });
  EXPECT_EQ(path, u"\\Storage Card\\Jobs\\2024\\");
}

TEST_F(SelectFolderTest, MissingFirstFolderLeavesTheTopSelected) {
  CString path = Run(CString(u"\\Nowhere\\Deeper"), [](DialogDriver& d, CSelectFolderDlg& dlg) {
    EXPECT_EQ(SelectedLabel(dlg), u"\\");
    // The top is opened even though no folder below it matched.
    EXPECT_TRUE(Expanded(dlg, dlg.Tree().GetRootItem()));
    EXPECT_EQ(d.Text(IDC_FOLDER_PATH), u"\\");
    d.Press(IDCANCEL);
  });
  // The path was rewritten by the selection although the dialog was cancelled.
  EXPECT_EQ(path, u"\\");
}

TEST_F(SelectFolderTest, PathWithoutLeadingBackslashSelectsNothing) {
  Run(CString(u"Storage Card"), [](DialogDriver& d, CSelectFolderDlg& dlg) {
    EXPECT_EQ(dlg.Tree().GetSelectedItem(), nullptr);
    // With nothing selected the path is not rewritten, so the box still shows the start text.
    EXPECT_EQ(d.Text(IDC_FOLDER_PATH), u"Storage Card");
    d.Press(IDCANCEL);
  });
}

TEST_F(SelectFolderTest, FoldersReadLazilyWithExpandButtonsOnlyWhereSubfoldersAre) {
  Run(CString(u"\\Storage Card"), [](DialogDriver& d, CSelectFolderDlg& dlg) {
    HTREEITEM card = dlg.Tree().GetSelectedItem();
    ASSERT_EQ(dlg.Tree().GetItemText(card), u"Storage Card");
    int folders = 0;
    for (HTREEITEM item = dlg.Tree().GetChildItem(card); item; item = dlg.Tree().GetNextSiblingItem(item)) {
      ++folders;
      const CString label = dlg.Tree().GetItemText(item);
      const bool hasButton = dlg.Tree().ItemHasChildren(item);
      if (label == u"Jobs") {
        EXPECT_TRUE(hasButton);
        // A folder not read yet holds a "<>" child, which is what gives it an expand button.
        EXPECT_EQ(dlg.Tree().GetItemText(dlg.Tree().GetChildItem(item)), u"<>");
      } else {
        EXPECT_FALSE(hasButton) << platform::ToUtf8(label.view());  // Empty, and Dotted with only ".git"
      }
    }
    EXPECT_EQ(folders, 3);  // no files
    // A tap on Jobs' button replaces the placeholder with its folders.
    std::string why;
    ASSERT_TRUE(touch_day::TapTreePath({u"\\", u"Storage Card", u"Jobs", u"2024"}, &why)) << why;
    EXPECT_EQ(d.Text(IDC_FOLDER_PATH), u"\\Storage Card\\Jobs\\2024\\");
    EXPECT_FALSE(platform::test::FindShown("TreeItem", u"<>"));
    // Tapping back up to the parent shows that the path gets shorter again with the selection.
    ASSERT_TRUE(touch_day::TapTreePath({u"\\", u"Storage Card", u"Jobs"}, &why)) << why;
    EXPECT_EQ(d.Text(IDC_FOLDER_PATH), u"\\Storage Card\\Jobs\\");
    d.Press(IDCANCEL);
  });
}

}  // namespace
