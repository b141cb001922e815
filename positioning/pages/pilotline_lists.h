// The Pilotline receiver's base stations and reference paths: named records
// kept on the device, one INI file each in the data folder ("Station_*.stn",
// "Path_*.pth"), read from the receiver (Get) and sent to it (Set). Each list
// is a full-screen dialog; the receiver's answer is polled every 200 ms for
// at most 2 s while the dialog is disabled.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "foundation/formats/ini_file.h"
#include "foundation/timers/timer_service.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"

class CPilotlineReceiver;

constexpr UINT IDD_GUIDE_PATH_LIST = 4017;
constexpr UINT IDD_GUIDE_PATH = 4018;
constexpr UINT IDD_BASE_STATION_LIST = 4019;
constexpr UINT IDD_BASE_STATION = 4020;

// One stored record: its name, and its file once saved (kept across renames).
struct CPilotlineRecord {
  virtual ~CPilotlineRecord() = default;
  CString name;
  CString filePath;
};

struct BaseStation : CPilotlineRecord {
  double latitude = 0.0, longitude = 0.0, altitude = 0.0;
  CString stationId;
};

struct GuidePath : CPilotlineRecord {
  double fromLatitude = 0.0, fromLongitude = 0.0, toLatitude = 0.0, toLongitude = 0.0;
  double heading = 0.0;  // worked out when edited, never stored
};

// Heading in degrees clockwise from north of the line between the points,
// measured on the map plane; 0 when the points are equal.
double ComputePathHeading(double fromLat, double fromLon, double toLat, double toLon);
// The to point 528 feet from the from point along the heading.
void ProjectPathEnd(double fromLat, double fromLon, double heading, double& toLat, double& toLon);

// "<folder>\<prefix><name><extension>" with the characters a file name cannot
// hold replaced by "_", numbered "_2", "_3" ... while the name is taken.
CString FreeRecordFileName(const CString& folder, const char16_t* prefix, const CString& name, const char16_t* extension);

// The list dialog both kinds share.
class CPilotlineListPage : public CCeDialog, public CTimerClient {
 public:
  enum : UINT { kList = 101, kAdd = 102, kDelete = 103, kChange = 104, kGet = 201, kSet = 202 };
  static constexpr std::uint32_t kPollMs = 200;
  static constexpr int kTimeoutMs = 2000;

  ~CPilotlineListPage() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnTimer(std::uint32_t timerId) override;
  using CCeDialog::OnTimer;

  // The records in list order (sorted by name).
  std::list<CPilotlineRecord*> Records() const;
  int GetSelection() const;
  bool IsWaiting() const { return m_getTimer || m_setTimer; }

 protected:
  struct Kind {
    const char16_t* mask;       // "*.stn"
    const char16_t* prefix;     // "Station_"
    const char16_t* extension;  // ".stn"
    const char16_t* section;    // "Station"
    const char16_t* newName;    // "Base %d"
  };
  CPilotlineListPage(const DialogTemplate& t, CWnd* parent, const Kind& kind);

  virtual std::unique_ptr<CPilotlineRecord> NewRecord() const = 0;
  virtual void Read(const CIniFile& ini, CPilotlineRecord& record) const = 0;
  virtual void Write(CIniFile& ini, const CPilotlineRecord& record) const = 0;
  // Runs the editor on the record; true on OK.
  virtual bool Edit(CPilotlineRecord& record) = 0;
  // The receiver's parts of Get and Set, and whether its answer came.
  virtual void RequestGet(CPilotlineReceiver& receiver) = 0;
  virtual void SendSet(CPilotlineReceiver& receiver, const CPilotlineRecord& record) = 0;
  virtual bool AnswerCame(const CPilotlineReceiver& receiver) const = 0;
  // A record made from the answer to Get; the message after Set; the time-outs.
  virtual std::unique_ptr<CPilotlineRecord> RecordFromAnswer(const CPilotlineReceiver& receiver) = 0;
  virtual CString SetAnswerText(const CPilotlineReceiver& receiver) const = 0;
  virtual const char16_t* GetTimeoutText() const = 0;
  virtual const char16_t* SetTimeoutText() const = 0;
  virtual const char16_t* MessageCaption() const = 0;

