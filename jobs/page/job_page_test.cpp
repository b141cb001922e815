/*
 * Drives the job page inside a host window much as a user would, with taps on drawn rows and
 * buttons, scripted answers for modal dialogs and bus messages for the logging states. The fixture
 * builds host and page afresh for each test, and StartJob supplies the job they show. A script or
 * message box answer must be set before the tap that needs it, because the tap runs the modal
 * dialog. Results are read back from the page's view, rows and region and from the job's data and
 * files.
 */
#include "jobs/page/job_page.h"

#include <gtest/gtest.h>

#include "foundation/text/file_utils.h"
#include "platform/files.h"
#include "jobs/opfile/job_conditions.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/page_test_env.h"
#include "testing/test_env.h"
#include "jobs/page/supply_dialogs.h"
#include "mapdoc/logging/log_controller.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::AnswerMessageBox;
using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// The page is a child of the host window, so it has to be destroyed first; otherwise destroying
// the host would take the page's window away under a live CJobPage. Both CreatePage and TearDown
// keep that order.
class JobPageWindowTest : public JobPageTest {
 protected:
  void SetUp() override {
    JobPageTest::SetUp();
    CreatePage(240, 320);
  }
  void TearDown() override {
    // The page goes before the base fixture's teardown, as it still points at the job and listens
    // to the bus.
    page_.reset();
    if (host_.GetSafeHwnd()) host_.DestroyWindow();
    JobPageTest::TearDown();
  }
  // May be called again in the middle of a test to get the page at another size; a running job is
  // left alone. The screen size is set before the host is created. The ASSERT leaves only this
  // helper, not the calling test.
  void CreatePage(int width, int height) {
    page_.reset();
    if (host_.GetSafeHwnd()) host_.DestroyWindow();
    platform::SetScreenSize(width, height);
    host_.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, 0);
    page_ = std::make_unique<CJobPage>();
    ASSERT_TRUE(page_->Create(&host_, RECT{0, 0, width, height}));
  }
  // Reads column 0 of the grid, the column that holds each row's name or rate.
  std::vector<std::string> RowTexts() {
    std::vector<std::string> texts;
    for (int r = 0; r < page_->Grid().GetRowCount(); ++r) {
      CString text;
      page_->Grid().GetCellString(r, 0, text, false);
      texts.push_back(Utf8(text));
    }
    return texts;
  }
  // Taps the first cell of the page's row of the kind, where the grid draws it.
  void TapRow(int kind) {
    // Pending painting is finished first, so that the tap goes to the grid as it is now laid out
    // and not to an earlier state.
    page_->UpdateWindow();
    ASSERT_TRUE(touch_day::TapGridCell(page_->Grid(), RowOf(kind), 0)) << kind << "\n" << touch_day::Listing();
  }
  // Gives the first row of the kind, so with several supplies it is the topmost one: for the
  // started job kSupply finds row 4, Urea, and not Potash in row 6. The index counts for the grid
  // as well, since the page's rows and the grid's rows run in parallel. Without a match the result
  // is -1.
  int RowOf(int kind) const {
    const auto& rows = page_->Rows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].kind == kind) return static_cast<int>(i);
    return -1;
  }

  // Declared before page_, so that page_ is destroyed first even by default member destruction.
  CWnd host_;
  std::unique_ptr<CJobPage> page_;
};

TEST_F(JobPageWindowTest, JobViewListsTheRegionWithContainersAndConditions) {
  EXPECT_EQ(page_->GetView(), CJobPage::kViewNone);
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  EXPECT_EQ(page_->GetView(), CJobPage::kViewJob);  // the job messages switch it
  const std::string rate = "10.00 lbs/" + Utf8(GetAreaUnitName());
  const std::vector<std::string> expected{"Anna",   "Ben",   "Sprayer", "Front",   "Urea",  rate,
                                          "Potash", "4.00 ", "Rear",    "Mix",     "10.00 gallons/" + Utf8(GetAreaUnitName()),
                                          "Field Cond", "Weather", "Notes"};
  EXPECT_EQ(RowTexts(), expected);
  using K = CJobPage;
  // A supply or tank mix takes two rows of the same kind, its name and then its rate. Urea is
  // therefore rows 4 and 5, Potash 6 and 7 and the mix 9 and 10, each group under the container
  // that carries it, which makes 14 rows with the three condition rows at the end.
  const std::vector<int> kinds{K::kPerson, K::kPerson, K::kEquipment, K::kContainer, K::kSupply,    K::kSupply,
                               K::kSupply, K::kSupply, K::kContainer, K::kTankMix,   K::kTankMix,  K::kFieldCond,
                               K::kWeather, K::kNotes};
  std::vector<int> actual;
  for (const auto& row : page_->Rows()) actual.push_back(row.kind);
  EXPECT_EQ(actual, kinds);
  EXPECT_EQ(page_->Rows()[5].supply, page_->Rows()[4].supply);  // the rate row acts like its entry
  EXPECT_EQ(Utf8(page_->GetCropOperationText()), "Field Prep");
  EXPECT_EQ(page_->GetRegionNumber(), 1);
}

