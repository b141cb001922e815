/*
 * Lets the user edit a position in one of three notations whose boxes lie on top of each other,
 * one set visible at a time. From construction on, the caller's two variables hold magnitudes and
 * the hemisphere radio buttons hold the signs. A change of notation fills the new boxes from those
 * magnitudes, not from what was typed in the old ones. OK checks the boxes of every notation,
 * builds the position from the selected one and writes it back with its signs.
 */
#include "positioning/dialogs/enter_coordinates_dlg.h"

#include <cmath>

#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "platform/ui/controls.h"

namespace {

// ES_NUMBER is absent because it accepts digits only and would refuse the decimal point.
constexpr DWORD kNumber = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// The boxes of the three forms share positions, and Show decides which are seen. The degree labels
// 101 and 201 serve every form and are never hidden. The order of the entries matters as well: it
// is the tab order, and each hemisphere pair must begin with its WS_GROUP button.
const DialogTemplate kTemplate{
    IDD_ENTER_COORDINATES,
    u"#14501:Enter Coordinates",
    WS_POPUP,
    156,
    150,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"#14512:System", 4, 6, 40, 10},
        {CEnterCoordinatesDlg::kForm, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 46, 4, 106, 60},
        {400, kStatic, SS_LEFT, u"#14513:Latitude", 4, 22, 60, 10},
        // Each label comes just before the boxes of every form it heads, so
        // the keyboard of each box shows its label.
        {201, kStatic, SS_LEFT, u"#14502:Deg.", 4, 34, 44, 10},
        {CEnterCoordinatesDlg::kLatDmsDeg, kEdit, kNumber, u"", 4, 44, 44, 12},
        {CEnterCoordinatesDlg::kLatDmDeg, kEdit, kNumber, u"", 4, 44, 44, 12},
        {CEnterCoordinatesDlg::kLatDeg, kEdit, kNumber, u"", 4, 44, 80, 12},
        {202, kStatic, SS_LEFT, u"#14503:Min.", 54, 34, 44, 10},
        {CEnterCoordinatesDlg::kLatDmsMin, kEdit, kNumber, u"", 54, 44, 44, 12},
        {CEnterCoordinatesDlg::kLatDmMin, kEdit, kNumber, u"", 54, 44, 60, 12},
        {203, kStatic, SS_LEFT, u"#14504:Sec.", 104, 34, 44, 10},
        {CEnterCoordinatesDlg::kLatDmsSec, kEdit, kNumber, u"", 104, 44, 48, 12},
        {CEnterCoordinatesDlg::kNorth, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#14505:N", 4, 60, 30, 10},
        {CEnterCoordinatesDlg::kSouth, kButton, BS_AUTORADIOBUTTON, u"#14506:S", 40, 60, 30, 10},
        {300, kStatic, SS_LEFT, u"#14514:Longitude", 4, 78, 60, 10},
        {101, kStatic, SS_LEFT, u"#14507:Deg.", 4, 90, 44, 10},
        {CEnterCoordinatesDlg::kLonDmsDeg, kEdit, kNumber, u"", 4, 100, 44, 12},
        {CEnterCoordinatesDlg::kLonDmDeg, kEdit, kNumber, u"", 4, 100, 44, 12},
        {CEnterCoordinatesDlg::kLonDeg, kEdit, kNumber, u"", 4, 100, 80, 12},
        {102, kStatic, SS_LEFT, u"#14508:Min.", 54, 90, 44, 10},
        {CEnterCoordinatesDlg::kLonDmsMin, kEdit, kNumber, u"", 54, 100, 44, 12},
        {CEnterCoordinatesDlg::kLonDmMin, kEdit, kNumber, u"", 54, 100, 60, 12},
        {103, kStatic, SS_LEFT, u"#14509:Sec.", 104, 90, 44, 10},
        {CEnterCoordinatesDlg::kLonDmsSec, kEdit, kNumber, u"", 104, 100, 48, 12},
        {CEnterCoordinatesDlg::kEast, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#14510:E", 4, 116, 30, 10},
        {CEnterCoordinatesDlg::kWest, kButton, BS_AUTORADIOBUTTON, u"#14511:W", 40, 116, 30, 10},
    }};
// Stands after kTemplate because objects at this level are constructed in the order of their
// definitions.
DialogTemplateRegistrar g_template(kTemplate);

// One minute and one second of arc in degrees, 1/60 and 1/3600.
constexpr double kMinute = 0.016666666666666666;
constexpr double kSecond = 0.0002777777777777778;

double Rounded(double value, int decimals) { return RoundToDecimals(value, decimals); }

}  // namespace

