// Every dialog template the program builds that holds an edit box, opened on
// the platform's dialog machinery with the toolkit's keyboard edits at each
// screen size the program takes: each box a tap reaches opens the on-screen
// keyboard, whose caption is the label the user reads for the box (the
// label's own window must come just before the boxes it heads). The walks of
// each library's layout test open their dialogs through their own classes,
// with the captions those give; this one reaches every template, those no
// walk opens too.
#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/settings/app_settings.h"
#include "foundation/ui/keyboard_dialog.h"
#include "foundation/ui/keyboard_edits.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testhooks.h"
#include "testing/layout_check.h"

namespace {

using KeyboardCaptionsTest = MapDocTest;

// A template's dialog with each of its edit boxes a keyboard edit that takes
// its caption from its label, as a dialog that gives none does.
class CTemplateDialog : public CDialog {
 public:
  explicit CTemplateDialog(const DialogTemplate& t) : CDialog(t.id), m_template(t) { SetTemplate(&m_template); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_edits.Attach(this, m_template);
    return TRUE;
  }

 private:
  const DialogTemplate& m_template;
  CKeyboardEditSet m_edits;
};

bool HoldsAnEditBox(const DialogTemplate& t) {
  for (const DialogItem& item : t.items)
    if (item.kind && platform::EqualsNoCase(std::u16string_view(item.kind), std::u16string_view(kEdit)) &&
        !(item.style & ES_READONLY) && !item.hidden)
      return true;
  return false;
}

// Opens each template (a page's as a pop-up of its own) at every screen size
// and walks its boxes by touch; the faults of the keyboards' captions.
std::vector<std::string> CaptionFaults(const std::vector<const DialogTemplate*>& templates) {
  std::vector<std::string> faults;
  for (const SIZE& s : testing_env::kScreenSizes) {
    platform::SetScreenSize(s.cx, s.cy);
    for (const DialogTemplate* t : templates) {
      DialogTemplate shown = *t;
      shown.style = (shown.style & ~WS_CHILD) | WS_POPUP;
      const std::string where = "template " + std::to_string(t->id) + " at " + testing_env::ScreenName();
      std::vector<std::string> all;
      bool opened = false;
      platform::test::ScriptDialog(t->id, [&](platform::test::DialogDriver& d) {
        opened = true;
        platform::PaintPendingWindows();
        testing_env::AddTouchFaults(d.Window(), where, all);
        SendMessageW(d.Window(), WM_COMMAND, IDCANCEL, 0);
      });
      CTemplateDialog(shown).DoModal();
      platform::test::DropDialogScripts(t->id);
      if (!opened) faults.push_back(where + ": did not open");
      // A template alone has none of the texts a dialog's code gives at run
      // time (unit labels, captions of its own): a box whose label, or the
      // window before it, is empty there, is left to its dialog's own walk.
      for (const std::string& f : all)
        if (f.find("keyboard's caption is \"\"") == std::string::npos && f.find(", its label ") != std::string::npos)
          faults.push_back(f);
    }
  }
  platform::SetScreenSize(240, 320);
  return faults;
}

TEST_F(KeyboardCaptionsTest, EveryEditBoxOfEveryTemplateShowsItsLabelOnItsKeyboard) {
  GetAppSettings();
  std::vector<const DialogTemplate*> templates;
  for (const DialogTemplate* t : RegisteredDialogTemplates())
    if (t->id != IDD_KEYBOARD && HoldsAnEditBox(*t)) templates.push_back(t);
  EXPECT_GT(templates.size(), 30u);
  std::cout << templates.size() << " templates hold edit boxes\n";
  const std::vector<std::string> faults = CaptionFaults(templates);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

// A planted fault: labels listed before all the boxes they head, as a
// dialog of coordinates once had them, give the first box the last label's
// text, at every screen size.
TEST_F(KeyboardCaptionsTest, TheWalkFindsLabelsListedBeforeTheBoxesTheyHead) {
  const DialogTemplate planted{61003,
                               u"Planted",
                               WS_POPUP | WS_CAPTION,
                               156,
                               60,
                               u"MS Sans Serif",
                               8,
                               {{-1, kStatic, SS_LEFT, u"Deg.", 4, 4, 44, 10},
                                {-1, kStatic, SS_LEFT, u"Min.", 54, 4, 44, 10},
                                {101, kEdit, WS_BORDER, u"", 4, 14, 44, 12},
                                {102, kEdit, WS_BORDER, u"", 54, 14, 44, 12}}};
  ASSERT_TRUE(HoldsAnEditBox(planted));
  const std::vector<std::string> faults = CaptionFaults({&planted});
  ASSERT_EQ(faults.size(), std::size(testing_env::kScreenSizes)) << testing_env::JoinFaults(faults);
  for (const std::string& f : faults)
    EXPECT_NE(f.find("EDIT 101 ("), std::string::npos) << f;
  EXPECT_NE(faults.front().find("its keyboard's caption is \"Min.\", its label STATIC -1 \"Deg.\""), std::string::npos)
      << faults.front();
}

}  // namespace
