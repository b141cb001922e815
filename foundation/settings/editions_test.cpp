/*
 * Checks the edition tests against a table of program names and the Terravue device test against a
 * table of OEM texts and registry values. Both tables run in a loop that sets up the process-wide
 * state anew for each row and names the row in a failure message. A last test stores registry
 * values of the wrong type and expects the device test to pass over them.
 */
#include "foundation/settings/editions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/settings/settings_test_env.h"

namespace {

class EditionsTest : public SettingsTest {};

// Sets and resets the name within one test, so the last check shows that the reset undoes the set.
TEST_F(EditionsTest, ProgramNameIsMobileUntilTheBrandingNamesTheEdition) {
  EXPECT_EQ(GetProgramName(), u"Mobile");
  SetProgramName(CString(u"Tarnwell"));
  EXPECT_EQ(GetProgramName(), u"Tarnwell");
  ResetProgramName();
  EXPECT_EQ(GetProgramName(), u"Mobile");
}

// Each row checks all five edition tests, so a name that wrongly matches a second edition fails as
// well.
TEST_F(EditionsTest, EditionTestsCompareTheWholeNameIgnoringCase) {
  struct Case {
    const char16_t* name;
    bool morrowOrOstrel;
    bool pilotline;
    bool zephal;
    bool corva;
    bool tarnwell;
  };
  // The near misses guard the whole-name rule: a shorter name ("Morrow"), a longer one
  // ("MORROWGPS2") and one with a trailing space ("Tarnwell ") match no edition.
  const Case cases[] = {
      {u"Mobile", false, false, false, false, false},
      {u"MORROWGPS", true, false, false, false, false},
      {u"morrowgps", true, false, false, false, false},
      {u"Ostrel", true, false, false, false, false},
      {u"OSTREL", true, false, false, false, false},
      {u"Morrow", false, false, false, false, false},
      {u"MORROWGPS2", false, false, false, false, false},
      {u"pilotline companion", false, true, false, false, false},
      {u"Pilotline", false, false, false, false, false},
      {u"Velmora Plotmark - Zephal", false, false, true, false, false},
      {u"velmora plotmark - ZEPHAL", false, false, true, false, false},
      {u"Velmora Plotmark", false, false, false, false, false},
      {u"Corva-Office Mobile", false, false, false, true, false},
      {u"CORVA-OFFICE MOBILE", false, false, false, true, false},
      {u"Corva", false, false, false, false, false},
      {u"TARNWELL", false, false, false, false, true},
      {u"Tarnwell ", false, false, false, false, false},
      {u"", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SetProgramName(CString(c.name));
    SCOPED_TRACE(platform::ToUtf8(c.name));
    EXPECT_EQ(IsMorrowOrOstrelEdition(), c.morrowOrOstrel);
    EXPECT_EQ(IsPilotlineCompanionEdition(), c.pilotline);
    EXPECT_EQ(IsZephalConsoleEdition(), c.zephal);
    EXPECT_EQ(IsCorvaEdition(), c.corva);
    EXPECT_EQ(IsTarnwellEdition(), c.tarnwell);
  }
}

// A row fills only the sources it needs; nullopt means that the registry value is not written at
// all, which differs from an empty text.
TEST_F(EditionsTest, TerravueDeviceTestTakesItsThreeStepsInOrder) {
  constexpr const char16_t* kIdent = u"Ident";
  constexpr const char16_t* kActiveSync = u"Software\\Microsoft\\ActiveSync";
  // The terminator counts: 128 characters and one more make 129, times 2 is 258 bytes, 2 over the
  // 256-byte buffer. Cut to 127 characters the text takes exactly 256 bytes and is read.
  const std::u16string longTer = u"Ter" + std::u16string(125, u'x');  // 128 characters: 258 bytes

  struct Case {
    const char* what;
    const char16_t* oemText;
    std::optional<std::u16string> origName;
    std::optional<std::u16string> deviceModel;
    bool expected;
  };
  // The "foreign OrigName" row shows that a readable value without the prefix does not end the
  // search: "Other" fails and "Ter-50" in DeviceModel still answers true.
  const Case cases[] = {
      {"nothing known", u"", std::nullopt, std::nullopt, false},
      {"OEM text names the product", u"Velmora Terravue T41", std::nullopt, std::nullopt, true},
      {"OEM text is compared with case", u"VELMORA TERRAVUE", std::nullopt, std::nullopt, false},
      {"OrigName begins with lower-case ter", u"Pocket PC", u"terra one", std::nullopt, true},
      {"OrigName begins with TER", u"", u"TERRAVUE", std::nullopt, true},
      {"OrigName of two letters", u"", u"Te", std::nullopt, false},
      {"OrigName with Ter later", u"", u"A Terravue", std::nullopt, false},
      {"DeviceModel after a foreign OrigName", u"", u"Other", u"Ter-50", true},
      {"DeviceModel alone", u"", std::nullopt, u"tErx", true},
      {"DeviceModel without Ter", u"", u"Other", u"Model 7", false},
      {"OrigName too long for the buffer", u"", longTer, std::nullopt, false},
      {"OrigName of 127 characters fits", u"", longTer.substr(0, 127), std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The registry and the OEM text outlive a row, so both are set afresh; otherwise a value from
    // an earlier row could answer for this one.
    platform::RegClearAll();
    SetOemInfoText(CString(c.oemText));
    if (c.origName) WriteText(kIdent, u"OrigName", c.origName->c_str());
    if (c.deviceModel) WriteText(kActiveSync, u"DeviceModel", c.deviceModel->c_str());
    EXPECT_EQ(IsTerravueDevice(), c.expected);
  }
}

// Goes through the two registry values in the order in which the device test reads them, with
// nothing but their type keeping them from matching.
TEST_F(EditionsTest, TerravueValueOfAnotherTypeFallsThroughToTheNextStep) {
  // The text "Terravue" held as binary data does not count as a text.
  const std::u16string text = u"Terravue";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Ident", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size includes the terminator: 8 characters and one more give 18 bytes, so the data differs
  // from a proper text value only in its type.
  ASSERT_EQ(RegSetValueExW(key, u"OrigName", 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(IsTerravueDevice());

  // The binary OrigName is still there, so this check covers both values having the wrong type.
  WriteNumber(CString(u"Software\\Microsoft\\ActiveSync"), u"DeviceModel", 0x00726554);
  EXPECT_FALSE(IsTerravueDevice());
  // Replaces the number by a text under the same name; the answer turns true although OrigName is
  // still unusable.
  WriteText(CString(u"Software\\Microsoft\\ActiveSync"), u"DeviceModel", u"Terravue");
  EXPECT_TRUE(IsTerravueDevice());
}

}  // namespace
