// CJobStartPage: the main window's job page. While no job is worked on it
// offers the ways into one (a field-record job, a mapping, sensor, VRA or
// real-time VRA job, the unfinished jobs and work orders); once a
// field-record job is open, or any log runs, it shows the job page instead.
// It listens on the bus: shows itself with page 0, lays itself out again
// when the modules or the active log layer change, and offers a new job
// when logging starts in another field than the open job's.
#pragma once

#include <memory>

#include "foundation/bus/message_bus.h"
#include "foundation/ui/image_button.h"
#include "platform/window.h"

constexpr UINT kJobStartPageId = 904;
constexpr int IDC_JS_FIELD_RECORD = 110, IDC_JS_NEW_MAPPING = 101, IDC_JS_OPEN_MAPPING = 201,
              IDC_JS_NEW_SENSOR = 102, IDC_JS_OPEN_SENSOR = 202, IDC_JS_VRA = 203, IDC_JS_REALTIME = 112,
              IDC_JS_OPEN_REALTIME = 204, IDC_JS_UNFINISHED = 111, IDC_JS_AUTO_NAMING = 301;

class CJob;

class CJobStartPage : public CWnd, public CMessageBusListener {
 public:
  CJobStartPage();
  ~CJobStartPage() override;

  using CWnd::Create;
  BOOL Create(CWnd* parent, const RECT& rect);
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void Layout();
  CJob* StartAutoNamedJob();

  void OnFieldRecordJob();
  void OnUnfinishedJobs();
  void OnNewMappingJob();
  void OnOpenMappingJob();
  void OnNewSensorJob();
  void OnOpenSensorJob();
  void OnVraJob();
  void OnRealTimeVraJob();
  void OnOpenRealTimeVraJob();
  void OnAutoNaming();

  CWnd* GetJobPage() const { return m_jobPage.get(); }
  CButton& AutoNamingBox() { return m_check; }
  CImageButton& Button(int id);
  const RECT& GetLayoutBand() const { return m_band; }

 protected:
  void OnSize(UINT type, int cx, int cy);
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  void Finishing(int logMode, bool pathLogType);
  void ReopenJobOfLog();
  // A job that is running without a log (log mode 0) is put away before
  // another start: a started job is finished unarchived, a half-made one
  // deleted, so that nothing it wrote is lost or left behind.
  void PutAwayIdleJob();
  void DifferentFieldCheck();
  int LogMode() const;

  bool m_created = false;
  bool m_autoNaming = false;
  RECT m_band{0, 0, 0, 0};
  CFont m_font;
  CImageButton m_buttons[9];
  CButton m_check;
  std::unique_ptr<CWnd> m_jobPage;
};
