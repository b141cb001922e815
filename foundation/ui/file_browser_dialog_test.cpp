/*
 * Runs the file browser as a user would, on a small set of files made afresh in SetUp, and checks
 * what reaches the disk, the tree and the caller. A test first registers a script for a dialog's
 * id and then calls PromptOpenFile or PromptSaveFile; the script acts while that call is waiting,
 * so it must be in place before the call. Inside a script, BrowserOf reaches the dialog object,
 * FindItem looks through the tree's content whether or not it is on screen, and TapPath and
 * TapSelectedLabel act on the rows shown. What the prompt returned is checked after the script has
 * closed the dialog.
 */
#include "foundation/ui/file_browser_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "foundation/text/translate.h"
#include "foundation/ui/ui_test_env.h"
#include "testing/touch_driving.h"

namespace platform {
int BeepCount();  // the platform's count of MessageBeep calls
}

namespace {

using platform::test::DialogDriver;

// Gives null when the driven window is not a file browser. The first test asserts on that; the
// other scripts use the pointer directly.
CFileBrowserDialog* BrowserOf(DialogDriver& d) {
  return dynamic_cast<CFileBrowserDialog*>(CWnd::FromHandle(d.Window()));
}

// Depth first: an item is compared before its children, and its children before its next sibling,
// so the first match from the top is returned. The whole label must be equal, case included, which
// is why the tests look for "south.LGD" and not "south.lgd". Collapsed branches are searched too.
HTREEITEM FindItem(CTreeCtrl& tree, HTREEITEM from, const CString& label) {
  for (HTREEITEM item = from; item; item = tree.GetNextSiblingItem(item)) {
    if (tree.GetItemText(item) == label) return item;
    if (HTREEITEM found = FindItem(tree, tree.GetChildItem(item), label)) return found;
  }
  return nullptr;
}
// The root item is the first top-level place; the search goes on through its siblings, so the
// other places are covered as well.
HTREEITEM FindItem(DialogDriver& d, const char16_t* label) {
  CTreeCtrl& tree = BrowserOf(d)->Tree();
  return FindItem(tree, tree.GetRootItem(), CString(label));
}

// Opens the tree's branches down to the item and taps it, as a user does.
void TapPath(const std::vector<CString>& path) {
  // Filled by TapTreePath with its reason, so that a failed tap says more than "false".
  std::string why;
  EXPECT_TRUE(touch_day::TapTreePath(path, &why)) << why;
}
// Taps the label of the selected row again and waits past the time that
// tells it from a double tap: the label's edit begins.
void TapSelectedLabel(const char16_t* label) {
  // The row is looked up on screen and must be the selected one, since a tap on another row would
  // only select it and no edit would start. A failed ASSERT here leaves this helper only; the
  // calling script goes on.
  const std::optional<platform::test::ShownItem> row = platform::test::FindShown("TreeItem", label);
  ASSERT_TRUE(row) << touch_day::Listing();
  ASSERT_EQ(row->id, 1u) << "not the selected row";
  touch_day::TapAt(*row);
  // 600 ms against the tree's 500: the edit timer is due, and pumping the queue lets it be handled
  // before the helper returns. With the on-screen keyboard in use, its whole script therefore runs
  // inside this helper.
  platform::test::AdvanceClock(CLabelEditTree::kEditDelayMs + 100);
  platform::PumpQueue();
}

class FileBrowserDialogTest : public UiTest {
 protected:
  // The upper-case "south.LGD" is there for matching without regard to case, photo.jpg and
  // notes.txt for being filtered out, and "Field" with "Field (2)" so that the next free folder
  // name is "Field (3)".
  void SetUp() override {
    UiTest::SetUp();
    for (const char16_t* f : {u"\\KSPMData\\Jobs\\north.vgp", u"\\KSPMData\\Jobs\\south.LGD", u"\\KSPMData\\m.lgd",
                              u"\\Storage Card\\Maps\\field.lgd", u"\\Storage Card\\Maps\\photo.jpg",
                              u"\\My Documents\\notes.txt"})
      MakeFile(f);
    MakeFolder(u"\\KSPMData\\Jobs\\Field");
    MakeFolder(u"\\KSPMData\\Jobs\\Field (2)");
    MakeFolder(u"\\Storage Card\\Maps\\Empty");
  }

