// The bases of every dialog, property page and property sheet of the
// program: full-screen, topmost, with a blue caption bar, the big OK and
// Cancel image buttons in the lower right corner and translated texts.
//
// Templates of these dialogs are plain pop-ups (no WS_CAPTION): the bases
// paint their own caption bar at the top of the client area and move the
// template's controls down below it.
#pragma once

#include "foundation/settings/accessors.h"
#include "foundation/ui/image_button.h"
#include "foundation/ui/owner_draw_menu.h"
#include "foundation/ui/toolkit_layout.h"
#include "platform/ui/dialog.h"

// The private message a sheet posts itself to make its buttons.
constexpr UINT WM_CE_MAKEBUTTONS = WM_USER + 99;
// The command of a Cancel button that a page template carries.
constexpr UINT kCePageCancelCommand = 65534;

// The caption bar: blue, a black line below it, the main window's small icon
// and the title in white bold Arial.
void DrawCeCaptionBar(CDC& dc, int width, const CString& title, CFont& font, COLORREF barColour, COLORREF textColour);
// Makes the caption font: Arial, 12 pixels, bold.
void CreateCeCaptionFont(CFont& font);

// Places the template's controls (those with an id of their own) so that the
// template's units span the client area below `top`: a template drawn for the
// whole 240 x 320 screen keeps its proportions on every screen, whatever the
// font's size.
// With stretchY false only the left edges and widths follow the client.
void StretchTemplateToClient(CWnd* dialog, const DialogTemplate& t, int top, bool stretchY = true);
// The same, with the template's units spanning from `top` down to the row
// above the OK and Cancel buttons, for a template whose lowest controls
// would otherwise lie under them.
void StretchTemplateAboveButtons(CWnd* dialog, const DialogTemplate& t, int top);
// The lowest row the template's controls may reach: above the OK and Cancel
// image buttons of a full-screen dialog, within the client area otherwise.
int TemplateControlsLimit(CWnd* dialog);
// Closes up the template's rows where they reach below that lowest row (as
// StretchTemplateToClient without stretching does), leaving them in place
// otherwise.
void FitTemplateRows(CWnd* dialog, const DialogTemplate& t);

class CCeDialog : public CDialog {
 public:
  CCeDialog(UINT templateId, CWnd* parent, UINT buttonFlags = kCeOkButton | kCeCancelButton, bool captionShift = true);
  ~CCeDialog() override;

  BOOL OnInitDialog() override;
  // The last step of the initialisation, for set-up that needs the layout.
  virtual void OnAfterInitDialog() {}
  // On: topmost at full-screen size, the task bar hidden; off: not topmost.
  virtual void ShowFullScreen(BOOL on);

  // The range check of a number read in the data exchange: outside
  // [minimum, maximum] (or not a number) a message box shows the limits and
  // the exchange fails, so the dialog stays open.
  static void ValidateDoubleRange(CDataExchange* dx, double value, double minimum, double maximum);

  UINT GetButtonFlags() const { return m_buttonFlags; }
  CImageButton& OkButton() { return m_ok; }
  CImageButton& CancelButton() { return m_cancel; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnPaint();
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  LRESULT OnMenuChar(UINT ch, UINT flags, CMenu* menu);
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  void OnOkButton() { OnOK(); }
  DECLARE_MESSAGE_MAP()

  void MakeButtons();

  UINT m_buttonFlags;
  bool m_captionShift;
  CImageButton m_ok;
  CImageButton m_cancel;
  CFont m_captionFont;
  COLORREF m_captionColour = RGB(0, 0, 255);
  COLORREF m_captionTextColour = RGB(255, 255, 255);
};

class CCePage : public CPropertyPage {
 public:
  explicit CCePage(UINT templateId);
  ~CCePage() override;

  BOOL OnInitDialog() override;
  // The sheet gave the page its final size: the rows that reach below it
  // close up.
  virtual void OnPageSized();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnPaint();
  void OnPageCancel();
  DECLARE_MESSAGE_MAP()

  CFont m_captionFont;
  COLORREF m_captionColour = RGB(0, 0, 255);
  COLORREF m_captionTextColour = RGB(255, 255, 255);
};

// A sheet page built from its template, with the translated tab title; the
// template's controls are stretched to the page's client area.
class CSettingsSheetPage : public CCePage {
 public:
  CSettingsSheetPage(const DialogTemplate& t, const char16_t* tabTitle);
  BOOL OnInitDialog() override;

 protected:
  const DialogTemplate& m_template;
};

class CCeSheet : public CPropertySheet {
 public:
  // The caption is already translated by the caller.
  CCeSheet(LPCWSTR caption, CWnd* parent, UINT selectPage = 0);
  ~CCeSheet() override;

  BOOL OnInitDialog() override;

  CImageButton& OkButton() { return m_ok; }
  CImageButton& CancelButton() { return m_cancel; }
  bool IsLayoutDone() const { return m_layoutDone; }

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnMakeButtons(WPARAM, LPARAM);
  void OnWindowPosChanged(WINDOWPOS* pos);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  DECLARE_MESSAGE_MAP()

  void LayoutTab();

  CImageButton m_cancel;
  CImageButton m_ok;
  int m_screenWidth = 0;
  int m_screenHeight = 0;
  bool m_layoutDone = false;
};
