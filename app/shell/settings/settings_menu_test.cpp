/*
 * Drives the settings menu inside a CPlotmarkView and checks what a user would see: which buttons
 * show, where they lie and which dialog a tap opens. Start builds the view for a module value and
 * a screen size and fetches the menu from it, so it has to run before the helpers that read or tap
 * buttons. Those helpers work on visible buttons, by index or by text. Dialogs are answered by
 * scripts that a test queues before the tap that opens them, and a bus listener records the
 * messages that menu items send.
 */
#include "app/shell/settings/settings_menu.h"

#include <memory>
#include <vector>

#include "app/shell/plotmark_view.h"
#include "app/shell/settings/general_pages.h"
#include "app/shell/settings/guidance_pages.h"
#include "app/shell/settings/logging_pages.h"
#include "app/shell/settings/measurement_pages.h"
#include "app/shell/settings/settings_test_env.h"
#include "app/shell/settings/sync_page.h"
#include "app/shell/settings/vra_sheet.h"
#include "exchange/attributes/choice_lists.h"
#include "exchange/grid/sample_grid_sheet.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/module_eval.h"
#include "foundation/text/file_utils.h"
#include "jobs/screens/history_dialogs.h"
#include "mapview/dialogs/display_dialogs.h"
#include "positioning/pages/gps_settings_sheet.h"
#include "positioning/pages/laser_setup_dlg.h"
#include "positioning/pages/tilt_compensation_dlg.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/formula_dialogs.h"

namespace {

// Records the few bus messages the tests look at and plays a program with running devices when
// devicesRunning is set.
class BusSpy : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    // The filter keeps other traffic out of seen, so a test can rely on its first and last
    // entries. Of the BusCommand messages, just BusCmdDeviceSetup is kept.
    if (message == BusMeasurementSystem || message == BusUnitsApplied || (message == BusCommand && code == BusCmdDeviceSetup))
      seen.push_back({message, code, data});
    // The device query gets the flag as its answer; every other message gets false, the recorded
    // ones included.
    if (message == BusCommand && code == BusQueryVraDevices1) return devicesRunning;
    return false;
  }
  struct Seen {
    int message, code;
    std::intptr_t data;
  };
  std::vector<Seen> seen;
  bool devicesRunning = false;
};

class SettingsMenuTest : public SettingsPagesTest {
 protected:
  // Modules, port source and screen size are set before the view is built, so that the menu is
  // made with them in place. The default 35 is 32 + 2 + 1. A failing ASSERT leaves this helper,
  // not the test that called it.
  void Start(int modules = 35, int width = 240, int height = 320) {
    platform::SetScreenSize(width, height);
    Settings().m_userPrefs.m_Modules = modules;
    Settings().m_gpsPort.m_Source = 2;
    view = std::make_unique<CPlotmarkView>();
    view->Setup();
    menu = dynamic_cast<CSettingsMenuWnd*>(view->GetSettingsMenu());
    ASSERT_NE(menu, nullptr);
    view->OnCommand(ID_VIEW_SETTINGS, 0);
  }
  // The view goes first, while the environment of the base fixture still stands.
  void TearDown() override {
    view.reset();
    SettingsPagesTest::TearDown();
  }
  // Texts of the visible item buttons in index order; the loop stops short of the back button at
  // index 9. Hidden buttons are skipped, so a gap between items would not show in the result.
  std::vector<CString> Labels() {
    std::vector<CString> labels;
    for (int i = 0; i < 9; ++i)
      if (menu->GetButton(i).IsWindowVisible()) labels.push_back(menu->GetButton(i).GetText());
    return labels;
  }
  // The back button has index 9: kBackButton 110 minus kFirstButton 101.
  bool BackShown() { return menu->GetButton(9).IsWindowVisible() != FALSE; }
  // Taps the middle of the button. A client rectangle starts at 0,0, so half of right and bottom
  // is the centre: a button of 110 by 50 is tapped at 55,25.
  void Press(int index) {
    RECT r{};
    menu->GetButton(index).GetClientRect(&r);
    platform::test::TapWindow(menu->GetButton(index).GetSafeHwnd(), r.right / 2, r.bottom / 2);
  }
  // Presses the first visible button with this text, the back button included. Without a match the
  // failure is not fatal, and the test runs on from wherever the menu stands.
  void PressLabel(const char16_t* label) {
    for (int i = 0; i < 10; ++i)
      if (menu->GetButton(i).IsWindowVisible() && menu->GetButton(i).GetText() == CString(label)) return Press(i);
    ADD_FAILURE() << "no button " << CString(label);
  }
  static std::vector<CString> Texts(std::initializer_list<const char16_t*> texts) {
    std::vector<CString> out;
    for (const char16_t* t : texts) out.emplace_back(t);
    return out;
  }

