/*
 * Runs the job page's dialogs for real and checks what they show, refuse and hand back. A test
 * first queues a script for a dialog id with ScriptDialog, then builds the dialog and calls
 * DoModal; the script acts as the user, setting fields and pressing buttons by control id, and has
 * to close the dialog itself, since DoModal returns only then. The results are read afterwards
 * from the variables given to the constructor. Two fixtures supply the data: project folders on
 * the device, and work order files for the supply totals.
 */
#include "jobs/page/job_dialogs.h"

#include <gtest/gtest.h>

#include "foundation/text/file_utils.h"
#include "foundation/ui/select_folder_dialog.h"
#include "jobs/opfile/job_conditions.h"
#include "jobs/page/page_test_env.h"
#include "testing/test_env.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::AnswerMessageBox;
using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// The driver hands out a window handle, which is mapped back to its C++ object so that a script
// can read lists the control ids don't give. The cast yields null for another class and callers
// use the result at once, so D has to be the class that the scripted dialog id opens.
template <typename D>
D* DialogOf(DialogDriver& d) {
  return dynamic_cast<D*>(CWnd::FromHandle(d.Window()));
}

class JobDialogsTest : public JobPageTest {
 protected:
  // A project is a folder holding a project.xml: the folder's name identifies it, while the name
  // element inside is the text the list shows. The folder is made first because the file goes into
  // it.
  static void WriteProject(const char16_t* folder, const std::string& xml) {
    testing_env::MakeDeviceFolder(folder);
    testing_env::WriteDeviceFile(CString(folder) + u"\\project.xml", xml);
  }
  // Taps the project list's entry with that text.
  static void ChooseProject(DialogDriver& d, const char16_t* text) {
    // A failed ASSERT leaves just this helper, not the script that called it, so the script goes
    // on with the old selection; the listing in the message shows what could be tapped.
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(102), text)) << touch_day::Listing();
  }
};

