// CJobPage: the child window of the job start page that shows the work in
// progress: the current job's field, crop and operation, the operation
// region shown with its area and times, and either the region's people,
// equipment, loads and the job's conditions (the job view) or the live
// values of the running logging controller's devices (the sensor view).
// The page follows the bus; its buttons change the operation, move between
// regions, and open the notes and the field history; a tap on a row opens
// the row's dialog, a tap on the times the Time dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/image_button.h"
#include "platform/ui/controls.h"
#include "platform/window.h"

class CJob;
class CJobEquipment;
class CJobRegion;
class CJobSupply;
class CJobTankMix;
class CJobNote;
class CFieldConditions;
class CHarvestInfo;
class CFieldRecord;

constexpr UINT kJobPageId = 906;
constexpr UINT IDC_JOB_CHANGE = 111;
constexpr UINT IDC_JOB_FIELD_HISTORY = 112;
constexpr UINT IDC_JOB_NOTES = 113;
constexpr UINT IDC_JOB_PREVIOUS_REGION = 114;
constexpr UINT IDC_JOB_NEXT_REGION = 115;
constexpr UINT IDC_JOB_GRID = 116;
constexpr UINT IDC_JOB_SENSORS = 117;

// The job page's pictures.
constexpr UINT IDB_KS_PEOPLE_SM = 2207;
constexpr UINT IDB_KS_EQUIPMENT_SM = 2208;
constexpr UINT IDB_KS_SUPPLY_SM = 2209;
constexpr UINT IDB_KS_FIELD_COND = 2210;
constexpr UINT IDB_KS_WEATHER = 2211;
constexpr UINT IDB_KS_NOTES = 2213;
constexpr UINT IDB_KS_NEXT_REGION = 2214;
constexpr UINT IDB_KS_PREVIOUS_REGION = 2215;
constexpr UINT IDB_KS_HARVEST_SM = 2232;
constexpr UINT IDB_KS_FIELD_HISTORY = 2269;
constexpr UINT IDB_KS_CHANGE = 2283;
constexpr UINT IDB_KS_JOB_POCKET = 2316;
constexpr UINT IDB_KS_NOTES_BUTTON = 2317;
constexpr UINT IDB_KS_NOTES_BUTTON_DOWN = 2318;

// The job dialogs that other work builds, reached through hooks; a missing
// hook opens nothing (and the finish dialog counts as Cancel). The int
// results are dialog results.
struct JobPageDialogs {
  std::function<int(CWnd* parent, CJob& job, CFieldConditions& conditions)> fieldConditions;
  std::function<int(CWnd* parent, CJob& job, CHarvestInfo& harvest)> harvest;
  std::function<int(CWnd* parent, CJob& job, CJobNote& note)> notes;
  std::function<int(CWnd* parent, CJob& job, CFieldRecord* field)> fieldHistory;
  // Job Finish: may clear `completed`.
  std::function<int(CWnd* parent, CJob& job, bool& completed)> finish;
};
void SetJobPageDialogs(JobPageDialogs dialogs);
const JobPageDialogs& GetJobPageDialogs();

// Adds the job page's pictures to the program's bitmaps (once).
void AddJobPagePictures();

class CJobPage : public CWnd, public CMessageBusListener {
 public:
  enum RowKind { kPerson = 1, kEquipment, kSupply, kTankMix, kContainer, kFieldCond, kWeather, kHarvest, kNotes };
  struct RowDescriptor {
    int kind = 0;
    CJobEquipment* equipment = nullptr;
    CJobSupply* supply = nullptr;
    CJobTankMix* tankMix = nullptr;
    DWORD containerId = 0x80000000u;
  };
  enum View { kViewNone = 0, kViewSensors = 1, kViewJob = 2 };

  CJobPage();
  ~CJobPage() override;
  using CWnd::Create;
  BOOL Create(CWnd* parent, const RECT& rect);
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  void SyncWithJob();
  void ShowView(int view);
  void Layout();
  void FillJobGrid();
  void FillSensorList();
  void FinishJob();

  // Commands (the buttons' handlers).
  void OnChange();
  void OnFieldHistory();
  void OnNotes();
  void OnPreviousRegion();
  void OnNextRegion();
  void OnRowTapped(int row);

  int GetView() const { return m_view; }
  CJob* GetJob() const { return m_job; }
  CJobRegion* GetRegion() const { return m_region; }
  int GetRegionNumber() const { return m_regionNumber; }
  CSpreadSheet& Grid() { return m_grid; }
  CListCtrl& SensorList() { return m_sensors; }
  const std::vector<RowDescriptor>& Rows() const { return m_rows; }
  const CRect& GetContentRect() const { return m_content; }
  const CRect& GetTimesRect() const { return m_timesRect; }
  const CRect& GetAreaRect() const { return m_areaRect; }
  // The two header lines as painted (tests).
  CString GetClientFarmText();
  CString GetCropOperationText();
  // The region's times line as painted: the start's date and time, and the
  // stop's time when it has one, in the user's locale formats.
  CString GetRegionTimesText() const;
  // The region's area as painted ("Area: 1.25 ac").
  CString GetRegionAreaText() const;
  // For the list of shown windows: the times line (id 0), which a tap
  // edits, and the region's area (id 1).
  std::vector<ShownPart> GetShownParts() const override;

 protected:
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonUp(UINT flags, CPoint point);
  LRESULT OnGridTap(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void AddRow(int kind, UINT icon, const CString& text, int indent, const RowDescriptor& descriptor);
  void SetCheck(int row, bool on);
  // False when the user refused to stop a running log.
  bool ConfirmStopLog(const char16_t* caption);

  bool m_created = false;
  CRect m_content;
  int m_view = kViewNone;
  CFont m_font;
  CFont m_boldFont;
  int m_lineHeight = 14;
  CJob* m_job = nullptr;
  DWORD m_jobId = 0;
  CJobRegion* m_region = nullptr;
  int m_regionNumber = 0;
  CListCtrl m_sensors;
  CSpreadSheet m_grid;
  std::vector<RowDescriptor> m_rows;
  CBitmapImage m_icons[10];
  CImageButton m_buttons[5];
  CRect m_timesRect;
  CRect m_areaRect;
};
