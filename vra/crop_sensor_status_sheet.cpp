/*
 * Shows a crop sensor system live in a sheet of three pages fed by BusCropSensor messages. The
 * sheet's timer keeps asking the driver for news, and each page picks out the message codes it
 * needs in OnBusMessage. The two grid pages only store what arrives and redraw their cells from it
 * on a one-second timer, while the text page appends at once. Settings must be in place before
 * DoModal, because the pages take their sensor counts and formats when it creates them. A driver
 * that was handed in stays open afterwards; one made by SetSensorSettings is closed and deleted
 * when the sheet ends.
 */
#include "vra/crop_sensor_status_sheet.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/folders.h"
#include "foundation/text/translate.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/ui_font.h"
#include "mapdoc/logging/log_controller.h"
#include "platform/files.h"
#include "platform/ui/dialog.h"
#include "vra/rate_formula.h"
#include "vra/vra_log_controller.h"

namespace {

constexpr int kTextArea = 1000;
// Placeholder ids of the templates. The real grid gets kGridArea + 100, so looking up kGridArea
// goes on finding the placeholder that marks its place.
constexpr int kGridArea = 1001;
constexpr int kCommEdit = 101;
constexpr int kLogButton = 104;
// Shared by the grid pages' refill timers and by the sheet's request timer.
constexpr std::uint32_t kRefreshMs = 1000;
constexpr COLORREF kTitleGrey = RGB(192, 192, 192);
constexpr COLORREF kWhite = RGB(255, 255, 255);

const DialogTemplate kStatusTemplate{IDD_VERDALUX_STATUS,
                                     u"#10054396:Status",
                                     WS_CHILD,
                                     138,
                                     150,
                                     u"MS Sans Serif",
                                     8,
                                     {
                                         {kTextArea, kStatic, SS_LEFT, u"", 2, 2, 134, 52, 0, true},
                                         {kGridArea, kStatic, SS_LEFT, u"", 2, 56, 134, 92, 0, true},
                                     }};
DialogTemplateRegistrar g_status(kStatusTemplate);
const DialogTemplate kErrorsTemplate{IDD_VERDALUX_ERRORS,
                                     u"#10054406:Errors",
                                     WS_CHILD,
                                     138,
                                     150,
                                     u"MS Sans Serif",
                                     8,
                                     {
                                         {kGridArea, kStatic, SS_LEFT, u"", 2, 2, 134, 146, 0, true},
                                     }};
DialogTemplateRegistrar g_errors(kErrorsTemplate);
const DialogTemplate kCommTemplate{
    IDD_VERDALUX_COMM_VIEW,
    u"#10054419:Comm View",
    WS_CHILD,
    138,
    150,
    u"MS Sans Serif",
    8,
    {
        {kCommEdit, kEdit, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER, u"", 2, 2, 134, 126},
        {kLogButton, kButton, BS_PUSHBUTTON, u"#10054713:Log to File...", 2, 132, 70, 14},
    }};
DialogTemplateRegistrar g_comm(kCommTemplate);

void MakeFonts(CFont& normal, CFont& bold) {
  CreateArialFont(normal, -12);
  CreateArialFont(bold, -12, FW_BOLD);
}

// The rectangle of a hidden placeholder of the page, in client pixels.
CRect PlaceOf(CWnd* page, int id) {
  CRect place;
  // GetWindowRect answers in screen coordinates, so the rectangle has to be converted before it
  // can place a child or be painted into.
  if (CWnd* placeholder = page->GetDlgItem(id)) {
    placeholder->GetWindowRect(&place);
    page->ScreenToClient(&place);
  }
  return place;
}

// Rows for the per-sensor layouts: a title row and one per sensor of the
// larger boom.
int SensorRows(int leftQty, int rightQty) { return std::max(leftQty, rightQty) + 1; }

// The column titles, grey; cells read-only in the normal font, ids without
// decimals, values with two; columns alternately grey and white.
void StyleGrid(CSpreadSheet& grid, CFont& font, const char16_t* const* titles, int columns) {
  // Loops over the rows the grid has now, so SetSize must come before this call; rows added later
  // would stay unstyled.
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < grid.GetRowCount(); ++r) {
      grid.SetCellType(r, c, kCellText, 32);
      grid.SetCellReadOnly(r, c, true);
      grid.SetCellFont(r, c, font);
      grid.SetCellBackColour(r, c, r == 0 || c % 2 == 0 ? kTitleGrey : kWhite);
    }
    grid.SetCellString(0, c, TranslateText(titles[c]), false);
  }
}