// Three dialogs run in turn on the same folders, and each depends on what the one before left
// behind: the first picks a project, the second deletes the open one, the third starts with the
// name that was deleted.
TEST_F(JobDialogsTest, ProjectReturnsTheFolderNameAndDeletesTheOpenProjectClosedFirst) {
  WriteProject(u"\\KSPMData\\abc.prj", "<project><name>Field Trials</name></project>");
  WriteProject(u"\\KSPMData\\bad.prj", "<project><name></name></project>");
  CString root = u"\\KSPMData";
  CString name = u"10000000";
  ScriptDialog(IDD_PROJECT, [](DialogDriver& d) {
    auto* self = DialogOf<CProjectDlg>(d);
    // Three project folders exist at this point: abc, bad and the 10000000 that the dialog opens
    // on. The list leaves one out, hence 2, and the entry selected at the start is the one whose
    // folder name was passed in, shown as "Mobile".
    ASSERT_EQ(self->Projects().GetCount(), 2);  // "bad" has no name
    CString selected;
    self->Projects().GetText(self->Projects().GetCurSel(), selected);
    EXPECT_EQ(selected, u"Mobile");
    EXPECT_FALSE(IsWindowEnabled(d.Control(202)));  // the default project exists
    EXPECT_EQ(GetWindowLongW(d.Control(202), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);  // the big button
    // Browse offers another folder for the projects.
    EXPECT_TRUE(touch_day::TapOpensDialog(201, IDD_SELECT_FOLDER)) << touch_day::Listing();
    EXPECT_EQ(self->Projects().GetCount(), 2);
    ChooseProject(d, u"Field Trials");
    d.Press(IDOK);
  });
  CProjectDlg dialog(nullptr, root, name);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The folder's own name, which Open and Delete can find.
  EXPECT_EQ(name, u"abc");

  // Deleting the open project, named with a trailing separator in the root:
  // the paths compare equal, so the project is closed before its folder goes.
  root = u"\\KSPMData\\";
  ScriptDialog(IDD_PROJECT, [](DialogDriver& d) {
    ChooseProject(d, u"Mobile");
    // The answer is queued before the press because the question opens inside Press, which returns
    // only after it is answered. No must leave the project loaded; Yes then closes and deletes it,
    // so one of the two entries remains.
    AnswerMessageBox(IDNO);
    d.Press(203);
    EXPECT_TRUE(GetCurrentProject()->IsLoaded());
    AnswerMessageBox(IDYES);
    d.Press(203);
    EXPECT_FALSE(GetCurrentProject()->IsLoaded());
    EXPECT_EQ(DialogOf<CProjectDlg>(d)->Projects().GetCount(), 1);
    d.Press(IDCANCEL);
  });
  CProjectDlg again(nullptr, root, name);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_FALSE(FileExists(u"\\KSPMData\\10000000.prj"));
  EXPECT_TRUE(FileExists(u"\\KSPMData\\abc.prj"));
  EXPECT_EQ(name, u"abc");

  // Opened for the project just deleted, the list has nothing selected:
  // Delete and OK only say so, and the dialog stays.
  CString deleted = u"10000000";
  ScriptDialog(IDD_PROJECT, [](DialogDriver& d) {
    EXPECT_EQ(DialogOf<CProjectDlg>(d)->Projects().GetCurSel(), -1);
    d.Press(203);
    EXPECT_EQ(LastMessage(), "Please select a project to delete.");
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Please choose a project");
    EXPECT_TRUE(d.IsOpen());
    d.Press(IDCANCEL);
  });
  CProjectDlg afterDelete(nullptr, root, deleted);
  EXPECT_EQ(afterDelete.DoModal(), IDCANCEL);
  EXPECT_TRUE(FileExists(u"\\KSPMData\\abc.prj"));
}

TEST_F(JobDialogsTest, ProjectFoldersTakeTheFirstFoundOrAddTheGivenOne) {
  // An empty root takes the one folder found, so the list has 1 entry. A root that is not among
  // those found is added to it, giving 2, which is also how the script below tells the cases
  // apart.
  struct Case {
    const char16_t* rootIn;
    const char16_t* rootOut;
    int folders;
  } cases[] = {{u"", u"\\KSPMData", 1}, {u"\\Elsewhere", u"\\Elsewhere", 2}};
  for (const Case& c : cases) {
    CString root = c.rootIn;
    CString name;
    ScriptDialog(IDD_PROJECT, [&](DialogDriver& d) {
      auto* self = DialogOf<CProjectDlg>(d);
      EXPECT_EQ(self->Folders().GetCount(), c.folders);
      EXPECT_EQ(d.Text(101), c.rootOut);
      // A folder without projects offers to create the default one.
      EXPECT_EQ(IsWindowEnabled(d.Control(202)) != FALSE, c.folders == 2);
      if (c.folders == 2) {
        d.Press(202);  // creates the folder and the default project in it
        ASSERT_EQ(self->Projects().GetCount(), 1);
        EXPECT_FALSE(IsWindowEnabled(d.Control(202)));
      }
      d.Press(IDCANCEL);
    });
    CProjectDlg dialog(nullptr, root, name);
    dialog.DoModal();
    // The script ended with Cancel, yet the empty root has become \KSPMData: the folder is handed
    // back whichever button closes the dialog.
    EXPECT_EQ(root, c.rootOut);
  }
}

// A work order of the project planning 10 gallons of Urea and 40 gallons of
// the tank mix (100 gallons hold 25 of Potash).
class SupplySummaryTest : public JobDialogsTest {
 protected:
  // Writes the same quantities under whatever name is given, so two files double the totals. The
  // name without ".vlo" is what the summary dialog is later given to find the file.
  void WriteWorkOrder(const char16_t* name) {
    CJobBase order(lists_);
    order.SetFieldId(kFieldId);
    CJobRegion* region = order.AddOperation(nullptr);
    CJobEquipment* sprayer = region->AddEquipment(lists_->GetEquipmentList()->FindById(0x3001));
    // The supply goes to the front container and the mix to the rear one. Only the expected
    // quantities are set, as these are what the summary adds up for this format.
    region->AddSupply(lists_->GetSupplyList()->FindById(0x4001), sprayer, kFront, false)->m_expectedQty = 10.0;
    region->AddTankMix(lists_->GetTankMixList()->FindById(0x5001), sprayer, kRear, false)->m_expectedQty = 40.0;
    const CString folder = GetCurrentProject()->GetWorkordersFolder();
    EnsureFolder(folder);
    ASSERT_TRUE(order.WriteOperationFile(folder + u"\\" + name + u".vlo"));
  }
};

// The dialog has to read the order files without making any of them the current job. The test
// therefore opens a job first and keeps the addresses of its job, its supply and the attached XML
// element, to compare them once the dialog has closed.
TEST_F(SupplySummaryTest, AddsUpWorkOrdersWithoutTouchingTheOpenJob) {
  CTankMixRecord* mix = lists_->GetTankMixList()->FindById(0x5001);
  mix->SetTotalQty(100.0);
  mix->GetIngredients().AddTail(CTankMixIngredient{0x4002, 25.0});
  lists_->SaveAll(true);
  WriteWorkOrder(u"North");
  WriteWorkOrder(u"South");
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  CJobSupply* open = Urea(job);
  CXmlNode* attached = lists_->GetAttachedElement();
  ScriptDialog(IDD_SUPPLY_SUMMARY, [](DialogDriver& d) {
    CSpreadSheet& grid = DialogOf<CSupplySummaryDlg>(d)->Grid();
    ASSERT_EQ(grid.GetRowCount(), 3);
    CString text;
    grid.GetCellString(1, 0, text, false);
    EXPECT_EQ(text, u"Urea");
    grid.GetCellString(1, 2, text, false);
    EXPECT_EQ(text, u"gal");
    d.Press(IDOK);
  });
  CSupplySummaryDlg dialog(nullptr, {u"North", u"Missing", u"South"});
  dialog.DoModal();
  // Urea is 10 from each of two orders, so 20. Potash comes out of the mix: 40 gallons * 25 / 100
  // = 10 for each order, so 20 as well. "Missing" has no file and adds nothing, without stopping
  // "South" after it from being counted.
  const std::map<DWORD, double> expected{{0x4001, 20.0}, {0x4002, 20.0}};
  EXPECT_EQ(dialog.GetTotals(), expected);
  // The open job and its records are as they were.
  EXPECT_EQ(GetCurrentJob(), job);
  EXPECT_EQ(Urea(job), open);
  EXPECT_EQ(Utf8(open->GetSupply()->GetDesc()), "Urea");
  EXPECT_EQ(lists_->GetAttachedElement(), attached);
}

// In this format a mix line is planned by rate and area, not by quantity, and the ingredient's
// amount has to be divided by the supply's conversion factor. AddUp is static, so no window is
// needed.
TEST_F(SupplySummaryTest, RateFormatIngredientsBecomePurchaseUnits) {
  CJobBase order(lists_);
  CJobRegion* region = order.AddOperation(nullptr);
  CJobEquipment* sprayer = region->AddEquipment(lists_->GetEquipmentList()->FindById(0x3001));
  CTankMixRecord* mix = lists_->GetTankMixList()->FindById(0x5001);
  mix->SetFormat(1);
  mix->SetTotalQty(10.0);
  mix->GetIngredients().AddTail(CTankMixIngredient{0x4001, 2.0});
  CJobTankMix* entry = region->AddTankMix(mix, sprayer, kRear, false);
  entry->m_expectedRate = 5.0;
  entry->m_expectedArea = 20.0;
  struct Case {
    double factor, total;
  } cases[] = {{2.0, 10.0}, {0.0, 0.0}};  // 2 / 10 * 5 * 20 = 20 pounds; no factor: nothing
  for (const Case& c : cases) {
    lists_->GetSupplyList()->FindById(0x4001)->SetUnitConversion(c.factor);
    std::map<DWORD, double> totals;
    CSupplySummaryDlg::AddUp(order, totals);
    // The first case gives 20 / 2.0 = 10. A factor of 0 must not lead to a division; indexing the
    // map makes a missing entry 0.0, so the check holds whether AddUp stores a zero or skips the
    // supply.
    EXPECT_DOUBLE_EQ(totals[0x4001], c.total);
  }
}

// Field 101 is the total less the 10 acres passed first, field 102 the total itself. Typing in
// either rewrites the other: 25 - 10 = 15 at the start, 20 gives 30, and 32 gives 22. A total of
// 10 leaves nothing over, which is shown as a blank and not as 0.00.
TEST_F(JobDialogsTest, ChangeOperationKeepsBothAreasInStep) {
  CQuantity total = Ac(25.0);
  ScriptDialog(IDD_CHANGE_OPERATION, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(101), u"15.00");
    EXPECT_EQ(d.Text(102), u"25.00");
    EXPECT_EQ(d.Text(103), u"40.00");
    d.SetText(101, u"20");
    EXPECT_EQ(d.Text(102), u"30.00");
    d.SetText(102, u"10");
    EXPECT_EQ(d.Text(101), u"");
    d.SetText(102, u"32");
    EXPECT_EQ(d.Text(101), u"22.00");
    d.Press(IDOK);
  });
  CChangeOperationDlg dialog(nullptr, Ac(10.0), &total, Ac(40.0));
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The total is passed by address and holds the value last typed in field 102, here after OK.
  EXPECT_DOUBLE_EQ(total.ConvertTo(unit_ids::kAcre).GetValue(), 32.0);
}

