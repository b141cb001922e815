/*
 * Manages two kinds of Pilotline records, base stations and guide paths, each kept as one INI file
 * per record in the data folder. A shared list page loads the files, lists the records, edits
 * them, exchanges them with the receiver and writes them back on OK; two derived pages supply the
 * file format, the editor and the receiver calls. The page owns the records in m_records, while
 * each list row carries a plain pointer to its record. Talking to the receiver is asynchronous: a
 * request starts a timer, and each tick looks for an answer until the time runs out. The geometry
 * functions convert between a path's two end points and the start plus heading that the editor
 * shows.
 */
#include "positioning/pages/pilotline_lists.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "foundation/formats/file_error.h"
#include "foundation/settings/folders.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/dialog_controls.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/pilotline_receiver.h"

using namespace ui_controls;

namespace {

constexpr DWORD kTextEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// Both list pages get their controls from here with the same ids, which is why one message map in
// the base class serves them both. Only the captions differ.
std::vector<DialogItem> ListItems(const char16_t* label, const char16_t* add, const char16_t* del, const char16_t* change,
                                  const char16_t* get, const char16_t* set, const char16_t* cancel) {
  return {
      {-1, kStatic, SS_LEFT, label, 4, 4, 148, 10},
      {CPilotlineListPage::kList, kListBox, LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, u"", 4, 16, 100, 96},
      {CPilotlineListPage::kAdd, kButton, BS_PUSHBUTTON | WS_TABSTOP, add, 108, 16, 44, 14},
      {CPilotlineListPage::kDelete, kButton, BS_PUSHBUTTON | WS_TABSTOP, del, 108, 34, 44, 14},
      {CPilotlineListPage::kChange, kButton, BS_PUSHBUTTON | WS_TABSTOP, change, 108, 52, 44, 14},
      {CPilotlineListPage::kGet, kButton, BS_PUSHBUTTON | WS_TABSTOP, get, 108, 74, 44, 14},
      {CPilotlineListPage::kSet, kButton, BS_PUSHBUTTON | WS_TABSTOP, set, 108, 92, 44, 14},
      {IDCANCEL, kButton, BS_PUSHBUTTON | WS_TABSTOP, cancel, 108, 112, 44, 14},
  };
}

const DialogTemplate kStationListTemplate{
    IDD_BASE_STATION_LIST, u"#17617:Pilotline", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
    ListItems(u"#17624:Available Base Stations", u"#17618:Add", u"#17619:Delete", u"#17620:Change", u"#17621:Get Base",
              u"#17622:Set Base", u"#17623:Cancel")};
const DialogTemplate kPathListTemplate{
    IDD_GUIDE_PATH_LIST, u"#17599:Pilotline", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
    ListItems(u"#17606:Available Paths", u"#17600:Add", u"#17601:Delete", u"#17602:Change", u"#17603:Get Path",
              u"#17604:Set Path", u"#17605:Cancel")};
const DialogTemplate kStationTemplate{
    IDD_BASE_STATION, u"#17625:Pilotline", WS_POPUP, 156, 110, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#17630:Local Base Station Definition", 4, 4, 148, 10},
        {-1, kStatic, SS_LEFT, u"#17626:Name:", 4, 20, 50, 10},
        {CBaseStationDlg::kName, kEdit, kTextEdit, u"", 56, 18, 96, 12},
        {-1, kStatic, SS_LEFT, u"#17627:Latitude:", 4, 36, 50, 10},
        {CBaseStationDlg::kLatitude, kEdit, ES_AUTOHSCROLL | WS_BORDER | ES_READONLY, u"", 56, 34, 96, 12},
        {-1, kStatic, SS_LEFT, u"#17628:Longitude:", 4, 52, 50, 10},
        {CBaseStationDlg::kLongitude, kEdit, ES_AUTOHSCROLL | WS_BORDER | ES_READONLY, u"", 56, 50, 96, 12},
        {-1, kStatic, SS_LEFT, u"#17629:Serial Number:", 4, 68, 50, 10},
        {CBaseStationDlg::kStationId, kEdit, kTextEdit, u"", 56, 66, 96, 12},
    }};