  std::unique_ptr<CPlotmarkView> view;
  // Fetched from the view by Start and not owned here; after view.reset() it must not be used
  // until the next Start.
  CSettingsMenuWnd* menu = nullptr;
};

TEST_F(SettingsMenuTest, TheTopLevelShowsSixGroupsAndBackClimbsOutOfAGroup) {
  Start();
  EXPECT_TRUE(menu->IsWindowVisible());
  std::vector<CString> groups = Texts({u"Settings", u"Logging", u"Display", u"Advanced", u"Resources"});
  // The sixth label is the guidance product's name, which is asked for at run time and so cannot
  // stand in the fixed list.
  groups.push_back(GetGuidanceProductName());
  EXPECT_EQ(Labels(), groups);
  EXPECT_FALSE(BackShown());
  PressLabel(u"Display");
  EXPECT_EQ(Labels().size(), 8u);
  EXPECT_TRUE(BackShown());
  Press(9);
  EXPECT_EQ(Labels().size(), 6u);
  EXPECT_FALSE(BackShown());
  // Another page hides the menu; it comes back at the group where the user left it.
  PressLabel(u"Advanced");
  view->OnCommand(ID_VIEW_MAP, 0);
  EXPECT_FALSE(menu->IsWindowVisible());
  view->OnCommand(ID_VIEW_SETTINGS, 0);
  EXPECT_EQ(menu->GetCurrentNode().m_label, CString(u"Advanced"));
}