// Refused input leaves the dialog open, so one script can go through all attempts. "Anna" is taken
// by another person, while "ANNA" passes, which shows that names are compared with regard to case.
TEST_F(JobDialogsTest, PeopleNamesMustDifferExactly) {
  CPersonRecord* ben = lists_->GetPeopleList()->FindById(0x2002);
  ScriptDialog(IDD_PEOPLE, [](DialogDriver& d) {
    EXPECT_FALSE(IsWindowVisible(d.Control(103)));
    d.SetText(101, u"");
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Invalid description");
    d.SetText(101, u"Anna");
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Description is not unique");
    EXPECT_EQ(Utf8(platform::test::MessageBoxes().back().caption), "People Setup");
    d.SetText(101, u"ANNA");
    d.SetText(102, u"EPA-77");
    d.Press(IDOK);
  });
  CPeopleDlg dialog(nullptr, *ben);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(Utf8(ben->GetDesc()), "ANNA");
  EXPECT_EQ(Utf8(ben->GetLicenceNumber()), "EPA-77");
}

// Choosing is optional: OK without a selection still returns IDOK, so a caller has to test the
// pointer and not the result. The second round picks "Rear" and must get that container's record.
TEST_F(JobDialogsTest, ChooseContainerMayEndWithNone) {
  CContainerList& containers = lists_->GetEquipmentList()->FindById(0x3001)->GetContainers();
  for (bool choose : {false, true}) {
    CEquipmentContainer* chosen = nullptr;
    ScriptDialog(IDD_CHOOSE_CONTAINER, [&](DialogDriver& d) {
      if (choose) {
        ASSERT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Rear")) << touch_day::Listing();
      }
      d.Press(IDOK);
    });
    CChooseContainerDlg dialog(nullptr, containers, &chosen);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    if (choose) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->id, kRear);
    } else {
      EXPECT_EQ(chosen, nullptr);
    }
  }
}