const DialogTemplate kPathTemplate{
    IDD_GUIDE_PATH, u"#17607:Pilotline", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#17608:Path Definition", 4, 4, 148, 10},
        {-1, kStatic, SS_LEFT, u"#17609:Name:", 4, 20, 46, 10},
        {CGuidePathDlg::kName, kEdit, kTextEdit, u"", 52, 18, 100, 12},
        {-1, kStatic, SS_LEFT, u"#17610:Latitude:", 4, 36, 46, 10},
        {CGuidePathDlg::kLatitude, kEdit, kTextEdit, u"", 52, 34, 56, 12},
        {CGuidePathDlg::kNorth, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#17611:N", 110, 34, 21, 12},
        {CGuidePathDlg::kSouth, kButton, BS_AUTORADIOBUTTON, u"#17612:S", 131, 34, 21, 12},
        {-1, kStatic, SS_LEFT, u"#17613:Longitude:", 4, 52, 46, 10},
        {CGuidePathDlg::kLongitude, kEdit, kTextEdit, u"", 52, 50, 56, 12},
        {CGuidePathDlg::kEast, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#17614:E", 110, 50, 21, 12},
        {CGuidePathDlg::kWest, kButton, BS_AUTORADIOBUTTON, u"#17615:W", 131, 50, 21, 12},
        {-1, kStatic, SS_LEFT, u"#17616:Heading:", 4, 68, 46, 10},
        {CGuidePathDlg::kHeading, kEdit, kTextEdit, u"", 52, 66, 56, 12},
    }};
// These must stay below the templates they refer to, since initialisation runs from top to bottom
// within the file.
DialogTemplateRegistrar g_stationList(kStationListTemplate), g_pathList(kPathListTemplate),
    g_station(kStationTemplate), g_path(kPathTemplate);

// Gives null when there is no receiver or when the current one is of another type, so callers must
// test the result before use.
CPilotlineReceiver* Receiver() { return dynamic_cast<CPilotlineReceiver*>(GetGpsReceiver()); }

CString Format8(double value) {
  CString text;
  text.Format(u"%.8lf", value);
  return text;
}

int Box(CWnd* owner, const CString& text, const char16_t* caption, UINT icon) {
  return owner->MessageBox(text, TranslateText(caption), MB_OK | icon);
}

constexpr double kPathLengthFeet = 528.0;

}  // namespace

// ---- geometry ---------------------------------------------------------------------------------------

double ComputePathHeading(double fromLat, double fromLon, double toLat, double toLon) {
  // Without this test a path of no length would come out as 90, because atan2(0, 0) is 0 and the
  // quarter turn is still added.
  if (fromLat == toLat && fromLon == toLon) return 0.0;
  MapPoint a{}, b{};
  GetMapProjection()->LatLongToMap(fromLat, fromLon, a);
  GetMapProjection()->LatLongToMap(toLat, toLon, b);
  // The subtraction is done in double, so that points far apart cannot overflow an integer
  // difference.
  const double dx = static_cast<double>(b.X) - a.X, dy = static_cast<double>(b.Y) - a.Y;
  double heading = std::atan2(dy, dx) + M_PI / 2.0;
  // Only directions between west and north get here as negative values. For north-west atan2 gives
  // -135 degrees, the quarter turn makes it -45, and the full turn makes it 315.
  if (heading < 0) heading += 2.0 * M_PI;
  return heading * 57.29577951308232;
}

// Works out the far end from a start and a heading, the reverse of ComputePathHeading except that
// the length is always kPathLengthFeet. Any earlier length of the path is therefore lost.
void ProjectPathEnd(double fromLat, double fromLon, double heading, double& toLat, double& toLon) {
  MapPoint a{};
  GetMapProjection()->LatLongToMap(fromLat, fromLon, a);
  // Turns a compass heading into a mathematical angle, counted anticlockwise from east: heading 90
  // becomes 0 and heading 0 becomes 90.
  const double angle = (90.0 - heading) * 0.017453292519943295;
  // An aim point about 10000 map units away that fixes the direction. Heading 0 gives an angle of
  // 90, so X stays and Y drops by 10000, which is north because map Y grows southwards. The sine
  // is subtracted for that reason. The large distance keeps the rounding to whole units from
  // bending the direction much.
  const MapPoint c{a.X + static_cast<std::int32_t>(std::trunc(std::cos(angle) * 10000 + 0.5)),
                   a.Y - static_cast<std::int32_t>(std::trunc(std::sin(angle) * 10000 + 0.5))};
  MapPoint moved = a;
  GetMapProjection()->MoveTowards(moved, c, kPathLengthFeet, true);
  GetMapProjection()->MapToLatLong(moved, toLat, toLon);
}