// Without decimals the value is truncated toward zero by the cast, not rounded; that suits ids,
// which are whole numbers. With two decimals 0.3 gives "0.30".
CString Number(double value, int decimals) {
  CString text;
  if (decimals == 0) text.Format(u"%ld", static_cast<long>(value));
  else text.Format(u"%.*lf", decimals, value);
  return text;
}

// The n-th reading (from 1) in ascending id order; a reading with id -1 and
// zero values when the tree holds fewer.
CSensorReading NthReading(const CSensorReadingTree& tree, int n) {
  // Walks the tree from its first entry on each call, so filling a column takes quadratic time;
  // that is fine for the few sensors on a boom.
  CSensorReadingTree::ConstIterator it;
  int i = 1;
  for (it.First(tree); it.Current(); it.Next(), ++i)
    if (i == n) return it.value();
  return CSensorReading{};
}

}  // namespace

// Codes are compared exactly, so a value must be the same double as the literal: -9.2 gives
// LO-SIG, but -9.25 matches nothing and ends as Error. Only after the table does -10 or lower
// count as NO-RESP, so -42 is NO-RESP while -6 is Error.
CString GetSensorErrorText(double errorValue) {
  if (errorValue >= 0.0) return TranslateText(u"#10054407:none");
  const struct {
    double value;
    const char16_t* text;
  } codes[] = {{-1.0, u"#10054409:RED>NIR"},  {-2.0, u"#10054410:Both<.01"}, {-3.0, u"#10054411:Red<.01"},
               {-4.0, u"#10054412:NIR<.01"},  {-5.0, u"#10054413:REFL>.98"}, {-9.1, u"#10054414:LO-NIR"},
               {-9.2, u"#10054415:LO-SIG"},   {-9.3, u"#10054416:LO-RED"},   {-9.4, u"#10054414:LO-NIR"},
               {-9.5, u"#10054417:HI-SIG"}};
  for (const auto& code : codes)
    if (errorValue == code.value) return TranslateText(code.text);
  if (errorValue <= -10.0) return TranslateText(u"#10054418:NO-RESP");
  return TranslateText(u"#10054408:Error");
}

// ---- Status page -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerdaluxStatusPage, CCePage)
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CVerdaluxStatusPage::CVerdaluxStatusPage(const VerdaluxGridSettings& settings)
    : CCePage(IDD_VERDALUX_STATUS), m_settings(settings) {
  SetTemplate(&kStatusTemplate);
  SetTitle(TranslateText(u"#10054396:Status"));
  MakeFonts(m_normal, m_bold);
}

// Covers a page that goes away with its timer still set. After OnDestroy m_timer is -1 and nothing
// is left to do here.
CVerdaluxStatusPage::~CVerdaluxStatusPage() {
  if (m_timer >= 0) KillClientTimer(this, static_cast<std::uint32_t>(m_timer));
}

BOOL CVerdaluxStatusPage::OnInitDialog() {
  CCePage::OnInitDialog();
  // Stretching moves the placeholders, so it must happen before PlaceOf reads where the grid
  // belongs.
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  const CRect place = PlaceOf(this, kGridArea);
  m_grid.Create(WS_VISIBLE, place.left, place.top, place.right, place.bottom, this, kGridArea + 100);
  m_grid.SetOwnerWindow(this);
  BuildGrid();
  FillGrid();
  m_timer = static_cast<std::int32_t>(SetClientTimer(this, kRefreshMs));
  return TRUE;
}