// The start is five past midnight and the stop half past noon, the two hours where a twelve-hour
// clock is easily got wrong: 0:05 reads 12:05 AM and 12:30 reads 12:30 PM.
TEST_F(JobDialogsTest, TimeShowsTwelveHourFieldsAndRefusesBadOnes) {
  testing_env::UserLocale twelveHours("en_US.UTF-8");
  TimeValue start = 0;
  TimeValue stop = 0;
  ASSERT_TRUE(MakeTime(start, 2026, 3, 3, 0, 5, 0, false));
  ASSERT_TRUE(MakeTime(stop, 2026, 3, 3, 12, 30, 0, false));
  const TimeValue startIn = start;
  ScriptDialog(IDD_TIME, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(102), u"12");
    EXPECT_EQ(d.Text(103), u"05");
    EXPECT_EQ(d.Text(104), u"AM");
    EXPECT_EQ(d.Text(202), u"12");
    EXPECT_EQ(d.Text(203), u"30");
    EXPECT_EQ(d.Text(204), u"PM");
    struct Bad {
      int id;
      const char16_t* text;
      const char* message;
    } bad[] = {
        {102, u"13", "Invalid starting hour"},  {102, u"-1", "Invalid starting hour"},
        {103, u"-5", "Invalid starting minute"}, {202, u"-2", "Invalid stopping hour"},
        {203, u"60", "Invalid stopping minute"},
    };
    const std::vector<CString> good{d.Text(102), d.Text(103), d.Text(202), d.Text(203)};
    for (const Bad& b : bad) {
      // The field's old text is put back after each refusal, so that one field at a time is wrong
      // and the message can only stem from that one. 13 is refused here although it is a valid
      // hour on a 24-hour clock.
      const CString before = d.Text(b.id);
      d.SetText(b.id, b.text);
      d.Press(IDOK);
      EXPECT_EQ(LastMessage(), b.message) << Utf8(CString(b.text));
      d.SetText(b.id, before);
    }
    // 1 PM to 12:30 PM: the stop is earlier.
    d.SetText(102, u"1");
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(104), u"PM")) << touch_day::Listing();
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Start time cannot be later than the stop time");
    d.SetText(102, u"12");
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(104), u"AM")) << touch_day::Listing();
    d.Press(IDOK);
  });
  CTimeDlg dialog(nullptr, &start, &stop);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The script ended on 12 with AM, which must come back as hour 0. Taken literally it would be
  // 12:05, still before the stop time, and so no message would have given the mistake away.
  EXPECT_EQ(start, startIn);
  TimeValue expectedStop = 0;
  MakeTime(expectedStop, 2026, 3, 3, 12, 30, 0, false);
  EXPECT_EQ(stop, expectedStop);
}