  static void Script(UINT id, std::function<void(DialogDriver&)> script) {
    platform::test::ScriptDialog(id, std::move(script));
  }
};

// The initial folder must be opened in the tree, the type must filter the files, and OK on a
// selected file must return its full path.
TEST_F(FileBrowserDialogTest, OpenFormShowsTheTypeAndReturnsTheChosenFile) {
  const CString types(TranslateText(u"#10048846:Legend Templates (*.lgd)|*.lgd||"));
  Script(IDD_FILE_OPEN, [](DialogDriver& d) {
    CFileBrowserDialog* b = BrowserOf(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->TypeBox().GetCount(), 1);
    EXPECT_EQ(b->TypeBox().GetCurSel(), 0);
    CString caption;
    b->GetWindowText(caption);
    // "Open Legend", the title handed to the prompt below, must not turn up here.
    EXPECT_EQ(caption, u"Open File");
    // The initial folder is selected and expanded.
    HTREEITEM maps = b->Tree().GetSelectedItem();
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(b->Tree().GetItemText(maps), u"Maps");
    EXPECT_TRUE(b->Tree().GetItemState(maps, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(FindItem(d, u"photo.jpg"), nullptr);  // not of the type
    EXPECT_NE(FindItem(d, u"south.LGD"), nullptr);  // any case
    TapPath({u"Storage Card", u"Maps", u"field.lgd"});
    d.Press(static_cast<int>(kCeOkCommand));
  });
  // A start value that is no path shows that the prompt itself wrote the result.
  CString path(u"unchanged");
  EXPECT_TRUE(PromptOpenFile(path, types, CString(u"\\Storage Card\\Maps"), CString(u"Open Legend")));
  EXPECT_EQ(path, u"\\Storage Card\\Maps\\field.lgd");
}

// A folder is no answer in the open form: OK must leave the dialog open, and the Cancel that
// follows must leave the caller's path as it was.
TEST_F(FileBrowserDialogTest, OkWithAFolderSelectedOnlyBeeps) {
  Script(IDD_FILE_OPEN, [](DialogDriver& d) {
    const int beeps = platform::BeepCount();
    d.Press(static_cast<int>(kCeOkCommand));  // "Maps" is selected
    EXPECT_EQ(platform::BeepCount(), beeps + 1);
    EXPECT_TRUE(d.IsOpen());
    d.Press(IDCANCEL);
  });
  CString path(u"unchanged");
  EXPECT_FALSE(PromptOpenFile(path, CString(u"All|*.*||"), CString(u"\\Storage Card\\Maps"), CString()));
  EXPECT_EQ(path, u"unchanged");
}

// The script never presses OK, so a true result can only come from the double tap.
TEST_F(FileBrowserDialogTest, DoubleTapOnAFileChoosesIt) {
  Script(IDD_FILE_OPEN, [](DialogDriver& d) {
    // Taken before any tap, to compare with the item that is selected after the taps.
    HTREEITEM photo = FindItem(d, u"photo.jpg");
    ASSERT_NE(photo, nullptr);
    TapPath({u"Storage Card", u"Maps", u"photo.jpg"});
    EXPECT_EQ(BrowserOf(d)->Tree().GetSelectedItem(), photo);
    const std::optional<platform::test::ShownItem> row = platform::test::FindShown("TreeItem", u"photo.jpg");
    ASSERT_TRUE(row);
    // Puts a full second between the tap that selected the row and the double tap, so that the two
    // are not counted together.
    platform::test::AdvanceClock(1000);
    platform::test::DoubleTap((row->rect.left + row->rect.right) / 2, (row->rect.top + row->rect.bottom) / 2);
  });
  CString path;
  // Two patterns in one type: photo.jpg is listed through the first of them.
  EXPECT_TRUE(PromptOpenFile(path, CString(u"Images|*.jpg;*.bmp||"), CString(u"\\Storage Card\\Maps"), CString()));
  EXPECT_EQ(path, u"\\Storage Card\\Maps\\photo.jpg");
}

// The path handed in supplies the name box's first text, and the initial folder the selection; the
// result joins the typed name to the folder of the selected item.
TEST_F(FileBrowserDialogTest, NewFileFormStartsWithTheNameAndChecksTheTypedName) {
  Script(IDD_FILE_NEW, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(IDC_FILE_NAME), u"north.vgp");
    EXPECT_EQ(BrowserOf(d)->Tree().GetItemText(BrowserOf(d)->Tree().GetSelectedItem()), u"Jobs");
    // A name that leaves the folder is refused with a message.
    d.SetText(IDC_FILE_NAME, CString(u"..\\..\\escape.vgp"));
    // The name is refused for its backslashes. The check for a bare ".." would not catch it, as it
    // compares the whole name.
    d.Press(static_cast<int>(kCeOkCommand));
    EXPECT_TRUE(d.IsOpen());
    ASSERT_FALSE(platform::test::MessageBoxes().empty());
    EXPECT_EQ(platform::test::MessageBoxes().back().text, RefusedFileNameMessage());
    // Selecting a file copies its name.
    TapPath({u"KSPMData", u"Jobs", u"north.vgp"});
    EXPECT_EQ(d.Text(IDC_FILE_NAME), u"north.vgp");
    // A file is selected now, so its folder counts: "east.vgp" must come back as a neighbour of
    // north.vgp, not as something below it.
    d.SetText(IDC_FILE_NAME, CString(u"east.vgp"));
    d.Press(static_cast<int>(kCeOkCommand));
  });
  CString path(u"\\KSPMData\\Jobs\\north.vgp");
  EXPECT_TRUE(PromptSaveFile(path, CString(u"Logs|*.vgp||"), CString(u"\\KSPMData\\Jobs"), CString()));
  EXPECT_EQ(path, u"\\KSPMData\\Jobs\\east.vgp");
}

// A name the medium cannot hold is refused in the browser with a message,
// so that nothing is started on a file that can never be written; the
// longest name that fits is taken.
TEST_F(FileBrowserDialogTest, ANameTheMediumCannotHoldIsRefusedBeforeAnythingStarts) {
  const CString folder(u"\\KSPMData\\Jobs");
  // Exactly at the byte limit, as each "n" takes one byte; with one "x" more it is over. The
  // accented letter takes two bytes, so half the limit plus one of them is over as well, though
  // far fewer letters. The name to be taken is cut to what the path limit leaves after the 14
  // characters of the folder and one backslash, so it keeps within both limits.
  const CString longest(std::u16string(static_cast<size_t>(kMaxChosenNameBytes), u'n').c_str());
  const struct {
    CString name;
    bool taken;
  } cases[] = {
      {CString(std::u16string(300, u'a').c_str()), false},
      {longest + u"x", false},
      // Letters outside ASCII take more than one byte on the medium.
      {CString(std::u16string(static_cast<size_t>(kMaxChosenNameBytes / 2 + 1), u'\u00e9').c_str()), false},
      {longest.Left(kMaxChosenPath - folder.GetLength() - 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.GetLength());
    // The list of message boxes grows from case to case, so each case compares with the count at
    // its own start.
    const size_t boxes = platform::test::MessageBoxes().size();
    bool refused = false;
    // The script holds references to this pass's variables. That works because the prompt below
    // runs it before the pass ends.
    Script(IDD_FILE_NEW, [&](DialogDriver& d) {
      d.SetText(IDC_FILE_NAME, c.name);
      d.Press(static_cast<int>(kCeOkCommand));
      // Refused: the message came and the dialog is still there to cancel.
      refused = platform::test::MessageBoxes().size() > boxes && d.IsOpen();
      // A name that is taken has already closed the dialog with OK; only a refused one leaves
      // something to cancel.
      if (refused) d.Press(IDCANCEL);
    });
    CString path(u"\\KSPMData\\Jobs\\north.vgp");
    EXPECT_EQ(PromptSaveFile(path, CString(u"Logs|*.vgp||"), folder, CString()), c.taken);
    EXPECT_EQ(refused, !c.taken);
    if (c.taken) {
      EXPECT_EQ(path, folder + u"\\" + c.name);
      EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
    } else {
      ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(platform::test::MessageBoxes().back().text, NameTooLongMessage());
    }
  }
  // The same rule asked directly, without a dialog: 300 letters are refused, an everyday name
  // passes.
  EXPECT_FALSE(FitsMedium(folder, CString(std::u16string(300, u'a').c_str())));
  EXPECT_TRUE(FitsMedium(folder, u"east.vgp"));
}

// Choosing another type must rebuild the tree with that type's files, while the box lists the
// types in its own sorted order.
TEST_F(FileBrowserDialogTest, ChangingTheTypeRefillsTheTree) {
  Script(IDD_FILE_OPEN, [](DialogDriver& d) {
    CFileBrowserDialog* b = BrowserOf(d);
    ASSERT_EQ(b->TypeBox().GetCount(), 2);
    // Sorted by text: "All Files" before "Logs"; the first pair's entry is chosen.
    CString first;
    b->TypeBox().GetLBText(0, first);
    EXPECT_EQ(first, u"All Files");
    // Entry 1 is "Logs", the first pair of the list. Box positions therefore do not follow the
    // order of the pairs.
    EXPECT_EQ(b->TypeBox().GetCurSel(), 1);
    EXPECT_EQ(FindItem(d, u"notes.txt"), nullptr);
    // Picked through the box as a user would, so that the dialog's own handler refills the tree.
    // Items found before this belong to the old tree.
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_FILE_TYPE), 0)) << touch_day::Listing();
    EXPECT_NE(FindItem(d, u"notes.txt"), nullptr);
    d.Press(IDCANCEL);
  });
  CString path;
  PromptOpenFile(path, CString(u"Logs|*.vgp|All Files|*.*||"), CString(), CString());
}

