/*
 * Fills in two dialogs as they open: one draws the About picture centred on a bitmap it owns, the
 * other reads a whole text file into an edit box. Both initialise in the same order: base class,
 * stretched template, caption, content. The picture depends on that order because its bitmap takes
 * the size of the stretched control. The viewer's text goes from the file to m_text, and from
 * there to the control through the data exchange.
 */
#include "app/shell/about_dialog.h"

#include "foundation/settings/app_settings.h"
#include "foundation/settings/branding.h"
#include "foundation/settings/editions.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "platform/gdi/gdi.h"

namespace {

const DialogTemplate kAboutTemplate{
    IDD_ABOUTBOX,
    u"#11401:About",
    WS_POPUP,
    157,
    171,
    u"MS Sans Serif",
    8,
    {
        // The button that exports the settings is there but not shown.
        {IDC_ABOUT_EXPORT, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#11403:&A", 74, 151, 13, 15, 0, true},
        {IDC_ABOUT_PICTURE, kStatic, SS_BITMAP | SS_CENTERIMAGE | WS_BORDER, u"", 2, 3, 153, 143},
    }};
// Stays below its template, since objects in one source file are initialised in the order they are
// defined.
DialogTemplateRegistrar g_aboutTemplate(kAboutTemplate);

const DialogTemplate kPmbViewerTemplate{
    IDD_PMB_VIEWER,
    u"#15101:File.pmb",
    WS_POPUP,
    156,
    115,
    u"MS Sans Serif",
    8,
    {
        {IDC_PMB_TEXT, kEdit,
         ES_MULTILINE | WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, u"", 3, 2,
         150, 110},
    }};
DialogTemplateRegistrar g_pmbViewerTemplate(kPmbViewerTemplate);

// The compiler's date and time of this build, as "Jan  6 2012 13:37:14".
CString BuildDate() { return platform::FromUtf8(std::string(__DATE__) + " " + __TIME__); }

}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CCeDialog)
  ON_BN_CLICKED(IDC_ABOUT_EXPORT, OnExportSettings)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CCeDialog(IDD_ABOUTBOX, parent, kCeOkButton) { SetTemplate(&kAboutTemplate); }

CAboutDlg::~CAboutDlg() {
  // The static control only displays the bitmap, so the dialog frees it here; the handle is still
  // null when no picture was found.
  if (m_picture) DeleteObject(m_picture);
}

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_ABOUT_PICTURE, m_pictureControl);
}

BOOL CAboutDlg::OnInitDialog() {
  const BOOL result = CCeDialog::OnInitDialog();
  // The picture's frame spans the screen's width; on a short screen it ends above OK.
  StretchTemplateToClient(this, kAboutTemplate, 0, false);
  SetWindowText((CString(TranslateText(u"#10000101:About ")) + GetProgramName()).GetString());
  HBITMAP about = GetBrandingAboutBitmap(BuildDate().GetString());
  if (!about) return result;
  RECT client{};
  m_pictureControl.GetClientRect(&client);
  BITMAP info{};
  GetObjectW(about, sizeof info, &info);
  HDC target = CreateCompatibleDC(nullptr);
  HDC source = CreateCompatibleDC(nullptr);
  m_picture = CreateBitmap(client.right, client.bottom, info.bmPlanes, info.bmBitsPixel, nullptr);
  HGDIOBJ oldTarget = SelectObject(target, m_picture);
  HGDIOBJ oldSource = SelectObject(source, about);
  RECT all{0, 0, client.right, client.bottom};
  FillRect(target, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // A smaller picture gets white margins and a larger one loses both edges: in a control 300 wide,
  // a picture of 200 starts at 50 and one of 400 at -50.
  BitBlt(target, (client.right - info.bmWidth) / 2, (client.bottom - info.bmHeight) / 2, info.bmWidth, info.bmHeight,
         source, 0, 0, SRCCOPY);
  // Both bitmaps must leave their device contexts first: GDI does not delete a bitmap that is
  // still selected.
  SelectObject(source, oldSource);
  SelectObject(target, oldTarget);
  DeleteDC(source);
  DeleteDC(target);
  DeleteObject(about);
  m_pictureControl.SetBitmap(m_picture);
  return result;
}

void CAboutDlg::OnExportSettings() {
  ExportAppSettings();
  MessageBox(TranslateText(u"#10000102:File 'Registry.pmb' has been exported."), GetProgramName().GetString(), MB_OK);
}

CPmbViewerDlg::CPmbViewerDlg(CWnd* parent, const CString& path) : CCeDialog(IDD_PMB_VIEWER, parent), m_path(path) {
  SetTemplate(&kPmbViewerTemplate);
}

void CPmbViewerDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PMB_TEXT, m_edit);
  DDX_Text(dx, IDC_PMB_TEXT, m_text);
}

BOOL CPmbViewerDlg::OnInitDialog() {
  const BOOL result = CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kPmbViewerTemplate, 0, false);
  SetWindowText(m_path.GetString());
  LoadFile();
  // Sends m_text to the edit box, so it has to come after LoadFile.
  UpdateData(FALSE);
  return result;
}

void CPmbViewerDlg::LoadFile() {
  HANDLE file = CreateFileW(m_path.GetString(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    CString text;
    text.Format(u"%s\n%s: %ld", TranslateText(u"#10005501:Unable to open PMB file."),
                TranslateText(u"#10005502:Error Code"), static_cast<long>(GetLastError()));
    MessageBox(text.GetString(), TranslateText(u"#10005503:File Error"), MB_OK | MB_ICONERROR);
    return;
  }
  CString line;
  for (;;) {
    const bool more = ReadLineW(file, line);
    // Appended before the test of more, because the last read can return text along with false:
    // "A\nB" gives A, then B with more false. Since this appends, a second LoadFile would repeat
    // the file.
    m_text += line + u"\r\n";
    if (!more) break;
  }
  CloseHandle(file);
}