// Hours run from 0 to 23 here, so 24 is refused instead of being taken as midnight. Setting 07
// again makes both times 7:45, and a stop equal to the start is accepted.
TEST_F(JobDialogsTest, TimeInTwentyFourHoursHidesAmPmAndAcceptsEqualTimes) {
  testing_env::UserLocale twentyFourHours("C.UTF-8");
  TimeValue start = 0;
  ASSERT_TRUE(MakeTime(start, 2026, 3, 3, 7, 45, 0, false));
  TimeValue stop = start;
  ScriptDialog(IDD_TIME, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(102), u"07");
    EXPECT_FALSE(IsWindowVisible(d.Control(104)));
    d.SetText(202, u"24");
    d.Press(IDOK);
    EXPECT_EQ(LastMessage(), "Invalid stopping hour");
    d.SetText(202, u"07");
    d.Press(IDOK);
  });
  CTimeDlg dialog(nullptr, &start, &stop);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(stop, start);
}

TEST_F(JobDialogsTest, WeatherTruncatesAndStoresTheNoneIdWithoutASelection) {
  // The two records are added before the dialog is built, so that its lists can offer them. The
  // weather starts out with "NW" set, which makes choosing the empty entry a real change.
  lists_->GetWindDirList()->Add(u"NW", 0x9201);
  lists_->GetSkyConditionList()->Add(u"Hazy smoke", 0x9301);
  CWeatherConditions weather;
  weather.m_windDirection = 0x9201;
  CJobBase job(lists_);
  ScriptDialog(IDD_WEATHER, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(105), u"NW");
    EXPECT_EQ(d.Text(203), u"mph");
    d.SetText(101, u"21.7");
    d.SetText(102, u"-3.9");
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(105), u"")) << touch_day::Listing();  // the empty entry
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(106), u"Hazy smoke")) << touch_day::Listing();
    d.Press(IDOK);
  });
  CWeatherDlg dialog(nullptr, weather, &job);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(weather.m_temperature, 21);
  // Decimals are cut off towards zero: 21.7 becomes 21 and -3.9 becomes -3, where rounding down
  // would give -4.
  EXPECT_EQ(weather.m_humidity, -3);
  EXPECT_EQ(weather.m_windDirection, kRecordIdNone);
  EXPECT_EQ(weather.m_skyCondition, 0x9301u);
}

// Numbers too large for a 32-bit int are stored as the nearest limit instead of wrapping round or
// being refused. 2147483647.9 is the edge case: without its decimals it just fits.
TEST_F(JobDialogsTest, WeatherStoresTheLimitOfANumberBeyondTheFieldsRange) {
  CWeatherConditions weather;
  CJobBase job(lists_);
  ScriptDialog(IDD_WEATHER, [](DialogDriver& d) {
    d.SetText(101, u"99999999999");
    d.SetText(102, u"-99999999999");
    d.SetText(103, u"2147483647.9");
    d.Press(IDOK);
  });
  CWeatherDlg dialog(nullptr, weather, &job);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(weather.m_temperature, 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value can't be
  // formed by putting a minus before it.
  EXPECT_EQ(weather.m_humidity, -2147483647 - 1);
  EXPECT_EQ(weather.m_windSpeed, 2147483647);
}

}  // namespace