// Builds a path that no existing file has. With the prefix Path_ and the extension .pth, the name
// North/East gives Path_North_East.pth, and if that exists, Path_North_East_2.pth, then _3 and so
// on. Only the file name is altered; the record keeps the name the user typed.
CString FreeRecordFileName(const CString& folder, const char16_t* prefix, const CString& name,
                           const char16_t* extension) {
  CString safe = name;
  for (int i = 0; i < safe.GetLength(); ++i) {
    const char16_t c = safe[i];
    // These characters and the control codes are not allowed in Windows file names. Replacing the
    // separators also keeps a name from pointing into another folder.
    if (c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
        c == u'|' || c < 0x20)
      safe.SetAt(i, u'_');
  }
  if (safe == u"." || safe == u"..") safe = u"_";
  CString path;
  path.Format(u"%s\\%s%s%s", folder.GetString(), prefix, safe.GetString(), extension);
  for (int n = 2; FileExists(path.GetString()); ++n)
    path.Format(u"%s\\%s%s_%d%s", folder.GetString(), prefix, safe.GetString(), n, extension);
  return path;
}

// ---- the list page ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPilotlineListPage, CCeDialog)
  ON_BN_CLICKED(CPilotlineListPage::kAdd, OnAdd)
  ON_BN_CLICKED(CPilotlineListPage::kDelete, OnDelete)
  ON_BN_CLICKED(CPilotlineListPage::kChange, OnChange)
  ON_BN_CLICKED(CPilotlineListPage::kGet, OnGet)
  ON_BN_CLICKED(CPilotlineListPage::kSet, OnSet)
END_MESSAGE_MAP()

CPilotlineListPage::CPilotlineListPage(const DialogTemplate& t, CWnd* parent, const Kind& kind)
    : CCeDialog(t.id, parent), m_kind(kind) {
  SetTemplate(&t);
}

// EndWait sets a timer id back to zero, so a nonzero id here means the page is closing in the
// middle of a wait. The timer has to go before the object it reports to.
CPilotlineListPage::~CPilotlineListPage() {
  if (m_getTimer) KillClientTimer(this, m_getTimer);
  if (m_setTimer) KillClientTimer(this, m_setTimer);
}

// Loads every file that matches the kind's mask. Each record goes into m_records, which owns it,
// and its address goes into the row's item data. The address stays valid while the list grows,
// because the record itself lives on the heap and only the unique_ptr is moved.
BOOL CPilotlineListPage::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  const CString folder = GetDataFolder();
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + u"\\" + m_kind.mask).GetString(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // In a do-while loop, continue jumps to the condition, so the next file is still fetched and
      // a folder cannot stall the search.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::unique_ptr<CPilotlineRecord> record = NewRecord();
      record->filePath = folder + u"\\" + found.cFileName;
      // The INI file reads itself once when made: a second read would merge
      // every section into itself and rewrite the file when it closes.
      const CIniFile ini(record->filePath);
      Read(ini, *record);
      CPilotlineRecord* stored = record.get();
      m_records.push_back(std::move(record));
      // The list box sorts its rows, so the row number is known only from the reply. The pointer
      // must be attached to that row and not to the last one.
      const int at = static_cast<int>(SendDlgItemMessage(kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(stored->name.GetString())));
      SendDlgItemMessage(kList, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(stored));
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  return TRUE;
}

// Follows the rows of the list box, so the records come in displayed order and not in the order of
// m_records.
std::list<CPilotlineRecord*> CPilotlineListPage::Records() const {
  std::list<CPilotlineRecord*> out;
  const int n = static_cast<int>(SendDlgItemMessage(kList, LB_GETCOUNT));
  for (int i = 0; i < n; ++i)
    out.push_back(reinterpret_cast<CPilotlineRecord*>(SendDlgItemMessage(kList, LB_GETITEMDATA, static_cast<WPARAM>(i))));
  return out;
}

// A negative result (LB_ERR) means that no row is selected; Selected turns it into null.
int CPilotlineListPage::GetSelection() const { return static_cast<int>(SendDlgItemMessage(kList, LB_GETCURSEL)); }