BEGIN_MESSAGE_MAP(CEnterCoordinatesDlg, CCeDialog)
  ON_CBN_SELCHANGE(CEnterCoordinatesDlg::kForm, OnFormChange)
END_MESSAGE_MAP()

CEnterCoordinatesDlg::CEnterCoordinatesDlg(CWnd* parent, double* latitude, double* longitude)
    : CCeDialog(IDD_ENTER_COORDINATES, parent), m_latitude(latitude), m_longitude(longitude) {
  SetTemplate(&kTemplate);
  for (CKeyboardEdit& edit : m_edits) edit.SetNumbersFirst(true);
  // A start beyond the map's range starts at 0°, 0°.
  if (*m_longitude < -170.0 || *m_longitude > 170.0 || *m_latitude < -85.0 || *m_latitude > 85.0)
    *m_longitude = *m_latitude = 0.0;
  // The sign moves into the radio index: a latitude of -33.8688 becomes 33.8688 with m_south at 1.
  // The boxes therefore never show a minus, and OnOK can refuse negative numbers.
  if (*m_longitude < 0) *m_longitude = -*m_longitude, m_west = 1;
  if (*m_latitude < 0) *m_latitude = -*m_latitude, m_south = 1;
}

void CEnterCoordinatesDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  // The order follows m_edits only by position; nothing else relies on which element holds which
  // box. The count must match the array and the loop.
  const UINT ids[12] = {kLonDmsDeg, kLonDmsMin, kLonDmsSec, kLonDmDeg, kLonDmMin, kLonDeg,
                        kLatDmsDeg, kLatDmsMin, kLatDmsSec, kLatDmDeg, kLatDmMin, kLatDeg};
  for (int i = 0; i < 12; ++i) DDX_Control(dx, static_cast<int>(ids[i]), m_edits[i]);
  DDX_Text(dx, kLonDmsDeg, m_lonDmsDeg);
  DDX_Text(dx, kLonDmsMin, m_lonDmsMin);
  DDX_Text(dx, kLonDmsSec, m_lonDmsSec);
  // The value is the index of the checked button within its group, so East gives 0 and West gives
  // 1, and m_west can be used as a flag.
  DDX_Radio(dx, kEast, m_west);
  DDX_Text(dx, kLatDmsDeg, m_latDmsDeg);
  DDX_Text(dx, kLatDmsMin, m_latDmsMin);
  DDX_Text(dx, kLatDmsSec, m_latDmsSec);
  DDX_Radio(dx, kNorth, m_south);
  DDX_Text(dx, kLonDmDeg, m_lonDmDeg);
  DDX_Text(dx, kLonDmMin, m_lonDmMin);
  DDX_Text(dx, kLonDeg, m_lonDeg);
  DDX_Text(dx, kLatDmDeg, m_latDmDeg);
  DDX_Text(dx, kLatDmMin, m_latDmMin);
  DDX_Text(dx, kLatDeg, m_latDeg);
  // The index follows the order in which OnInitDialog adds the strings, and ShowForm and OnOK
  // switch on it.
  DDX_CBIndex(dx, kForm, m_form);
}

