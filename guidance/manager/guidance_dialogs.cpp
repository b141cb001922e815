/*
 * Puts two modal dialogs on top of the guidance manager. In the actions page a button handler
 * calls the manager and then closes the page through OnOK. The start dialog offers the manager's
 * swath patterns, filtered by the settings, and writes the chosen mode bit and width to the
 * caller's variables only when both are valid. Its combo box carries the mode bit as item data,
 * and item data 0 marks "More...", which opens the installed pattern list dialog and then refills
 * the box.
 */
#include "guidance/manager/guidance_dialogs.h"

#include "foundation/bus/message_bus.h"
#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/translate.h"
#include "guidance/manager/guidance_manager.h"

namespace {

// A function-local static is built on first use, so the hook can be installed from another file's
// static initialiser without depending on initialisation order.
SwathPatternsDialogHook& PatternsDialog() {
  static SwathPatternsDialogHook hook;
  return hook;
}

// Three rows of two buttons. The right column ends at 84 + 68 = 152, which leaves the same margin
// of 8 as on the left of the 160 wide page.
const DialogTemplate kActionsTemplate{
    IDD_GUIDANCE_ACTIONS,
    u"#18275:Holmtrack Actions",
    WS_POPUP,
    160,
    160,
    u"MS Sans Serif",
    8,
    {
        {IDC_RESET_AB, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18276:Reset A-B", 8, 8, 68, 24},
        {IDC_RECAL_AB, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18277:Recal A-B", 84, 8, 68, 24},
        {IDC_CLOSE_GUIDANCE, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18282:Close Guidance", 8, 40, 68, 24},
        {IDC_SAVE_GUIDANCE, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18291:Save Guidance", 84, 40, 68, 24},
        {IDC_MARK_RETURN, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18292:Mark / Return", 8, 72, 68, 24},
        {IDC_CLOSE_GUIDANCE_JOB, kButton, BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP, u"#18278:Close Guidance / Job",
         84, 72, 68, 24},
    }};
DialogTemplateRegistrar g_actionsTemplate(kActionsTemplate);

// The combo box's height of 80 includes its dropped list, which is why it reaches past the width
// field at 52 without covering it while closed.
const DialogTemplate kStartTemplate{
    IDD_START_GUIDANCE,
    u"#10054606:Start Guidance",
    WS_POPUP,
    156,
    110,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"#10054607:Swath Pattern", 6, 8, 140, 10},
        {IDC_SWATH_PATTERN, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 6, 20, 144, 80},
        {-1, kStatic, SS_LEFT, u"#10054608:Swath Width", 6, 40, 140, 10},
        {IDC_SWATH_WIDTH, kEdit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, u"", 6, 52, 80, 14},
        {IDC_SWATH_UNITS, kStatic, SS_LEFT, u"#10054609:Units", 92, 54, 50, 10},
    }};
DialogTemplateRegistrar g_startTemplate(kStartTemplate);

}  // namespace

void SetSwathPatternsDialogHook(SwathPatternsDialogHook hook) { PatternsDialog() = std::move(hook); }
const SwathPatternsDialogHook& GetSwathPatternsDialogHook() { return PatternsDialog(); }

// ---- the actions page -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGuidanceActionsDlg, CCeDialog)
  ON_BN_CLICKED(IDC_RESET_AB, OnResetAB)
  ON_BN_CLICKED(IDC_RECAL_AB, OnRecalAB)
  ON_BN_CLICKED(IDC_CLOSE_GUIDANCE, OnCloseGuidance)
  ON_BN_CLICKED(IDC_SAVE_GUIDANCE, OnSaveGuidance)
  ON_BN_CLICKED(IDC_MARK_RETURN, OnMarkReturn)
  ON_BN_CLICKED(IDC_CLOSE_GUIDANCE_JOB, OnCloseGuidanceJob)
  ON_BN_CLICKED(IDC_CLOSE_GUIDANCE_JOB_OLD, OnCloseGuidanceJob)
END_MESSAGE_MAP()

CGuidanceActionsDlg::CGuidanceActionsDlg(CWnd* parent, CGuidanceManager& manager)
    : CCeDialog(IDD_GUIDANCE_ACTIONS, parent), m_manager(manager) {
  SetTemplate(&kActionsTemplate);
}

BOOL CGuidanceActionsDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kActionsTemplate, 0, false);
  return TRUE;
}

// Drops the lines but leaves the guidance job running, so a new line can be marked at once.
void CGuidanceActionsDlg::OnResetAB() {
  m_manager.ClearLines();
  CCeDialog::OnOK();
}

void CGuidanceActionsDlg::OnRecalAB() {
  m_manager.GrowContour();
  CCeDialog::OnOK();
}

void CGuidanceActionsDlg::OnCloseGuidance() {
  m_manager.StopGuidance();
  CCeDialog::OnOK();
}

void CGuidanceActionsDlg::OnSaveGuidance() {
  // The page is the parent of the file prompt, so it closes only afterwards. If the prompt is
  // cancelled, the page still closes and guidance runs on.
  m_manager.SaveJob(this);
  CCeDialog::OnOK();
}

void CGuidanceActionsDlg::OnMarkReturn() {
  // One button serves both ways: it marks the vehicle's position when no mark is set and removes
  // the mark when there is one.
  m_manager.SetReturnPoint(!m_manager.IsReturnMarkSet());
  CCeDialog::OnOK();
}

void CGuidanceActionsDlg::OnCloseGuidanceJob() {
  CMessageBus::Send(BusCommand, BusCmdFile, 4);
  // The manager's OnBusMessage stops guidance on the command just sent. If that has happened, this
  // call returns at once; if not, it does the stopping.
  m_manager.StopGuidance();
  CCeDialog::OnOK();
}

// ---- the Start Guidance dialog --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CStartGuidanceDlg, CCeDialog)
  ON_CBN_SELCHANGE(IDC_SWATH_PATTERN, OnPatternChanged)
END_MESSAGE_MAP()

CStartGuidanceDlg::CStartGuidanceDlg(CWnd* parent, std::uint32_t* pattern, double* swathWidth,
                                     CGuidanceManager* manager)
    : CCeDialog(IDD_START_GUIDANCE, parent),
      m_pattern(pattern),
      m_swathWidth(swathWidth),
      m_manager(manager ? manager : CGuidanceManager::GetInstance()) {
  // Both pointers must stay valid while the dialog is open: FillPatterns reads the width, and OnOK
  // writes both values.
  SetTemplate(&kStartTemplate);
  m_widthEdit.SetNumbersFirst(true);
  m_widthEdit.SetCaption(TranslateText(u"#10054608:Swath Width"));
}

void CStartGuidanceDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SWATH_PATTERN, m_patternCombo);
  DDX_Control(dx, IDC_SWATH_WIDTH, m_widthEdit);
  DDX_Control(dx, IDC_SWATH_UNITS, m_unitsLabel);
}