// Can be called before OnInitDialog has created the grid, hence the handle check. Column widths
// and row heights derive from the client size, so the grid is rebuilt and not just moved;
// rebuilding drops the cells, so FillGrid has to follow.
void CVerdaluxStatusPage::OnPageSized() {
  CCePage::OnPageSized();
  if (!m_grid.GetSafeHwnd()) return;
  const CRect place = PlaceOf(this, kGridArea);
  m_grid.MoveWindow(&place);
  BuildGrid();
  FillGrid();
}

// Lays out the empty grid for the data format: 4 and 5 give one row per sensor, others a single
// row of averages. With format 5, two sensors on the left and four on the right it has max(2, 4) +
// 1 = 5 rows and 6 columns.
void CVerdaluxStatusPage::BuildGrid() {
  CRect client;
  m_grid.GetClientRect(&client);
  const int w = client.Width();
  const int h = client.Height();
  const int format = m_settings.dataFormat;
  const CString indexName = GetVegetationIndexName(m_settings.vegIndex);
  const bool perSensor = format == 4 || format == 5;
  const int rows = perSensor ? SensorRows(m_settings.leftQty, m_settings.rightQty) : 2;
  // With no sensors on either boom there is nothing to lay out. FillGrid in turn does nothing
  // while the grid has fewer than two rows.
  if (perSensor && m_settings.leftQty < 1 && m_settings.rightQty < 1) return;
  const int columns = format == 5 ? 6 : 4;
  m_grid.DeleteAllCells();
  m_grid.SetSize(rows, columns);
  m_grid.SetFixedRows(1);
  if (format == 5) {
    const char16_t* titles[] = {u"#10054402:ID", u"#10054403:RED", u"#10054404:NIR",
                                u"#10054402:ID", u"#10054403:RED", u"#10054404:NIR"};
    StyleGrid(m_grid, m_normal, titles, columns);
    // Each boom's three columns add up to half the width: for w = 240 that is 25 + 45 + 50 = 120.
    // The id column is fixed, and the readings share the rest.
    const int widths[] = {25, w / 4 - 15, w / 4 - 10, 25, w / 4 - 15, w / 4 - 10};
    for (int c = 0; c < columns; ++c) m_grid.SetColumnWidth(c, widths[c], false);
  } else {
    // Format 4 shows the chosen index for both booms; the averages show NDVI and then the chosen
    // index. The titles borrow indexName's buffer, so it must live until StyleGrid returns.
    const char16_t* titles[] = {u"#10054402:ID", format == 4 ? indexName.GetString() : u"#10054405:NDVI",
                                u"#10054402:ID", indexName.GetString()};
    StyleGrid(m_grid, m_normal, titles, columns);
    for (int c = 0; c < columns; ++c) m_grid.SetColumnWidth(c, w / 4, false);
  }
  m_grid.SetRowHeight(-1, h / 7, false);
  // A row is a seventh of the height, so the title and six sensors fit. A seventh sensor on the
  // larger boom makes eight rows and needs the scroll bar.
  const bool scroll = perSensor && rows >= 8;
  m_grid.ShowVertScrollBar(scroll);
  if (scroll) {
    // Starts at 1 because row 0 is the fixed title row and does not scroll.
    m_grid.SetVertScrollRange(1, rows - 1);
    m_grid.SetVertPageSize(3);
  }
  m_grid.InvalidateCells();
}

