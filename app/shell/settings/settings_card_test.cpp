/*
 * Tests saving to and loading from a card on two made-up storage folders, through the dialog,
 * through SaveToCard directly and through the main window's menu. Files are placed and read as
 * device files, so a test can prepare a card, damage it or play a second device by resetting the
 * settings between a save and a load. Outcomes are read from the last recorded message box and
 * from the files left behind.
 */
#include "app/shell/settings/settings_card.h"

#include <gtest/gtest.h>

#include "app/shell/plotmark_view.h"
#include "app/shell/settings/settings_test_env.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/settings_export.h"
#include "foundation/text/file_utils.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Adds two empty cards to the settings fixture. "\Storage Card" answers to storage folder number
// 1, which the direct SaveToCard call relies on.
class SettingsCardTest : public SettingsPagesTest {
 protected:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    testing_env::MakeDeviceFolder(u"\\Storage Card");
    testing_env::MakeDeviceFolder(u"\\SD Card");
  }
  // Runs the dialog, picks the card by its text and presses Save or Load.
  void Press(bool save, const char16_t* card) {
    // The script is set before DoModal runs it. The action leaves the dialog open, so IDOK, its
    // Close button, has to end the run.
    ScriptDialog(IDD_SETTINGS_CARD, [&](DialogDriver& d) {
      if (card) {
        EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_CARD_FOLDER), card)) << touch_day::Listing();
      }
      d.Press(IDC_CARD_ACTION);
      d.Press(IDOK);
    });
    CSettingsCardDlg dialog(nullptr, save);
    dialog.DoModal();
  }
};

TEST_F(SettingsCardTest, SettingsWrittenToACardReadBackTheSame) {
  testing_env::WriteDeviceFile(u"\\Choice.ini", "[Crop]\r\nWheat\r\n");
  CAppSettings& s = Settings();
  s.m_userPrefs.m_IsMetric = true;
  s.m_logging.m_RecordingDist = 12.5;
  s.m_logging.SetAvlHost(u"avl.example.org:9001");
  // One element inside an array, and below it a pair with a negative number, so that the round
  // trip covers more than plain single values.
  s.m_guidance.m_OnScreenLBLightOffset[3] = 4321;
  s.m_advancedVra.m_BoomOffsets.m_count = 1;
  s.m_advancedVra.m_BoomOffsets.m_pairs[0][0] = -150;
  s.m_advancedVra.m_BoomOffsets.m_pairs[0][1] = 150;
  // A copy by value, since s refers to the live settings, which are reset further down before the
  // load.
  const CAppSettings saved = s;
  Press(true, u"SD Card");
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, CString(u"Settings successfully exported."));
  EXPECT_EQ(Boxes().back().caption, CString(u"Save Settings to Card"));
  // The data folder is the same as before: the next export goes there again.
  EXPECT_EQ(GetDataFolder(), CString(u"."));
  const std::string batch = testing_env::ReadDeviceFile(u"\\SD Card\\PMReg\\Registry.pmb");
  // rfind with position 0 can match at the very start only, so this asks whether the file begins
  // with "PMB1".
  EXPECT_EQ(batch.rfind("PMB1", 0), 0u);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\SD Card\\PMReg\\Choice.ini"), "[Crop]\r\nWheat\r\n");

  // Another device: other settings, no pick lists.
  DeleteFileW(u"\\Choice.ini");
  // Defaults plus a distance of 99, saved as well, so that neither memory nor the stored settings
  // still hold the 12.5 that the load has to bring back.
  s = CAppSettings();
  s.m_logging.m_RecordingDist = 99;
  SaveAppSettings();
  Press(false, u"SD Card");
  EXPECT_EQ(Boxes().back().text, CString(u"Settings successfully imported."));
  EXPECT_EQ(Settings().m_userPrefs.m_IsMetric, saved.m_userPrefs.m_IsMetric);
  // 12.5 is exact in binary, so the comparison needs no tolerance.
  EXPECT_EQ(Settings().m_logging.m_RecordingDist, 12.5);
  EXPECT_EQ(Settings().m_logging.m_AVLHost, saved.m_logging.m_AVLHost);
  EXPECT_EQ(Settings().m_guidance.m_OnScreenLBLightOffset[3], 4321);
  EXPECT_EQ(Settings().m_advancedVra.m_BoomOffsets, saved.m_advancedVra.m_BoomOffsets);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Choice.ini"), "[Crop]\r\nWheat\r\n");
}

