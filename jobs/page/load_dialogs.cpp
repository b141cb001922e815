/*
 * Lays out and runs the dialogs that fill, set up and report on a load, with one set of classes
 * serving both supplies and tank mixes. The kind of load picks the template id in each
 * constructor, and FiguresOf turns the load into a small calculator whose formulas the dialogs
 * share. The fill dialogs take quantity, rate and area out of the load when they open and work on
 * copies until OK. The simple fill can lend its values to the advanced one by pointer; its own OK
 * records the fill in the load and the stop area in the current job. Setup and status both open
 * that simple fill, and both pass a supply's carrier and pests on to their own dialogs.
 */
#include "jobs/page/load_dialogs.h"

#include "foundation/bus/message_bus.h"
#include "foundation/records/units.h"
#include "foundation/text/decimal.h"
#include "foundation/text/translate.h"
#include "jobs/current/job.h"
#include "jobs/opfile/job_region.h"
#include "jobs/opfile/job_xml.h"
#include "jobs/page/page_helpers.h"
#include "jobs/page/supply_dialogs.h"
#include "records/record_kinds.h"
#include "foundation/text/tr.h"
#include "foundation/ui/dialog_styles.h"

namespace {

// ES_AUTOHSCROLL lets a number longer than the box scroll as it is typed; without it the edit
// takes no more characters once it is full.
constexpr DWORD kNumberEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kReadOnlyEdit = kNumberEdit | ES_READONLY;

// Ids go by role: 100 is the record's name, 1xx an edit and 2xx the unit text to its right, so 105
// pairs with 205. A label with id -1 cannot be addressed later; the area label has 302 because
// CLoadFillDlg hides it together with the area.
const DialogTemplate kFillTemplate{IDD_FILL, u"#17876:Fill", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
                                   {
                                       {100, kStatic, SS_LEFT, u"", 4, 4, 148, 10},
                                       {-1, kStatic, SS_LEFT, u"#17880:Qty to Add:", 4, 20, 60, 10},
                                       {105, kEdit, kNumberEdit, u"", 66, 18, 50, 13},
                                       {205, kStatic, SS_LEFT, u"", 120, 20, 34, 10},
                                       {302, kStatic, SS_LEFT, u"#18031:Area:", 4, 38, 60, 10},
                                       {102, kEdit, kNumberEdit, u"", 66, 36, 50, 13},
                                       {202, kStatic, SS_LEFT, u"", 120, 38, 34, 10},
                                       {401, kButton, kButtonStyle, u"#18032:Advanced", 4, 58, 70, 14},
                                   }};

// Builds one layout for two ids, since templates are looked up by id. The edits 102, 104 and 105
// are the inputs whose changes CLoadAdvancedFillDlg handles; 101, 103, 106 and 107 are read-only
// and hold what it works out or reads from the load.
DialogTemplate AdvancedTemplate(UINT id) {
  return DialogTemplate{id, u"#17876:Fill", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
                        {
                            {100, kStatic, SS_LEFT, u"", 4, 4, 148, 10},
                            {-1, kStatic, SS_LEFT, u"#17923:Initial Qty:", 4, 18, 62, 10},
                            {101, kEdit, kReadOnlyEdit, u"", 68, 16, 46, 13},
                            {201, kStatic, SS_LEFT, u"", 118, 18, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#17993:Area:", 4, 33, 62, 10},
                            {102, kEdit, kNumberEdit, u"", 68, 31, 46, 13},
                            {202, kStatic, SS_LEFT, u"", 118, 33, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#17994:Actual Rate:", 4, 48, 62, 10},
                            {103, kEdit, kReadOnlyEdit, u"", 68, 46, 46, 13},
                            {203, kStatic, SS_LEFT, u"", 118, 48, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#17878:Qty Remaining:", 4, 63, 62, 10},
                            {104, kEdit, kNumberEdit, u"", 68, 61, 46, 13},
                            {204, kStatic, SS_LEFT, u"", 118, 63, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#17880:Qty to Add:", 4, 78, 62, 10},
                            {105, kEdit, kNumberEdit, u"", 68, 76, 46, 13},
                            {205, kStatic, SS_LEFT, u"", 118, 78, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#17882:Total Qty:", 4, 93, 62, 10},
                            {106, kEdit, kReadOnlyEdit, u"", 68, 91, 46, 13},
                            {206, kStatic, SS_LEFT, u"", 118, 93, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#17886:Expected Area:", 4, 108, 62, 10},
                            {107, kEdit, kReadOnlyEdit, u"", 68, 106, 46, 13},
                            {207, kStatic, SS_LEFT, u"", 118, 108, 36, 10},
                        }};
}
const DialogTemplate kAdvancedTemplate = AdvancedTemplate(IDD_ADVANCED_FILL);
const DialogTemplate kTankMixAdvancedTemplate = AdvancedTemplate(IDD_TANK_MIX_ADVANCED_FILL);

// Copies kFillTemplate, which therefore has to be defined above: objects at namespace scope in one
// source file are initialised in the order they are written.
DialogTemplate FillTwin() {
  DialogTemplate t = kFillTemplate;
  t.id = IDD_TANK_MIX_FILL;
  return t;
}
const DialogTemplate kTankMixFillTemplate = FillTwin();

// Here 105 is the read-only expected area, not the quantity to add as in the fill layouts. Label
// 403 starts empty because the dialog writes either the initial or the current quantity caption
// into it, and 103 starts editable and is locked at run time when it shows the current quantity.
DialogTemplate SetupTemplate(UINT id, const char16_t* caption) {
  return DialogTemplate{id, caption, WS_POPUP, 156, 110, u"MS Sans Serif", 8,
                        {
                            {100, kStatic, SS_LEFT, u"", 4, 4, 148, 10},
                            {403, kStatic, SS_LEFT, u"", 4, 20, 62, 10},
                            {103, kEdit, kNumberEdit, u"", 68, 18, 46, 13},
                            {203, kStatic, SS_LEFT, u"", 118, 20, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#0:Rate:", 4, 36, 62, 10},
                            {104, kEdit, kNumberEdit, u"", 68, 34, 46, 13},
                            {204, kStatic, SS_LEFT, u"", 118, 36, 36, 10},
                            {405, kStatic, SS_LEFT, u"#17996:Expected Area", 4, 52, 62, 10},
                            {105, kEdit, kReadOnlyEdit, u"", 68, 50, 46, 13},
                            {205, kStatic, SS_LEFT, u"", 118, 52, 36, 10},
                            {301, kButton, kButtonStyle, u"#17925:Carrier", 4, 72, 46, 14},
                            {302, kButton, kButtonStyle, u"#17926:Pests", 55, 72, 46, 14},
                            {303, kButton, kButtonStyle, u"#17997:Fill", 106, 72, 46, 14},
                        }};
}
const DialogTemplate kJobSupplySetupTemplate = SetupTemplate(IDD_JOB_SUPPLY_SETUP, u"#17995:Supply Setup");
const DialogTemplate kTankMixSetupTemplate = SetupTemplate(IDD_JOB_TANK_MIX_SETUP, u"#0:Tank Mix Setup");

// The buttons run 301 Fill, 302 Pests, 303 Carrier, while SetupTemplate has 301 Carrier, 302
// Pests, 303 Fill. Each message map and each show or hide call must use the numbers of its own
// layout.
DialogTemplate StatusTemplate(UINT id, const char16_t* caption) {
  return DialogTemplate{id, caption, WS_POPUP, 156, 120, u"MS Sans Serif", 8,
                        {
                            {100, kStatic, SS_LEFT, u"", 4, 4, 148, 10},
                            {-1, kStatic, SS_LEFT, u"#18014:Expected Rate:", 4, 20, 64, 10},
                            {101, kEdit, kReadOnlyEdit, u"", 70, 18, 44, 13},
                            {201, kStatic, SS_LEFT, u"", 118, 20, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#18015:Total Qty:", 4, 35, 64, 10},
                            {102, kEdit, kReadOnlyEdit, u"", 70, 33, 44, 13},
                            {202, kStatic, SS_LEFT, u"", 118, 35, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#18016:Total Area:", 4, 50, 64, 10},
                            {103, kEdit, kReadOnlyEdit, u"", 70, 48, 44, 13},
                            {203, kStatic, SS_LEFT, u"", 118, 50, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#18017:Qty Remaining:", 4, 65, 64, 10},
                            {104, kEdit, kReadOnlyEdit, u"", 70, 63, 44, 13},
                            {204, kStatic, SS_LEFT, u"", 118, 65, 36, 10},
                            {-1, kStatic, SS_LEFT, u"#18018:Expected Area:", 4, 80, 64, 10},
                            {105, kEdit, kReadOnlyEdit, u"", 70, 78, 44, 13},
                            {205, kStatic, SS_LEFT, u"", 118, 80, 36, 10},
                            {301, kButton, kButtonStyle, u"#18011:Fill", 4, 98, 46, 14},
                            {302, kButton, kButtonStyle, u"#18012:Pests", 55, 98, 46, 14},
                            {303, kButton, kButtonStyle, u"#18013:Carrier", 106, 98, 46, 14},
                        }};
}
const DialogTemplate kJobSupplyTemplate = StatusTemplate(IDD_JOB_SUPPLY, u"#18010:Supplies");
const DialogTemplate kJobTankMixTemplate = StatusTemplate(IDD_JOB_TANK_MIX, u"#18043:Tank Mix");

// Stands after the templates so that they are constructed before they are registered. A template
// left out of this list would not be found by its id, and TemplateOf would hand its dialog the
// plain fill layout.
DialogTemplateRegistrar g_loadDialogTemplates[] = {
    DialogTemplateRegistrar(kFillTemplate),         DialogTemplateRegistrar(kTankMixFillTemplate),
    DialogTemplateRegistrar(kAdvancedTemplate),     DialogTemplateRegistrar(kTankMixAdvancedTemplate),
    DialogTemplateRegistrar(kJobSupplySetupTemplate),  DialogTemplateRegistrar(kTankMixSetupTemplate),
    DialogTemplateRegistrar(kJobSupplyTemplate),    DialogTemplateRegistrar(kJobTankMixTemplate),
};

// Falls back to kFillTemplate for an unknown id, so callers can take the address of the result
// without a null test. The fallback lives as long as the program, which matters because the
// constructors pass that address to SetTemplate.
const DialogTemplate& TemplateOf(UINT id) {
  const DialogTemplate* t = FindDialogTemplate(id);
  return t ? *t : kFillTemplate;
}


using jobxml::AreaValue;

// IsTankMix decides which type the record is cast to, so it must agree with the record the load
// holds. The result is null for a tank mix and also for a supply load without a record; callers
// test it before use.
CSupplyRecord* SupplyOf(const CJobLoad& load) {
  return load.IsTankMix() ? nullptr : static_cast<CSupplyRecord*>(load.GetRecord());
}
// The counterpart of SupplyOf: for one load at most one of the two returns a record, which lets
// callers branch on the pointers instead of asking for the kind again.
CTankMixRecord* TankMixOf(const CJobLoad& load) {
  return load.IsTankMix() ? static_cast<CTankMixRecord*>(load.GetRecord()) : nullptr;
}

// The carrier and the pests belong to a supply; a tank mix has neither.
void EditCarrier(CWnd* owner, CJobLoad& load, CJobBase* job) {
  // Also guards the cast below: a load that is no tank mix is taken to be a CJobSupply. EditPests
  // relies on the same test.
  if (load.IsTankMix()) return;
  CSupplyCarrierDlg dialog(owner, static_cast<CJobSupply&>(load), job);
  dialog.DoModal();
}
void EditPests(CWnd* owner, CJobLoad& load) {
  if (load.IsTankMix()) return;
  CPestsDlg dialog(owner, nullptr, static_cast<CJobSupply*>(&load));
  dialog.DoModal();
}

}  // namespace

double ReadDialogNumber(CWnd* dialog, int id) {
  CString text;
  dialog->GetDlgItemText(id, text);
  return ParseDecimal(text.GetString());
}

void ShowDialogNumber(CWnd* dialog, int id, double value) { dialog->SetDlgItemText(id, FormatString(u"%.2lf", value)); }

// ---- figures --------------------------------------------------------------------------

double LoadFigures::Remaining(double current, double area, double rate) const {
  // Comes before the factor test because FiguresOf leaves the factor at 0 for a tank mix. Example:
  // 100 in the container, 20 of area at rate 2 leaves 100 - 20 * 2 = 60.
  if (tankMix) return current - area * rate;
  if (factor == 0.0) return current;
  // The rate counts distribution units, so dividing by the factor turns it into purchase units,
  // the unit of the quantity. With 100 in stock, rate 8, factor 4 and area 20: 100 - (8 / 4) * 20
  // = 60. The result is not clamped and goes negative when the area used more than was there.
  return current - (rate / factor) * area;
}

double LoadFigures::ExpectedArea(double quantity, double rate) const {
  // Written as a negated comparison so that a NaN rate also ends here, besides zero and negative
  // ones. Past it, 60 left at rate 8 with factor 4 covers 60 / 8 * 4 = 30; a supply with factor 0
  // gives 0.
  if (!(rate > 0.0)) return 0.0;
  return tankMix ? quantity / rate : quantity / rate * factor;
}

double LoadFigures::ActualRate(double current, double remaining, double area, double fallback) const {
  // Without a covered area there is nothing to divide by, so the caller's rate stands in.
  if (!(area > 0.0)) return fallback;
  // The inverse of Remaining: 100 down to 60 over an area of 20 with factor 4 gives 40 * (4 / 20)
  // = 8, the rate used there. A supply with factor 0 comes out as rate 0.
  return tankMix ? (current - remaining) / area : (current - remaining) * (factor / area);
}

// A supply load without a record keeps factor 0, which LoadFigures treats as a use that cannot be
// worked out. The result is a snapshot, so a dialog that takes it in its constructor keeps that
// factor while it is open.
LoadFigures FiguresOf(const CJobLoad& load) {
  LoadFigures figures;
  figures.tankMix = load.IsTankMix();
  if (CSupplyRecord* supply = SupplyOf(load)) figures.factor = supply->GetUnitConversion();
  return figures;
}

// The area text is set first because both rate texts end in it, as in "unit/area". The flag
// matters for supplies alone; a tank mix rate uses the short label either way. When the load has
// no record, quantity and rate stay empty and only the area is filled.
LoadUnitLabels UnitLabelsOf(const CJobLoad& load, bool rateByShortLabel) {
  LoadUnitLabels labels;
  labels.area = GetAreaUnitName();
  if (CSupplyRecord* supply = SupplyOf(load)) {
    labels.quantity = DescOf(supply->GetPurchUnit());
    CUnitRecord* distrib = supply->GetUnitRecord();
    // The test on distrib keeps GetUnitLabel from being called with a null unit; in that case the
    // text comes from DescOf instead.
    labels.rate = (rateByShortLabel && distrib ? GetUnitLabel(distrib) : DescOf(distrib)) + u"/" + labels.area;
  } else if (CTankMixRecord* mix = TankMixOf(load)) {
    CUnitRecord* unit = mix->GetUnit();
    labels.quantity = DescOf(unit);
    labels.rate = (unit ? GetUnitLabel(unit) : CString()) + u"/" + labels.area;
  }
  return labels;
}

// ---- simple fill --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLoadFillDlg, CCeDialog)
  ON_BN_CLICKED(401, OnAdvanced)
END_MESSAGE_MAP()

CLoadFillDlg::CLoadFillDlg(CWnd* parent, CJobLoad& load, CJobRegion* region, bool hideArea)
    : CCeDialog(load.IsTankMix() ? IDD_TANK_MIX_FILL : IDD_FILL, parent),
      m_load(load),
      m_hideArea(hideArea),
      m_figures(FiguresOf(load)) {
  SetTemplate(&TemplateOf(load.IsTankMix() ? IDD_TANK_MIX_FILL : IDD_FILL));
  // The area starts at the region's stop area, or 0 without a region. m_areaAtLastUpdate starts
  // equal to it, so the first ApplyAreaChange adds only what the user altered, on top of the area
  // since the last fill taken from the load.
  m_area = DefaultArea(region ? AreaValue(region->GetStopArea()) : 0.0);
  m_areaAtLastUpdate = m_area;
  m_areaSinceFill = load.GetAreaSinceFill();
}

CFillDlg::CFillDlg(CWnd* parent, CJobSupply& supply, CJobRegion* region, bool hideArea)
    : CLoadFillDlg(parent, supply, region, hideArea) {}
CTankMixFillDlg::CTankMixFillDlg(CWnd* parent, CJobTankMix& tankMix, CJobRegion* region, bool hideArea)
    : CLoadFillDlg(parent, tankMix, region, hideArea) {}

// Only the edit controls are attached here. Their numbers do not pass through the data exchange
// but through ReadDialogNumber and ShowDialogNumber.
void CLoadFillDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 105, m_addEdit);
  DDX_Control(dx, 102, m_areaEdit);
}

double CLoadFillDlg::AreaSinceFillValue() const { return AreaValue(m_areaSinceFill); }

BOOL CLoadFillDlg::OnInitDialog() {
  // The base call goes first: MFC's OnInitDialog runs DoDataExchange, which attaches the edits
  // used just below.
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, TemplateOf(GetTemplateId()), 0, false);
  m_addEdit.SetNumbersFirst(true);
  m_areaEdit.SetNumbersFirst(true);
  // With the area hidden, its label, edit and unit go, and so does the Advanced button. ReadEdits
  // then skips 102, m_area stays at the stop area from the constructor and ApplyAreaChange adds
  // nothing.
  if (m_hideArea)
    for (int id : {302, 102, 202, 401}) GetDlgItem(id)->ShowWindow(SW_HIDE);
  const LoadUnitLabels labels = UnitLabelsOf(m_load, false);
  SetDlgItemText(100, DescOf(m_load.GetRecord()));
  SetDlgItemText(205, labels.quantity);
  SetDlgItemText(202, labels.area);
  m_current = m_load.GetCurrentQty();
  m_rate = m_load.m_expectedRate;
  m_toAdd = 0.0;
  // The quantity left is worked out from the area since the last fill, not from the whole stop
  // area shown in 102.
  m_remaining = m_figures.Remaining(m_current, AreaSinceFillValue(), m_rate);
  ShowDialogNumber(this, 102, m_area.GetValue());
  ShowDialogNumber(this, 105, m_toAdd);
  return TRUE;
}

void CLoadFillDlg::ReadEdits() {
  m_toAdd = ReadDialogNumber(this, 105);
  if (!m_hideArea) m_area = DefaultArea(ReadDialogNumber(this, 102));
}

// Adds only the difference since the previous call, which makes repeated calls harmless;
// OnAdvanced and OnOK may both run it. With 12 since the last fill and the area changed from 50 to
// 55, the first call gives 17, and a second finds a difference of 0 and leaves 17. Without moving
// m_areaAtLastUpdate the 5 would be counted twice.
void CLoadFillDlg::ApplyAreaChange() {
  m_areaSinceFill += Subtract(m_area, m_areaAtLastUpdate);
  m_areaAtLastUpdate = m_area;
  m_remaining = m_figures.Remaining(m_current, AreaSinceFillValue(), m_rate);
}

void CLoadFillDlg::OnAdvanced() {
  // What has been typed so far is taken over first, so that the advanced dialog opens with it and
  // not with the values from the last read.
  ReadEdits();
  ApplyAreaChange();
  CLoadAdvancedFillDlg advanced(this, m_load, &m_area, m_areaSinceFill, &m_toAdd, &m_remaining);
  if (advanced.DoModal() != IDOK) return;
  // The advanced dialog writes m_area through the pointer but adds up the area since the last fill
  // in its own copy, so the difference has to be added here too. Both edits are then rewritten,
  // because OnOK reads them again.
  ApplyAreaChange();
  ShowDialogNumber(this, 102, m_area.GetValue());
  ShowDialogNumber(this, 105, m_toAdd);
}

void CLoadFillDlg::OnOK() {
  ReadEdits();
  ApplyAreaChange();
  // The load receives the added quantity and what was left before it as separate values. m_rate is
  // the expected rate read when the dialog opened; nothing in this class changes it afterwards.
  m_load.AddFill(m_toAdd, m_remaining, m_area, m_rate);
  // The area goes to whatever job is current, which may be none; the fill is recorded in the load
  // all the same.
  if (CJob* job = GetCurrentJob()) job->SetStopArea(m_area);
  EndDialog(IDOK);
}

// ---- advanced fill ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLoadAdvancedFillDlg, CCeDialog)
  ON_EN_CHANGE(102, OnAreaChanged)
  ON_EN_CHANGE(104, OnRemainingChanged)
  ON_EN_CHANGE(105, OnToAddChanged)
END_MESSAGE_MAP()

CLoadAdvancedFillDlg::CLoadAdvancedFillDlg(CWnd* parent, CJobLoad& load, CQuantity* area,
                                           const CQuantity& areaSinceFill, double* toAdd, double* remaining)
    : CCeDialog(load.IsTankMix() ? IDD_TANK_MIX_ADVANCED_FILL : IDD_ADVANCED_FILL, parent),
      m_load(load),
      m_figures(FiguresOf(load)),
      m_areaOut(area),
      m_toAddOut(toAdd),
      m_remainingOut(remaining),
      m_area(*area),
      m_areaAtLastUpdate(*area),
      m_areaSinceFill(areaSinceFill),
      m_toAdd(*toAdd),
      m_remaining(*remaining) {
  // GetTemplateId returns the id given to the base class above, so the choice between supply and
  // tank mix is made once.
  SetTemplate(&TemplateOf(GetTemplateId()));
}

void CLoadAdvancedFillDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 102, m_areaEdit);
  DDX_Control(dx, 104, m_remainingEdit);
  DDX_Control(dx, 105, m_toAddEdit);
}

// Setting the text of an edit sends EN_CHANGE before the call returns, just as typing does. The
// flag makes the change handlers ignore it; otherwise showing a new remaining quantity from
// OnAreaChanged would run OnRemainingChanged and derive a rate from the rounded text.
void CLoadAdvancedFillDlg::ShowFigure(int id, double value) {
  m_filling = true;
  ShowDialogNumber(this, id, value);
  m_filling = false;
}

// Must follow any change to m_remaining, m_toAdd or m_rate, since both totals rest on them. With
// 60 left and 40 to add the total is 100, which at rate 8 and factor 4 covers 100 / 8 * 4 = 50.
void CLoadAdvancedFillDlg::ShowTotals() {
  m_total = m_remaining + m_toAdd;
  m_expected = m_figures.ExpectedArea(m_total, m_rate);
  ShowFigure(106, m_total);
  ShowFigure(107, m_expected);
}

BOOL CLoadAdvancedFillDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, TemplateOf(GetTemplateId()), 0, false);
  for (CKeyboardEdit* edit : {&m_areaEdit, &m_remainingEdit, &m_toAddEdit}) edit->SetNumbersFirst(true);
  const LoadUnitLabels labels = UnitLabelsOf(m_load, m_load.IsTankMix());
  SetDlgItemText(100, DescOf(m_load.GetRecord()));
  for (int id : {201, 204, 205, 206}) SetDlgItemText(id, labels.quantity);
  SetDlgItemText(203, labels.rate);
  SetDlgItemText(202, labels.area);
  SetDlgItemText(207, labels.area);
  m_current = m_load.GetCurrentQty();
  m_rate = m_load.m_expectedRate;
  ShowFigure(101, m_current);
  ShowFigure(102, m_area.GetValue());
  ShowFigure(103, m_rate);
  ShowFigure(104, m_remaining);
  ShowFigure(105, m_toAdd);
  ShowFigure(106, 0.0);
  ShowFigure(107, 0.0);
  // Called directly because the ShowFigure calls above suppress the handlers. It works out the
  // remaining quantity and replaces the zeros just put into 106 and 107.
  OnAreaChanged();
  return TRUE;
}

// The area typed here is the total, so only its difference goes into the area since the last fill.
// Each keystroke counts: going from 50 to 55 by way of 5 adds -45 and then 50, which is 5 in the
// end. The remaining quantity is recalculated with the current m_rate, replacing one typed into
// 104.
void CLoadAdvancedFillDlg::OnAreaChanged() {
  if (m_filling) return;
  m_area = DefaultArea(ReadDialogNumber(this, 102));
  m_areaSinceFill += Subtract(m_area, m_areaAtLastUpdate);
  m_areaAtLastUpdate = m_area;
  m_remaining = m_figures.Remaining(m_current, AreaValue(m_areaSinceFill), m_rate);
  ShowFigure(104, m_remaining);
  ShowTotals();
}

// Works backwards from a measured rest to the rate achieved. With 100 in stock, factor 4, an area
// of 20 and 50 typed, the rate becomes 50 * (4 / 20) = 10, and the expected area and later area
// changes use it. While no area has been covered, the load's expected rate applies.
void CLoadAdvancedFillDlg::OnRemainingChanged() {
  if (m_filling) return;
  m_remaining = ReadDialogNumber(this, 104);
  m_rate = m_figures.ActualRate(m_current, m_remaining, AreaValue(m_areaSinceFill), m_load.m_expectedRate);
  ShowFigure(103, m_rate);
  ShowTotals();
}

void CLoadAdvancedFillDlg::OnToAddChanged() {
  if (m_filling) return;
  m_toAdd = ReadDialogNumber(this, 105);
  ShowTotals();
}

// The caller's variables are written here and nowhere else in the class, so cancelling leaves them
// as they were.
void CLoadAdvancedFillDlg::OnOK() {
  *m_areaOut = m_area;
  *m_toAddOut = m_toAdd;
  *m_remainingOut = m_remaining;
  EndDialog(IDOK);
}

// ---- entry setup ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLoadSetupDlg, CCeDialog)
  ON_EN_CHANGE(103, UpdateExpectedArea)
  ON_EN_CHANGE(104, UpdateExpectedArea)
  ON_BN_CLICKED(301, OnCarrier)
  ON_BN_CLICKED(302, OnPests)
  ON_BN_CLICKED(303, OnFill)
END_MESSAGE_MAP()

CLoadSetupDlg::CLoadSetupDlg(CWnd* parent, CJobLoad& load, CJobBase* job, bool initialQuantity)
    : CCeDialog(load.IsTankMix() ? IDD_JOB_TANK_MIX_SETUP : IDD_JOB_SUPPLY_SETUP, parent),
      m_load(load),
      m_job(job),
      m_initial(initialQuantity),
      m_figures(FiguresOf(load)) {
  SetTemplate(&TemplateOf(GetTemplateId()));
}

CJobSupplySetupDlg::CJobSupplySetupDlg(CWnd* parent, CJobSupply& supply, CJobBase* job, bool initialQuantity)
    : CLoadSetupDlg(parent, supply, job, initialQuantity) {}
CJobTankMixSetupDlg::CJobTankMixSetupDlg(CWnd* parent, CJobTankMix& tankMix, CJobBase* job, bool initialQuantity)
    : CLoadSetupDlg(parent, tankMix, job, initialQuantity) {}

void CLoadSetupDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 103, m_qtyEdit);
  DDX_Control(dx, 104, m_rateEdit);
}

BOOL CLoadSetupDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, TemplateOf(GetTemplateId()), 0, false);
  m_qtyEdit.SetNumbersFirst(true);
  m_rateEdit.SetNumbersFirst(true);
  // The initial quantity can be edited only while the load has no fills. Once there is one, the
  // dialog shows the current quantity, whatever the caller asked for.
  if (m_initial && !m_load.GetFills().empty()) m_initial = false;
  double quantity = m_initial ? m_load.GetInitialQty() : m_load.GetCurrentQty();
  double rate = m_load.m_expectedRate;
  CSupplyRecord* supply = SupplyOf(m_load);
  CTankMixRecord* mix = TankMixOf(m_load);
  // Suggestions replace zeros only, so a stored value wins: a supply offers its last rate, and a
  // tank mix offers its total as quantity for format 0 or as rate for format 1. A format 1 mix
  // with total 20 shows 20.00 as rate, but with an expected rate of 15 it shows 15.00. These
  // values only go into the edits here.
  if (supply && rate == 0.0) rate = supply->GetLastRate();
  if (mix && quantity == 0.0 && mix->GetFormat() == 0) quantity = mix->GetTotalQty();
  if (mix && rate == 0.0 && mix->GetFormat() == 1) rate = mix->GetTotalQty();
  SetDlgItemText(403, Tr(m_initial ? u"#10048753:Initial Qty:" : u"#10048754:Current Qty:"));
  m_qtyEdit.SetReadOnly(!m_initial);
  // Both edits report changes to UpdateExpectedArea. The flag holds it off while they are half
  // filled, and the call at the end of this method does the work once.
  m_filling = true;
  SetDlgItemText(100, DescOf(m_load.GetRecord()));
  ShowDialogNumber(this, 103, quantity);
  ShowDialogNumber(this, 104, rate);
  m_filling = false;
  const LoadUnitLabels labels = UnitLabelsOf(m_load, m_load.IsTankMix());
  SetDlgItemText(203, labels.quantity);
  SetDlgItemText(204, labels.rate);
  SetDlgItemText(205, labels.area);
  // Without a supply record that keeps chemical records, which includes every tank mix, the
  // carrier and pest buttons are hidden.
  const bool chemicals = supply && supply->IsKeepChemRecords();
  GetDlgItem(301)->ShowWindow(chemicals ? SW_SHOW : SW_HIDE);
  GetDlgItem(302)->ShowWindow(chemicals ? SW_SHOW : SW_HIDE);
  UpdateExpectedArea();
  return TRUE;
}

