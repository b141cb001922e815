/*
 * Drives the three measurement and coordinate pages through scripted taps and typed text, then
 * checks what each run left in the live settings. A test sets the preferences it starts from,
 * registers a script for a dialog id and runs the page with DoModal, which plays the script and
 * returns how the page closed. Scripts therefore come before the DoModal they serve, and values
 * they collect are captured by reference and read afterwards. An ASSERT that fails inside a script
 * leaves that lambda only, so the checks after DoModal still run.
 */
#include "app/shell/settings/measurement_pages.h"

#include <gtest/gtest.h>

#include "app/shell/settings/settings_test_env.h"
#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "guidance/manager/guidance_dialogs.h"
#include "records/record_list.h"
#include "positioning/coords/coord_system.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"

namespace {

using MeasurementPagesTest = SettingsPagesTest;
using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Collects the code and data of the BusUnitsApplied messages sent while it exists; other messages
// pass by unrecorded. The test does nothing but construct it, so it has to be created before the
// page runs.
class UnitsSpy : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusUnitsApplied) sent.push_back({code, data});
    return false;
  }
  std::vector<std::pair<int, std::intptr_t>> sent;
};

// From metric, US refills the lists with the US units; the custom system's
// button opens its setup.
TEST_F(MeasurementPagesTest, UsRefillsTheListsAndTheCustomButtonOpensItsSetup) {
  // Start in metric, so that the tap on US is a real change and the hectares and meters have to
  // give way to acres and feet.
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_userPrefs.m_AreaUnits = static_cast<int>(unit_ids::kHectare);
  Settings().m_userPrefs.m_LengthUnits = static_cast<int>(unit_ids::kMeter);
  ScriptDialog(IDD_MEASUREMENT_SYSTEM, [&](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();
    EXPECT_EQ(ItemText(d, 103, Selection(d, 103)), CString(u"acres"));
    EXPECT_EQ(ItemText(d, 104, Selection(d, 104)), CString(u"feet"));
    EXPECT_TRUE(touch_day::TapOpensDialog(301, IDD_CUSTOM_MEASUREMENT)) << touch_day::Listing();
    // The setup dialog opened from 301 is separate; this closes the page itself, without storing
    // the switch to US.
    d.Press(IDCANCEL);
  });
  CMeasurementSystemPage page(nullptr);
  EXPECT_EQ(page.DoModal(), IDCANCEL);
}

// The list 106 offers the units of the current system that are larger than the chosen length unit:
// feet leave miles, miles leave nothing, meters leave kilometers. The switch 105 can be used just
// while that list has an entry.
TEST_F(MeasurementPagesTest, SwitchingSystemsRefillsTheListsAndTheCutOffFollowsTheLengthUnit) {
  Settings().m_userPrefs.m_IsMetric = false;
  Settings().m_userPrefs.m_AreaUnits = static_cast<int>(unit_ids::kAcre);
  Settings().m_userPrefs.m_LengthUnits = static_cast<int>(unit_ids::kFoot);
  // Listens from before the page opens, so a message sent during the choices, and not at OK, would
  // show up in the count below.
  UnitsSpy spy;
  ScriptDialog(IDD_MEASUREMENT_SYSTEM, [&](DialogDriver& d) {
    EXPECT_EQ(SelectedData(d, 103), unit_ids::kAcre);
    // Feet: the larger US units follow (miles).
    EXPECT_EQ(ItemText(d, 106, 0), CString(u"miles"));
    EXPECT_TRUE(Enabled(d, 105));
    // The text beside the cut-off names the length unit, because the cut-off is typed in that unit
    // and not in the larger one of list 106.
    EXPECT_EQ(d.Text(203), CString(u"feet"));
    // The largest unit leaves nothing to switch to.
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(104), u"miles")) << touch_day::Listing();
    EXPECT_EQ(Count(d, 106), 0);
    EXPECT_FALSE(Enabled(d, 105));
    // Metric is tapped while miles is chosen and the cut-off list is empty, so the page has to
    // rebuild all three lists from a state with no larger unit.
    ASSERT_TRUE(touch_day::TapCheck(d, 102)) << touch_day::Listing();
    EXPECT_EQ(ItemText(d, 103, Selection(d, 103)), CString(u"hectares"));
    EXPECT_EQ(ItemText(d, 104, Selection(d, 104)), CString(u"meters"));
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(104), u"meters")) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 105)) << touch_day::Listing();
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(106), u"kilometers")) << touch_day::Listing();
    // The number stays as typed: 1500 is stored as 1500 beside kilometers, not turned into 1.5.
    d.SetText(107, u"1500");
    d.Press(IDOK);
  });
  CMeasurementSystemPage page(nullptr);
  EXPECT_EQ(page.DoModal(), IDOK);
  const CUserPrefs& p = Settings().m_userPrefs;
  EXPECT_TRUE(p.m_IsMetric);
  EXPECT_EQ(p.m_AreaUnits, static_cast<int>(unit_ids::kHectare));
  EXPECT_EQ(p.m_LengthUnits, static_cast<int>(unit_ids::kMeter));
  EXPECT_EQ(p.m_CutoffLengthUnits, static_cast<int>(unit_ids::kKilometer));
  EXPECT_EQ(p.m_DistCutoff, 1500);
  // Several lists and the system changed in this run, yet the listeners are told once.
  ASSERT_EQ(spy.sent.size(), 1u);
  EXPECT_EQ(spy.sent[0], (std::pair<int, std::intptr_t>(1, 1)));
}