// Each case builds a fresh view and compares one group's labels, order included. In Resources the
// value 32 gives two items and 1 gives seven; in Logging 32 gives two and 2 | 4 | 32, which is 38,
// gives seven.
TEST_F(SettingsMenuTest, ItemsFollowTheModulesTheEditionAndTheLanguagesFolder) {
  struct Case {
    int modules;
    bool languages;
    const char16_t* group;
    std::vector<CString> items;
  } cases[] = {
      {32, false, u"Settings",
       Texts({u"Measurement System", u"Coordinate System", u"GPS Settings", u"Errors and Warnings",
              u"Exporting Log Files", u"Keyboard Settings"})},
      {32, true, u"Settings",
       Texts({u"Measurement System", u"Coordinate System", u"GPS Settings", u"Errors and Warnings",
              u"Exporting Log Files", u"Keyboard Settings", u"Language"})},
      {32, false, u"Resources", Texts({u"Project", u"Fields"})},
      {1, false, u"Resources",
       Texts({u"Project", u"Fields", u"People", u"Equipment", u"Supplies", u"Lists", u"Field History"})},
      {32, false, u"Logging", Texts({u"Auto Logging", u"Offset"})},
      {2 | 4 | 32, false, u"Logging",
       Texts({u"Auto Logging", u"Offset", u"Sample IDs", u"Sample Grid Setup", u"Pick Lists", u"Database Templates",
              u"Device Setup"})},
      {32, false, u"Advanced",
       Texts({u"Laser Range Finder", u"Job Settings", u"AVL/Sync", u"Tilt Compensation", u"Custom Formulas",
              u"Display Options"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.group) + (c.languages ? u" with languages" : u""));
    ResetApplicationFolders();
    // The folder has to exist before Start, because the menu is built there and the Language item
    // depends on it.
    if (c.languages) testing_env::MakeDeviceFolder(JoinPath(GetProgramFolder(), u"Languages\\Deutsch"));
    Start(c.modules);
    PressLabel(c.group);
    EXPECT_EQ(Labels(), c.items);
    // The buttons close up: the first hidden button follows the last item.
    EXPECT_FALSE(c.items.size() < 9 && menu->GetButton(static_cast<int>(c.items.size())).IsWindowVisible());
    // Without this the next Start would construct its view while the old one is still alive, since
    // the assignment destroys the old view last.
    view.reset();
    // Removed again so that the following cases run without a languages folder.
    if (c.languages) DeleteFolderTree(JoinPath(GetProgramFolder(), u"Languages"));
  }
}

// The menu is inside Resources when the modules change, so it must both leave the group and
// rebuild it: two items before, seven after.
TEST_F(SettingsMenuTest, ChangedModulesReturnTheMenuToTheTopWithTheNewItems) {
  Start(32);
  PressLabel(u"Resources");
  EXPECT_EQ(Labels().size(), 2u);
  SetFieldRecordsModuleOn(true);
  // The checks follow with no message loop in between, so the menu has to be rebuilt by the time
  // Send returns.
  CMessageBus::Send(BusModulesChanged, 1, 0);
  EXPECT_FALSE(BackShown());
  EXPECT_EQ(Labels().size(), 6u);
  PressLabel(u"Resources");
  EXPECT_EQ(Labels().size(), 7u);
}

// Repeats the layout sums for a strip 480 wide with two columns and five rows, 5 apart. With a
// client width of 640, left is 80, c is 465 / 2 = 232 and x0 is 80 + 240 - 232 - 2 = 86, so the
// right column starts at 86 + 232 + 5 = 323.
TEST_F(SettingsMenuTest, AWideScreenLaysTheButtonsOutInACentredStrip) {
  Start(35, 640, 480);
  RECT client{};
  menu->GetClientRect(&client);
  const int left = (client.right - 480) / 2;
  const int h = client.bottom > 480 ? 480 : client.bottom;
  const int top = client.bottom > 480 ? (client.bottom - 480) / 2 : 0;
  const int c = (480 - 15) / 2, row = (h - 25) / 5;
  const int x0 = left + 240 - (480 - 15) / 2 - 2;
  // The first and last rows, both columns. Buttons 8 and 9 are hidden at the top level, yet they
  // must have their places too.
  for (int i : {0, 1, 8, 9}) {
    RECT r{};
    menu->GetButton(i).GetWindowRect(&r);
    menu->ScreenToClient(&r);
    SCOPED_TRACE(i);
    EXPECT_EQ(r.left, i % 2 ? x0 + c + 5 : x0);
    EXPECT_EQ(r.top, top + 5 + (i / 2) * (row + 5));
    EXPECT_EQ(r.right - r.left, c);
    EXPECT_EQ(r.bottom - r.top, row);
  }
}

// Every item opens what it names, its page or the dialog of its subsystem.
// (The resource items work in an open project: the program's session tests
// tap them.)
TEST_F(SettingsMenuTest, EveryItemOpensItsPageOrDialog) {
  // The pick lists, as the program's start-up makes them.
  HookScope hooks{PM_HOOK(ChoiceLists)};
  // Handed over by address, so it has to stay in scope for all the taps below.
  CChoiceLists lists;
  SetChoiceLists(&lists);
  BusSpy spy;
  // 63 sets all six low bits, which brings in Advanced Logging and Advanced VRA, both missing from
  // the Advanced group with 32.
  Start(63);
  struct Item {
    // Null stands for the guidance group, whose label is known only at run time.
    const char16_t* group;
    const char16_t* item;
    UINT dialog;
    bool sheet;  // ended by the sheet's Cancel
  } items[] = {
      {u"Settings", u"Measurement System", IDD_MEASUREMENT_SYSTEM, false},
      {u"Settings", u"Coordinate System", IDD_COORDINATE_SYSTEM, false},
      {u"Settings", u"GPS Settings", IDD_GPS_SOURCE_PAGE, true},
      {u"Settings", u"Errors and Warnings", IDD_ERRORS_WARNINGS, false},
      {u"Settings", u"Exporting Log Files", IDD_FILE_EXPORT, false},
      {u"Settings", u"Keyboard Settings", IDD_KEYBOARD_SETTINGS, false},
      {u"Logging", u"Auto Logging", IDD_AUTO_LOGGING, false},
      {u"Logging", u"Offset", IDD_OFFSET, false},
      {u"Logging", u"Sample IDs", IDD_SAMPLE_IDS, false},
      {u"Logging", u"Sample Grid Setup", IDD_SAMPLE_GRID_CREATE, true},
      {u"Logging", u"Pick Lists", IDD_PICK_LISTS, false},
      {u"Logging", u"Database Templates", IDD_TEMPLATE_LIST, false},
      {u"Logging", u"Device Setup", IDD_DEVICE_SETUPS, false},
      {u"Display", u"Current Position", IDD_POSITION_MARKER, false},
      {u"Display", u"Grid", IDD_GRID_DISPLAY, false},
      {u"Display", u"Map Data Display", IDD_MAP_DISPLAY_LIST, false},
      {u"Display", u"Boundary", IDD_BOUNDARY_DISPLAY, false},
      {u"Display", u"Path", IDD_PATH_DISPLAY, false},
      {u"Display", u"Points", IDD_POINT_DISPLAY, false},
      {u"Display", u"Background", IDD_BACKGROUND_DISPLAY, false},
      {u"Display", u"3D", IDD_3D_VIEW, false},
      {u"Advanced", u"Advanced Logging", IDD_ADVANCED_LOGGING, false},
      {u"Advanced", u"Laser Range Finder", IDD_LASER_SETUP, false},
      {u"Advanced", u"Job Settings", IDD_JOB_SETTINGS, false},
      {u"Advanced", u"AVL/Sync", IDD_SYNC_SETTINGS, false},
      {u"Advanced", u"Tilt Compensation", IDD_TILT_COMPENSATION, false},
      {u"Advanced", u"Advanced VRA", IDD_VRA_GENERAL, false},
      {u"Advanced", u"Custom Formulas", IDD_CUSTOM_FORMULAS, false},
      {u"Advanced", u"Display Options", IDD_ADVANCED_DISPLAY, false},
      {nullptr, u"Swath Patterns", IDD_SWATH_PATTERNS, false},
      {nullptr, u"Indicator", IDD_GUIDANCE_DISPLAY, false},
      {nullptr, u"Lightbar", IDD_GUIDANCE_LIGHTBAR, false},
      {nullptr, u"Headlands", IDD_HEADLANDS_ALERT, false},
      {nullptr, u"Beamrow", IDD_BEAMROW_LIGHTBAR, false},
  };
  const CString guidance = GetGuidanceProductName();
  for (const Item& item : items) {
    SCOPED_TRACE(CString(item.item));
    PressLabel(item.group ? item.group : guidance.GetString());
    bool opened = false;
    // Queued before the tap, because the dialog runs inside it. The script writes to opened by
    // reference, so it has to be done before this round of the loop ends.
    platform::test::ScriptDialog(item.dialog, [&](platform::test::DialogDriver& d) {
      opened = true;
      // A sheet's Cancel button belongs to the sheet, not to the page whose template is scripted.
      if (item.sheet) d.PressSheetButton(PSBTN_CANCEL);
      else d.Press(IDCANCEL);
    });
    PressLabel(item.item);
    EXPECT_TRUE(opened);
    // Back at the group the item belongs to.
    EXPECT_TRUE(BackShown());
    // Back to the top level, where the next round looks for its group.
    Press(9);
  }
  // Catches a dialog that came up without a script, such as a second one behind the expected
  // dialog.
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
  // The measurement item announces the change however the page ended.
  ASSERT_FALSE(spy.seen.empty());
  EXPECT_EQ(spy.seen[0].message, BusMeasurementSystem);
  // Device Setup with running devices only asks their own set-up.
  spy.devicesRunning = true;
  PressLabel(u"Logging");
  PressLabel(u"Device Setup");
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
  EXPECT_EQ(spy.seen.back().code, BusCmdDeviceSetup);
}

// Takes pictures and has no expectations of its own; a missing label still fails through
// PressLabel.
TEST_F(SettingsMenuTest, Screenshots) {
  Start(63);
  Screenshot("settings_menu");
  PressLabel(u"Settings");
  Screenshot("settings_menu_settings");
  struct Shot {
    const char16_t* group;
    const char16_t* item;
    UINT page;
    const char* name;
  } shots[] = {
      {u"Settings", u"Measurement System", IDD_MEASUREMENT_SYSTEM, "settings_measurement_system"},
      {u"Settings", u"Coordinate System", IDD_COORDINATE_SYSTEM, "settings_coordinate_system"},
      {u"Logging", u"Auto Logging", IDD_AUTO_LOGGING, "settings_auto_logging"},
      {u"Advanced", u"AVL/Sync", IDD_SYNC_SETTINGS, "settings_sync"},
      {nullptr, u"Lightbar", IDD_GUIDANCE_LIGHTBAR, "settings_lightbar"},
      {u"Display", u"3D", IDD_3D_VIEW, "settings_3d"},
  };
  // Leaves the Settings group opened for the second picture, as each round starts at the top
  // level.
  Press(9);
  for (const Shot& shot : shots) {
    PressLabel(shot.group ? shot.group : GetGuidanceProductName().GetString());
    platform::test::ScriptDialog(shot.page, [&](platform::test::DialogDriver& d) {
      // Taken inside the script, since the page exists only while its modal loop runs.
      Screenshot(shot.name);
      d.Press(IDCANCEL);
    });
    PressLabel(shot.item);
    Press(9);
  }
}

}  // namespace