// Writes the stored readings into the cells BuildGrid laid out. It never changes the grid's size,
// so it can run on every timer tick.
void CVerdaluxStatusPage::FillGrid() {
  if (!m_grid.GetSafeHwnd() || m_grid.GetRowCount() < 2) return;
  const int format = m_settings.dataFormat;
  if (format == 5 || format == 4) {
    const int valueColumns = format == 5 ? 2 : 1;
    // Columns per boom. In format 5 the left boom starts at column 0 and the right at 3; in format
    // 4 they start at 0 and 2.
    const int stride = valueColumns + 1;
    for (int side = 0; side < 2; ++side) {
      const CSensorReadingTree& tree = side == 0 ? m_left : m_right;
      const int count = side == 0 ? m_settings.leftQty : m_settings.rightQty;
      const int column = side * stride;
      // Row r shows the r-th lowest id, not the sensor with id r. Rows up to the boom's count that
      // have no reading yet show -1 and 0.00, while rows beyond the count stay blank: with 2 left
      // and 4 right, the left half of rows 3 and 4 is empty. Sensors reported beyond the count are
      // not shown.
      for (int r = 1; r <= count && r < m_grid.GetRowCount(); ++r) {
        const CSensorReading reading = NthReading(tree, r);
        m_grid.SetCellString(r, column, Number(reading.sensorId, 0), false);
        if (format == 5) {
          m_grid.SetCellString(r, column + 1, Number(reading.values[kReadingRed], 2), false);
          m_grid.SetCellString(r, column + 2, Number(reading.values[kReadingNir], 2), false);
        } else {
          const double value =
              m_settings.vegIndex == 1 ? reading.values[kReadingNdvi] : reading.values[kReadingSecondIndex];
          m_grid.SetCellString(r, column + 1, Number(value, 2), false);
        }
      }
    }
  } else {
    // Averages belong to no single sensor, so a star stands in the id columns. Both values read
    // -1.00 until the first readings arrive.
    m_grid.SetCellString(1, 0, u"*", false);
    m_grid.SetCellString(1, 1, Number(m_averageNdvi, 2), false);
    m_grid.SetCellString(1, 2, u"*", false);
    m_grid.SetCellString(1, 3, Number(m_averageSecond, 2), false);
  }
  m_grid.InvalidateCells();
}

// Messages do not touch the grid themselves, so new readings can take up to one refresh period to
// appear.
void CVerdaluxStatusPage::OnTimer(std::uint32_t) { FillGrid(); }

// Stores what the message carries and marks only the text for repainting; the grid follows on the
// next timer tick. The data pointer is not kept after the call.
bool CVerdaluxStatusPage::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message != BusCropSensor) return false;
  if (code == BusCropSensorReadings) {
    if (const auto* readings = reinterpret_cast<const CVerdaluxReadings*>(data)) {
      // Element 0 goes to the NDVI column and element 2 to the column of the chosen index.
      m_averageNdvi = readings->values[0];
      m_averageSecond = readings->values[2];
      m_left = readings->left;
      m_right = readings->right;
    }
    InvalidateText();
  } else if (code == BusCropSensorStatus) {
    if (const auto* status = reinterpret_cast<const CVerdaluxStatus*>(data)) {
      m_responding = status->respondingSensors;
      // Empty fields do not overwrite known ones, so a status that lacks a version leaves the
      // version already shown in place. Only a null status clears them.
      if (!status->identification.IsEmpty()) m_identification = status->identification;
      if (!status->hardwareRevision.IsEmpty()) m_hardware = status->hardwareRevision;
      if (!status->softwareVersion.IsEmpty()) m_software = status->softwareVersion;
    } else {
      // A cleared status: the system is silent. The boom counts stay those
      // of the setup, so the grids go on following the readings.
      m_identification.Empty();
      m_hardware.Empty();
      m_software.Empty();
      m_responding = 0;
    }
    InvalidateText();
  }
  return true;
}

void CVerdaluxStatusPage::InvalidateText() {
  // Messages can arrive while the page has no window; the stored values are then painted once it
  // has one.
  if (!GetSafeHwnd()) return;
  CRect area = PlaceOf(this, kTextArea);
  // The background must be erased because OnPaint draws with a transparent background, and the old
  // text would show through the new.
  InvalidateRect(&area, TRUE);
}