BOOL CEnterCoordinatesDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  if (auto* combo = static_cast<CComboBox*>(GetDlgItem(kForm))) {
    combo->AddString(TranslateText(u"#10000801:Lat/Long --> Deg"));
    combo->AddString(TranslateText(u"#10000802:Lat/Long --> Deg, Min"));
    combo->AddString(TranslateText(u"#10000803:Lat/Long --> Deg, Min, Sec"));
  }
  const int style = GetAppSettings()->m_display.m_LatLongStyle;
  // Style 1 opens decimal degrees and style 2 degrees and minutes. Any other value, the grid
  // systems included, opens degrees, minutes and seconds.
  m_form = style == 1 ? 0 : style == 2 ? 1 : 2;
  // The selection must reach the combo box before OnFormChange, which starts by reading it back;
  // with nothing selected, m_form would be lost. For the same reason the strings are added first.
  UpdateData(FALSE);
  // Selecting an entry from code sends no CBN_SELCHANGE, so the first form is shown by a direct
  // call.
  OnFormChange();
  return TRUE;
}

void CEnterCoordinatesDlg::OnFormChange() {
  // Reading first brings in the new selection and also the hemisphere buttons; without it, the
  // write below would set the buttons back to their older state.
  UpdateData(TRUE);
  ShowForm();
  UpdateData(FALSE);
}

void CEnterCoordinatesDlg::ShowForm() {
  switch (m_form) {
    case 0: ShowDegrees(); break;
    case 1: ShowDegMin(); break;
    default: ShowDegMinSec(); break;
  }
}

namespace {
// The two lists of each call together name the same sixteen controls. One left out would stay as
// the previous form had it, possibly covering a box of the new form.
void Show(CWnd* dialog, std::initializer_list<UINT> shown, std::initializer_list<UINT> hidden) {
  for (UINT id : shown)
    if (CWnd* w = dialog->GetDlgItem(id)) w->ShowWindow(SW_SHOW);
  for (UINT id : hidden)
    if (CWnd* w = dialog->GetDlgItem(id)) w->ShowWindow(SW_HIDE);
}
}  // namespace

void CEnterCoordinatesDlg::ShowDegrees() {
  // Seven decimals of a degree are about a centimetre on the ground, and the rounding hides binary
  // noise in the last digits.
  m_lonDeg = Rounded(*m_longitude, 7);
  m_latDeg = Rounded(*m_latitude, 7);
  Show(this, {kLonDeg, kLatDeg},
       {102, 103, 202, 203, kLonDmsDeg, kLonDmsMin, kLonDmsSec, kLonDmDeg, kLonDmMin, kLatDmsDeg, kLatDmsMin,
        kLatDmsSec, kLatDmDeg, kLatDmMin});
}

void CEnterCoordinatesDlg::ShowDegMin() {
  // The minutes as shown (to 5 decimals) never read 60: a value a hair
  // below a whole degree shows as that degree.
  auto split = [](double v, double& degrees, double& minutes) {
    // For 33.8688 this gives 33 degrees and 0.8688 * 60 = 52.128 minutes. The value is never
    // negative here, so cutting off the fraction rounds down.
    degrees = std::trunc(v);
    minutes = Rounded((v - degrees) * 60.0, 5);
    // For example 9.99999999 leaves 59.9999994 minutes, which rounds to 60 and is shown as 10
    // degrees 0 minutes.
    if (minutes >= 60.0) degrees += 1.0, minutes = 0.0;
  };
  split(*m_longitude, m_lonDmDeg, m_lonDmMin);
  split(*m_latitude, m_latDmDeg, m_latDmMin);
  Show(this, {102, 202, kLonDmDeg, kLonDmMin, kLatDmDeg, kLatDmMin},
       {103, 203, kLonDmsDeg, kLonDmsMin, kLonDmsSec, kLonDeg, kLatDmsDeg, kLatDmsMin, kLatDmsSec, kLatDeg});
}