CPilotlineRecord* CPilotlineListPage::Selected() const {
  const int at = GetSelection();
  if (at < 0) return nullptr;
  return reinterpret_cast<CPilotlineRecord*>(SendDlgItemMessage(kList, LB_GETITEMDATA, static_cast<WPARAM>(at)));
}

// Starts counting at the number of records plus one and goes up until no record has the name,
// ignoring case. With two records called Path 1 and Path 3 it tries Path 3, finds it taken and
// returns Path 4. The loop ends because there are only finitely many names to collide with.
CString CPilotlineListPage::NextFreeName() const {
  const std::list<CPilotlineRecord*> records = Records();
  CString name;
  for (int n = static_cast<int>(records.size()) + 1;; ++n) {
    name.Format(m_kind.newName, n);
    bool taken = false;
    for (const CPilotlineRecord* r : records) taken = taken || r->name.CompareNoCase(name) == 0;
    if (!taken) return name;
  }
}

// Takes ownership of the record, adds a row for it and selects that row.
void CPilotlineListPage::AddAndSelect(std::unique_ptr<CPilotlineRecord> record) {
  // Kept before the move, since the unique_ptr is null once m_records has taken over and the rows
  // still need the address.
  CPilotlineRecord* stored = record.get();
  if (std::find_if(m_records.begin(), m_records.end(), [&](auto& r) { return r.get() == stored; }) == m_records.end())
    m_records.push_back(std::move(record));
  const int at = static_cast<int>(SendDlgItemMessage(kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(stored->name.GetString())));
  SendDlgItemMessage(kList, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(stored));
  SendDlgItemMessage(kList, LB_SETCURSEL, static_cast<WPARAM>(at));
}

// The new record belongs to this function until the editor is closed with OK; on cancel it is
// simply destroyed. No file is made here, as its path stays empty until the page's own OK.
void CPilotlineListPage::OnAdd() {
  std::unique_ptr<CPilotlineRecord> record = NewRecord();
  record->name = NextFreeName();
  if (Edit(*record)) AddAndSelect(std::move(record));
}

// The file is deleted at once and not on OK, so cancelling the page afterwards does not bring it
// back.
void CPilotlineListPage::OnDelete() {
  CPilotlineRecord* record = Selected();
  if (!record) {
    MessageBeep(0);
    return;
  }
  // A record added since the page opened has no file yet.
  if (!record->filePath.IsEmpty()) DeleteFileW(record->filePath.GetString());
  // The row goes first and the record after it, so no row is left holding the address of a
  // destroyed record.
  SendDlgItemMessage(kList, LB_DELETESTRING, static_cast<WPARAM>(GetSelection()));
  m_records.remove_if([&](auto& r) { return r.get() == record; });
}

// The editor changes the record in place. The row is then removed and added again, because the
// list box neither updates its text nor sorts it anew when a name changes.
void CPilotlineListPage::OnChange() {
  CPilotlineRecord* record = Selected();
  if (!record) {
    MessageBeep(0);
    return;
  }
  // The row number is noted before the editor opens, and that same row is removed afterwards.
  const int at = GetSelection();
  if (!Edit(*record)) return;
  SendDlgItemMessage(kList, LB_DELETESTRING, static_cast<WPARAM>(at));
  for (auto& r : m_records)
    if (r.get() == record) {
      // Still owned by the page: AddAndSelect only lists it again.
      std::unique_ptr<CPilotlineRecord> keep(r.release());
      // The emptied entry is removed from the list, which ends the life of the element that r
      // refers to. The loop must therefore stop with the break below and not step on from it.
      r = nullptr;
      m_records.remove(nullptr);
      AddAndSelect(std::move(keep));
      break;
    }
}

// Disables the page so that the user cannot start another command while an answer is awaited. A
// disabled window still gets its timer ticks.
void CPilotlineListPage::StartWait(std::uint32_t& timer, int& elapsed) {
  EnableWindow(FALSE);
  elapsed = 0;
  timer = SetClientTimer(this, kPollMs);
}

// Must run before a message box or an editor is opened. Those run their own message loop, in which
// a live timer would tick again and handle the same answer a second time.
void CPilotlineListPage::EndWait(std::uint32_t& timer) {
  KillClientTimer(this, timer);
  timer = 0;
  EnableWindow(TRUE);
}