// Four presses of the new-folder button: a name already in use, a refused name, a folder that has
// vanished from the disk, and a cancelled keyboard.
TEST_F(FileBrowserDialogTest, NewFolderAsksForTheNameAndTakesTheNextFreeSuffix) {
  Script(IDD_FILE_OPEN, [](DialogDriver& d) {
    CFileBrowserDialog* b = BrowserOf(d);
    TapPath({u"KSPMData", u"Jobs", u"north.vgp"});
    // Registered before the button is pressed, because the press opens the keyboard and returns
    // only when it is closed.
    Script(IDD_KEYBOARD, [](DialogDriver& k) {
      k.SetText(IDC_KEYBOARD_TEXT, CString(u"Field"));
      k.Press(static_cast<int>(kCeOkCommand));
    });
    d.Press(IDC_FOLDER_NEW);
    HTREEITEM made = b->Tree().GetSelectedItem();
    // The selected item was a file, so the folder goes beside it in Jobs. "Field" and "Field (2)"
    // are taken, which leaves "Field (3)".
    EXPECT_EQ(b->Tree().GetItemText(made), u"Field (3)");
    EXPECT_EQ(b->Tree().GetItemText(b->Tree().GetParentItem(made)), u"Jobs");
    EXPECT_TRUE(std::filesystem::is_directory(HostPath(u"\\KSPMData\\Jobs\\Field (3)")));

    // A name with a backslash is refused; nothing is made.
    Script(IDD_KEYBOARD, [](DialogDriver& k) {
      k.SetText(IDC_KEYBOARD_TEXT, CString(u"a\\b"));
      k.Press(static_cast<int>(kCeOkCommand));
    });
    d.Press(IDC_FOLDER_NEW);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, RefusedFileNameMessage());
    // The new folder became the selected item, so this second attempt would have landed inside it.
    EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\Field (3)\\a")));

    // The folder went away: the failure is reported and nothing is added.
    TapPath({u"Storage Card", u"Maps", u"Empty"});
    // Removed behind the dialog's back: the tree still shows the folder, and creating something
    // below it has to fail.
    std::filesystem::remove_all(HostPath(u"\\Storage Card\\Maps\\Empty"));
    Script(IDD_KEYBOARD, [](DialogDriver& k) {
      k.SetText(IDC_KEYBOARD_TEXT, CString(u"Sub"));
      k.Press(static_cast<int>(kCeOkCommand));
    });
    d.Press(IDC_FOLDER_NEW);
    EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"File Error");
    EXPECT_EQ(b->Tree().GetChildItem(FindItem(d, u"Empty")), nullptr);

    // Cancel on the keyboard makes nothing.
    const size_t boxes = platform::test::MessageBoxes().size();
    Script(IDD_KEYBOARD, [](DialogDriver& k) { k.Press(IDCANCEL); });
    d.Press(IDC_FOLDER_NEW);
    EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
    d.Press(IDCANCEL);
  });
  CString path;
  PromptOpenFile(path, CString(u"All|*.*||"), CString(u"\\KSPMData\\Jobs"), CString());
}