// A batch file left from an earlier save does not make a failed save look
// good, and a file that cannot be copied is named.
TEST_F(SettingsCardTest, AFailedExportAndAFailedCopyAreReported) {
  testing_env::WriteDeviceFile(u"\\Storage Card\\PMReg\\Registry.pmb", "PMB1\r\n");
  std::vector<CString> failed;
  ASSERT_TRUE(CSettingsCardDlg::SaveToCard(1, failed));
  // The old file is gone and this save's file stands in its place.
  EXPECT_NE(testing_env::ReadDeviceFile(u"\\Storage Card\\PMReg\\Registry.pmb"), "PMB1\r\n");

  // A folder where the batch file belongs: the export cannot be written.
  DeleteFileW(u"\\SD Card\\PMReg\\Registry.pmb");
  // DeleteFileW does not remove folders, so SaveToCard cannot clear this one away and the export
  // has no place to write its file.
  testing_env::MakeDeviceFolder(u"\\SD Card\\PMReg\\Registry.pmb");
  Press(true, u"SD Card");
  EXPECT_EQ(Boxes().back().text, CString(u"Error exporting settings."));
  EXPECT_EQ(Boxes().back().type & MB_ICONSTOP, static_cast<UINT>(MB_ICONSTOP));

  // A folder where a copy belongs.
  testing_env::WriteDeviceFile(u"\\Template.ini", "[Display_Templates]\r\n");
  testing_env::MakeDeviceFolder(u"\\Storage Card\\PMReg\\Template.ini");
  Press(true, u"Storage Card");
  // The batch file can be written on this card, so the error comes from the copy alone, and the
  // one failed file is named.
  EXPECT_EQ(Boxes().back().text,
            CString(u"Error exporting settings.\n\nThese files could not be copied:\nTemplate.ini"));
}

TEST_F(SettingsCardTest, LoadListsOnlyCardsWithSettingsAndABadBatchStillCopies) {
  ScriptDialog(IDD_SETTINGS_CARD, [](DialogDriver& d) {
    // Both cards exist, but neither holds a batch file, so the list for loading is empty and the
    // action asks for a card.
    EXPECT_EQ(Count(d, IDC_CARD_FOLDER), 0);
    d.Press(IDC_CARD_ACTION);
    d.Press(IDOK);
  });
  CSettingsCardDlg empty(nullptr, false);
  empty.DoModal();
  EXPECT_EQ(Boxes().back().text, CString(u"Please select a card folder"));
  EXPECT_FALSE(HasSettingsOnCard());

  // Being there is enough to be listed; the contents are not looked at until the load runs.
  testing_env::WriteDeviceFile(u"\\SD Card\\PMReg\\Registry.pmb", "not a batch file\r\n");
  testing_env::WriteDeviceFile(u"\\SD Card\\PMReg\\VRTSetup.ini", "[Setup0]\r\n");
  EXPECT_TRUE(HasSettingsOnCard());
  ScriptDialog(IDD_SETTINGS_CARD, [](DialogDriver& d) {
    EXPECT_EQ(Count(d, IDC_CARD_FOLDER), 1);
    EXPECT_EQ(ItemText(d, IDC_CARD_FOLDER, 0), CString(u"SD Card"));
    d.Press(IDC_CARD_ACTION);
    d.Press(IDOK);
  });
  CSettingsCardDlg load(nullptr, false);
  load.DoModal();
  EXPECT_EQ(Boxes().back().text, CString(u"Error importing settings."));
  // The batch was refused, yet the set-up file beside it reached the device.
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\VRTSetup.ini"), "[Setup0]\r\n");
}

TEST_F(SettingsCardTest, TheMainWindowOffersTheCardCommandsWhileTheDataFolderIsElsewhere) {
  EXPECT_TRUE(CanSaveSettingsToCard());
  // Written in capitals on purpose: the folder lies on "\Storage Card" whatever the case of its
  // name.
  SetDataFolder(u"\\STORAGE CARD\\Plotmark");
  EXPECT_FALSE(CanSaveSettingsToCard());
  SetDataFolder(u".");
  Settings().m_gpsPort.m_Source = 2;
  CPlotmarkView view;
  view.Setup();
  HMENU file = GetSubMenu(view.GetMenu(), 0);
  // The commands are looked up from the end of the File menu, so entries added further up do not
  // disturb the test.
  const int n = GetMenuItemCount(file);
  ASSERT_GE(n, 4);
  EXPECT_EQ(GetMenuItemID(file, n - 4), static_cast<UINT>(ID_SAVE_SETTINGS_TO_CARD));
  EXPECT_EQ(GetMenuItemID(file, n - 3), static_cast<UINT>(ID_LOAD_SETTINGS_FROM_CARD));
  EXPECT_EQ(GetMenuItemID(file, n - 1), static_cast<UINT>(ID_APP_EXIT));
  view.UpdateMenuStates(file);
  // No card holds settings yet, so loading is greyed, while saving needs just a card that does not
  // carry the data folder.
  EXPECT_TRUE(GetMenuState(file, ID_LOAD_SETTINGS_FROM_CARD, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(file, ID_SAVE_SETTINGS_TO_CARD, MF_BYCOMMAND) & MF_GRAYED);
  testing_env::WriteDeviceFile(u"\\SD Card\\PMReg\\Registry.pmb", "PMB1\r\n");
  // The state follows the files on the cards at the time of the update, so the same menu is
  // updated again after the batch file appears.
  view.UpdateMenuStates(file);
  EXPECT_FALSE(GetMenuState(file, ID_LOAD_SETTINGS_FROM_CARD, MF_BYCOMMAND) & MF_GRAYED);
  ScriptDialog(IDD_SETTINGS_CARD, [](DialogDriver& d) { d.Press(IDOK); });
  view.OnCommand(ID_LOAD_SETTINGS_FROM_CARD, 0);
  // No dialog opened without a script, so the command led to the card dialog scripted above.
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

}  // namespace