// The Units list of a project that is current but not read yet.
CUnitList* g_projectUnits = nullptr;
// The hook takes a plain function, which cannot capture the test's local list; the list therefore
// reaches it through g_projectUnits.
CUnitTable* ProjectUnits() { return g_projectUnits; }

// After a restart with a project open the lists still hold the system's
// units, and OK never stores "no unit" (0x80000000), even for a list left
// without a choice.
// The last swath width follows a change of units: 60 ft become 18.29 m in
// the Start Guidance dialog after Metric is tapped and OK, never "60.00" m.
TEST_F(MeasurementPagesTest, SwitchingToMetricConvertsTheLastSwathWidth) {
  Settings().m_userPrefs.m_IsMetric = false;
  Settings().m_userPrefs.m_AreaUnits = static_cast<int>(unit_ids::kAcre);
  Settings().m_userPrefs.m_LengthUnits = static_cast<int>(unit_ids::kFoot);
  // The width is a bare number in the current length unit, so changing the unit has to rewrite the
  // number too.
  Settings().m_guidance.m_LastSwathWidth = 60.0;
  ScriptDialog(IDD_MEASUREMENT_SYSTEM, [&](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, 102)) << touch_day::Listing();
    d.Tap(static_cast<int>(kCeOkCommand));
  });
  CMeasurementSystemPage page(nullptr);
  EXPECT_EQ(page.DoModal(), IDOK);
  ASSERT_EQ(Settings().m_userPrefs.m_LengthUnits, static_cast<int>(unit_ids::kMeter));
  // 60 x 0.3048 = 18.288. The setting keeps the full value; the two-decimal 18.29 appears in the
  // guidance dialog only as text.
  EXPECT_NEAR(Settings().m_guidance.m_LastSwathWidth, 18.288, 1e-9);
  // Filled by the script and compared after DoModal; if the script never ran it stays empty and
  // the comparison fails.
  CString offered;
  ScriptDialog(IDD_START_GUIDANCE, [&](DialogDriver& d) {
    offered = d.Text(102);
    d.Tap(static_cast<int>(kCeCancelCommand));
  });
  std::uint32_t pattern = 0;
  // The dialog works through pointers to these two locals, so they are declared ahead of it and
  // outlive its run.
  double width = Settings().m_guidance.m_LastSwathWidth;
  CStartGuidanceDlg start(nullptr, &pattern, &width);
  start.DoModal();
  EXPECT_EQ(offered, u"18.29");
  // Back to US: the width is feet again.
  ScriptDialog(IDD_MEASUREMENT_SYSTEM, [&](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();
    d.Tap(static_cast<int>(kCeOkCommand));
  });
  CMeasurementSystemPage again(nullptr);
  EXPECT_EQ(again.DoModal(), IDOK);
  // The tight tolerance shows that the way back starts from the unrounded width: 18.288 / 0.3048
  // is 60, while the displayed 18.29 would give about 60.0066.
  EXPECT_NEAR(Settings().m_guidance.m_LastSwathWidth, 60.0, 1e-9);
}