TEST_F(JobPageWindowTest, RowsOpenTheirDialogsOnlyForTheCurrentRegion) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  // The weather row: OK marks the weather set.
  ScriptDialog(IDD_WEATHER, [](DialogDriver& d) {
    d.SetText(101, u"18");
    d.Press(IDOK);
  });
  TapRow(CJobPage::kWeather);
  EXPECT_TRUE(job->GetWeather().m_isSet);
  EXPECT_EQ(job->GetWeather().m_temperature, 18);
  // A supply of the current region opens its status dialog.
  bool opened = false;
  ScriptDialog(IDD_JOB_SUPPLY, [&](DialogDriver& d) {
    opened = true;
    d.Press(IDCANCEL);
  });
  TapRow(CJobPage::kSupply);
  EXPECT_TRUE(opened);
  // A new operation; the earlier region's supply opens nothing.
  CQuantity total;
  CurrentJobDialogs dialogs = GetCurrentJobDialogs();
  // Answers OK in place of a dialog, so that the tap on Change goes through and adds the second
  // region. The other slots keep their values because the whole set was copied first.
  dialogs.unitsCharged = [](CJob&, CJobRegion&) { return IDOK; };
  SetCurrentJobDialogs(dialogs);
  page_->UpdateWindow();
  ASSERT_TRUE(touch_day::TapShownId("BUTTON", IDC_JOB_CHANGE)) << touch_day::Listing();
  ASSERT_EQ(job->GetRegionCount(), 2);
  EXPECT_EQ(page_->GetRegionNumber(), 2);
  // The region buttons, tapped: back to the first and no further, then on to
  // the second and no further.
  const struct {
    UINT button;
    int region;
  } taps[] = {{IDC_JOB_PREVIOUS_REGION, 1}, {IDC_JOB_PREVIOUS_REGION, 1}, {IDC_JOB_NEXT_REGION, 2},
              {IDC_JOB_NEXT_REGION, 2}, {IDC_JOB_PREVIOUS_REGION, 1}};
  for (const auto& tap : taps) {
    page_->UpdateWindow();
    ASSERT_TRUE(touch_day::TapShownId("BUTTON", tap.button)) << tap.button << "\n" << touch_day::Listing();
    EXPECT_EQ(page_->GetRegionNumber(), tap.region) << tap.button;
  }
  TapRow(CJobPage::kSupply);
  // The dialog would be modal, and with no script set for it, opening it would be recorded here.
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

TEST_F(JobPageWindowTest, ChangeAsksBeforeStoppingALogAndNoKeepsTheOperation) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  // Stands in for a running log by answering the start/stop query with true when the data is 2.
  // Constructing it is enough to put it on the bus, and it has to live until the tap is done.
  struct RunningLog : CMessageBusListener {
    bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
      return message == BusCommand && code == BusQueryStartStop && data == 2;  // a log runs
    }
  } log;
  // Queued before the tap, because the question is asked while the tap is being handled.
  AnswerMessageBox(IDNO);
  page_->UpdateWindow();
  ASSERT_TRUE(touch_day::TapShownId("BUTTON", IDC_JOB_CHANGE)) << touch_day::Listing();
  EXPECT_EQ(LastMessage(), "This action will stop your current log. Do you wish to continue?");
  // Still the one region the job started with: refusing has to leave the job itself untouched, not
  // just the page.
  EXPECT_EQ(job->GetRegionCount(), 1);
}