// Covers the refusals that come before any question, and both answers to the question itself.
TEST_F(FileBrowserDialogTest, DeleteAsksFirstAndRefusesFullFolders) {
  Script(IDD_FILE_OPEN, [](DialogDriver& d) {
    // A folder with items: refused.
    TapPath({u"KSPMData", u"Jobs"});
    // Jobs has north.vgp and two folders below it in the tree, so no question is asked.
    d.Press(IDC_FOLDER_DELETE);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Cannot delete file: folder not empty.");

    // A file: the user says no, then yes.
    TapPath({u"KSPMData", u"Jobs", u"north.vgp"});
    // The answer is set before the press, since the message box opens during it.
    platform::test::AnswerMessageBox(IDNO);
    d.Press(IDC_FOLDER_DELETE);
    const auto& ask = platform::test::MessageBoxes().back();
    EXPECT_EQ(ask.text, u"Are you sure you want to delete the file: \\KSPMData\\Jobs\\north.vgp");
    EXPECT_EQ(ask.type & MB_YESNO, MB_YESNO);
    EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\north.vgp")));
    platform::test::AnswerMessageBox(IDYES);
    d.Press(IDC_FOLDER_DELETE);
    EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\north.vgp")));
    EXPECT_EQ(FindItem(d, u"north.vgp"), nullptr);

    // A top-level place only beeps.
    const int beeps = platform::BeepCount();
    // The card's row stands for a place and not for a folder that could be removed.
    TapPath({u"Storage Card"});
    d.Press(IDC_FOLDER_DELETE);
    EXPECT_EQ(platform::BeepCount(), beeps + 1);
    d.Press(IDCANCEL);
  });
  CString path;
  PromptOpenFile(path, CString(u"Logs|*.vgp||"), CString(), CString());
}

