// Every settings page, dialog and property sheet page of the settings menu,
// opened at each screen size the program takes: nothing lies outside its
// dialog or the screen, no two controls overlap (a group box holds controls
// whole), no tab, button or edit is covered, and no label is cut. Pictures of
// the pages at 240 x 320 and 480 x 640 go to PLOTMARK_GALLERY_DIR when set.
#include <functional>
#include <string>
#include <vector>

#include "app/shell/modules_dialog.h"
#include "app/shell/settings/general_pages.h"
#include "app/shell/settings/guidance_pages.h"
#include "app/shell/settings/logging_pages.h"
#include "app/shell/settings/measurement_pages.h"
#include "app/shell/settings/settings_card.h"
#include "app/shell/settings/settings_test_env.h"
#include "app/shell/settings/sync_page.h"
#include "app/shell/settings/vra_sheet.h"
#include "foundation/ui/keyboard_dialog.h"
#include "positioning/pages/gps_settings_sheet.h"
#include "testing/layout_check.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// A script is matched to its dialog by templateId, which therefore has to be the template that
// open brings up. For a sheet that is the template of its first page.
struct Opened {
  const char* name;
  UINT templateId;  // sheets: their first page's
  std::function<void()> open;
};

// The page is built inside the returned function and not when the table is filled, so each call
// gets a fresh page, created after the screen size has been set.
template <class Page>
std::function<void()> Page0() {
  return [] {
    Page page(nullptr);
    page.DoModal();
  };
}

class SettingsLayoutTest : public SettingsPagesTest {
 protected:
  // Checks the open dialog (every page of a sheet) and keeps pictures.
  void Check(DialogDriver& d, const std::string& name, const SIZE& s, int pages) {
    // With pages at 1 the dialog is a plain one: SelectPage is skipped and the name carries no
    // page number. For a sheet the pages are selected in turn, counted from 0.
    for (int page = 0; page < pages; ++page) {
      if (pages > 1) d.SelectPage(page);
      // Selecting a page leaves painting pending; it is finished here so that the picture taken
      // below shows the page as it stands.
      platform::PaintPendingWindows();
      testing_env::AddLayoutFaults(
          d.Window(), name + (pages > 1 ? " page " + std::to_string(page) : std::string()) + " at " + testing_env::ScreenName(),
          faults_);
      testing_env::AddTouchFaults(
          d.Window(), name + (pages > 1 ? " page " + std::to_string(page) : std::string()) + " at " + testing_env::ScreenName(),
          faults_);
      // The file name joins name, page and size: page 2 of advanced_vra at 480 x 640 becomes
      // settings_advanced_vra_2_480x640.
      if ((s.cx == 240 && s.cy == 320) || (s.cx == 480 && s.cy == 640)) {
        std::string file = "settings_" + name + (pages > 1 ? "_" + std::to_string(page) : std::string()) + "_" +
                           std::to_string(s.cx) + "x" + std::to_string(s.cy);
        Screenshot(file);
      }
    }
  }
  // Faults gather here over all dialogs and screen sizes and are asserted once at the end, so one
  // run lists them all and doesn't stop at the first.
  std::vector<std::string> faults_;
};