TEST_F(MeasurementPagesTest, WithAProjectOpenTheListsHoldTheSystemsUnitsAndOkNeverStoresNoUnit) {
  // Nothing is added to this list, so it stands for a project whose units cannot be looked up.
  // Units found in the page's lists must come from somewhere else.
  CUnitList project(CString(u"Units"), CString(u"unit"), true);
  g_projectUnits = &project;
  HookScope hooks;
  // Remembers the present source of the current unit list, so that it can be put back after the
  // test installs its own.
  hooks.Keep(PM_EXCHANGED_HOOK(CurrentUnitListSource, SetCurrentUnitListSource));
  SetCurrentUnitListSource(ProjectUnits);
  // A reference into the live settings: the checks after DoModal read what the page stored, not
  // the values set here.
  CUserPrefs& p = Settings().m_userPrefs;
  p.m_IsMetric = false;
  p.m_AreaUnits = static_cast<int>(unit_ids::kAcre);
  p.m_LengthUnits = static_cast<int>(unit_ids::kFoot);
  p.m_CutoffLengthUnits = static_cast<int>(unit_ids::kMile);
  p.m_DistCutoff = 2;
  ScriptDialog(IDD_MEASUREMENT_SYSTEM, [&](DialogDriver& d) {
    EXPECT_EQ(SelectedData(d, 103), unit_ids::kAcre);
    EXPECT_EQ(SelectedData(d, 104), unit_ids::kFoot);
    EXPECT_EQ(SelectedData(d, 106), unit_ids::kMile);
    EXPECT_GT(Count(d, 103), 1);
    EXPECT_TRUE(Enabled(d, 105));
    // Every list without a choice.
    for (int id : {103, 104, 106}) SendMessageW(d.Control(id), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // CB_SETCURSEL sent by a program raises no CBN_SELCHANGE, so the page's handlers have not
    // heard of the cleared lists. OK meets them as they are and has to keep the units stored
    // before.
    d.Press(IDOK);
  });
  CMeasurementSystemPage page(nullptr);
  EXPECT_EQ(page.DoModal(), IDOK);
  // The source goes back before the pointer is cleared, and the pointer is cleared before the
  // local list dies, so no later reader finds a dangling list.
  hooks.Restore();
  g_projectUnits = nullptr;
  EXPECT_EQ(p.m_AreaUnits, static_cast<int>(unit_ids::kAcre));
  EXPECT_EQ(p.m_LengthUnits, static_cast<int>(unit_ids::kFoot));
  EXPECT_EQ(p.m_CutoffLengthUnits, static_cast<int>(unit_ids::kMile));
  EXPECT_EQ(p.m_DistCutoff, 2);
}

// Number boxes take numbers only: "abc", "1,5" or "-3" in a box of sizes is
// refused with the data exchange's message and the page stays open; a box
// that is not in use (disabled) is not checked.
TEST_F(MeasurementPagesTest, NumberBoxesRefuseTextThatIsNoNumber) {
  Settings().m_userPrefs.m_IsMetric = false;
  Settings().m_userPrefs.m_LengthUnits = static_cast<int>(unit_ids::kFoot);
  // The value 3 occurs in none of the typed texts, so finding it afterwards proves that a refused
  // text stored nothing.
  Settings().m_userPrefs.m_DistCutoff = 3;
  // A fraction such as 1500.7 is refused and not cut to 1500, and an empty box is no zero; blanks
  // around a whole number are accepted. The accepted case has to stay last: it stores 1500, and a
  // refused case after it would no longer find the 3.
  const struct {
    const char16_t* text;
    bool taken;
  } cases[] = {{u"abc", false}, {u"1,5", false}, {u"1500.7", false}, {u"-3", false}, {u"", false}, {u" 1500 ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    // The recorded message boxes add up over the cases, so each case compares with the count at
    // its own start.
    const size_t boxes = platform::test::MessageBoxes().size();
    bool stayedOpen = false;
    ScriptDialog(IDD_MEASUREMENT_SYSTEM, [&](DialogDriver& d) {
      // Turning the switch on brings the box into use; while it is disabled its text is not
      // checked and the bad cases would pass.
      ASSERT_TRUE(touch_day::TapCheck(d, 105)) << touch_day::Listing();
      d.SetText(107, c.text);
      d.Press(IDOK);
      // Refused: the message came and the page is still there to cancel.
      stayedOpen = platform::test::MessageBoxes().size() > boxes && d.IsOpen();
      if (stayedOpen) d.Press(IDCANCEL);
    });
    CMeasurementSystemPage page(nullptr);
    EXPECT_EQ(page.DoModal(), c.taken ? IDOK : IDCANCEL);
    EXPECT_EQ(stayedOpen, !c.taken);
    if (c.taken) {
      EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
      EXPECT_EQ(Settings().m_userPrefs.m_DistCutoff, 1500);
    } else {
      // Exactly one more box: the refusal is reported once, and Cancel adds no message.
      ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Please enter an integer."));
      EXPECT_EQ(Settings().m_userPrefs.m_DistCutoff, 3);
    }
  }
}

TEST_F(MeasurementPagesTest, ACustomUnitIsKeptInSquareMetres) {
  // US units, so that the list of base units offers the acres chosen below.
  Settings().m_userPrefs.m_IsMetric = false;
  ScriptDialog(IDD_CUSTOM_MEASUREMENT, [](DialogDriver& d) {
    EXPECT_FALSE(Checked(d, 1309));
    EXPECT_FALSE(Enabled(d, 101));
    ASSERT_TRUE(touch_day::TapCheck(d, 1309)) << touch_day::Listing();
    d.SetText(101, u"Field");
    // Typing the name is enough to rewrite the label in front of the factor; no other control has
    // been touched yet.
    EXPECT_EQ(d.Text(102), CString(u"1 Field = "));
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(104), u"acres")) << touch_day::Listing();
    d.SetText(103, u"2.5");
    d.Press(IDOK);
  });
  CCustomMeasurementDlg custom(nullptr);
  EXPECT_EQ(custom.DoModal(), IDOK);
  // Bound to the live settings, so the same reference also shows the result of the second dialog
  // further down.
  const CUserPrefs& p = Settings().m_userPrefs;
  EXPECT_EQ(p.m_CustName, CString(u"Field"));
  // One acre is 4046.85642 square metres here, so 2.5 acres are stored as 10117.14105. The unit
  // chosen for typing is kept beside it, which lets the dialog divide back to 2.5 when it opens
  // again.
  EXPECT_NEAR(p.m_CustConversion, 10117.14105, 1e-9);
  EXPECT_EQ(p.m_CustUnit, static_cast<int>(unit_ids::kAcre));
  // Shown again in acres to five decimals; unchecking forgets the unit.
  ScriptDialog(IDD_CUSTOM_MEASUREMENT, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(103), CString(u"2.50000"));
    ASSERT_TRUE(touch_day::TapCheck(d, 1309, false)) << touch_day::Listing();
    d.Press(IDOK);
  });
  CCustomMeasurementDlg again(nullptr);
  again.DoModal();
  EXPECT_TRUE(p.m_CustName.IsEmpty());
  EXPECT_EQ(p.m_CustConversion, 0.0);
}