  void OnAdd();
  void OnDelete();
  void OnChange();
  void OnGet();
  void OnSet();
  DECLARE_MESSAGE_MAP()

  // "Base %d" with the entry count + 1, raised while that name is taken.
  CString NextFreeName() const;
  // Adds the record's entry (sorted) and selects it; the page keeps the record.
  void AddAndSelect(std::unique_ptr<CPilotlineRecord> record);
  CPilotlineRecord* Selected() const;
  void StartWait(std::uint32_t& timer, int& elapsed);
  void EndWait(std::uint32_t& timer);

  Kind m_kind;
  std::uint32_t m_getTimer = 0;
  int m_getElapsed = 0;
  std::uint32_t m_setTimer = 0;
  int m_setElapsed = 0;
  std::list<std::unique_ptr<CPilotlineRecord>> m_records;
};

class CBaseStationListPage : public CPilotlineListPage {
 public:
  explicit CBaseStationListPage(CWnd* parent);

 protected:
  std::unique_ptr<CPilotlineRecord> NewRecord() const override;
  void Read(const CIniFile& ini, CPilotlineRecord& record) const override;
  void Write(CIniFile& ini, const CPilotlineRecord& record) const override;
  bool Edit(CPilotlineRecord& record) override;
  void RequestGet(CPilotlineReceiver& receiver) override;
  void SendSet(CPilotlineReceiver& receiver, const CPilotlineRecord& record) override;
  bool AnswerCame(const CPilotlineReceiver& receiver) const override;
  std::unique_ptr<CPilotlineRecord> RecordFromAnswer(const CPilotlineReceiver& receiver) override;
  CString SetAnswerText(const CPilotlineReceiver& receiver) const override;
  const char16_t* GetTimeoutText() const override;
  const char16_t* SetTimeoutText() const override;
  const char16_t* MessageCaption() const override { return u"#10007918:Pilotline"; }
};

class CGuidePathListPage : public CPilotlineListPage {
 public:
  explicit CGuidePathListPage(CWnd* parent);

 protected:
  std::unique_ptr<CPilotlineRecord> NewRecord() const override;
  void Read(const CIniFile& ini, CPilotlineRecord& record) const override;
  void Write(CIniFile& ini, const CPilotlineRecord& record) const override;
  bool Edit(CPilotlineRecord& record) override;
  void RequestGet(CPilotlineReceiver& receiver) override;
  void SendSet(CPilotlineReceiver& receiver, const CPilotlineRecord& record) override;
  bool AnswerCame(const CPilotlineReceiver& receiver) const override;
  std::unique_ptr<CPilotlineRecord> RecordFromAnswer(const CPilotlineReceiver& receiver) override;
  CString SetAnswerText(const CPilotlineReceiver& receiver) const override;
  const char16_t* GetTimeoutText() const override;
  const char16_t* SetTimeoutText() const override;
  const char16_t* MessageCaption() const override { return u"#10007922:Pilotline"; }
};

// The editor of one station: name and station id; the position is shown only.
class CBaseStationDlg : public CCeDialog {
 public:
  enum : UINT { kName = 101, kLatitude = 102, kLongitude = 103, kStationId = 104 };
  CBaseStationDlg(CWnd* parent, CString& name, double& latitude, double& longitude, CString& stationId);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  double* m_latitude;
  double* m_longitude;
  CString* m_name;
  CString* m_stationId;
  CKeyboardEdit m_stationIdEdit, m_nameEdit;
};

// The editor of one path: name, start point and heading.
class CGuidePathDlg : public CCeDialog {
 public:
  enum : UINT { kName = 101, kLatitude = 102, kLongitude = 103, kHeading = 104,
                kNorth = 201, kSouth = 202, kEast = 203, kWest = 204 };
  CGuidePathDlg(CWnd* parent, CString& name, double& fromLat, double& fromLon, double& heading);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  double* m_fromLat;
  double* m_fromLon;
  double* m_heading;
  CKeyboardEdit m_headingEdit, m_lonEdit, m_latEdit, m_nameEdit;
  int m_south = 0;
  int m_west = 0;
  CString* m_name;
};
