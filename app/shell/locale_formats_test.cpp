// What the running program takes from the user's locale, seen as the user
// sees it: the program started under a 24-hour and a 12-hour locale, and
// under locales that write their dates in another order, shows the job
// page's times, the Time dialog's date pickers and its hours in that
// locale's way, and the Time dialog takes the hours that locale's clock has.
// Numbers stay in the C locale's form whatever the locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jobs/current/job.h"
#include "jobs/opfile/job_region.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/clock.h"
#include "records/record_dialogs.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ShownItem;
using namespace touch_day;

std::string LocaleUtf8(const CString& s) { return platform::ToUtf8(s.view()); }

// The texts of the fields a tap chooses in the date picker with this id of
// the top-most dialog, in the order shown.
std::vector<std::string> PickerFields(UINT id) {
  std::vector<std::string> fields;
  const std::vector<ShownItem> items = platform::test::ShownWindows();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].topLevel != 0 || items[i].id != id || items[i].kind != "SysDateTimePick32") continue;
    for (size_t j = i + 1; j < items.size() && items[j].depth > items[i].depth; ++j)
      if (items[j].kind == "PickerField") fields.push_back(items[j].text);
    break;
  }
  return fields;
}

bool ControlShown(UINT id) {
  for (const ShownItem& item : platform::test::ShownWindows())
    if (item.topLevel == 0 && item.depth > 0 && item.id == id) return true;
  return false;
}

std::string Padded(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

struct UserLocaleCase {
  const char* name;
  bool twelveHours;
  bool dayFirst;
  bool fourDigitYear;
  char dateSeparator;
  const char* times;  // after the date: start 09:05 and stop 13:40
};

// The date as the locale writes it.
std::string DateIn(const UserLocaleCase& locale, const SYSTEMTIME& day) {
  const std::string d = Padded(day.wDay, 2), m = Padded(day.wMonth, 2);
  const std::string y = locale.fourDigitYear ? Padded(day.wYear, 4) : Padded(day.wYear % 100, 2);
  const std::string s(1, locale.dateSeparator);
  return locale.dayFirst ? d + s + m + s + y : m + s + d + s + y;
}

class LocaleFormatsTest : public MapDocTest, public ::testing::WithParamInterface<UserLocaleCase> {};

// From the start page to the job page of a new field-record job.
void StartAJob() {
  OnDialog(IDD_PROJECT, [](DialogDriver&) {
    TapText(u"Create Project");
    TapText(u"Mobile", "ListItem");
    TapText(u"Ok");
  });
  OnDialog(IDD_SELECT_FIELD, [](DialogDriver&) {
    ChooseOrMakeField(u"Seed Plot 100");
    OnDialog(IDD_NEW_JOB, [](DialogDriver&) {
      OnDialog(IDD_JOB_SETUP, [](DialogDriver&) { TapText(u"Ok"); });
      TapText(u"Ok");
    });
    TapText(u"Ok");
  });
  OnDialog(IDD_APP_WIDTH, [](DialogDriver&) {
    TypeInto(101, u"40");
    TapText(u"Ok");
  });
  TapText(u"Field Record Job");
}

TEST_P(LocaleFormatsTest, TheJobTimesAndTheTimeDialogFollowTheLocale) {
  const UserLocaleCase& locale = GetParam();
  testing_env::UserLocale user(locale.name);
  std::vector<std::string> startFields, stopFields;
  bool amPmShown = false, thirteenRefused = false;
  CString timesBefore, timesAfter;
  std::string area;
  SYSTEMTIME start{}, stop{};
  const int status = RunProgram(root_, "480x640", [&] {
    StartAJob();
    ASSERT_TRUE(Find(u"Change", "BUTTON")) << "the job page did not come\n" << Listing();
    std::optional<ShownItem> times;
    for (const ShownItem& item : platform::test::ShownWindows()) {
      if (item.kind == "PageText" && item.id == 0) times = item;
      if (item.kind == "PageText" && item.id == 1) area = item.text;
    }
    ASSERT_TRUE(times) << "no times line on the job page\n" << Listing();
    timesBefore = platform::FromUtf8(times->text);
    OnDialog(IDD_TIME, [&](DialogDriver&) {
      startFields = PickerFields(101);
      stopFields = PickerFields(201);
      amPmShown = ControlShown(104) && ControlShown(204);
      TypeInto(102, u"9");
      TypeInto(103, u"05");
      TypeInto(202, u"13");
      TypeInto(203, u"40");
      const size_t boxes = platform::test::MessageBoxes().size();
      if (locale.twelveHours) {
        // 13 is no hour of a 12-hour clock: said, and the dialog stays.
        platform::test::AnswerMessageBox(IDOK);
        TapText(u"Ok");
        thirteenRefused = BoxesSince(boxes) == "Invalid stopping hour\n";
        ChooseInCombo(104, u"AM");
        TypeInto(202, u"1");
        ChooseInCombo(204, u"PM");
      }
      TapText(u"Ok");
    });
    TapAt(*times);
    const CJobRegion* region = GetCurrentJob() ? GetCurrentJob()->GetCurrentRegion() : nullptr;
    ASSERT_TRUE(region);
    platform::UtcToLocalFields(region->GetStartTime(), start);
    platform::UtcToLocalFields(region->GetStopTime(), stop);
    for (const ShownItem& item : platform::test::ShownWindows())
      if (item.kind == "PageText" && item.id == 0) timesAfter = platform::FromUtf8(item.text);
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(WalkRan());
  EXPECT_EQ(platform::test::UnscriptedModals(), std::vector<std::string>{});

  EXPECT_EQ(amPmShown, locale.twelveHours);
  EXPECT_EQ(thirteenRefused, locale.twelveHours);
  // Whatever the clock, the hours the user typed are the ones kept.
  EXPECT_EQ(start.wHour * 100 + start.wMinute, 905);
  EXPECT_EQ(stop.wHour * 100 + stop.wMinute, 1340);
  const std::string date = DateIn(locale, start);
  EXPECT_EQ(LocaleUtf8(timesAfter), date + " " + locale.times);
  EXPECT_EQ(LocaleUtf8(timesBefore).substr(0, date.size()), date) << LocaleUtf8(timesBefore);
  // The pickers show the day, the month and the year in the locale's order.
  const std::string y = locale.fourDigitYear ? Padded(start.wYear, 4) : Padded(start.wYear % 100, 2);
  const std::string d = Padded(start.wDay, 2), m = Padded(start.wMonth, 2);
  EXPECT_EQ(startFields, locale.dayFirst ? (std::vector<std::string>{d, m, y}) : (std::vector<std::string>{m, d, y}));
  EXPECT_EQ(stopFields.size(), 3u);
  // A number keeps the C locale's form, a decimal comma locale or not.
  EXPECT_EQ(area, "Area: 0.00 ac");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleFormatsTest,
    ::testing::Values(
        // The C library's own: 24 hours, month first, two-digit years.
        UserLocaleCase{"C.UTF-8", false, false, false, '/', "09:05 - 13:40"},
        // 12 hours with AM and PM, month first.
        UserLocaleCase{"en_US.UTF-8", true, false, true, '/', "09:05 AM - 01:40 PM"},
        // 24 hours, day first.
        UserLocaleCase{"de_DE.UTF-8", false, true, true, '.', "09:05 - 13:40"}),
    [](const ::testing::TestParamInfo<UserLocaleCase>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.' || c == '-') c = '_';
      return name;
    });

}  // namespace