// Datum and zone follow the chosen system. UTM shows both lists; a national grid hides the datum
// list 104 but leaves control 204 visible and disabled, while 105 and 205 come and go together.
TEST_F(MeasurementPagesTest, TheCoordinatePageShowsDatumsAndZonesOnlyWhereTheSystemHasThem) {
  Settings().m_display.m_LatLongStyle = kUtm;
  Settings().m_display.m_GCTPDatum = 8;
  Settings().m_display.m_GCTPZone = 14;
  // Guards the access to the first library system on the next line.
  ASSERT_GT(GetLibrarySystemCount(), 0);
  const int national = GetLibrarySystem(0)->systemType;  // a national grid: no datum choice
  // Whether the first library system has zones depends on the library, so the script records what
  // the page shows and the checks after DoModal follow it.
  bool zones = true;
  ScriptDialog(IDD_COORDINATE_SYSTEM, [&](DialogDriver& d) {
    EXPECT_EQ(SelectedData(d, 103), kUtm);
    EXPECT_TRUE(Visible(d, 104));
    EXPECT_TRUE(Visible(d, 105));
    // Searches by item data, the system's type number, so the test depends neither on the order of
    // the list nor on its texts.
    for (int i = 0; i < Count(d, 103); ++i)
      if (SendMessageW(d.Control(103), CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == national) {
        ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(103), i)) << touch_day::Listing();
      }
    EXPECT_FALSE(Visible(d, 104));
    EXPECT_TRUE(Visible(d, 204));
    EXPECT_FALSE(Enabled(d, 204));
    zones = Visible(d, 105);
    EXPECT_EQ(Visible(d, 205), zones);
    // Where there are zones, OK is refused without a choice, so one is picked first.
    if (zones) {
      ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(105), 0)) << touch_day::Listing();
    }
    d.Press(IDOK);
  });
  CCoordinateSystemPage page(nullptr);
  EXPECT_EQ(page.DoModal(), IDOK);
  EXPECT_EQ(Settings().m_display.m_LatLongStyle, national);
  // The datum 8 set at the start must not outlive a system without a datum choice: it becomes 0,
  // and the zone 14 becomes -1 where there are no zones.
  EXPECT_EQ(Settings().m_display.m_GCTPDatum, 0);
  if (!zones) { EXPECT_EQ(Settings().m_display.m_GCTPZone, -1); }
}

TEST_F(MeasurementPagesTest, TheCoordinatePageRefusesAMissingZone) {
  Settings().m_display.m_LatLongStyle = kUtm;
  Settings().m_display.m_GCTPZone = 99999;  // not a zone of the list
  // The script presses nothing but OK, so the IDCANCEL below means that OK did not close the page.
  ScriptDialog(IDD_COORDINATE_SYSTEM, [](DialogDriver& d) { d.Press(IDOK); });
  CCoordinateSystemPage page(nullptr);
  EXPECT_EQ(page.DoModal(), IDCANCEL);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, CString(u"Invalid zone."));
  EXPECT_EQ(Boxes().back().caption, CString(u"Shape File Import"));
  // The refusal comes before anything is stored: even the unusable zone number is still there.
  EXPECT_EQ(Settings().m_display.m_GCTPZone, 99999);
}

}  // namespace