// Field History and Notes, tapped, open their own dialogs on the job: the
// history of the job's field, the notes of its current region.
TEST_F(JobPageWindowTest, FieldHistoryAndNotesOpenTheirOwnDialogs) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  // The hooks are global and the new ones hold references to this test's locals, so the old set
  // must be back before the test ends. That is why the checks in between are EXPECTs: an ASSERT
  // could return early and leave dangling references behind.
  const JobPageDialogs before = GetJobPageDialogs();
  std::vector<std::string> opened;
  JobPageDialogs dialogs = before;
  dialogs.fieldHistory = [&](CWnd*, CJob& of, CFieldRecord* field) {
    // Compares addresses rather than contents, so a copy of the job or another field's record
    // would show up as the wrong text.
    opened.push_back(&of == job && field == job->GetField() ? "history" : "history of another");
    return IDCANCEL;
  };
  dialogs.notes = [&](CWnd*, CJob& of, CJobNote& note) {
    opened.push_back(&of == job && &note == &job->GetCurrentRegion()->GetNote() ? "notes" : "other notes");
    return IDCANCEL;
  };
  SetJobPageDialogs(dialogs);
  page_->UpdateWindow();
  EXPECT_TRUE(touch_day::TapShownId("BUTTON", IDC_JOB_FIELD_HISTORY)) << touch_day::Listing();
  // Notes is on the sensor view, which a log of sensor readings shows.
  CMessageBus::Send(BusLogController, 8, 0);
  page_->UpdateWindow();
  EXPECT_TRUE(touch_day::TapShownId("BUTTON", IDC_JOB_NOTES)) << touch_day::Listing();
  // Ends the logging state that code 8 began, so the page does not stay on the sensor view.
  CMessageBus::Send(BusLogController, 10, 0);
  SetJobPageDialogs(before);
  EXPECT_EQ(opened, (std::vector<std::string>{"history", "notes"}));
}

TEST_F(JobPageWindowTest, TappingTheTimesEditsTheRegionTimes) {
  // Fixes a twelve-hour locale, since the script below picks AM and PM entries that the dialog
  // must offer.
  testing_env::UserLocale twelveHours("en_US.UTF-8");
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  page_->UpdateWindow();
  // Read after UpdateWindow, so that the rectangle matches what is painted; an empty one would
  // leave nothing to tap.
  const CRect times = page_->GetTimesRect();
  ASSERT_FALSE(times.IsRectEmpty());
  ScriptDialog(IDD_TIME, [](DialogDriver& d) {
    d.SetText(102, u"6");
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(104), u"AM")) << touch_day::Listing();
    d.SetText(103, u"15");
    d.SetText(202, u"11");
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(204), u"PM")) << touch_day::Listing();
    d.SetText(203, u"00");
    d.Press(IDOK);
  });
  platform::test::TapWindow(page_->GetSafeHwnd(), times.left + 5, times.top + 3);
  SYSTEMTIME start{};
  SYSTEMTIME stop{};
  // The region keeps UTC, while the dialog was filled in with local time, so the values are
  // converted before they are compared.
  platform::UtcToLocalFields(job->GetCurrentRegion()->GetStartTime(), start);
  platform::UtcToLocalFields(job->GetCurrentRegion()->GetStopTime(), stop);
  // Hour and minute are folded into one number: 6:15 AM gives 6 * 100 + 15 = 615, and 11:00 PM
  // gives 23 * 100 + 0 = 2300. A lost PM would show as 1100.
  EXPECT_EQ(start.wHour * 100 + start.wMinute, 615);
  EXPECT_EQ(stop.wHour * 100 + stop.wMinute, 2300);
}

