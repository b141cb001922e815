// The toolkit's own dialogs (keyboard, colour picker, file browser in both
// forms and folder choice), opened at each screen size the program takes:
// nothing lies outside its dialog or the screen, no two controls overlap,
// nothing that takes a tap is covered and no label is cut.
#include <gtest/gtest.h>

#include "foundation/ui/color_picker.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/keyboard_dialog.h"
#include "foundation/ui/select_folder_dialog.h"
#include "foundation/ui/ui_test_env.h"
#include "testing/layout_check.h"

namespace {

class ToolkitDialogsLayoutTest : public UiTest {};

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

}  // namespace