void CLoadSetupDlg::UpdateExpectedArea() {
  if (m_filling) return;
  const double quantity = ReadDialogNumber(this, 103);
  const double rate = ReadDialogNumber(this, 104);
  // A rate of zero or less leaves the field blank, while a quantity of 0 at a valid rate shows
  // 0.00. Quantity 100 at rate 8 with factor 4 shows 50.00.
  if (rate > 0.0)
    ShowDialogNumber(this, 105, m_figures.ExpectedArea(quantity, rate));
  else
    SetDlgItemText(105, CString());
}

// When m_initial is false, 103 displays the current quantity, and storing that as the initial one
// would overwrite the load's starting value.
void CLoadSetupDlg::ApplyInitialQuantity() {
  if (m_initial) m_load.SetInitialQty(ReadDialogNumber(this, 103));
}

void CLoadSetupDlg::ShowCurrentQuantity() {
  SetDlgItemText(403, Tr(u"#10048754:Current Qty:"));
  m_qtyEdit.SetReadOnly(TRUE);
  ShowDialogNumber(this, 103, m_load.GetCurrentQty());
  UpdateExpectedArea();
}

void CLoadSetupDlg::OnCarrier() { EditCarrier(this, m_load, m_job); }

void CLoadSetupDlg::OnPests() { EditPests(this, m_load); }