TEST_F(JobPageWindowTest, AJobEditedThroughThePageReloadsUnchangedAndIsWellFormed) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  Urea(job)->SetInitialQty(100.0);
  ScriptDialog(IDD_WEATHER, [](DialogDriver& d) {
    d.SetText(101, u"22");
    d.SetText(103, u"9");
    d.Press(IDOK);
  });
  TapRow(CJobPage::kWeather);
  // The fill script is set from inside the supply dialog's script, before control 301 is pressed,
  // because that press opens the fill dialog and runs it to its end.
  ScriptDialog(IDD_JOB_SUPPLY, [](DialogDriver& d) {
    ScriptDialog(IDD_FILL, [](DialogDriver& f) {
      f.SetText(102, u"4");
      f.SetText(105, u"30");
      f.Press(IDOK);
    });
    d.Press(301);
  });
  TapRow(CJobPage::kSupply);
  ASSERT_EQ(Urea(job)->GetFills().size(), 1u);
  EXPECT_TRUE(platform::test::MessageBoxes().empty());  // no log runs: nothing to stop
  ASSERT_TRUE(job->Save());
  // Folder and path are copied out while the job exists; after DeleteCurrentJob the job pointer
  // must not be used.
  const CString folder = job->GetJobFolder();
  const CString path = folder + u"\\" + job->m_name + u".vop";
  DeleteCurrentJob();
  // Read back: what the dialogs stored is there.
  auto reload = [&](const CString& from, const CString& to) {
    // Loads into a separate job object on the same record lists, so the values checked can only
    // come from the file.
    CJobBase copy(lists_);
    EXPECT_TRUE(copy.LoadOperationFile(from));
    EXPECT_EQ(copy.GetWeather().m_temperature, 22);
    EXPECT_EQ(copy.GetWeather().m_windSpeed, 9);
    EXPECT_TRUE(copy.GetWeather().m_isSet);
    // The script never touched the direction, so it must come back as "none" and not as some
    // record id.
    EXPECT_EQ(copy.GetWeather().m_windDirection, kRecordIdNone);
    CJobSupply* urea = copy.GetCurrentRegion()->GetEquipment().front()->GetSupplies().front().get();
    EXPECT_EQ(urea->GetFills().size(), 1u);
    EXPECT_DOUBLE_EQ(urea->GetFills().front()->m_quantity, 30.0);
    EXPECT_DOUBLE_EQ(urea->m_expectedRate, 10.0);
    EXPECT_TRUE(copy.WriteOperationFile(to));
  };
  // Two trips are made: the saved file is loaded and written as first.vop, and that file is loaded
  // and written as second.vop. Equal bytes in the two show that a load and a save change nothing
  // more.
  reload(path, folder + u"\\first.vop");
  reload(folder + u"\\first.vop", folder + u"\\second.vop");
  const std::string first = testing_env::ReadDeviceFile(folder + u"\\first.vop");
  EXPECT_EQ(first, testing_env::ReadDeviceFile(folder + u"\\second.vop"));
  std::string out;
  const CString second = folder + u"\\second.vop";
  // xmllint must be installed on the host. With --noout it only parses, so exit code 0 means
  // well-formed XML and says nothing about a schema.
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + platform::DeviceToHostPath(path.view()) + "' '" +
                                        platform::DeviceToHostPath(second.view()) + "'",
                                    &out),
            0)
      << out;
}

TEST_F(JobPageWindowTest, FinishingWithAutoCompleteAsksNothing) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  prefs().m_AutoCompleteJobs = true;
  CMessageBus::Send(BusCommand, BusCmdFinishJob, 0);
  EXPECT_EQ(GetCurrentJob(), nullptr);
  // The page holds a plain pointer to the job, so it has to drop it when the job goes.
  EXPECT_EQ(page_->GetJob(), nullptr);
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
  prefs().m_AutoCompleteJobs = false;
}

TEST_F(JobPageWindowTest, SensorViewCountsTheLoggedObjectsWithoutLoggingAnything) {
  struct PointLog : CLogController {
    PointLog() : CLogController(nullptr) {
      m_logType = kLogTypePoints;
      m_lastFix.m_latitude = 45.0;  // a fix that could be logged
      m_lastFix.m_longitude = -93.0;
      m_hasLastFix = true;
    }
  } controller;
  // Counts the "position logged" messages, code 12, and returns false so that it claims none of
  // them.
  struct Counter : CMessageBusListener {
    int logged = 0;
    bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) override {
      if (message == BusLogController && code == 12) ++logged;
      return false;
    }
  } counter;
  CMessageBus::Send(BusLogController, 8, 0);
  EXPECT_EQ(page_->GetView(), CJobPage::kViewSensors);
  EXPECT_TRUE(IsWindowVisible(page_->SensorList().GetSafeHwnd()));
  // A logged position refreshes the list, which adds nothing to the log.
  CMessageBus::Send(BusLogController, 12, 0);
  // The one counted message is the test's own. A second would mean that refreshing the list had
  // logged a point.
  EXPECT_EQ(counter.logged, 1);
  ASSERT_EQ(page_->SensorList().GetItemCount(), 1);
  EXPECT_EQ(page_->SensorList().GetItemText(0, 0), u"Logged Points");
  EXPECT_EQ(page_->SensorList().GetItemText(0, 1), u"0");
  CMessageBus::Send(BusLogController, 10, 0);
  // No job is open in this test, so the page has no job view to fall back to when the log ends.
  EXPECT_EQ(page_->GetView(), CJobPage::kViewNone);
}