void CPilotlineListPage::OnGet() {
  CPilotlineReceiver* receiver = Receiver();
  if (!receiver) {
    MessageBeep(0);
    return;
  }
  RequestGet(*receiver);
  StartWait(m_getTimer, m_getElapsed);
}

// Sends the record, waits briefly and then asks the receiver for its current value. The answer to
// that request is what confirms the change, so OnTimer reports what the receiver says and not what
// was sent.
void CPilotlineListPage::OnSet() {
  CPilotlineReceiver* receiver = Receiver();
  CPilotlineRecord* record = Selected();
  if (!receiver || !record) {
    MessageBeep(0);
    return;
  }
  SendSet(*receiver, *record);
  // Disabled before the waiting messages are handled, so that a click already in the queue cannot
  // start a second command during the pause.
  EnableWindow(FALSE);
  PumpPendingMessages();
  Sleep(500);
  RequestGet(*receiver);
  StartWait(m_setTimer, m_setElapsed);
}

// Serves both waits, told apart by timer id. An answer is looked for before the time is counted,
// so one that arrives on the last tick still wins over the timeout. The time is the number of
// ticks times kPollMs, not a clock reading.
void CPilotlineListPage::OnTimer(std::uint32_t timerId) {
  CPilotlineReceiver* receiver = Receiver();
  // An unused timer has the id 0, so a tick with id 0 would otherwise match a wait that is not
  // running.
  if (!receiver || !timerId) return;
  if (timerId == m_getTimer) {
    if (AnswerCame(*receiver)) {
      EndWait(m_getTimer);
      // What the receiver reports is offered in the editor first and joins the list only if the
      // user accepts it.
      std::unique_ptr<CPilotlineRecord> record = RecordFromAnswer(*receiver);
      if (Edit(*record)) AddAndSelect(std::move(record));
    } else if ((m_getElapsed += kPollMs) >= kTimeoutMs) {
      EndWait(m_getTimer);
      Box(this, TranslateText(GetTimeoutText()), MessageCaption(), MB_ICONSTOP);
    }
  } else if (timerId == m_setTimer) {
    if (AnswerCame(*receiver)) {
      EndWait(m_setTimer);
      Box(this, SetAnswerText(*receiver), MessageCaption(), MB_ICONINFORMATION);
    } else if ((m_setElapsed += kPollMs) >= kTimeoutMs) {
      EndWait(m_setTimer);
      Box(this, TranslateText(SetTimeoutText()), MessageCaption(), MB_ICONSTOP);
    }
  }
}

// Writes every listed record, changed or not. A record that came from a file keeps that file even
// if it has been renamed; only new ones get a file name here.
void CPilotlineListPage::OnOK() {
  const CString folder = GetDataFolder();
  for (CPilotlineRecord* record : Records()) {
    if (record->filePath.IsEmpty())
      record->filePath = FreeRecordFileName(folder, m_kind.prefix, record->name, m_kind.extension);
    // Each record is saved before the next file name is chosen. Two new records with the same name
    // thus get different files, since the second search finds the first file.
    CIniFile ini(record->filePath);
    Write(ini, *record);
    ini.Save();
  }
  CCeDialog::OnOK();
}

// ---- base stations ----------------------------------------------------------------------------------

CBaseStationListPage::CBaseStationListPage(CWnd* parent)
    : CPilotlineListPage(kStationListTemplate, parent, {u"*.stn", u"Station_", u".stn", u"Station", u"Base %d"}) {}

std::unique_ptr<CPilotlineRecord> CBaseStationListPage::NewRecord() const { return std::make_unique<BaseStation>(); }

// Missing keys fall back to a placeholder name, zero coordinates and an empty station id, so an
// incomplete file still gives a row. The cast relies on NewRecord of this page having made the
// record.
void CBaseStationListPage::Read(const CIniFile& ini, CPilotlineRecord& record) const {
  auto& s = static_cast<BaseStation&>(record);
  s.name = ini.GetString(u"Station", u"Name", u"<unnamed station>");
  s.latitude = ParseDecimal(ini.GetString(u"Station", u"Lat", u"0.0").GetString());
  s.longitude = ParseDecimal(ini.GetString(u"Station", u"Long", u"0.0").GetString());
  s.altitude = ParseDecimal(ini.GetString(u"Station", u"Alt", u"0.0").GetString());
  s.stationId = ini.GetString(u"Station", u"StationID", CString());
}

