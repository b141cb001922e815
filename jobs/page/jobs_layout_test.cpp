// Every dialog of projects and jobs, opened at each screen size the program
// takes with a small job (two people, a sprayer carrying a supply and a tank
// mix): nothing lies outside its dialog or the screen, no two controls
// overlap, nothing that takes a tap is covered and no label is cut.
#include <gtest/gtest.h>

#include "foundation/formats/dbf_file.h"
#include "foundation/settings/modules.h"
#include "jobs/current/job.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/page_test_env.h"
#include "jobs/page/supply_dialogs.h"
#include "jobs/screens/history_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "foundation/ui/raster_image.h"
#include "testing/layout_check.h"

namespace {

// Needs no page: the dialogs are opened directly with a null parent, and the base fixture supplies
// the job and the record lists.
class JobsLayoutTest : public JobPageTest {};

// Each case gives a name for the report, the dialog's resource id and a function that opens the
// dialog modally. CheckAtEveryScreen runs the whole table, and the faults come back as a list, so
// one run shows them all instead of stopping at the first.
TEST_F(JobsLayoutTest, EveryDialogFitsEveryScreen) {
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  CJobRegion* region = job->GetCurrentRegion();
  CResourceLists* lists = lists_;
  CJobSupply& urea = *Urea(job);
  CJobTankMix& mix = *Mix(job);
  CJobEquipment* sprayer = Sprayer(job);
  // These lookups are dereferenced at once, so the fixture's lists must hold the ids used here.
  // The references go straight to the records, and the dialogs below edit them in place.
  CSupplyRecord& potash = *lists->GetSupplyList()->FindById(0x4002);
  CTankMixRecord& mixRecord = *lists->GetTankMixList()->FindById(0x5001);
  CPersonRecord& anna = *lists->GetPeopleList()->FindById(0x2001);
  CContainerList containers = lists->GetEquipmentList()->FindById(0x3001)->GetContainers();
  CEquipmentContainer* chosen = nullptr;
  // From here on come the in and out arguments of the dialogs. The cases capture them by
  // reference, so they must stay in scope until the check has run.
  CString root = u"\\", project = u"Default";
  CQuantity total = Ac(0.0), area = Ac(0.0);
  TimeValue start = 0, stop = 0;
  CWeatherConditions weather;
  double toAdd = 0.0, remaining = 0.0, width = 12.0;
  bool finished = false;
  DWORD fieldId = kFieldId;
  CFieldHistoryEntryList history;
  CIngredientList ingredients;
  CAttributeDefList* noTemplates = nullptr;
  // The folder must exist before the table is created in it.
  testing_env::MakeDeviceFolder(u"\\KSPMData");
  {
    // A small table for the text display case, which opens it by path. The inner block ends the
    // table object's life before any dialog reads the file.
    CDbfFile table(u"\\KSPMData\\attrs.dbf");
    table.AddField(DBF_CHARACTER, 20, u"\\CROP");
    table.AddField(DBF_NUMERIC, 10, u"YIELD", false, 2);
    ASSERT_TRUE(table.Create());
  }
  int textChosen[10] = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool opaque = false;
  // An id may occur more than once: IDD_NEW_JOB serves three cases and IDD_JOB_NOTES two, each
  // opened in a different mode or with another class. The name is what tells them apart in a
  // fault, so it has to be unique.
  const std::vector<testing_env::LayoutCase> cases = {
      {"project", IDD_PROJECT, [&] { CProjectDlg(nullptr, root, project).DoModal(); }},
      {"supply_summary", IDD_SUPPLY_SUMMARY, [] { CSupplySummaryDlg(nullptr, {u"North"}).DoModal(); }},
      {"change_operation", IDD_CHANGE_OPERATION, [&] { CChangeOperationDlg(nullptr, Ac(10.0), &total, Ac(40.0)).DoModal(); }},
      {"people", IDD_PEOPLE, [&] { CPeopleDlg(nullptr, anna).DoModal(); }},
      {"choose_container", IDD_CHOOSE_CONTAINER, [&] { CChooseContainerDlg(nullptr, containers, &chosen).DoModal(); }},
      {"time", IDD_TIME, [&] { CTimeDlg(nullptr, &start, &stop).DoModal(); }},
      {"weather", IDD_WEATHER, [&] { CWeatherDlg(nullptr, weather, job).DoModal(); }},
      {"supply_setup", IDD_SUPPLY_SETUP, [&] { CSupplySetupDlg(nullptr, potash).DoModal(); }},
      {"supply_units", IDD_SUPPLY_UNITS, [&] { CSupplyUnitsDlg(nullptr, potash).DoModal(); }},
      {"supply_carrier", IDD_SUPPLY_CARRIER, [&] { CSupplyCarrierDlg(nullptr, urea, job).DoModal(); }},
      {"pests", IDD_PESTS, [&] { CPestsDlg(nullptr, &potash, nullptr).DoModal(); }},
      {"tank_mix_setup", IDD_TANK_MIX_SETUP, [&] { CTankMixDlg(nullptr, mixRecord).DoModal(); }},
      {"tank_mix_ingredients", IDD_TANK_MIX_INGREDIENTS,
       [&] { CTankMixIngredientsDlg(nullptr, ingredients, true, 0, lists).DoModal(); }},
      {"select_supply", IDD_SELECT_SUPPLY,
       [&] { CSelectSupplyDlg(nullptr, lists->GetSupplyList(), lists->GetTankMixList()).DoModal(); }},
      {"fill", IDD_FILL, [&] { CFillDlg(nullptr, urea, region, false).DoModal(); }},
      {"tank_mix_fill", IDD_TANK_MIX_FILL, [&] { CTankMixFillDlg(nullptr, mix, region, false).DoModal(); }},
      {"advanced_fill", IDD_ADVANCED_FILL,
       [&] { CLoadAdvancedFillDlg(nullptr, urea, &area, Ac(0.0), &toAdd, &remaining).DoModal(); }},
      {"tank_mix_advanced_fill", IDD_TANK_MIX_ADVANCED_FILL,
       [&] { CLoadAdvancedFillDlg(nullptr, mix, &area, Ac(0.0), &toAdd, &remaining).DoModal(); }},
      {"job_supply_setup", IDD_JOB_SUPPLY_SETUP, [&] { CJobSupplySetupDlg(nullptr, urea, job, true).DoModal(); }},
      {"job_tank_mix_setup", IDD_JOB_TANK_MIX_SETUP, [&] { CJobTankMixSetupDlg(nullptr, mix, job, true).DoModal(); }},
      {"job_supply", IDD_JOB_SUPPLY, [&] { CJobSupplyDlg(nullptr, urea, region, job).DoModal(); }},
      {"job_tank_mix", IDD_JOB_TANK_MIX, [&] { CJobTankMixDlg(nullptr, mix, region, job).DoModal(); }},
      {"select_field", IDD_SELECT_FIELD, [&] { CSelectFieldDlg(nullptr, &fieldId, false).DoModal(); }},
      {"new_job", IDD_NEW_JOB, [&] { CNewJobDlg(nullptr, job, false).DoModal(); }},
      {"new_field_record", IDD_NEW_JOB, [&] { CNewJobDlg(nullptr, job, true).DoModal(); }},
      {"new_field_record_vra", IDD_NEW_JOB,
       [&] {
         // DoModal returns only when the dialog has closed, so the module is on for this dialog's
         // whole life and off again before the next case. Left on, it would carry over into the
         // cases and screen sizes that follow.
         SetVraModuleOn(true);
         CNewJobDlg(nullptr, job, true).DoModal();
         SetVraModuleOn(false);
       }},
      {"open_job", IDD_OPEN_JOB, [] { COpenJobDlg(nullptr).DoModal(); }},
      {"job_notes", IDD_JOB_NOTES, [&] { CJobNotesDlg(nullptr, &region->GetNote(), job).DoModal(); }},
      {"note_view", IDD_JOB_NOTES, [] { CNoteViewDlg(nullptr, u"Wet corner by the creek").DoModal(); }},
      {"field_conditions", IDD_FIELD_CONDITIONS,
       [&] { CFieldConditionsDlg(nullptr, job->GetFieldConditions(), job).DoModal(); }},
      {"job_finish", IDD_JOB_FINISH, [&] { CJobFinishDlg(nullptr, &finished).DoModal(); }},
      {"harvest", IDD_HARVEST, [&] { CHarvestDlg(nullptr, job->GetHarvest(), job).DoModal(); }},
      {"scale_tickets", IDD_SCALE_TICKETS, [&] { CScaleTicketsDlg(nullptr, job->GetHarvest(), job).DoModal(); }},
      {"crop_setup", IDD_CROP_SETUP, [&] { CCropSetupDlg(nullptr, job->GetHarvest(), job).DoModal(); }},
      {"job_setup", IDD_JOB_SETUP, [&] { CJobSetupDlg(nullptr, job, region, nullptr, false).DoModal(); }},
      {"metered_equipment", IDD_METERED_EQUIPMENT, [&] { CMeteredEquipmentDlg(nullptr, sprayer).DoModal(); }},
      {"app_width", IDD_APP_WIDTH, [&] { CAppWidthDlg(nullptr, &width).DoModal(); }},
      {"units_charged", IDD_UNITS_CHARGED, [&] { CUnitsChargedDlg(nullptr, region, job).DoModal(); }},
      {"field_history", IDD_FIELD_HISTORY, [&] { CFieldHistoryDlg(nullptr, kFieldId).DoModal(); }},
      {"job_data", IDD_JOB_DATA, [&] { CJobDataDlg(nullptr, history).DoModal(); }},
      {"template_list", IDD_TEMPLATE_LIST, [&] { CTemplateDlg(nullptr, noTemplates).DoModal(); }},
      {"text_display", IDD_TEXT_DISPLAY,
       [&] { CTextDisplayDlg(nullptr, u"\\KSPMData\\attrs.dbf", 1u << 24, textChosen, &opaque).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

// At 240 x 320 each row of Job Setup starts with its kind's picture (a
// coloured one, where a row without it shows only black text on white), and
// a person's row leaves its number and unit columns empty.
TEST_F(JobsLayoutTest, JobSetupRowsShowTheirPicturesAndAPersonNoNumber) {
  // Set before the dialog opens, so that it is laid out for this size and the captured screen has
  // the same size.
  ASSERT_TRUE(platform::SetScreenSize(240, 320));
  CJob* job = StartJob();
  ASSERT_TRUE(job);
  CJobRegion* region = job->GetCurrentRegion();
  bool ran = false;
  // Only registered here; the body runs inside the DoModal call at the end of the test, while the
  // dialog is on the screen.
  platform::test::ScriptDialog(IDD_JOB_SETUP, [&](platform::test::DialogDriver& d) {
    ran = true;
    // The cast works only if the handle map returns the dialog's own object; a plain wrapper for
    // the window would give null.
    auto* dlg = dynamic_cast<CJobSetupDlg*>(CWnd::FromHandle(d.Window()));
    ASSERT_NE(dlg, nullptr);
    CSpreadSheet& grid = dlg->Grid();
    // Takes the selection away, since a coloured highlight in a row would be counted as part of
    // its picture. Painting is then forced before the capture, so that the image shows the grid
    // without it.
    grid.SetCurrentCell(-1, -1);
    platform::PaintPendingWindows();
    const platform::Image screen = platform::test::CaptureScreen();
    const std::vector<CJobSetupDlg::RowTag>& rows = dlg->Rows();
    // The tags are indexed by grid row below, so the two counts must agree.
    ASSERT_EQ(static_cast<int>(rows.size()), grid.GetRowCount());
    int people = 0;
    for (int row = 0; row < grid.GetRowCount(); ++row) {
      const int kind = rows[static_cast<size_t>(row)].kind;
      // Only these four kinds are examined; rows of any other kind are passed over.
      if (kind != CJobSetupDlg::kPerson && kind != CJobSetupDlg::kEquipment && kind != CJobSetupDlg::kSupply &&
          kind != CJobSetupDlg::kTankMix)
        continue;
      SCOPED_TRACE("row " + std::to_string(row) + " kind " + std::to_string(kind));
      int x = 0, y = 0;
      grid.GetCellOrigin(row, 0, x, y);
      // The cell's origin is in the grid's client coordinates, while the captured image covers the
      // screen, so the point is converted before pixels are read.
      POINT origin{x, y};
      ::ClientToScreen(grid.GetSafeHwnd(), &origin);
      int coloured = 0;
      // Scans a strip 40 pixels wide and one row high from the cell's corner, and stops at the
      // screen's edges so that a row partly outside never reads past the image.
      for (int py = origin.y; py < origin.y + grid.GetRowHeight(row) && py < screen.height; ++py)
        for (int px = origin.x; px < origin.x + 40 && px < screen.width; ++px) {
          // The pixels lie row by row, so x = 5, y = 100 on a screen 240 wide is index 100 * 240 +
          // 5 = 24005. The mask drops the top byte and keeps the colour.
          const COLORREF c = ColorrefFromPixel(screen.pixels[static_cast<size_t>(py) * static_cast<size_t>(screen.width) +
                                                             static_cast<size_t>(px)] & 0xFFFFFF);
          // A pixel counts when its three channels are not all equal: black, white and greys,
          // including smoothed text edges, add 0, while (200, 30, 30) adds 1.
          coloured += !(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c));
        }
      EXPECT_GT(coloured, 10) << "the row's picture is drawn";
      if (kind == CJobSetupDlg::kPerson) {
        ++people;
        for (int column : {1, 2}) {
          CString text;
          grid.GetCellString(row, column, text, false);
          EXPECT_TRUE(text.IsEmpty()) << "column " << column << ": " << platform::ToUtf8(text.view());
        }
      }
    }
    // Guards the checks above, which would pass without testing anything if no person row were
    // listed.
    EXPECT_EQ(people, 2);
    // The five buttons take their pictures' size.
    for (int id : {101, 102, 103, 104, 150}) {
      auto* button = dynamic_cast<CImageButton*>(CWnd::FromHandle(d.Control(id)));
      ASSERT_NE(button, nullptr) << id;
      // Without a loaded picture the size comparison below would have nothing real to compare
      // with.
      ASSERT_TRUE(button->GetImage().GetHandle()) << id;
      int w = 0, h = 0;
      // The expected size comes from the same helper that turns a picture's size into a button's
      // size, so the test holds for pictures of any size.
      ImageButtonSizeForImage(button->GetImage().GetSize().cx, button->GetImage().GetSize().cy, 0, w, h);
      CRect r;
      button->GetWindowRect(&r);
      EXPECT_EQ(r.Width(), w) << id;
      EXPECT_EQ(r.Height(), h) << id;
    }
    // Closes the dialog without accepting anything and lets DoModal return.
    d.Press(IDCANCEL);
  });
  CJobSetupDlg(nullptr, job, region, nullptr, false).DoModal();
  // If the script had never run, its checks would have been skipped without a failure; this flag
  // catches that.
  EXPECT_TRUE(ran);
}

}  // namespace