// Paints the caption bar with the sheet's title, then a heading and three label and value pairs in
// the text placeholder's rectangle.
void CVerdaluxStatusPage::OnPaint() {
  CPaintDC dc(this);
  CString title;
  if (CWnd* sheet = GetParent()) sheet->GetWindowText(title);
  DrawCeCaptionBar(dc, GetSystemMetrics(SM_CXSCREEN), title, m_captionFont, m_captionColour, m_captionTextColour);
  const CRect area = PlaceOf(this, kTextArea);
  // Four equal lines, one for the heading and three for the pairs; at least one pixel, so a tiny
  // area cannot give a zero height.
  const int line = std::max(1, area.Height() / 4);
  const char16_t* labels[] = {u"#10054398:HW rev:", u"#10054399:SW ver:", u"#10054400:Responded Sensors:"};
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  // Labels right-aligned in the left half, values left-aligned in the
  // right; on a narrow screen the split moves right until the labels fit.
  CFont* old = dc.SelectObject(&m_normal);
  // Measured with the normal font still selected, since that is the font the labels are drawn in.
  int widest = 0;
  for (const char16_t* label : labels) widest = std::max(widest, static_cast<int>(dc.GetTextExtent(CString(TranslateText(label))).cx));
  // Labels end 4 pixels before the split, so widest + 6 leaves 2 to spare. In an area 200 wide
  // starting at 0, a label of 110 moves the split from 100 to 116.
  const int middle = std::max(area.left + area.Width() / 2, area.left + widest + 6);
  dc.SelectObject(&m_bold);
  CRect row(area.left, area.top, area.right, area.top + line);
  dc.DrawText(CString(TranslateText(u"#10054397:VX300 Status")), &row, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  CString count;
  // A translation of this text must keep both %ld, in the order responding, then configured.
  count.Format(TranslateText(u"#10054401:%ld of %ld"), static_cast<long>(m_responding),
               static_cast<long>(m_settings.leftQty + m_settings.rightQty));
  const struct {
    const char16_t* label;
    CString value;
  } lines[] = {{labels[0], m_hardware}, {labels[1], m_software}, {labels[2], count}};
  int top = area.top + line;
  for (const auto& l : lines) {
    CRect label(area.left, top, middle - 4, top + line);
    CRect value(middle + 4, top, area.right, top + line);
    dc.SelectObject(&m_normal);
    dc.DrawText(CString(TranslateText(l.label)), &label, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(&m_bold);
    dc.DrawText(l.value, &value, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    top += line;
  }
  // The page's fonts must not stay selected in the device context when it is released.
  dc.SelectObject(old);
}

void CVerdaluxStatusPage::OnDestroy() {
  // The timer is stopped while the window goes, and -1 keeps the destructor from stopping it a
  // second time.
  if (m_timer >= 0) KillClientTimer(this, static_cast<std::uint32_t>(m_timer));
  m_timer = -1;
}

// ---- Errors page -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerdaluxErrorsPage, CCePage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CVerdaluxErrorsPage::CVerdaluxErrorsPage(int leftQty, int rightQty)
    : CCePage(IDD_VERDALUX_ERRORS), m_leftQty(leftQty), m_rightQty(rightQty) {
  SetTemplate(&kErrorsTemplate);
  SetTitle(TranslateText(u"#10054406:Errors"));
  MakeFonts(m_normal, m_bold);
}

CVerdaluxErrorsPage::~CVerdaluxErrorsPage() {
  if (m_timer >= 0) KillClientTimer(this, static_cast<std::uint32_t>(m_timer));
}

BOOL CVerdaluxErrorsPage::OnInitDialog() {
  CCePage::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  const CRect place = PlaceOf(this, kGridArea);
  m_grid.Create(WS_VISIBLE, place.left, place.top, place.right, place.bottom, this, kGridArea + 100);
  m_grid.SetOwnerWindow(this);
  // Unlike the Status grid, this one is laid out only here, from counts fixed in the constructor.
  // The widths add up to the full width: 10 pixels move from each id column to the error text
  // beside it.
  if (m_leftQty >= 1 || m_rightQty >= 1) {
    CRect client;
    m_grid.GetClientRect(&client);
    const int w = client.Width();
    m_grid.SetSize(SensorRows(m_leftQty, m_rightQty), 4);
    m_grid.SetFixedRows(1);
    const char16_t* titles[] = {u"#10054402:ID", u"#10054406:Errors", u"#10054402:ID", u"#10054406:Errors"};
    StyleGrid(m_grid, m_normal, titles, 4);
    const int widths[] = {w / 4 - 10, w / 4 + 10, w / 4 - 10, w / 4 + 10};
    for (int c = 0; c < 4; ++c) m_grid.SetColumnWidth(c, widths[c], false);
    m_grid.SetRowHeight(-1, client.Height() / 13, false);
    m_grid.ShowVertScrollBar(false);
    m_grid.ShowHorzScrollBar(false);
  }
  FillGrid();
  m_timer = static_cast<std::int32_t>(SetClientTimer(this, kRefreshMs));
  return TRUE;
}

// Same row order as on the Status page, so row r names the same sensor on both when their readings
// agree.
void CVerdaluxErrorsPage::FillGrid() {
  if (!m_grid.GetSafeHwnd() || m_grid.GetRowCount() < 2) return;
  for (int side = 0; side < 2; ++side) {
    const CSensorReadingTree& tree = side == 0 ? m_left : m_right;
    const int count = side == 0 ? m_leftQty : m_rightQty;
    for (int r = 1; r <= count && r < m_grid.GetRowCount(); ++r) {
      const CSensorReading reading = NthReading(tree, r);
      // Without a status every id is forced to -1, even where old readings are still stored. An id
      // of -1 always shows Error, so a sensor that has not reported is never listed as having no
      // error.
      const int id = m_hasStatus ? reading.sensorId : -1;
      m_grid.SetCellString(r, side * 2, Number(id, 0), false);
      m_grid.SetCellString(r, side * 2 + 1,
                           id == -1 ? CString(TranslateText(u"#10054408:Error")) : GetSensorErrorText(reading.errorValue),
                           false);
    }
  }
  m_grid.InvalidateCells();
}

void CVerdaluxErrorsPage::OnTimer(std::uint32_t) { FillGrid(); }

bool CVerdaluxErrorsPage::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message != BusCropSensor) return false;
  if (code == BusCropSensorReadings) {
    if (const auto* readings = reinterpret_cast<const CVerdaluxReadings*>(data)) {
      m_left = readings->left;
      m_right = readings->right;
    }
  } else if (code == BusCropSensorStatus) {
    // A cleared status only marks the rows unknown; the counts stay.
    m_hasStatus = data != 0;
  }
  return true;
}

void CVerdaluxErrorsPage::OnDestroy() {
  if (m_timer >= 0) KillClientTimer(this, static_cast<std::uint32_t>(m_timer));
  m_timer = -1;
}

// ---- Comm View page --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerdaluxCommViewPage, CCePage)
ON_BN_CLICKED(kLogButton, OnLogToFile)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CVerdaluxCommViewPage::CVerdaluxCommViewPage() : CCePage(IDD_VERDALUX_COMM_VIEW) {
  SetTemplate(&kCommTemplate);
  SetTitle(TranslateText(u"#10054419:Comm View"));
}

// CloseLog does nothing once the log is closed, so calling it here as well as in OnDestroy does no
// harm.
CVerdaluxCommViewPage::~CVerdaluxCommViewPage() { CloseLog(); }

BOOL CVerdaluxCommViewPage::OnInitDialog() {
  CCePage::OnInitDialog();
  StretchTemplateToClient(this, kCommTemplate, 0, false);
  return TRUE;
}

// Writes the raw text to the log first, then appends it to the edit control. It returns false on
// every path, even for text it has used, whereas the grid pages return true for each crop sensor
// message.
bool CVerdaluxCommViewPage::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message != BusCropSensor || code != BusCropSensorText || !data) return false;
  const auto* text = reinterpret_cast<const char*>(data);
  // The text is taken to end at the first zero byte; its length is used for both the log and the
  // view.
  const size_t length = std::char_traits<char>::length(text);
  if (IsLogging()) {
    DWORD written = 0;
    WriteFile(m_log, text, static_cast<DWORD>(length), &written, nullptr);
  }
  if (!GetSafeHwnd()) return false;
  CWnd* edit = GetDlgItem(kCommEdit);
  if (!edit) return false;
  // The 8-bit text as it came, byte for byte.
  std::u16string wide(length, u'\0');
  // The cast matters where char is signed: byte 0xB0 would otherwise widen to 0xFFB0 and not to
  // 0x00B0.
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  m_received += CString(wide.c_str());
  if (m_received.GetLength() > kMaxText) {
    // Keep the newest text, from the start of a line where there is one.
    int cut = m_received.GetLength() - kMaxText;
    // With 16500 characters the cut starts at 116; a line end at 150 moves it to 151, leaving
    // 16349. If no line end follows, or only the one closing the text, the cut stays and exactly
    // kMaxText characters remain.
    const int lineEnd = m_received.Find(u'\n', cut);
    if (lineEnd >= 0 && lineEnd + 1 < m_received.GetLength()) cut = lineEnd + 1;
    m_received = m_received.Mid(cut);
  }
  // Follow the end only while the user has not scrolled back.
  DWORD start = 0, end = 0;
  // The selection and the old length must be read before SetWindowText, which replaces the text
  // and resets the selection. The user counts as following when the selection reaches the end of
  // the old text.
  edit->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const int before = edit->GetWindowTextLength();
  const bool following = static_cast<int>(end) >= before;
  // Hidden while the text is replaced, so the jump to the top and back is not seen.
  edit->ShowWindow(SW_HIDE);
  edit->SetWindowText(m_received.GetString());
  const int after = m_received.GetLength();
  if (following) edit->SendMessage(EM_SETSEL, after, after);
  else edit->SendMessage(EM_SETSEL, std::min<int>(start, after), std::min<int>(end, after));
  edit->SendMessage(EM_SCROLLCARET);
  edit->ShowWindow(SW_SHOW);
  return false;
}