void CBaseStationListPage::Write(CIniFile& ini, const CPilotlineRecord& record) const {
  const auto& s = static_cast<const BaseStation&>(record);
  ini.WriteString(u"Station", u"Name", s.name.GetString());
  ini.WriteDouble(u"Station", u"Lat", s.latitude);
  ini.WriteDouble(u"Station", u"Long", s.longitude);
  ini.WriteDouble(u"Station", u"Alt", s.altitude);
  ini.WriteString(u"Station", u"StationID", s.stationId.GetString());
}

// The editor writes straight into the record, but only on OK. The altitude is not passed to it and
// so keeps its value.
bool CBaseStationListPage::Edit(CPilotlineRecord& record) {
  auto& s = static_cast<BaseStation&>(record);
  CBaseStationDlg editor(this, s.name, s.latitude, s.longitude, s.stationId);
  return editor.DoModal() == IDOK;
}

void CBaseStationListPage::RequestGet(CPilotlineReceiver& receiver) { receiver.RequestBaseReport(); }

void CBaseStationListPage::SendSet(CPilotlineReceiver& receiver, const CPilotlineRecord& record) {
  receiver.ChangeBase(static_cast<const BaseStation&>(record).stationId);
}

// An empty base name counts as no answer yet.
bool CBaseStationListPage::AnswerCame(const CPilotlineReceiver& receiver) const { return !receiver.GetBaseName().IsEmpty(); }

// The receiver supplies a single name, which serves as both the display name and the station id.
// The id is what SendSet later passes back to select the base.
std::unique_ptr<CPilotlineRecord> CBaseStationListPage::RecordFromAnswer(const CPilotlineReceiver& receiver) {
  auto s = std::make_unique<BaseStation>();
  s->name = s->stationId = receiver.GetBaseName();
  s->latitude = receiver.GetBaseValues()[0];
  s->longitude = receiver.GetBaseValues()[1];
  s->altitude = receiver.GetBaseValues()[2];
  return s;
}

CString CBaseStationListPage::SetAnswerText(const CPilotlineReceiver& receiver) const {
  return FillPlaceholders(TranslateText(u"#10007919:Base set to: %s"), {receiver.GetBaseName()});
}

const char16_t* CBaseStationListPage::GetTimeoutText() const {
  return u"#10007917:Error getting the current base: Time Out Error";
}
const char16_t* CBaseStationListPage::SetTimeoutText() const {
  return u"#10007920:Error setting the current base: Time Out Error";
}

// ---- reference paths --------------------------------------------------------------------------------

CGuidePathListPage::CGuidePathListPage(CWnd* parent)
    : CPilotlineListPage(kPathListTemplate, parent, {u"*.pth", u"Path_", u".pth", u"Path", u"Path %d"}) {}

std::unique_ptr<CPilotlineRecord> CGuidePathListPage::NewRecord() const { return std::make_unique<GuidePath>(); }

// Only the two end points are stored in the file. The heading is worked out from them each time
// the path is edited.
void CGuidePathListPage::Read(const CIniFile& ini, CPilotlineRecord& record) const {
  auto& p = static_cast<GuidePath&>(record);
  p.name = ini.GetString(u"Path", u"Name", u"<unnamed path>");
  p.fromLatitude = ParseDecimal(ini.GetString(u"Path", u"FromLat", u"0.0").GetString());
  p.fromLongitude = ParseDecimal(ini.GetString(u"Path", u"FromLong", u"0.0").GetString());
  p.toLatitude = ParseDecimal(ini.GetString(u"Path", u"ToLat", u"0.0").GetString());
  p.toLongitude = ParseDecimal(ini.GetString(u"Path", u"ToLong", u"0.0").GetString());
}

void CGuidePathListPage::Write(CIniFile& ini, const CPilotlineRecord& record) const {
  const auto& p = static_cast<const GuidePath&>(record);
  ini.WriteString(u"Path", u"Name", p.name.GetString());
  ini.WriteDouble(u"Path", u"FromLat", p.fromLatitude);
  ini.WriteDouble(u"Path", u"FromLong", p.fromLongitude);
  ini.WriteDouble(u"Path", u"ToLat", p.toLatitude);
  ini.WriteDouble(u"Path", u"ToLong", p.toLongitude);
}

