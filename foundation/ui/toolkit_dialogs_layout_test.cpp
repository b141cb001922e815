// The toolkit's own dialogs (keyboard, colour picker, file browser in both
// forms and folder choice), opened at each screen size the program takes:
// nothing lies outside its dialog or the screen, no two controls overlap,
// nothing that takes a tap is covered and no label is cut; and the walk by
// touch, which finds the boxes no keyboard fills and the keyboards whose
// caption is not their box's label.
#include <gtest/gtest.h>

#include "foundation/ui/color_picker.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/keyboard_dialog.h"
#include "foundation/ui/keyboard_edits.h"
#include "foundation/ui/select_folder_dialog.h"
#include "foundation/ui/ui_test_env.h"
#include "testing/layout_check.h"

namespace {

class ToolkitDialogsLayoutTest : public UiTest {};

// The walk by touch waits for the keyboard by its template.
static_assert(testing_env::kKeyboardTemplateId == IDD_KEYBOARD);

TEST_F(ToolkitDialogsLayoutTest, EveryDialogFitsEveryScreen) {
  MakeFile(u"\\KSPMData\\Jobs\\north.vgp");
  MakeFolder(u"\\KSPMData\\Templates");
  CString text = u"North 40", path = u"\\KSPMData\\Jobs\\north.vgp", folder = u"\\KSPMData\\Jobs";
  COLORREF colour = 0;
  const CString types(u"All Files (*.*)\0*.*\0\0", 21);
  const std::vector<testing_env::LayoutCase> cases = {
      {"keyboard", IDD_KEYBOARD, [&] { CKeyboardDialog(nullptr, text, u"Field Name", 64, false, false).DoModal(); }},
      {"keyboard_numbers", IDD_KEYBOARD, [&] { CKeyboardDialog(nullptr, text, u"Width", 64, false, true).DoModal(); }},
      {"color_picker", IDD_COLOR_PICKER, [&] { CColorPickerPage(nullptr, &colour).DoModal(); }},
      {"file_open", IDD_FILE_OPEN, [&] { CFileBrowserDialog(nullptr, true, &path, types, folder).DoModal(); }},
      {"file_new", IDD_FILE_NEW, [&] { CFileBrowserDialog(nullptr, false, &path, types, folder).DoModal(); }},
      {"select_folder", IDD_SELECT_FOLDER, [&] { CSelectFolderDlg(nullptr, &folder).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

// A keyboard box that loses what its keyboard gives it.
class CLosingEdit : public CKeyboardEdit {
 protected:
  void OnLButtonUp(UINT, CPoint) {
    CString text;
    PromptKeyboardText(this, text, u"Lost");
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CLosingEdit, CKeyboardEdit)
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

TEST_F(ToolkitDialogsLayoutTest, TheWalkByTouchFindsBoxesNoKeyboardFillsAndControlsNoTapReaches) {
  constexpr UINT kId = 61001;
  const DialogTemplate t{kId,
                         u"Walk",
                         WS_POPUP | WS_CAPTION,
                         0,
                         0,
                         u"MS Sans Serif",
                         8,
                         {{101, kEdit, WS_BORDER, u"plain", 4, 4, 60, 12},
                          {-1, kStatic, SS_LEFT, u"Name:", 4, 21, 30, 10},
                          {102, kEdit, WS_BORDER, u"keyboard", 36, 20, 60, 12},
                          {103, kEdit, WS_BORDER | ES_READONLY, u"read-only", 4, 36, 60, 12},
                          {104, kEdit, WS_BORDER | WS_DISABLED, u"disabled", 4, 52, 60, 12},
                          {105, kComboBox, CBS_DROPDOWN, u"", 4, 68, 60, 60},
                          {106, kEdit, WS_BORDER, u"lost", 4, 84, 60, 12},
                          {107, kButton, BS_PUSHBUTTON, u"Beyond", 140, 100, 60, 14},
                          {108, kButton, BS_PUSHBUTTON, u"Reached", 4, 100, 60, 14}}};
  CDialog dlg(kId);
  dlg.SetTemplate(&t);
  CKeyboardEdit keyboard;
  CLosingEdit losing;
  std::vector<std::string> faults;
  platform::test::ScriptDialog(kId, [&](platform::test::DialogDriver& d) {
    CWnd* dialog = CWnd::FromHandle(d.Window());
    ASSERT_TRUE(keyboard.SubclassDlgItem(102, dialog));
    ASSERT_TRUE(losing.SubclassDlgItem(106, dialog));
    testing_env::AddLayoutFaults(d.Window(), "walk", faults);
    testing_env::AddTouchFaults(d.Window(), "walk", faults);
    EXPECT_EQ(d.Text(102), u"keyboard") << "the text the walk typed is put back";
    keyboard.UnsubclassWindow();
    losing.UnsubclassWindow();
    SendMessageW(d.Window(), WM_COMMAND, IDCANCEL, 0);
  });
  dlg.DoModal();
  const std::string all = testing_env::JoinFaults(faults);
  SCOPED_TRACE(all);
  const struct {
    const char* control;
    const char* fault;  // null: none
  } cases[] = {
      {"EDIT 101 \"plain\"", "opens no keyboard when tapped"},
      {"EDIT 102", nullptr},
      {"EDIT 103", nullptr},
      {"EDIT 104", nullptr},
      {"COMBOBOX 105", "opens no keyboard when tapped"},
      {"EDIT 106 \"lost\"", "typed on its keyboard (which shows \"1\") reached it as \"lost\""},
      {"BUTTON 107 \"Beyond\"", "has its centre off the screen, where no tap reaches it"},
      {"BUTTON 108", nullptr},
  };
  for (const auto& c : cases) {
    const size_t at = all.find(c.control);
    if (!c.fault) {
      EXPECT_EQ(at, std::string::npos) << c.control;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.control;
    EXPECT_NE(all.find(c.fault, at), std::string::npos) << c.control;
  }
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

// The walk reads each keyboard's caption and finds the box whose keyboard
// does not show the label the user reads for it (on its row to its left, or
// above it): labels listed before all the boxes they head, a unit listed
// before its box, a box with no label that takes its neighbour's number. A
// caption the dialog gives a box, and a label with a hidden window between
// it and its box, are no fault.
TEST_F(ToolkitDialogsLayoutTest, TheWalkByTouchFindsKeyboardCaptionsThatAreNotTheBoxsLabel) {
  constexpr UINT kId = 61002;
  const DialogTemplate t{kId,
                         u"Captions",
                         WS_POPUP | WS_CAPTION,
                         0,
                         0,
                         u"MS Sans Serif",
                         8,
                         {{-1, kStatic, SS_LEFT, u"&Name:", 4, 6, 40, 10},
                          {101, kEdit, WS_BORDER, u"", 48, 4, 60, 12},
                          {-1, kStatic, SS_LEFT, u"Deg.", 4, 22, 44, 10},
                          {-1, kStatic, SS_LEFT, u"Min.", 54, 22, 44, 10},
                          {102, kEdit, WS_BORDER, u"41", 4, 32, 44, 12},
                          {103, kEdit, WS_BORDER, u"30", 54, 32, 44, 12},
                          {-1, kStatic, SS_LEFT, u"Width", 4, 50, 40, 10},
                          {201, kStatic, SS_LEFT, u"Hidden", 110, 50, 40, 10, 0, true},
                          {104, kEdit, WS_BORDER, u"", 48, 48, 60, 12},
                          {-1, kStatic, SS_LEFT, u"Rate", 4, 66, 40, 10},
                          {-1, kStatic, SS_LEFT, u"ft", 112, 66, 20, 10},
                          {105, kEdit, WS_BORDER, u"", 48, 64, 60, 12},
                          {106, kEdit, WS_BORDER, u"12", 4, 82, 60, 12},
                          {107, kEdit, WS_BORDER, u"", 4, 98, 60, 12}}};
  CDialog dlg(kId);
  dlg.SetTemplate(&t);
  CKeyboardEditSet edits;
  edits.SetCaption(106, u"Notes");
  std::vector<std::string> faults;
  platform::test::ScriptDialog(kId, [&](platform::test::DialogDriver& d) {
    edits.Attach(CWnd::FromHandle(d.Window()), t);
    testing_env::AddLayoutFaults(d.Window(), "captions", faults);
    testing_env::AddTouchFaults(d.Window(), "captions", faults);
    SendMessageW(d.Window(), WM_COMMAND, IDCANCEL, 0);
  });
  dlg.DoModal();
  const std::string all = testing_env::JoinFaults(faults);
  SCOPED_TRACE(all);
  const struct {
    const char* control;
    const char* fault;  // null: none
  } cases[] = {
      {"EDIT 101", nullptr},
      {"EDIT 102", "its keyboard's caption is \"Min.\", its label STATIC -1 \"Deg.\""},
      {"EDIT 103", "its keyboard's caption is \"41\", its label STATIC -1 \"Min.\""},
      {"EDIT 104", nullptr},
      {"EDIT 105", "its keyboard's caption is \"ft\", its label STATIC -1 \"Rate\""},
      {"EDIT 106", nullptr},
      {"EDIT 107", "its keyboard's caption is \"12\", and it shows no label"},
  };
  for (const auto& c : cases) {
    const size_t at = all.find(c.control);
    if (!c.fault) {
      EXPECT_EQ(at, std::string::npos) << c.control;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.control;
    EXPECT_NE(all.find(c.fault, at), std::string::npos) << c.control;
  }
  EXPECT_EQ(faults.size(), 4u);
}

}  // namespace