BOOL CStartGuidanceDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kStartTemplate, 0, false);
  // Works on the controls bound in DoDataExchange, so it has to follow the base class's set-up.
  FillPatterns();
  return TRUE;
}

// Rebuilds the box from nothing, so it can run again after the pattern list has changed.
void CStartGuidanceDlg::FillPatterns() {
  m_patternCombo.ResetContent();
  const CGuidanceSettings& s = GetAppSettings()->m_guidance;
  int selected = -1;
  if (m_manager) {
    int i = 0;
    for (const SwathPatternEntry& entry : m_manager->GetSwathPatterns()) {
      // Bit i of the setting stands for position i in the manager's list, not for a mode bit: 0x5
      // shows the first and third entries. The limit of 32 keeps the shift defined.
      if (i < 32 && (static_cast<std::uint32_t>(s.m_SwathPatterns) >> i) & 1u) {
        const int item = m_patternCombo.AddString(entry.name.GetString());
        m_patternCombo.SetItemData(item, entry.modeBit);
        if (entry.modeBit == static_cast<std::uint32_t>(s.m_LastPattern)) selected = item;
      }
      // Hidden entries count too, or the later setting bits would move to other patterns.
      ++i;
    }
  }
  const int more = m_patternCombo.AddString(TranslateText(u"#10053500:More..."));
  m_patternCombo.SetItemData(more, 0);
  // Without a match the first item is selected. With no pattern shown, that is "More..." itself,
  // which OnOK refuses.
  m_patternCombo.SetCurSel(selected >= 0 ? selected : 0);
  CString width;
  width.Format(u"%.2lf", *m_swathWidth);
  m_widthEdit.SetWindowText(width.GetString());
  m_unitsLabel.SetWindowText(GetDisplayLengthUnitLabel(CQuantity(-1.0, unit_ids::kFoot)).GetString());
}

void CStartGuidanceDlg::OnPatternChanged() {
  const int item = m_patternCombo.GetCurSel();
  // Real patterns have a nonzero mode bit, so only "More..." gets past this test.
  if (item < 0 || m_patternCombo.GetItemData(item) != 0) return;
  // Calling an empty std::function would throw, hence the first test.
  if (PatternsDialog() && PatternsDialog()(this)) FillPatterns();
}

void CStartGuidanceDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  const int item = m_patternCombo.GetCurSel();
  // No selection and "More..." both end up as 0 and are refused together.
  const DWORD_PTR pattern = item >= 0 ? m_patternCombo.GetItemData(item) : 0;
  if (pattern == 0) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10054426:Invalid swath pattern"), u"Holmtrack",
                MB_OK | MB_ICONEXCLAMATION);
    m_patternCombo.SetFocus();
    return;
  }
  CString text;
  m_widthEdit.GetWindowText(text);
  const double width = ParseDecimal(text.GetString());
  // Written as a negation so that NaN is refused along with zero and negative widths.
  if (!(width > 0.0)) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10007938:Invalid swath width."), u"Holmtrack",
                MB_OK | MB_ICONEXCLAMATION);
    m_widthEdit.SetFocus();
    return;
  }
  *m_swathWidth = width;
  *m_pattern = static_cast<std::uint32_t>(pattern);
  CCeDialog::OnOK();
}
