/*
 * Shows live GPS sentences from the message bus, as a table of one sentence's fields or as a sky
 * plot with signal bars. The dialog owns a view, and the view holds the sentence box, the table
 * and the graph. OnBusMessage handles a sentence only if it matches the current choice: fields go
 * straight to table rows, while GSV messages are gathered over a cycle and drawn when its last one
 * arrives. The graph keeps satellites in polar form and recomputes their pixel positions on every
 * resize, which must also come first because it makes the fonts that painting measures with. All
 * graphs scale their bars by one signal range, which only ResetSignalRange narrows again.
 */
#include "positioning/pages/gps_data_views.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/dialog_controls.h"
#include "positioning/gps/gps_receiver.h"

namespace {

const DialogTemplate kTemplate{IDD_GPS_DATA, u"#10054605:GPS Data", WS_POPUP, 156, 150, u"MS Sans Serif", 8, {}};
DialogTemplateRegistrar g_template(kTemplate);

// The run's signal range: every graph widens the same two values.
int g_lowestSnr = INT_MAX;
// The two start at opposite extremes so that the first signal painted sets both. Until a second,
// different value is seen the range has no width, and PaintSignalBars falls back to a fraction of
// 0.
int g_highestSnr = INT_MIN;

// "%d" of a field; 0 when it holds no number.
int FieldInt(const char16_t* text) {
  if (!text) return 0;
  std::string narrow;
  // A character outside ASCII becomes '?', which ends the number for strtol instead of being cut
  // down to some digit.
  for (const char16_t* p = text; *p && narrow.size() < 32; ++p) narrow += static_cast<char>(*p < 0x80 ? *p : '?');
  char* end = nullptr;
  const long value = std::strtol(narrow.c_str(), &end, 10);
  // strtol leaves end at the start when it read no digits, so an empty or purely textual field
  // gives 0. Callers that must tell empty from zero check beforehand, as TakeGsv does for the SNR.
  if (end == narrow.c_str()) return 0;
  // long can be wider than int, so 3000000000 becomes INT_MAX rather than wrapping. Decimals are
  // dropped: "12.5" gives 12.
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// One table line. Its position in the arrays below is the row number that OnBusMessage passes to
// SetValue, so reordering, adding or removing a label means changing those calls too.
struct Row {
  const char16_t* label;
};
const Row kGgaRows[] = {{u"#10001203:Time (hhmmss.ss)"}, {u"#10001204:Latitude"},        {u"#10001205:Longitude"},
                        {u"#10001206:Quality"},          {u"#10001207:Satellites in use"}, {u"#10001208:HDOP"},
                        {u"#10001209:Altitude"},         {u"#10001210:Geoidal sep."},     {u"#10001211:Differential age"},
                        {u"#10001212:Station ID"},       {u"#10001213:Checksum"}};
// GLL carries the position before the time, so the time is row 2 here and row 0 in the GGA and RMC
// tables.
const Row kGllRows[] = {{u"#10001204:Latitude"}, {u"#10001205:Longitude"}, {u"#10001203:Time (hhmmss.ss)"},
                        {u"#10001214:Status"},   {u"#10001213:Checksum"}};
const Row kRmcRows[] = {{u"#10001203:Time (hhmmss.ss)"}, {u"#10001204:Latitude"},         {u"#10001205:Longitude"},
                        {u"#10001215:Speed (knots)"},    {u"#10001216:Course (\u00b0True)"}, {u"#10001217:Date (ddmmyy)"},
                        {u"#10001218:Magnetic var. (\u00b0)"}, {u"#10001213:Checksum"}};
const Row kVtgRows[] = {{u"#10001216:Course (\u00b0True)"}, {u"#10001219:Course (\u00b0Mag)"},
                        {u"#10001215:Speed (knots)"},       {u"#10001220:Speed (kmh)"},
                        {u"#10001213:Checksum"}};

// Pixels kept free above the table and the graph for the sentence box; OnSize takes them off the
// height.
constexpr int kSentenceBoxTop = 30;

}  // namespace

// ---- the graph --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGsvGraphWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CGsvGraphWnd::CGsvGraphWnd() {
  // Seventeen colours run from red through yellow to green: 0 is (255,0,0), 7 is (255,224,0), 8 is
  // (255,255,0), 15 is (31,255,0). Entry 16 is pure green and is reached only by a signal equal to
  // the highest of the run.
  for (int k = 0; k < 8; ++k) m_barColours[k] = RGB(255, 32 * k, 0);
  for (int k = 8; k < 16; ++k) m_barColours[k] = RGB(255 - 32 * (k - 8), 255, 0);
  m_barColours[16] = RGB(0, 255, 0);
}