TEST_F(SettingsLayoutTest, EverySettingsPageFitsEveryScreen) {
  // The select_data_item entry captures these two by reference, so they are declared before the
  // table and outlive each call of its open function.
  int templateIndex = 0;
  std::int32_t itemId = 0;
  const std::vector<Opened> dialogs = {
      {"measurement_system", IDD_MEASUREMENT_SYSTEM, Page0<CMeasurementSystemPage>()},
      {"custom_measurement", IDD_CUSTOM_MEASUREMENT, Page0<CCustomMeasurementDlg>()},
      {"coordinate_system", IDD_COORDINATE_SYSTEM, Page0<CCoordinateSystemPage>()},
      {"errors_warnings", IDD_ERRORS_WARNINGS, Page0<CErrorsWarningsPage>()},
      {"file_export", IDD_FILE_EXPORT, Page0<CFileExportPage>()},
      {"keyboard", IDD_KEYBOARD_SETTINGS, Page0<CKeyboardSettingsPage>()},
      {"language", IDD_LANGUAGE_SETTINGS,
       [] {
         CLanguageSettingsPage page(nullptr, true);
         page.DoModal();
       }},
      {"auto_logging", IDD_AUTO_LOGGING, Page0<CAutoLoggingPage>()},
      {"offset", IDD_OFFSET, Page0<COffsetPage>()},
      {"sample_ids", IDD_SAMPLE_IDS, Page0<CSampleIdsPage>()},
      {"map_display_list", IDD_MAP_DISPLAY_LIST, Page0<CMapDisplayListPage>()},
      {"select_data_item", IDD_SELECT_DATA_ITEM,
       [&] {
         CSelectDataItemDlg dlg(nullptr, templateIndex, itemId);
         dlg.DoModal();
       }},
      {"3d", IDD_3D_VIEW, Page0<C3DViewPage>()},
      {"advanced_logging", IDD_ADVANCED_LOGGING, Page0<CAdvancedLoggingPage>()},
      {"job_settings", IDD_JOB_SETTINGS, Page0<CJobSettingsPage>()},
      {"sync", IDD_SYNC_SETTINGS, Page0<CSyncSettingsPage>()},
      {"advanced_display", IDD_ADVANCED_DISPLAY, Page0<CAdvancedDisplayPage>()},
      {"swath_patterns", IDD_SWATH_PATTERNS, Page0<CSwathPatternsDlg>()},
      {"holmtrack_indicator", IDD_GUIDANCE_DISPLAY, Page0<CGuidanceDisplayPage>()},
      {"holmtrack_lightbar", IDD_GUIDANCE_LIGHTBAR, Page0<CGuidanceLightbarPage>()},
      {"onscreen_lightbar", IDD_ONSCREEN_LIGHTBAR, Page0<COnScreenLightbarDlg>()},
      {"headlands", IDD_HEADLANDS_ALERT, Page0<CHeadlandsAlertPage>()},
      {"beamrow_lightbar", IDD_BEAMROW_LIGHTBAR, Page0<CBeamrowLightbarPage>()},
      {"modules", IDD_MODULES, Page0<CModulesDlg>()},
      {"settings_card", IDD_SETTINGS_CARD,
       [] {
         CSettingsCardDlg dlg(nullptr, true);
         dlg.DoModal();
       }},
  };
  // The size is set before anything opens, because every dialog is built anew for each size and
  // has to find the new screen when it is created.
  for (const SIZE& s : testing_env::kScreenSizes) {
    platform::SetScreenSize(s.cx, s.cy);
    for (const Opened& o : dialogs) {
      // The script must be in place before open runs: DoModal does not return until the dialog
      // ends, and it is the script's IDCANCEL that ends it. Capturing by reference is fine since
      // open returns within the same pass of the loop.
      ScriptDialog(o.templateId, [&](DialogDriver& d) {
        Check(d, o.name, s, 1);
        d.Press(IDCANCEL);
      });
      o.open();
    }
    // The sheets, every page.
    ScriptDialog(IDD_VRA_GENERAL, [&](DialogDriver& d) {
      Check(d, "advanced_vra", s, 4);
      d.PressSheetButton(PSBTN_CANCEL);
    });
    {
      // The module is switched on before the sheet is constructed, and the script above counts on
      // four pages. If a page is added to the sheet, that number has to follow or the new page
      // goes unchecked.
      SetVraModuleOn(true);
      CAdvancedVraSheet sheet(nullptr);
      RunAdvancedVraOptions(sheet);
    }
    ScriptDialog(IDD_GPS_SOURCE_PAGE, [&](DialogDriver& d) {
      // The number of pages is read from the sheet's tab control, so this check follows the sheet
      // when pages are added or removed.
      const int pages = static_cast<int>(::SendMessageW(::GetDlgItem(d.Window(), AFX_IDC_TAB_CONTROL), TCM_GETITEMCOUNT, 0, 0));
      Check(d, "gps_settings", s, pages);
      d.PressSheetButton(PSBTN_CANCEL);
    });
    {
      CGpsSettingsSheet sheet(nullptr);
      sheet.DoModal();
    }
  }
  // A message box or further dialog that came up without a script is recorded by the test
  // platform. Without this check such a surprise would pass unnoticed.
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
  EXPECT_TRUE(faults_.empty()) << faults_.size() << " faults:\n" << testing_env::JoinFaults(faults_);
}