// The editor shows a start and a heading, while the record is defined by two end points. The
// heading is computed first, and the far end is projected again only if the start or the heading
// read back differs from the values noted here. After such a change the path has the fixed length
// used by ProjectPathEnd.
bool CGuidePathListPage::Edit(CPilotlineRecord& record) {
  auto& p = static_cast<GuidePath&>(record);
  p.heading = ComputePathHeading(p.fromLatitude, p.fromLongitude, p.toLatitude, p.toLongitude);
  const double lat = p.fromLatitude, lon = p.fromLongitude, heading = p.heading;
  CGuidePathDlg editor(this, p.name, p.fromLatitude, p.fromLongitude, p.heading);
  if (editor.DoModal() != IDOK) return false;
  if (p.fromLatitude != lat || p.fromLongitude != lon || p.heading != heading)
    ProjectPathEnd(p.fromLatitude, p.fromLongitude, p.heading, p.toLatitude, p.toLongitude);
  return true;
}

void CGuidePathListPage::RequestGet(CPilotlineReceiver& receiver) { receiver.RequestPath(); }

void CGuidePathListPage::SendSet(CPilotlineReceiver& receiver, const CPilotlineRecord& record) {
  const auto& p = static_cast<const GuidePath&>(record);
  receiver.SetPath(p.fromLatitude, p.fromLongitude, p.toLatitude, p.toLongitude);
  MessageBeep(0);
}

// A start at exactly 0, 0 stands for no answer; one nonzero coordinate is enough to end the wait.
bool CGuidePathListPage::AnswerCame(const CPilotlineReceiver& receiver) const {
  return receiver.GetPath()[0] != 0.0 || receiver.GetPath()[1] != 0.0;
}

// The answer holds only coordinates, in the order start latitude, start longitude, end latitude,
// end longitude, so the name is made up from the list.
std::unique_ptr<CPilotlineRecord> CGuidePathListPage::RecordFromAnswer(const CPilotlineReceiver& receiver) {
  auto p = std::make_unique<GuidePath>();
  p->name = NextFreeName();
  const double* path = receiver.GetPath();
  p->fromLatitude = path[0];
  p->fromLongitude = path[1];
  p->toLatitude = path[2];
  p->toLongitude = path[3];
  return p;
}

CString CGuidePathListPage::SetAnswerText(const CPilotlineReceiver& receiver) const {
  const double* path = receiver.GetPath();
  CString numbers[4];
  // The numbers are turned into text beforehand, because FillPlaceholders is given strings. The
  // format has six decimals, so 12.5 becomes 12.500000.
  for (int i = 0; i < 4; ++i) numbers[i].Format(u"%lf", path[i]);
  return FillPlaceholders(TranslateText(u"#10007923:Path set to: %lf,%lf -> %lf,%lf"),
                          {numbers[0], numbers[1], numbers[2], numbers[3]});
}

const char16_t* CGuidePathListPage::GetTimeoutText() const {
  return u"#10007921:Error getting the current path: Time Out Error";
}
const char16_t* CGuidePathListPage::SetTimeoutText() const {
  return u"#10007924:Error setting the current path: Time Out Error";
}

// ---- the editors ------------------------------------------------------------------------------------

CBaseStationDlg::CBaseStationDlg(CWnd* parent, CString& name, double& latitude, double& longitude, CString& stationId)
    : CCeDialog(IDD_BASE_STATION, parent), m_latitude(&latitude), m_longitude(&longitude), m_name(&name),
      m_stationId(&stationId) {
  SetTemplate(&kStationTemplate);
}

// Ties the edit members to their controls. The values themselves are moved by OnInitDialog and
// OnOK, through the pointers taken in the constructor, so the caller's variables must outlive the
// dialog.
void CBaseStationDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, kStationId, m_stationIdEdit);
  DDX_Control(dx, kName, m_nameEdit);
}