void CGsvGraphWnd::ResetSignalRange() {
  g_lowestSnr = INT_MAX;
  g_highestSnr = INT_MIN;
}

// Made without WS_VISIBLE and without a size; CGpsDataView::Choose shows it and the view's OnSize
// gives it its area.
BOOL CGsvGraphWnd::Create(CWnd* parent) {
  return CWnd::Create(AfxRegisterWndClass(0), u"", WS_CHILD, RECT{0, 0, 0, 0}, parent, CGpsDataView::kGraph);
}

void CGsvGraphWnd::SetSatellite(int index, int prn, int azimuth, int elevation, int snr) {
  // An index outside the arrays is ignored, so a cycle with more than kMaxSatellites cannot write
  // past them.
  if (index < 0 || index >= kMaxSatellites) return;
  // NMEA bounds the elevation to 0-90 degrees and the signal to 0-99 dB. A
  // garbled elevation puts the satellite on the horizon, and a garbled signal
  // counts as none, so that it cannot stretch the run's signal range.
  const bool signal = snr >= 0 && snr <= kMaxSnr;
  m_prn[index] = prn;
  // The azimuth needs no range check, since the sine and cosine in PlacePoint repeat every 360
  // degrees.
  m_azimuth[index] = azimuth;
  m_elevation[index] = elevation >= 0 && elevation <= 90 ? elevation : 0;
  m_snr[index] = signal ? snr : -1;
  m_hasSignal[index] = signal;
  PlacePoint(index);
}

// Turns elevation and azimuth into pixels: 90 degrees of elevation is the centre, 0 the outer
// circle. Azimuth runs clockwise from north and the mathematical angle anticlockwise from east,
// hence 90 minus azimuth; y is subtracted because screen rows grow downwards. With radius 100,
// elevation 45 and azimuth 90, d is 50 and a is 0, so the point lies 50 pixels right of the
// centre.
void CGsvGraphWnd::PlacePoint(int index) {
  const double d = (90.0 - m_elevation[index]) * m_radius / 90.0;
  const double a = (90.0 - m_azimuth[index]) * 0.017453292519943295;
  m_plot[index].x = m_centreX + static_cast<int>(std::trunc(std::cos(a) * d));
  m_plot[index].y = m_centreY - static_cast<int>(std::trunc(std::sin(a) * d));
}

void CGsvGraphWnd::MakeFonts() {
  auto make = [this](CFont& font, int angle) {
    // Each resize comes through here again, so the previous font must be released before the
    // object takes a new one.
    font.DeleteObject();
    LOGFONTW lf{};
    // m_fontSize is in tenths of a point and is converted at 96 dots per inch: 80 gives 10 pixels.
    // The negative sign asks for character height without internal leading.
    lf.lfHeight = -(m_fontSize * 96 / 720);
    lf.lfEscapement = lf.lfOrientation = angle;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = GetUiCharset();
    const char16_t face[] = u"Times New Roman";
    // The array's end includes the terminating zero, so the face name is copied complete with its
    // end mark.
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    font.CreateFontIndirect(&lf);
  };
  make(m_labelFont, 0);
  // Angles are in tenths of a degree: 900 turns the text to run upwards.
  make(m_verticalFont, 900);
  CClientDC dc(this);
  CFont* old = dc.SelectObject(&m_labelFont);
  TEXTMETRICW tm{};
  dc.GetTextMetrics(&tm);
  dc.SelectObject(old);
  // Internal leading is taken off height and ascent so that bar rows, circles and the tap distance
  // follow the visible letters.
  m_internalLeading = tm.tmInternalLeading;
  m_textHeight = tm.tmHeight - tm.tmInternalLeading;
  m_textAscent = tm.tmAscent - tm.tmInternalLeading;
}