// Every edit box of the settings pages opens the on-screen keyboard when
// tapped (Keyboard Settings "Pop-up"), with the caption its page gives or
// else its label's text; what is typed there comes back into the box.
TEST_F(SettingsLayoutTest, EveryEditOfTheSettingsPagesOpensTheKeyboard) {
  // Set before the first page opens, as the edits are tapped with this keyboard type in force in
  // every case below.
  Settings().m_userPrefs.m_KeyboardType = 1;
  struct Case {
    const char* page;
    UINT templateId;
    std::function<void()> open;
    int edit;
    const char16_t* caption;  // null: the label's text, taken at the first tap
  };
  // One row stands for one edit box, given by its control id. A page with two edits, such as
  // Offset with 103 and 101, is listed twice and opened afresh for each.
  const Case cases[] = {
      {"measurement", IDD_MEASUREMENT_SYSTEM, Page0<CMeasurementSystemPage>(), 107, u"after"},
      {"auto close", IDD_AUTO_LOGGING, Page0<CAutoLoggingPage>(), 105, u"Auto-close boundaries within"},
      {"auto time", IDD_AUTO_LOGGING, Page0<CAutoLoggingPage>(), 101, nullptr},
      {"offset vertical", IDD_OFFSET, Page0<COffsetPage>(), 103, u"Vertical Offset"},
      {"offset horizontal", IDD_OFFSET, Page0<COffsetPage>(), 101, u"Horizontal Offset"},
      {"headlands", IDD_HEADLANDS_ALERT, Page0<CHeadlandsAlertPage>(), 102, u"when within"},
      {"indicator distance", IDD_GUIDANCE_DISPLAY, Page0<CGuidanceDisplayPage>(), 102, u"ft"},
      {"indicator pixels", IDD_GUIDANCE_DISPLAY, Page0<CGuidanceDisplayPage>(), 103, u"pixels"},
      {"3d", IDD_3D_VIEW, Page0<C3DViewPage>(), 102, nullptr},
      {"sync", IDD_SYNC_SETTINGS, Page0<CSyncSettingsPage>(), 102, nullptr},
      {"custom", IDD_CUSTOM_MEASUREMENT, Page0<CCustomMeasurementDlg>(), 101, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    bool typed = false;
    ScriptDialog(c.templateId, [&](DialogDriver& d) {
      // FromHandle gives back a plain temporary CWnd when no object is attached to the control, so
      // a null cast means that the page never made this edit a CKeyboardEdit.
      auto* edit = dynamic_cast<CKeyboardEdit*>(CWnd::FromHandle(d.Control(c.edit)));
      ASSERT_NE(edit, nullptr) << "a keyboard edit";
      // A caption given by the page is there before any tap and is compared now. One taken from
      // the label exists only after the tap, so it is looked at further down.
      if (c.caption) { EXPECT_EQ(edit->GetCaption(), CString(c.caption)); }
      ::EnableWindow(edit->m_hWnd, TRUE);
      // The keyboard opens modally from within the tap, so its script is registered first. It
      // types 12 and closes with the OK command, and typed records that it ran at all.
      ScriptDialog(IDD_KEYBOARD, [&](DialogDriver& k) {
        k.SetText(IDC_KEYBOARD_TEXT, u"12");
        k.Press(static_cast<int>(kCeOkCommand));
        typed = true;
      });
      // Tap comes back once the keyboard has closed, so the text can be compared straight away.
      d.Tap(c.edit);
      EXPECT_TRUE(typed) << "the keyboard opened";
      EXPECT_EQ(d.Text(c.edit), CString(u"12"));
      if (!c.caption) { EXPECT_FALSE(edit->GetCaption().IsEmpty()) << "the label's text"; }
      d.Press(IDCANCEL);
    });
    c.open();
  }
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

}  // namespace