BOOL CBaseStationDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  // Shows the size followed by a side letter: -12.5 as a latitude becomes 12.50000000 S. Zero
  // counts as positive and gets N or E.
  auto show = [this](int id, double value, char16_t negative, char16_t positive) {
    CString text;
    text.Format(u"%.8lf %c", std::fabs(value), value < 0 ? negative : positive);
    SetText(this, id, text);
  };
  SetText(this, kName, *m_name);
  show(kLatitude, *m_latitude, u'S', u'N');
  show(kLongitude, *m_longitude, u'W', u'E');
  SetText(this, kStationId, *m_stationId);
  return TRUE;
}

void CBaseStationDlg::OnOK() {
  // Undoes the format made by OnInitDialog: the last character after trimming decides the sign, so
  // 12.50000000 S is read as -12.5. An empty text is tested first, because it has no last
  // character.
  auto read = [this](int id, char16_t negative) {
    CString text = GetText(this, id);
    text.TrimRight();
    const double value = ParseDecimal(text.GetString());
    return !text.IsEmpty() && text[text.GetLength() - 1] == negative ? -value : value;
  };
  *m_name = GetText(this, kName);
  *m_latitude = read(kLatitude, u'S');
  *m_longitude = read(kLongitude, u'W');
  *m_stationId = GetText(this, kStationId);
  CCeDialog::OnOK();
}

CGuidePathDlg::CGuidePathDlg(CWnd* parent, CString& name, double& fromLat, double& fromLon, double& heading)
    : CCeDialog(IDD_GUIDE_PATH, parent), m_fromLat(&fromLat), m_fromLon(&fromLon), m_heading(&heading), m_name(&name) {
  SetTemplate(&kPathTemplate);
  // Applies to the three number fields; the name field is left out.
  for (CKeyboardEdit* edit : {&m_headingEdit, &m_lonEdit, &m_latEdit}) edit->SetNumbersFirst(true);
}

void CGuidePathDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, kHeading, m_headingEdit);
  DDX_Control(dx, kLongitude, m_lonEdit);
  DDX_Control(dx, kLatitude, m_latEdit);
  DDX_Control(dx, kName, m_nameEdit);
  // The controls are attached in both directions, but the range is checked only when values are
  // read out of the dialog.
  if (!dx->m_bSaveAndValidate) return;
  // The start must lie on the globe: its sign comes from the minus sign and
  // the side buttons, its size is held to 90 and 180 degrees.
  const struct {
    int id;
    double limit;
  } sizes[] = {{kLatitude, 90.0}, {kLongitude, 180.0}};
  for (const auto& size : sizes) {
    // Names the field about to be checked, so that a failed check leads the user back to it.
    dx->PrepareEditCtrl(size.id);
    ValidateDoubleRange(dx, std::fabs(ParseDecimal(GetText(this, size.id).GetString())), 0.0, size.limit);
  }
}

BOOL CGuidePathDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  // The sign moves from the number to the side buttons, and the fields show only the size. A
  // longitude of -97.5 appears as 97.50000000 with W chosen, and zero goes to N and E.
  m_south = *m_fromLat < 0 ? 1 : 0;
  m_west = *m_fromLon < 0 ? 1 : 0;
  SetText(this, kName, *m_name);
  SetText(this, kLatitude, Format8(std::fabs(*m_fromLat)));
  SetText(this, kLongitude, Format8(std::fabs(*m_fromLon)));
  SetText(this, kHeading, Format8(*m_heading));
  CheckRadioButton(kNorth, kSouth, m_south ? kSouth : kNorth);
  CheckRadioButton(kEast, kWest, m_west ? kWest : kEast);
  return TRUE;
}

void CGuidePathDlg::OnOK() {
  // A failed range check makes UpdateData return false. The dialog then stays open and none of the
  // caller's values has been changed.
  if (!UpdateData(TRUE)) return;
  // A minus sign and the south or west choice each negate.
  const double lat = ParseDecimal(GetText(this, kLatitude).GetString());
  // For example, 97.5 with W chosen is stored as -97.5, and -97.5 with W chosen as 97.5.
  const double lon = ParseDecimal(GetText(this, kLongitude).GetString());
  *m_fromLat = IsChecked(this, kSouth) ? -lat : lat;
  *m_fromLon = IsChecked(this, kWest) ? -lon : lon;
  *m_heading = ParseDecimal(GetText(this, kHeading).GetString());
  *m_name = GetText(this, kName);
  // Closes the dialog directly, as the data exchange has already been run above.
  EndDialog(IDOK);
}