void CGsvGraphWnd::OnSize(UINT, int w, int h) {
  // Ten pixels stay free at the bottom and ten more around the circle. A client area of 240 by 280
  // gives m = 120, radius 110 and centre (120, 135).
  const int m = std::min(w, h - 10) / 2;
  m_radius = m - 10;
  m_centreX = w / 2;
  m_centreY = (h - 10) / 2;
  // The size grows evenly between the two limits and meets both: radius 100 gives (110 + 90) * 0.4
  // = 80, radius 300 gives (310 + 90) * 0.4 = 160.
  m_fontSize = m_radius > 300 ? 160 : m_radius < 100 ? 80 : static_cast<int>(std::trunc((m + 90) * 0.4));
  MakeFonts();
  // Stored points are pixels for the old radius and centre, so all slots are placed again,
  // including those beyond the current count.
  for (int i = 0; i < kMaxSatellites; ++i) PlacePoint(i);
}

BOOL CGsvGraphWnd::OnEraseBkgnd(CDC* dc) {
  RECT r{};
  GetClientRect(&r);
  dc->FillSolidRect(&r, dc->GetBkColor());
  // TRUE reports the background as done, so no default erasing follows.
  return TRUE;
}

void CGsvGraphWnd::OnPaint() {
  CPaintDC dc(this);
  const int r = m_radius, cx = m_centreX, cy = m_centreY;
  // A hollow brush keeps the circles as outlines; a filled one would paint over what lies inside.
  CGdiObject* oldBrush = dc.SelectStockObject(HOLLOW_BRUSH);
  // The inner circle at half the radius marks 45 degrees of elevation. Both get a ten-pixel tick
  // every 45 degrees of azimuth.
  for (int radius : {r, r / 2}) {
    dc.Ellipse(cx - radius, cy - radius, cx + radius, cy + radius);
    for (int k = 0; k < 8; ++k) {
      const double a = k * 45.0 * 0.017453292519943295;
      dc.MoveTo(cx + static_cast<int>(std::cos(a) * (radius - 5)), cy - static_cast<int>(std::sin(a) * (radius - 5)));
      dc.LineTo(cx + static_cast<int>(std::cos(a) * (radius + 5)), cy - static_cast<int>(std::sin(a) * (radius + 5)));
    }
  }
  dc.SetPixel(cx, cy, RGB(0, 0, 0));
  dc.SetBkMode(TRANSPARENT);
  CGdiObject* oldFont = dc.SelectStockObject(SYSTEM_FONT);
  const struct {
    const char16_t* text;
    int dx, dy;
  } letters[] = {{u"#10007929:N", 0, -1}, {u"#10007930:S", 0, 1}, {u"#10007931:E", 1, 0}, {u"#10007932:W", -1, 0}};
  for (const auto& l : letters) {
    const int x = cx + l.dx * (r - 12), y = cy + l.dy * (r - 12);
    RECT box{x - 20, y - 10, x + 20, y + 10};
    dc.DrawText(CString(TranslateText(l.text)), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (m_count > 0) {
    dc.SelectObject(&m_labelFont);
    // The selection is remembered by PRN and looked up again at each paint, because a new GSV
    // cycle may put the same satellite at another index. If it is no longer listed, nothing is
    // highlighted, but m_selectedPrn stays and the highlight returns with the satellite. Should a
    // PRN occur twice, the later entry wins.
    m_selectedIndex = -1;
    for (int i = 0; i < m_count; ++i)
      if (m_prn[i] == m_selectedPrn) m_selectedIndex = i;
    if (m_selectedIndex >= 0) {
      const int i = m_selectedIndex;
      // The translation's own labels, each %d replaced in turn (it is never
      // used as a format).
      const CString pattern = TranslateText(u"#10007933:Satellite %d\nAzimuth: %d\nElevation: %d\nSNR: %d");
      auto number = [](int value) {
        CString text;
        text.Format(u"%d", value);
        return text;
      };
      const CString details = ui_controls::FillPlaceholders(
          pattern, {number(m_prn[i]), number(m_azimuth[i]), number(m_elevation[i]), number(m_snr[i])});
      RECT client{};
      GetClientRect(&client);
      RECT box{4, 0, client.right, client.bottom - 4};
      // DT_CALCRECT only measures, so the height of the translated text is known before the box is
      // anchored to the bottom edge.
      RECT measure = box;
      dc.DrawText(details, &measure, DT_CALCRECT | DT_LEFT);
      box.top = box.bottom - (measure.bottom - measure.top);
      dc.DrawText(details, &box, DT_LEFT);
    }
    // The circle's radius is five sixths of the text height, truncated: a height of 12 gives 10.
    const int circle = static_cast<int>(std::trunc(m_textHeight * 0.8333333333333334));
    for (int i = 0; i < m_count; ++i) {
      const COLORREF fill = i == m_selectedIndex ? GetSysColor(COLOR_HIGHLIGHT)
                            : m_hasSignal[i]     ? RGB(255, 0, 0)
                                                 : RGB(255, 255, 255);
      CBrush brush(fill);
      CBrush* previous = dc.SelectObject(&brush);
      dc.Ellipse(m_plot[i].x - circle, m_plot[i].y - circle, m_plot[i].x + circle, m_plot[i].y + circle);
      // The local brush is destroyed at the end of this pass and must be out of the device context
      // by then.
      dc.SelectObject(previous);
      dc.SetTextColor(GetSysColor(i == m_selectedIndex ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      CString prn;
      prn.Format(u"%d", m_prn[i]);
      RECT box{m_plot[i].x - circle * 2, m_plot[i].y - circle, m_plot[i].x + circle * 2, m_plot[i].y + circle};
      dc.DrawText(prn, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    PaintSignalBars(dc);
  }
  // PaintSignalBars leaves the label font selected; the original font and brush go back before the
  // device context is released.
  dc.SelectObject(static_cast<HGDIOBJ>(oldFont ? oldFont->GetSafeHandle() : nullptr));
  dc.SelectObject(static_cast<HGDIOBJ>(oldBrush ? oldBrush->GetSafeHandle() : nullptr));
}

// Draws one row per satellite in the space left of the sky plot and records each bar's length and
// colour for the getters. The text measures come from MakeFonts, so the window must have had a
// size first.
void CGsvGraphWnd::PaintSignalBars(CDC& dc) {
  const int rowHeight = m_textAscent + 2;
  const int start = m_textHeight + 4;
  // On a narrow window this is negative: width 240 with radius 110 leaves 10 pixels before the
  // text height and the 8 are taken off. It then counts as 0, and the PRNs appear without bars.
  const int longest = m_centreX - m_radius - m_textHeight - 8;
  // The caption runs upwards left of the bars, centred on the twelve rows.
  dc.SelectObject(&m_verticalFont);
  const CString caption = TranslateText(u"#10007934:Signal To Noise Ratio");
  const CSize extent = dc.GetTextExtent(caption);
  // Rotated text grows upwards from its starting point, so it starts half its length below the
  // middle of the rows. With rows of 10 and a caption 80 long it runs from y = 105 up to 25.
  dc.TextOut(0, rowHeight * 6 + 5 + extent.cx / 2, caption);
  dc.SelectObject(&m_labelFont);
  dc.MoveTo(m_textHeight + 3, 4);
  dc.LineTo(m_textHeight + 3 + std::max(longest, 0), 4);
  dc.MoveTo(m_textHeight + 3, 4);
  dc.LineTo(m_textHeight + 3, rowHeight * 12 + 4);
  for (int i = 0; i < m_count; ++i) {
    const int top = 5 + i * rowHeight;
    m_barLength[i] = 0;
    // -1 stands for no bar, as opposed to colour 0, which belongs to the weakest signal.
    m_barColour[i] = -1;
    if (m_hasSignal[i]) {
      // The range is widened before the fraction is taken, which keeps f between 0 and 1 and the
      // colour number within the seventeen entries. With a range of 16 to 48, an SNR of 46 gives
      // 30 / 32 = 0.9375 and colour 15; 16 gives colour 0 and a bar of no length.
      g_lowestSnr = std::min(g_lowestSnr, m_snr[i]);
      g_highestSnr = std::max(g_highestSnr, m_snr[i]);
      const double f = g_highestSnr > g_lowestSnr
                           ? static_cast<double>(m_snr[i] - g_lowestSnr) / (static_cast<double>(g_highestSnr) - g_lowestSnr)
                           : 0.0;
      m_barLength[i] = static_cast<int>(std::trunc(std::max(longest, 0) * f));
      m_barColour[i] = static_cast<int>(std::trunc(16 * f));
      if (m_barLength[i] > 0) dc.FillSolidRect(start, top, m_barLength[i], rowHeight, m_barColours[m_barColour[i]]);
    }
    CString prn;
    prn.Format(u"%d", m_prn[i]);
    dc.TextOut(start + 2, top, prn);
  }
}

// Picks the satellite nearest to the tap, the lower index on a tie, and accepts it within two text
// heights. A tap farther away, or with no satellites listed, clears the selection.
void CGsvGraphWnd::OnLButtonDown(UINT, CPoint point) {
  int best = -1, bestDistance = INT_MAX;
  for (int i = 0; i < m_count; ++i) {
    const double dx = m_plot[i].x - point.x, dy = m_plot[i].y - point.y;
    const int distance = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  const int chosen = best >= 0 && bestDistance <= 2 * m_textHeight ? best : -1;
  const int prn = chosen >= 0 ? m_prn[chosen] : -1;
  // Index and PRN are both compared, since the same slot can hold another satellite after a new
  // cycle. An unchanged selection costs no repaint.
  if (chosen != m_selectedIndex || prn != m_selectedPrn) {
    m_selectedIndex = chosen;
    m_selectedPrn = prn;
    Invalidate(TRUE);
  }
}

// ---- the view ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGpsDataView, CWnd)
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_CBN_SELCHANGE(CGpsDataView::kSentenceBox, OnSentenceChosen)
END_MESSAGE_MAP()

CGpsDataView::~CGpsDataView() {
  // The window goes while the box, table and graph members still exist; they are destroyed before
  // the base class destructor runs.
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CGpsDataView::Create(CWnd* parent) {
  if (!CWnd::Create(AfxRegisterWndClass(0), u"", WS_CHILD, RECT{0, 0, 0, 0}, parent, 0x2272)) return FALSE;
  // The box sorts by the translated text, so an entry's position says nothing about its sentence.
  // The choice number therefore travels as item data, and lookups go through that.
  m_sentenceBox.Create(CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_CHILD | WS_VISIBLE, RECT{5, 5, 200, 300}, this,
                       kSentenceBox);
  m_table.Create(LVS_REPORT | LVS_NOCOLUMNHEADER | WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{0, 0, 0, 0}, this, kFieldTable);
  m_table.SetExtendedStyle(LVS_EX_GRIDLINES);
  m_table.InsertColumn(0, TranslateText(u"#10001201:Data Field"), LVCFMT_LEFT, 115);
  m_table.InsertColumn(1, TranslateText(u"#10001202:Value"), LVCFMT_RIGHT, 100);
  m_graph.Create(this);
  const struct {
    const char16_t* text;
    int choice;
  } entries[] = {{u"GGA", kGga}, {u"GLL", kGll}, {u"RMC", kRmc}, {u"VTG", kVtg}, {u"#10007928:GSV Graph", kGsvGraph}};
  for (const auto& e : entries) {
    const int at = m_sentenceBox.AddString(TranslateText(e.text));
    m_sentenceBox.SetItemData(at, static_cast<DWORD_PTR>(e.choice));
  }
  for (int i = 0; i < m_sentenceBox.GetCount(); ++i)
    if (static_cast<int>(m_sentenceBox.GetItemData(i)) == m_choice) m_sentenceBox.SetCurSel(i);
  FillLabels();
  return TRUE;
}

// Switches the view for both the user's pick and a direct call. Setting the selection from code
// sends no CBN_SELCHANGE, so this does not call itself again through OnSentenceChosen.
void CGpsDataView::Choose(int choice) {
  m_choice = choice;
  for (int i = 0; i < m_sentenceBox.GetCount(); ++i)
    if (static_cast<int>(m_sentenceBox.GetItemData(i)) == choice) m_sentenceBox.SetCurSel(i);
  if (choice == kGsvGraph) {
    m_graph.ShowWindow(SW_SHOW);
    m_table.ShowWindow(SW_HIDE);
  } else {
    m_table.ShowWindow(SW_SHOW);
    m_graph.ShowWindow(SW_HIDE);
    // Rebuilding the rows also drops the previous sentence's values; the new ones stay blank until
    // the next matching sentence arrives.
    FillLabels();
  }
}

void CGpsDataView::OnSentenceChosen() {
  const int at = m_sentenceBox.GetCurSel();
  // GetCurSel gives -1 when nothing is selected, and the current view then stays.
  if (at >= 0) Choose(static_cast<int>(m_sentenceBox.GetItemData(at)));
}

void CGpsDataView::FillLabels() {
  m_table.DeleteAllItems();
  auto fill = [this](const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) m_table.InsertItem(static_cast<int>(i), TranslateText(rows[i].label));
  };
  switch (m_choice) {
    case kGga: fill(kGgaRows, std::size(kGgaRows)); break;
    case kGll: fill(kGllRows, std::size(kGllRows)); break;
    case kRmc: fill(kRmcRows, std::size(kRmcRows)); break;
    case kVtg: fill(kVtgRows, std::size(kVtgRows)); break;
    default: break;
  }
}

// Writes the value column of one row, joining a field and its unit or direction with a space:
// "18.00" and "K" become "18.00 K". A null first part counts as empty, a null second part adds
// nothing.
void CGpsDataView::SetValue(int row, const char16_t* a, const char16_t* b) {
  CString text(a ? a : u"");
  if (b) {
    text += u" ";
    text += b;
  }
  m_table.SetItemText(row, 1, text.GetString());
}

// Handles GPS messages only. The code decides which record type data points to, so each cast must
// stay paired with its code. The record is read only during the call.
bool CGpsDataView::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message != BusGps) return false;
  if (code == BusGpsLost) {
    // On loss the labels stay and only the values are blanked; the graph is emptied too, whichever
    // of the two is showing.
    for (int i = 0; i < m_table.GetItemCount(); ++i) m_table.SetItemText(i, 1, u"");
    m_graph.SetCount(0);
    if (m_graph.GetSafeHwnd()) m_graph.Invalidate(TRUE);
    return false;
  }
  if (!data) return false;
  if (m_choice != kGsvGraph) {
    if (code == BusGpsSentenceGga && m_choice == kGga) {
      const auto& r = *reinterpret_cast<const CGgaRecord*>(data);
      SetValue(0, r.utcTime);
      SetValue(1, r.latitude, r.northSouth);
      SetValue(2, r.longitude, r.eastWest);
      SetValue(3, r.quality);
      SetValue(4, r.satellites);
      SetValue(5, r.hdop);
      SetValue(6, r.altitude, r.altitudeUnit);
      SetValue(7, r.geoidSeparation, r.geoidUnit);
      SetValue(8, r.differentialAge);
      SetValue(9, r.station);
      SetValue(10, r.checksum);
    } else if (code == BusGpsSentenceGll && m_choice == kGll) {
      const auto& r = *reinterpret_cast<const CGllRecord*>(data);
      SetValue(0, r.latitude, r.northSouth);
      SetValue(1, r.longitude, r.eastWest);
      SetValue(2, r.utcTime);
      SetValue(3, r.status);
      // The record's last field fills the row labelled as the checksum, here and in the RMC and
      // VTG tables.
      SetValue(4, r.last);
    } else if (code == BusGpsSentenceRmc && m_choice == kRmc) {
      const auto& r = *reinterpret_cast<const CRmcRecord*>(data);
      SetValue(0, r.utcTime);
      SetValue(1, r.latitude, r.northSouth);
      SetValue(2, r.longitude, r.eastWest);
      SetValue(3, r.speedKnots);
      SetValue(4, r.course);
      SetValue(5, r.date);
      SetValue(6, r.magneticVariation, r.variationEastWest);
      SetValue(7, r.last);
    } else if (code == BusGpsSentenceVtg && m_choice == kVtg) {
      const auto& r = *reinterpret_cast<const CVtgRecord*>(data);
      SetValue(0, r.courseTrue, r.trueMark);
      SetValue(1, r.courseMagnetic, r.magneticMark);
      SetValue(2, r.speedKnots, r.knotsMark);
      SetValue(3, r.speedKmh, r.kmhMark);
      SetValue(4, r.last);
    } else {
      // The four table sentences report true even when another of them is chosen; GSV and other
      // codes report false while the table is showing.
      return code == BusGpsSentenceGga || code == BusGpsSentenceGll || code == BusGpsSentenceRmc ||
             code == BusGpsSentenceVtg;
    }
    return true;
  }
  if (code == BusGpsSentenceGsv) {
    TakeGsv(reinterpret_cast<const void*>(data));
    return true;
  }
  return false;
}

// Adds one GSV message to the satellites of its cycle. Message 1 starts over at index 0, later
// ones append: eleven satellites sent as 4, 4 and 3 use bases 0, 4 and 8. The running total may
// pass the graph's limit, so both the count and the stores are capped.
void CGpsDataView::TakeGsv(const void* record) {
  const auto& r = *static_cast<const CGsvRecord*>(record);
  const int n = std::clamp(r.count, 0, 4);
  const int number = FieldInt(r.messageNumber);
  int base = 0;
  if (number == 1) {
    m_satellites = n;
  } else {
    base = m_satellites;
    m_satellites += n;
  }
  m_graph.SetCount(std::min(m_satellites, CGsvGraphWnd::kMaxSatellites));
  for (int j = 0; j < n; ++j) {
    // An empty SNR field means the satellite is not tracked. It must become -1 here, because
    // FieldInt would give 0, which the graph takes as a real signal.
    const int snr = r.snr[j] && *r.snr[j] ? FieldInt(r.snr[j]) : -1;
    if (base + j < CGsvGraphWnd::kMaxSatellites)
      m_graph.SetSatellite(base + j, FieldInt(r.prn[j]), FieldInt(r.azimuth[j]), FieldInt(r.elevation[j]), snr);
  }
  // Repainting waits for the last message of the cycle, so the plot is not redrawn for each part.
  if (number == FieldInt(r.messageCount) && m_graph.GetSafeHwnd()) m_graph.Invalidate(TRUE);
}

void CGpsDataView::OnSize(UINT, int cx, int cy) {
  const int height = std::max(cy - kSentenceBoxTop, 0);
  // A size message can arrive before the children are created, hence the handle checks.
  if (m_table.GetSafeHwnd()) {
    m_table.MoveWindow(0, kSentenceBoxTop, cx, height, TRUE);
    m_table.SetColumnWidth(0, cx / 2 + 1);
    // The value column gives up the width of a vertical scroll bar, so that one fits beside the
    // two columns.
    m_table.SetColumnWidth(1, cx / 2 - GetSystemMetrics(SM_CXVSCROLL) + 1);
  }
  if (m_graph.GetSafeHwnd()) m_graph.MoveWindow(0, kSentenceBoxTop, cx, height, TRUE);
}

// OnPaint fills the whole client area itself, so erasing first would only add flicker.
BOOL CGpsDataView::OnEraseBkgnd(CDC*) { return TRUE; }

void CGpsDataView::OnPaint() {
  CPaintDC dc(this);
  RECT r{};
  GetClientRect(&r);
  CBrush* brush = GetBackgroundBrush();
  if (brush && brush->GetSafeHandle()) dc.FillRect(&r, brush);
  else dc.FillSolidRect(&r, GetBackgroundColour());
}

// ---- the dialog -------------------------------------------------------------------------------------

CGpsDataDlg::CGpsDataDlg(CWnd* parent) : CCeDialog(IDD_GPS_DATA, parent, kCeOkButton) { SetTemplate(&kTemplate); }

// The view exists only once OnInitDialog has run; deleting the null pointer before that does
// nothing.
CGpsDataDlg::~CGpsDataDlg() { delete m_view; }

BOOL CGpsDataDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  m_view = new CGpsDataView();
  m_view->Create(this);
  RECT client{};
  GetClientRect(&client);
  // Below the caption bar and above the OK button.
  const CeButtonLayout buttons = LayoutCeButtons(client.right, client.bottom, IsShortScreen(), GetButtonFlags());
  const int top = GetSystemMetrics(SM_CYCAPTION);
  const int bottom = buttons.ok ? buttons.okRect.top - 2 : client.bottom;
  // This gives the view its first real size: its OnSize lays out table and graph, and the graph's
  // OnSize makes the fonts. Only then is the view shown.
  m_view->MoveWindow(0, top, client.right, bottom - top, TRUE);
  m_view->ShowWindow(SW_SHOW);
  return TRUE;
}