// The on-screen keyboard takes the new name here, and the tree item stays the same one while its
// text changes.
TEST_F(FileBrowserDialogTest, TappingTheSelectedLabelRenamesThroughTheKeyboard) {
  Script(IDD_FILE_OPEN, [](DialogDriver& d) {
    CFileBrowserDialog* b = BrowserOf(d);
    HTREEITEM north = FindItem(d, u"north.vgp");
    TapPath({u"KSPMData", u"Jobs", u"north.vgp"});
    Script(IDD_KEYBOARD, [](DialogDriver& k) {
      EXPECT_EQ(k.Text(IDC_KEYBOARD_TEXT), u"north.vgp");
      k.SetText(IDC_KEYBOARD_TEXT, CString(u"west.vgp"));
      k.Press(static_cast<int>(kCeOkCommand));
    });
    // The keyboard's script runs within this call, so the checks below already see the finished
    // rename.
    TapSelectedLabel(u"north.vgp");
    EXPECT_FALSE(b->IsEditingLabel());
    EXPECT_EQ(b->Tree().GetItemText(north), u"west.vgp");
    EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\west.vgp")));

    // The same name in another case is refused and the label stays.
    Script(IDD_KEYBOARD, [](DialogDriver& k) {
      k.SetText(IDC_KEYBOARD_TEXT, CString(u"WEST.VGP"));
      k.Press(static_cast<int>(kCeOkCommand));
    });
    // The renamed file is itself among the names compared, so a change of case alone counts as a
    // name in use.
    TapSelectedLabel(u"west.vgp");
    EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"Error Renaming File or Folder");
    EXPECT_EQ(b->Tree().GetItemText(north), u"west.vgp");
    d.Press(IDCANCEL);
  });
  CString path;
  PromptOpenFile(path, CString(u"Logs|*.vgp||"), CString(), CString());
}

TEST_F(FileBrowserDialogTest, WithAKeyboardOfItsOwnTheLabelIsEditedInPlace) {
  // With this setting no on-screen keyboard is expected: the test registers no script for one and
  // types straight into the label's box.
  GetAppSettings()->m_userPrefs.SetKeyboardType(2);
  Script(IDD_FILE_OPEN, [](DialogDriver& d) {
    CFileBrowserDialog* b = BrowserOf(d);
    HTREEITEM north = FindItem(d, u"north.vgp");
    TapPath({u"KSPMData", u"Jobs", u"north.vgp"});
    TapSelectedLabel(u"north.vgp");
    ASSERT_TRUE(b->IsEditingLabel());
    // The label's box starts with its whole text chosen: typing replaces it.
    platform::test::TypeText(u"up.vgp");
    // OK while a label is edited only ends the edit.
    d.Press(static_cast<int>(kCeOkCommand));
    EXPECT_TRUE(d.IsOpen());
    EXPECT_FALSE(b->IsEditingLabel());
    EXPECT_EQ(b->Tree().GetItemText(north), u"up.vgp");
    EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\up.vgp")));
    // An edit left by Escape changes nothing.
    TapSelectedLabel(u"up.vgp");
    ASSERT_TRUE(b->IsEditingLabel());
    platform::test::TypeText(u"gone.vgp");
    platform::test::PressKey(VK_ESCAPE);
    EXPECT_FALSE(b->IsEditingLabel());
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(b->Tree().GetItemText(north), u"up.vgp");
    d.Press(IDCANCEL);
  });
  CString path;
  PromptOpenFile(path, CString(u"Logs|*.vgp||"), CString(), CString());
}

}  // namespace