TEST_F(JobPageWindowTest, WhatAFillLeavesInTheContainerStartsTheNextJob) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  Urea(job)->SetInitialQty(100.0);
  // 4 acres at 10 pounds (5 gallons) an acre leave 80 gallons; 30 are added.
  ScriptDialog(IDD_JOB_SUPPLY, [](DialogDriver& d) {
    ScriptDialog(IDD_FILL, [](DialogDriver& f) {
      f.SetText(102, u"4");
      f.SetText(105, u"30");
      f.Press(IDOK);
    });
    d.Press(301);
  });
  TapRow(CJobPage::kSupply);
  EXPECT_DOUBLE_EQ(Urea(job)->GetCurrentQty(), 110.0);
  prefs().m_AutoCompleteJobs = true;
  CMessageBus::Send(BusCommand, BusCmdFinishJob, 0);
  // Reset before the next ASSERT, which could leave the test early with the preference still on.
  prefs().m_AutoCompleteJobs = false;
  ASSERT_EQ(GetCurrentJob(), nullptr);
  std::string out;
  // The project's supply table is checked after the finish and before the next job starts, so a
  // malformed file shows up here and not as a wrong quantity later.
  const std::string table = platform::DeviceToHostPath(u"\\KSPMData\\10000000.prj\\supplytable.xml");
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + table + "'", &out), 0) << out;
  carryOver_ = true;
  CJob* next = StartJob();
  ASSERT_TRUE(next);
  // Finished without a logged area, the job counts the whole 10-acre field:
  // 6 more acres at 5 gallons leave 80 of the 110.
  EXPECT_DOUBLE_EQ(Urea(next)->GetCurrentQty(), 80.0);
  EXPECT_EQ(page_->GetJob(), next);
}

// The pictures under docs/: the page and four of its dialogs, at two screen
// sizes (written where PLOTMARK_GALLERY_DIR points).
TEST_F(JobPageWindowTest, Screenshots) {
  testing_env::UserLocale twelveHours("en_US.UTF-8");
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  Urea(job)->SetInitialQty(100.0);
  job->SetStopArea(Ac(5.0));
  job->GetWeather().m_isSet = true;
  for (const auto& size : {std::pair{240, 320}, std::pair{480, 640}}) {
    CreatePage(size.first, size.second);
    // A page created now has missed the messages sent when the job started, so the view is asked
    // for directly.
    page_->ShowView(CJobPage::kViewJob);
    page_->UpdateWindow();
    const std::string suffix = "_" + std::to_string(size.first) + "x" + std::to_string(size.second);
    SaveScreenshot("job_page" + suffix);
    ScriptDialog(IDD_JOB_SUPPLY, [&](DialogDriver& d) {
      SaveScreenshot("job_supply_dialog" + suffix);
      ScriptDialog(IDD_FILL, [&](DialogDriver& f) {
        f.SetText(105, u"25");
        SaveScreenshot("job_fill_dialog" + suffix);
        // Both this dialog and the supply dialog around it are cancelled, so no fill is added and
        // the second screen size shows the same job as the first.
        f.Press(IDCANCEL);
      });
      d.Press(301);
      d.Press(IDCANCEL);
    });
    TapRow(CJobPage::kSupply);
    ScriptDialog(IDD_WEATHER, [&](DialogDriver& d) {
      SaveScreenshot("job_weather_dialog" + suffix);
      d.Press(IDCANCEL);
    });
    TapRow(CJobPage::kWeather);
    TimeValue start = job->GetCurrentRegion()->GetStartTime();
    TimeValue stop = 0;
    ScriptDialog(IDD_TIME, [&](DialogDriver& d) {
      SaveScreenshot("job_time_dialog" + suffix);
      d.Press(IDCANCEL);
    });
    // The dialog gets local copies of the times, so the region's own times cannot change whatever
    // it writes.
    CTimeDlg time(page_.get(), &start, &stop);
    time.DoModal();
  }
}

}  // namespace