void CEnterCoordinatesDlg::ShowDegMinSec() {
  // Split from the whole seconds as shown (to 3 decimals), so that a value
  // a hair below a whole minute (93.25 read back as 93.2499999...) shows as
  // 15' 0" rather than 14' 60".
  auto split = [](double v, double& degrees, double& minutes, double& seconds) {
    // For 33.8688 the total is 121927.68 seconds: 33 degrees leave 3127.68, 52 minutes leave 7.68.
    const double total = Rounded(v * 3600.0, 3);
    degrees = std::trunc(total / 3600.0);
    minutes = std::trunc((total - degrees * 3600.0) / 60.0);
    seconds = Rounded(total - degrees * 3600.0 - minutes * 60.0, 3);
    // Seconds carry before minutes, because their carry can itself bring the minutes to 60.
    if (seconds >= 60.0) minutes += 1.0, seconds = 0.0;
    if (minutes >= 60.0) degrees += 1.0, minutes = 0.0;
  };
  split(*m_longitude, m_lonDmsDeg, m_lonDmsMin, m_lonDmsSec);
  split(*m_latitude, m_latDmsDeg, m_latDmsMin, m_latDmsSec);
  Show(this, {102, 103, 202, 203, kLonDmsDeg, kLonDmsMin, kLonDmsSec, kLatDmsDeg, kLatDmsMin, kLatDmsSec},
       {kLonDmDeg, kLonDmMin, kLonDeg, kLatDmDeg, kLatDmMin, kLatDeg});
}

void CEnterCoordinatesDlg::OnOK() {
  if (!UpdateData(TRUE)) return;  // a text that is not a number: the exchange said so
  // The limits are inclusive and each box is judged alone, so 0 degrees 60 minutes is accepted and
  // becomes 1 degree. The hidden boxes are checked too, and a bad number left in one of them also
  // stops OK.
  struct Check {
    UINT id;
    double value, limit;
  } checks[] = {
      {kLonDmsDeg, m_lonDmsDeg, 180}, {kLonDmsMin, m_lonDmsMin, 60}, {kLonDmsSec, m_lonDmsSec, 60},
      {kLonDmDeg, m_lonDmDeg, 180},   {kLonDmMin, m_lonDmMin, 60},   {kLonDeg, m_lonDeg, 180},
      {kLatDmsDeg, m_latDmsDeg, 90},  {kLatDmsMin, m_latDmsMin, 60}, {kLatDmsSec, m_latDmsSec, 60},
      {kLatDmDeg, m_latDmDeg, 90},    {kLatDmMin, m_latDmMin, 60},   {kLatDeg, m_latDeg, 90},
  };
  for (const Check& c : checks) {
    if (c.value >= 0.0 && c.value <= c.limit) continue;  // NaN fails as well
    MessageBox(TranslateText(u"#10000804:Invalid number."), TranslateText(u"#10000805:Enter Coordinates"),
               MB_OK | MB_ICONEXCLAMATION);
    // The dialog stays open with the focus on the refused box, and the caller's variables are not
    // yet changed.
    if (CWnd* edit = GetDlgItem(c.id)) edit->SetFocus();
    return;
  }
  double longitude = 0.0, latitude = 0.0;
  // Only the selected form counts. In the last one, 93 degrees 15 minutes 50 seconds becomes 93 +
  // 0.25 + 0.0138889 = 93.2638889.
  switch (m_form) {
    case 0:
      longitude = m_lonDeg;
      latitude = m_latDeg;
      break;
    case 1:
      longitude = m_lonDmDeg + m_lonDmMin * kMinute;
      latitude = m_latDmDeg + m_latDmMin * kMinute;
      break;
    default:
      longitude = m_lonDmsDeg + m_lonDmsMin * kMinute + m_lonDmsSec * kSecond;
      latitude = m_latDmsDeg + m_latDmsMin * kMinute + m_latDmsSec * kSecond;
      break;
  }
  *m_longitude = m_west ? -longitude : longitude;
  *m_latitude = m_south ? -latitude : latitude;
  CCeDialog::OnOK();
}