// One button both starts and stops the log, with the open handle as the only state. Cancelling the
// file dialog or declining to overwrite leaves logging off and the button's label as it was.
void CVerdaluxCommViewPage::OnLogToFile() {
  if (IsLogging()) {
    CloseLog();
    SetDlgItemText(kLogButton, TranslateText(u"#10054425:Log to File..."));
    return;
  }
  CString path;
  const CString title = TranslateText(u"#10054421:Log to File");
  if (!PromptSaveFile(path, TranslateText(u"#10054420:Log Files (*.log)|*.log|"), GetMyDocumentsFolder(), title, this))
    return;
  // Done before the existence check, so the question is about the file that will be written:
  // "sensor" is checked as "sensor.log".
  if (path.Find(u'.') < 0) path += u".log";
  if (GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) {
    const CString question = CString(TranslateText(u"#10054422:File ")) + path +
                             TranslateText(u"#10054423: already exists. Do you wish to overwrite this file?");
    if (platform::ui::AskBeforeDestroying(GetSafeHwnd(), question.GetString(), title.GetString(),
                                          MB_YESNO | MB_ICONQUESTION, path.GetString()) != IDYES)
      return;
  }
  // CREATE_ALWAYS empties an existing file, which is why the question comes first. Share mode 0
  // keeps others from opening the file until the log is closed. On failure the handle is
  // INVALID_HANDLE_VALUE, so IsLogging stays false and the label does not change.
  m_log = CreateFileW(path.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (IsLogging()) SetDlgItemText(kLogButton, TranslateText(u"#10054424:Stop Log"));
}

void CVerdaluxCommViewPage::CloseLog() {
  if (!IsLogging()) return;
  CloseHandle(m_log);
  // IsLogging reads this value, so it must be reset for a later call to be harmless.
  m_log = INVALID_HANDLE_VALUE;
}

void CVerdaluxCommViewPage::OnDestroy() { CloseLog(); }

// ---- the sheet -------------------------------------------------------------------------------

CVerdaluxStatusSheet::CVerdaluxStatusSheet(CWnd* parent, CVerdaluxDriver* driver)
    : CCeSheet(TranslateText(u"#10054395:Verdalux Status"), parent), m_driver(driver) {
  // A driver passed in supplies the layout and stays the caller's. With null the defaults hold
  // until SetSensorSettings replaces them.
  if (driver) {
    m_grid.dataFormat = driver->GetDataFormat();
    m_grid.leftQty = driver->GetLeftQty();
    m_grid.rightQty = driver->GetRightQty();
    m_grid.vegIndex = driver->GetVegIndex();
  }
}

CVerdaluxStatusSheet::~CVerdaluxStatusSheet() {
  if (m_timer >= 0) KillClientTimer(this, static_cast<std::uint32_t>(m_timer));
  DeleteDriver();
}

// Acts only on a driver the sheet made itself; a borrowed one is left open, with the pointer still
// set. Clearing the pointer and the flag makes repeated calls harmless.
void CVerdaluxStatusSheet::DeleteDriver() {
  if (!m_ownsDriver) return;
  if (m_driver) m_driver->Close();
  delete m_driver;
  m_driver = nullptr;
  m_ownsDriver = false;
}

bool CVerdaluxStatusSheet::SetSensorSettings(int port, int deviceType, int dataFormat, int vegIndex,
                                             int updateInterval, int leftQty, int rightQty, double a, double l) {
  m_port = port;
  m_deviceType = deviceType;
  // Filled by position, so this order must match the fields of VerdaluxGridSettings. All four are
  // int, and the compiler would not notice a swap.
  m_grid = {dataFormat, vegIndex, leftQty, rightQty};
  m_updateInterval = updateInterval;
  m_a = a;
  m_l = l;
  // The previous own driver is closed first, so that it no longer holds its port when the new one
  // opens, perhaps on the same port.
  DeleteDriver();
  m_driver = new CVerdaluxDriver();
  m_ownsDriver = true;
  // When this returns false the driver object still exists and belongs to the sheet, which deletes
  // it on the next call or in the destructor.
  return m_driver->Configure(this, port, deviceType, dataFormat, vegIndex, updateInterval, leftQty, rightQty, a, l);
}

// The pages live only as long as this call: the unique_ptrs own them, and the sheet and the
// getters hold plain pointers. Those are removed and cleared before the pages are destroyed on
// return.
INT_PTR CVerdaluxStatusSheet::DoModal() {
  auto status = std::make_unique<CVerdaluxStatusPage>(m_grid);
  auto errors = std::make_unique<CVerdaluxErrorsPage>(m_grid.leftQty, m_grid.rightQty);
  auto comm = std::make_unique<CVerdaluxCommViewPage>();
  m_statusPage = status.get();
  m_errorsPage = errors.get();
  m_commPage = comm.get();
  AddPage(status.get());
  AddPage(errors.get());
  AddPage(comm.get());
  // Request 1 goes out once on opening; the timer then repeats request 2, which brings the sensor
  // list.
  if (m_driver) m_driver->SendRequest(1);
  m_timer = static_cast<std::int32_t>(SetClientTimer(this, kRefreshMs));
  const INT_PTR result = CCeSheet::DoModal();
  KillClientTimer(this, static_cast<std::uint32_t>(m_timer));
  m_timer = -1;
  // An owned driver is gone after this, so showing the sheet again with one needs another
  // SetSensorSettings first.
  DeleteDriver();
  // Backwards, so that removing a page does not shift the indexes of those still to go.
  for (int i = GetPageCount() - 1; i >= 0; --i) RemovePage(i);
  m_statusPage = nullptr;
  m_errorsPage = nullptr;
  m_commPage = nullptr;
  return result == IDOK ? 1 : 2;
}

void CVerdaluxStatusSheet::OnTimer(std::uint32_t) {
  if (m_driver) m_driver->SendRequest(2);
}