void CLoadSetupDlg::OnFill() {
  // Stored before the fill dialog opens, because that dialog reads its quantity from the load and
  // not from this edit.
  ApplyInitialQuantity();
  CJobRegion* region = m_job ? m_job->GetCurrentRegion() : nullptr;
  // The area is hidden here, so a fill made from setup leaves the area at the region's stop area,
  // or 0 without a job or region.
  CLoadFillDlg fill(this, m_load, region, true);
  if (fill.DoModal() != IDOK) return;
  // A fill now exists, so the rule from OnInitDialog applies: the initial quantity is closed for
  // editing. Clearing the flag also keeps OnOK from storing the current quantity as the initial
  // one.
  m_initial = false;
  ShowCurrentQuantity();
}

void CLoadSetupDlg::OnOK() {
  ApplyInitialQuantity();
  m_load.m_expectedRate = ReadDialogNumber(this, 104);
  EndDialog(IDOK);
}

// ---- the job page's status dialogs ---------------------------------------------------

BEGIN_MESSAGE_MAP(CLoadStatusDlg, CCeDialog)
  ON_BN_CLICKED(301, OnFill)
  ON_BN_CLICKED(302, OnPests)
  ON_BN_CLICKED(303, OnCarrier)
END_MESSAGE_MAP()

CLoadStatusDlg::CLoadStatusDlg(CWnd* parent, CJobLoad& load, CJobRegion* region, CJobBase* job)
    : CCeDialog(load.IsTankMix() ? IDD_JOB_TANK_MIX : IDD_JOB_SUPPLY, parent),
      m_load(load),
      m_region(region),
      m_job(job) {
  SetTemplate(&TemplateOf(GetTemplateId()));
}

CJobSupplyDlg::CJobSupplyDlg(CWnd* parent, CJobSupply& supply, CJobRegion* region, CJobBase* job)
    : CLoadStatusDlg(parent, supply, region, job) {}
CJobTankMixDlg::CJobTankMixDlg(CWnd* parent, CJobTankMix& tankMix, CJobRegion* region, CJobBase* job)
    : CLoadStatusDlg(parent, tankMix, region, job) {}

BOOL CLoadStatusDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, TemplateOf(GetTemplateId()), 0, false);
  CSupplyRecord* supply = SupplyOf(m_load);
  const bool chemicals = supply && supply->IsKeepChemRecords();
  GetDlgItem(302)->ShowWindow(chemicals ? SW_SHOW : SW_HIDE);
  GetDlgItem(303)->ShowWindow(chemicals ? SW_SHOW : SW_HIDE);
  const LoadFigures figures = FiguresOf(m_load);
  const double current = m_load.GetCurrentQty();
  const double area = AreaValue(m_load.GetAreaSinceFill());
  const double rate = m_load.m_expectedRate;
  // What is left depends on the area since the last fill, whereas 103 below shows the region's
  // whole stop area. With 100 in stock, 20 covered since the fill, rate 8 and factor 4, 60 is
  // left, and that in turn covers 30.
  m_remaining = figures.Remaining(current, area, rate);
  m_expectedArea = figures.ExpectedArea(m_remaining, rate);
  const LoadUnitLabels labels = UnitLabelsOf(m_load, m_load.IsTankMix());
  SetDlgItemText(100, DescOf(m_load.GetRecord()));
  SetDlgItemText(201, labels.rate);
  SetDlgItemText(202, labels.quantity);
  SetDlgItemText(204, labels.quantity);
  SetDlgItemText(203, labels.area);
  SetDlgItemText(205, labels.area);
  ShowDialogNumber(this, 101, rate);
  ShowDialogNumber(this, 102, m_load.GetTotalQty());
  ShowDialogNumber(this, 103, m_region ? AreaValue(m_region->GetStopArea()) : 0.0);
  ShowDialogNumber(this, 104, m_remaining);
  ShowDialogNumber(this, 105, m_expectedArea);
  return TRUE;
}

void CLoadStatusDlg::OnFill() {
  // A refusal returns before the fill dialog opens, so neither the load nor this dialog changes.
  if (!ConfirmStopRunningLog(this, u"#10048879:This action will stop your current log. Do you wish to continue?",
                             u"#10048880:Fill"))
    return;
  CLoadFillDlg fill(this, m_load, m_region, false);
  // The figures are worked out only in OnInitDialog, so after a fill this dialog would still show
  // the old ones; it closes with IDOK instead. A cancelled fill leaves it open.
  if (fill.DoModal() == IDOK) EndDialog(IDOK);
}

void CLoadStatusDlg::OnPests() { EditPests(this, m_load); }

void CLoadStatusDlg::OnCarrier() { EditCarrier(this, m_load, m_job); }
