/*
 * Runs the tabbed set-up of a real-time job and returns whether the user confirmed it with a
 * formula chosen. The sheet builds its pages around one shared job. A crop-sensor job gets
 * Calibrate, Algorithm, Limits and Rx Map; other jobs get just Algorithm and Rx Map. Each page
 * copies the job's values into members and controls, checks them in TakeValues and writes them
 * back there or in StoreValues. The pages affect each other through the job's curve: calibration
 * feeds the response index and the automatic formula, and the product type sets the units of the
 * limits. Confirming without a formula shows a message and starts again on the Algorithm page.
 */
#include "vra/dialogs/real_time_job_sheet.h"

#include <algorithm>

#include "devices/drivers/crop_sensor_driver.h"
#include "devices/rate_channel.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "platform/ui/controls.h"
#include "vra/dialogs/formula_dialogs.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"

namespace {

// The sensor type that marks a crop-sensor job. It decides which pages the sheet has and which
// fields the Algorithm page shows.
constexpr int kVerdaluxType = 32;
// The factor alone, about 0.892, turns kg/ha into lbs/ac. Bushels come out once the result is also
// divided by m_a1, as ShowValues does.
constexpr double kKgHaToBushelsAcre = 0.40468564300507887 * 2.20462262;
// The inverse of the factor above, about 1.121, so a yield that is shown and taken again keeps its
// value apart from the rounding of the text.
constexpr double kBushelsAcreToKgHa = 0.4535923703803783 * 2.47105381;
constexpr double kThird = 0.3333333333333333;

// The value starts at 0, so a parse that stores nothing gives 0, which the pages'
// greater-than-zero checks then reject.
double Number(const CString& text) {
  double value = 0;
  ParseRealText(text, value);
  return value;
}

// The static reference registers the template once, on the first call. The page constructor makes
// that call to get the id, so the template exists before the page uses it. Fields are numbered
// 1xx, with their labels at 2xx and units at 3xx; UpdateLayout shows and hides them by these
// numbers.
const DialogTemplate& AlgorithmTemplate() {
  static const DialogTemplate& t =
      CPageTemplateBuilder(IDD_RTJ_ALGORITHM, u"#10054684:Algorithm")
          .Combo(101, nullptr)
          .Edit(102, u"#10054467:RIadj", 202, ES_READONLY)
          .Edit(103, u"#10054685:NUE", 203)
          .Edit(104, u"#10054686:GDD", 204)
          .Edit(105, u"#10054692:%N by Wt", 205)
          .Edit(106, u"#10054687:N_pre", 206, 0, false, 306, u"#10054690:lbs/ac")
          .Edit(107, u"#10054689:MaxYield", 207, 0, false, 307, u"#10054688:bush/ac")
          .Combo(502, u"#10054693:Product Type", 501)
          .Button(401, u"#10054682:Show Table")
          .Button(402, u"#10054683:Show Graph")
          .Register();
  return t;
}

const DialogTemplate& CalibrateTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(IDD_RTJ_CALIBRATE, u"#10054694:Calibrate")
                                       .Edit(101, u"#10054695:Non-Ref")
                                       .Edit(102, u"#10054696:Ref_min")
                                       .Edit(103, u"#10054697:Ref_avg")
                                       .Edit(104, u"#10054698:Ref_max")
                                       .Edit(105, u"#10054699:NDVI", -1, ES_READONLY)
                                       .Button(201, u"#10054695:Non-Ref")
                                       .Button(202, u"#10054700:Ref")
                                       .Button(301, u"#10054683:Show Graph")
                                       .Register();
  return t;
}

// Check box, edit and unit of a limit share their last digit (101, 201, 301). The loops in
// CLimitsPage add an index of 0 to 2 to these bases, so the numbers must stay in step.
const DialogTemplate& LimitsTemplate() {
  static const DialogTemplate& t =
      CPageTemplateBuilder(IDD_RTJ_LIMITS, u"#10054701:Limits")
          .Check(101, u"#10054702:Max")
          .Edit(201, nullptr, -1, 0, false, 301, u"")
          .Check(102, u"#10054704:Min")
          .Edit(202, nullptr, -1, 0, false, 302, u"")
          .Check(103, u"#10054705:Dual Booms")
          .Edit(203, nullptr, -1, 0, false, 303, u"")
          .Text(304, u"#10054616:Fixed")
          .Button(402, u"#10054683:Show Graph")
          .Register();
  return t;
}

const DialogTemplate& RxMapTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(IDD_RTJ_RXMAP, u"#10054706:Rx Map")
                                       .Check(101, u"#10054614:Use Prescription Map")
                                       .Heading(u"#10054615:Map Type")
                                       .Radio(201, u"#10054616:Fixed", true)
                                       .Radio(202, u"#10054617:Multiply", false)
                                       .Register();
  return t;
}

// A null formula gives null, as does one of the other kind, so callers can test the result alone.
// The cast relies on IsCropAlgorithm telling the real type.
const CCropAlgorithm* AsAlgorithm(const CRateFormula* f) {
  return f && f->IsCropAlgorithm() ? static_cast<const CCropAlgorithm*>(f) : nullptr;
}
const CCustomFormula* AsCustom(const CRateFormula* f) {
  return f && f->IsCustomFormula() ? static_cast<const CCustomFormula*>(f) : nullptr;
}
// A table whose rates are amounts of nitrogen (or whose units are not yet
// valid) rather than of product: its product's %N converts them.
bool RatesOfNitrogen(const CCustomFormula& custom) {
  return custom.GetNumeratorUnitId() < 0 || !custom.unitsOfProduct;
}

constexpr const char16_t* kAutoCalName = u"Auto Cal Formula";

// Whether the job already has its automatic calibration formula (from an
// earlier run of the sheet): a second one could not take the same locked name.
bool HasAutoCalFormula() {
  CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary();
  if (!library) return false;
  for (const CRateFormula* f : library->GetJobFormulas()) {
    const CCustomFormula* custom = AsCustom(f);
    // The name alone is not enough, since a user could give an ordinary custom formula the same
    // one. The locked name tells the two apart.
    if (custom && custom->IsNameLocked() && custom->GetName() == kAutoCalName) return true;
  }
  return false;
}

}  // namespace

// ---- the page base ------------------------------------------------------------------------

CRealTimeJobPage::CRealTimeJobPage(UINT templateId, const char16_t* title, CRealTimeJob& job, int sensorSetup)
    : CDeviceSetupPage(templateId, title, sensorSetup, GetVrtSetupIni()), m_job(job) {}

bool CRealTimeJobPage::CropSensorJob() const { return m_job.GetSensorType() == kVerdaluxType; }

// Returns false in every case, so that a check in TakeValues can report the problem, move the
// focus to the field and refuse the page in one statement.
bool CRealTimeJobPage::Fail(int focusId, const char16_t* text, const char16_t* caption) {
  Message(text, caption, MB_OK | MB_ICONEXCLAMATION);
  if (CWnd* c = GetDlgItem(focusId)) c->SetFocus();
  return false;
}

// The page's values are checked and taken into the job first, so the graph shows what is on the
// screen. A refused value has already brought up its message, and no graph opens. The graph dialog
// works on its own copy of the job.
void CRealTimeJobPage::ShowGraph() {
  if (!TakeValues(true)) return;
  CFormulaGraphDlg graph(this, m_job);
  graph.DoModal();
}

// ---- Algorithm --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAlgorithmPage, CRealTimeJobPage)
  ON_CBN_SELCHANGE(101, OnFormulaChange)
  ON_BN_CLICKED(401, OnShowTable)
  ON_BN_CLICKED(402, OnShowGraph)
END_MESSAGE_MAP()

void CAlgorithmPage::OnShowTable() {
  // The page holds its formula as const, but the set-up dialog edits the table in place, so the
  // cast gives it write access to that same object.
  auto* custom = const_cast<CCustomFormula*>(AsCustom(m_formula));
  if (!custom) return;
  TakeFormulaUnits();
  CCustomFormulaSetupDlg setup(this, *custom, custom->IsNameLocked());
  if (setup.DoModal() != IDOK) return;
  if (CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary()) library->SaveCustomFormulas();
  // The set-up may have changed the name, so the list is filled again. The pointer is the same but
  // its breaks may differ, so the job is then given the formula once more.
  FillFormulas();
  m_job.SetFormula(m_formula, true);
  UpdateLayout();
}

CAlgorithmPage::CAlgorithmPage(CRealTimeJob& job, int sensorSetup)
    : CRealTimeJobPage(AlgorithmTemplate().id, u"#10054684:Algorithm", job, sensorSetup) {}

void CAlgorithmPage::TakeFormulaUnits() {
  // A crop-sensor job reads a custom formula's own units, whichever road
  // chose it (the list, Show Table, the job as it was saved): a table of
  // product rates then fixes the product type and the limits' units.
  if (auto* custom = const_cast<CCustomFormula*>(AsCustom(m_formula)); custom && CropSensorJob())
    custom->SetUnitsValid(true);
}

void CAlgorithmPage::LoadValues() {
  m_formula = m_job.GetFormula();
  // The job is given its formula again just when the units had to be made valid here; a formula
  // whose units were already valid is left as it is.
  if (AsCustom(m_formula) && CropSensorJob() && !AsCustom(m_formula)->AreUnitsValid()) {
    TakeFormulaUnits();
    m_job.SetFormula(m_formula, true);
  }
  // Equations 3 and 4 use this coefficient to convert the yield between its stored and its shown
  // form. It must be known before ShowValues fills the yield field.
  if (const CCropAlgorithm* a = AsAlgorithm(m_formula); a && (a->equation == 3 || a->equation == 4) && m_a1 == 0)
    m_a1 = a->A[1];
}

// Builds m_entries first and then the combo from it. Each combo item carries its index in
// m_entries as item data, so the lookup in OnFormulaChange does not depend on where the combo
// places the item.
void CAlgorithmPage::FillFormulas() {
  m_entries.clear();
  const bool crop = CropSensorJob();
  if (CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary()) {
    if (crop) {
      for (const CCropAlgorithm& a : library->GetCropAlgorithms()) m_entries.push_back({a.GetName(), &a, kEntryFormula});
      m_entries.push_back({CString(u"-----"), nullptr, kEntrySeparator});
    }
    for (const CCustomFormula& f : library->GetCustomFormulas()) m_entries.push_back({f.GetName(), &f, kEntryFormula});
  }
  m_entries.push_back({TranslateText(u"#10054463:<New Custom Formula>"), nullptr, kEntryNewCustom});
  // The flag covers a formula made on this page, and HasAutoCalFormula one that the library
  // already holds. Either one takes the entry off the list.
  if (crop && !m_autoCalCreated && !HasAutoCalFormula())
    m_entries.push_back({TranslateText(u"#10054464:<Create Auto Cal Formula>"), nullptr, kEntryAutoCal});
  auto* combo = static_cast<CComboBox*>(GetDlgItem(101));
  if (!combo) return;
  combo->ResetContent();
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const int at = combo->AddString(m_entries[i].text.GetString());
    combo->SetItemData(at, static_cast<DWORD_PTR>(i));
    // The null test is needed because the separator and the two create entries also hold a null
    // formula and would match when nothing is chosen.
    if (m_formula && m_entries[i].formula == m_formula) combo->SetCurSel(at);
  }
}

// The set-up edits a local formula, so cancelling leaves the library untouched. After OK the
// result is the library's own entry and not the local, which ends with this call.
const CRateFormula* CAlgorithmPage::CreateCustomFormula() {
  CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary();
  if (!library) return nullptr;
  CCustomFormula formula(ComboValue(502, 0) == kProductLiquid, CropSensorJob(), false);
  CCustomFormulaSetupDlg setup(this, formula, false);
  if (setup.DoModal() != IDOK) return nullptr;
  const CCustomFormula* added = library->AddCustomFormula(formula);
  library->SaveCustomFormulas();
  return added;
}

const CRateFormula* CAlgorithmPage::CreateAutoCalFormula() {
  CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary();
  if (!library) return nullptr;
  // The break values come from the curve, where the Calibrate page puts its figures when its
  // values are taken. With a minimum of 0.60, an average of 0.72 and a maximum of 0.84 the breaks
  // are 0.60, 0.68, 0.76, 0.84 and the open top 999999. All rates start at 0 for the user to fill
  // in.
  const CRateCurve& curve = m_job.GetCurve();
  const double minimum = curve.referenceMinimum, average = curve.referenceAverage, maximum = curve.referenceMaximum;
  CCustomFormula formula(ComboValue(502, 0) == kProductLiquid, CropSensorJob(), true);
  formula.SetName(kAutoCalName);
  for (double value : {999999.0, maximum, average + (maximum - average) * kThird, average - (average - minimum) * kThird,
                       minimum})
    formula.AddBreak({value, 0.0});
  CCustomFormulaSetupDlg setup(this, formula, true);
  if (setup.DoModal() != IDOK) return nullptr;
  m_autoCalCreated = true;
  // This one joins the job's formulas rather than the custom list, and no SaveCustomFormulas
  // follows as it does in CreateCustomFormula.
  return library->AddJobCustomFormula(&formula);
}

void CAlgorithmPage::ShowValues() {
  const CRateCurve& curve = m_job.GetCurve();
  SetText(103, FormatString(u"%.2lf", curve.nue));
  SetText(104, IntText(curve.gdd));
  SetText(106, FormatString(u"%.2lf", curve.npre));
  SetText(105, FormatString(u"%.1lf", curve.npercent));
  // The curve holds the yield in kg/ha. With m_a1 at 60, a stored 6725.1 becomes 6000 lbs/ac and
  // is shown as 100.00. Without a coefficient the division is left out, which avoids dividing by
  // zero.
  double yield = curve.maxYield * kKgHaToBushelsAcre;
  if (m_a1 > 0) yield /= m_a1;
  SetText(107, FormatString(u"%.2lf", yield));
  FillFormulas();
  ComboFill(502, {{TranslateText(u"#10054465:Liquid"), 0}, {TranslateText(u"#10054466:Granular"), 1}});
  ComboSelectValue(502, curve.productType);
  // Comes last because a table of product rates overrides the product type selected just above.
  UpdateLayout();
}

// Sets what is visible from the job's sensor and the chosen formula. The general crop-sensor
// settings come first and the custom formula's block later narrows them, so the order matters for
// the %N field and its label.
void CAlgorithmPage::UpdateLayout() {
  const bool crop = CropSensorJob();
  Show(401, false);
  for (int id : {102, 202, 105, 205, 501, 502, 402}) Show(id, crop);
  Enable(402, m_formula != nullptr);
  const CCropAlgorithm* a = AsAlgorithm(m_formula);
  const CCustomFormula* custom = AsCustom(m_formula);
  // These defaults hold while no formula is chosen. A custom table needs none of the four.
  // Equation 2 drops NUE and GDD, and equations 3 and 4 add N_pre and the yield.
  bool ri = crop, nue = crop, gdd = crop, yield = false;
  const char16_t* riLabel = u"#10054467:RIadj";
  CString gddLabel = TranslateText(u"#10054468:GDD");
  if (custom) {
    ri = nue = gdd = false;
  } else if (a) {
    ri = true;
    const bool known = a->equation >= 1 && a->equation <= 4;
    nue = gdd = a->equation != 2;
    yield = a->equation == 3 || a->equation == 4;
    if (a->equation == 2) riLabel = u"#10054469:Max Ref";
    if (yield) riLabel = u"#10054470:R.I.";
    // The algorithm may name its own growth measure, which then replaces the GDD label. TakeValues
    // reads the label back for its error message.
    if (known && !a->environment.IsEmpty()) gddLabel = a->environment;
  }
  Show(102, ri);
  Show(202, ri);
  Show(103, nue);
  Show(203, nue);
  Show(104, gdd);
  Show(204, gdd);
  for (int id : {106, 206, 306, 107, 207, 307}) Show(id, yield);
  SetText(202, TranslateText(riLabel));
  SetText(204, gddLabel);
  if (custom) {
    Show(401, true);
    // A table of product rates fixes the product type; one of nitrogen
    // rates leaves it to the user.
    const bool nitrogen = RatesOfNitrogen(*custom);
    Show(105, nitrogen && crop);
    Show(205, nitrogen && crop);
    Enable(502, nitrogen);
    if (!nitrogen) {
      const int unit = custom->GetNumeratorUnitId();
      // Units 1 and 9 select Granular and the other units Liquid. The combo was disabled above, so
      // the user cannot contradict the table.
      ComboSelectValue(502, unit == 1 || unit == 9 ? 1 : 0);
    }
  }
  SetText(102, FormatString(u"%.2lf", m_job.GetCurve().responseIndex));
}

void CAlgorithmPage::OnFormulaChange() {
  // A table of product rates may have locked the product type. UpdateLayout sets this state again
  // just for custom formulas, so it has to be released here for algorithms.
  Enable(502, true);
  const long index = ComboValue(101, -1);
  // An index outside the list is treated like the separator, which clears the formula.
  const EntryKind kind =
      index >= 0 && index < static_cast<long>(m_entries.size()) ? m_entries[static_cast<size_t>(index)].kind
                                                                 : kEntrySeparator;
  switch (kind) {
    case kEntryFormula: m_formula = m_entries[static_cast<size_t>(index)].formula; break;
    case kEntrySeparator: m_formula = nullptr; break;
    case kEntryNewCustom:
    case kEntryAutoCal: {
      // The new formula is selected; a cancelled one leaves the formula
      // chosen before.
      if (const CRateFormula* made = kind == kEntryNewCustom ? CreateCustomFormula() : CreateAutoCalFormula())
        m_formula = made;
      // Needed after a cancel as well: it moves the combo from the create entry back to the
      // formula in use.
      FillFormulas();
      break;
    }
  }
  if (const CCropAlgorithm* a = AsAlgorithm(m_formula)) {
    // A NUE already entered is kept. An empty or zero field takes the algorithm's own value, or
    // 0.55 if that is not positive.
    if (Number(GetText(103)) == 0) SetText(103, FormatString(u"%.2lf", a->nue > 0 ? a->nue : 0.55));
    if (a->equation == 3 || a->equation == 4) m_a1 = a->A[1];
  }
  // The units must be valid before the job takes the formula and before UpdateLayout asks whether
  // the rates are nitrogen or product.
  TakeFormulaUnits();
  m_job.SetFormula(m_formula, true);
  UpdateLayout();
}

BOOL CAlgorithmPage::OnSetActive() {
  // The reference values may have changed on the Calibrate page, so the index is computed anew
  // before UpdateLayout writes it to the read-only field.
  if (AsAlgorithm(m_formula)) m_job.GetCurve().ComputeResponseIndex();
  if (GetSafeHwnd()) UpdateLayout();
  return TRUE;
}

// Without the check nothing is taken from the controls. With it, the fields are validated first
// and the curve is written afterwards, so a refused field leaves the curve as it was. Show Graph
// comes through here too.
bool CAlgorithmPage::TakeValues(bool check) {
  if (!check) return true;
  constexpr const char16_t* caption = u"#10054462:Algorithm";
  if (!m_formula) return Fail(101, u"#10054471:You must select a formula.", caption);
  const double nue = Number(GetText(103));
  const double npre = Number(GetText(106));
  const double yield = Number(GetText(107));
  const int gdd = ParseIntegerPart(GetText(104).GetString());
  const double npercent = Number(GetText(105));
  const CCropAlgorithm* a = AsAlgorithm(m_formula);
  if (a && a->equation != 2 && a->equation != 3) {
    if (nue <= 0) return Fail(103, u"#10054472:Invalid NUE value. Must be greater than zero.", caption);
    if (a->equation == 4) {
      if (npre <= 0) return Fail(106, u"#10054473:Invalid Npre value. Must be greater than zero.", caption);
      if (yield <= 0) return Fail(107, u"#10054474:Invalid MaxYield value. Must be greater than zero.", caption);
    }
    if (gdd < 1) {
      CString text;
      text.Format(TranslateText(u"#10054475:Invalid %s value. Must be greater than zero."), GetText(204).GetString());
      Message(text.GetString(), caption, MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  const CCustomFormula* custom = AsCustom(m_formula);
  // %N is checked where it takes part: for an algorithm, or for a crop-sensor table whose rates
  // are nitrogen. Product tables hide the field, so its content must not block the page.
  const bool checkPercent = a || (custom && RatesOfNitrogen(*custom) && CropSensorJob());
  if (checkPercent && (npercent <= 0 || npercent >= 100))
    return Fail(105, u"#10054476:Invalid percentage value. Must be greater than zero(0) and less than 100.", caption);
  CRateCurve& curve = m_job.GetCurve();
  curve.productType = static_cast<int>(std::max(0L, ComboValue(502, 0)));
  if (CropSensorJob()) {
    if (m_ini) {
      // A custom formula has no vegetation index of its own, so 1 is written for it.
      m_ini->WriteString(SetupSectionName(m_setupNumber).GetString(), u"VegIndex",
                         IntText(a ? a->vegIndex : 1).GetString());
      m_ini->Save();
    }
    curve.npercent = npercent;
    curve.nue = nue;
    curve.npre = npre;
    // Reverses the conversion in ShowValues: 100 bushels with m_a1 at 60 are stored as about
    // 6725.1 kg/ha.
    curve.maxYield = m_a1 * yield * kBushelsAcreToKgHa;
    curve.gdd = gdd;
    // Saved at once, including when Show Graph takes the values, so cancelling the sheet later
    // does not undo these settings.
    CCropSensorSettings& settings = GetAppSettings()->m_cropSensor;
    settings.m_Npercent = curve.npercent;
    settings.m_ProductType = curve.productType;
    SaveAppSettings();
  }
  // Comes after the curve's inputs are written, so the job takes the formula with the new values
  // in place. Its result decides whether the page is accepted.
  return m_job.SetFormula(m_formula);
}

void CAlgorithmPage::StoreValues() {
  // The crop sensor's settings were saved when the values were taken.
  if (m_job.GetFormula())
    if (CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary()) library->SaveLastFormula(m_job.GetFormula());
}

// ---- Calibrate ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCalibratePage, CRealTimeJobPage)
  ON_BN_CLICKED(201, OnNonRef)
  ON_BN_CLICKED(202, OnRef)
  ON_BN_CLICKED(301, OnShowGraph)
END_MESSAGE_MAP()

CCalibratePage::CCalibratePage(CRealTimeJob& job, int sensorSetup)
    : CRealTimeJobPage(CalibrateTemplate().id, u"#10054694:Calibrate", job, sensorSetup) {}

// The driver was opened with this page as its receiver, so it has to go before the page does.
CCalibratePage::~CCalibratePage() { StopSensor(); }

void CCalibratePage::LoadValues() {
  // The array holds non-reference, average, minimum, maximum, while the fields 101 to 104 run
  // non-reference, minimum, average, maximum. Indexes 1 and 2 therefore belong to the controls 103
  // and 102; ShowValues and TakeValues both swap them.
  const CRateCurve& curve = m_job.GetCurve();
  m_values[0] = curve.nonReference;
  m_values[1] = curve.referenceAverage;
  m_values[2] = curve.referenceMinimum;
  m_values[3] = curve.referenceMaximum;
}

void CCalibratePage::ShowValues() {
  for (int i = 0; i < 4; ++i)
    SetText(101 + (i == 0 ? 0 : i == 1 ? 2 : i == 2 ? 1 : 3), FormatString(u"%.2lf", m_values[i]));
  Enable(301, m_job.GetFormula() != nullptr);
}

// The new driver stays local until it has loaded its settings and opened. A failure on the way
// destroys it and leaves m_driver empty.
void CCalibratePage::StartSensor() {
  StopSensor();
  auto driver = std::make_unique<CVerdaluxDriver>();
  ControllerSetup setup;
  setup.setupNumber = m_setupNumber;
  if (!setup.Load()) return;
  driver->SetSetup(setup);
  if (!driver->LoadSettings(m_setupNumber) || !driver->OpenForCalibration(this)) return;
  m_driver = std::move(driver);
}

void CCalibratePage::StopSensor() { m_driver.reset(); }

// One click starts a run and the next one stops it. Mode 1 is the non-reference strip and mode 2
// the reference; mode - 1 picks the sum and count. The other button is disabled during a run, so
// the two never overlap.
void CCalibratePage::ToggleRun(int mode) {
  const bool nonRef = mode == 1;
  if (m_mode != 0) {
    StopSensor();
    m_mode = 0;
    SetText(201, TranslateText(u"#10054479:Non-Ref"));
    SetText(202, TranslateText(u"#10054480:Ref"));
  } else {
    // Every run averages its own readings.
    m_sum[mode - 1] = 0;
    m_count[mode - 1] = 0;
    StartSensor();
    m_mode = mode;
    SetText(nonRef ? 201 : 202, TranslateText(u"#10054478:Stop"));
  }
  // Each reading rewrites the four fields through ShowValues, so typing is blocked until the run
  // ends.
  const bool running = m_mode != 0;
  for (int id = 101; id <= 104; ++id)
    if (auto* edit = static_cast<CEdit*>(GetDlgItem(id))) edit->SetReadOnly(running);
  Enable(nonRef ? 202 : 201, !running);
}

// The payload is cast to readings after both message and code match, since other messages may
// carry different data. A matching message counts as handled even when its pointer is null.
bool CCalibratePage::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message != BusCropSensor || code != BusCropSensorReadings) return false;
  if (const auto* readings = reinterpret_cast<const CVerdaluxReadings*>(data)) OnReading(readings->values[0]);
  return true;
}

void CCalibratePage::OnReading(double v) {
  SetText(105, FormatString(u"%0.2lf", v));
  // Readings of 0 or below are left out of the average. The count is raised before the division,
  // so it is never zero there.
  if (m_mode == 1 && v > 0) {
    m_sum[0] += v;
    m_values[0] = m_sum[0] / ++m_count[0];
  } else if (m_mode == 2) {
    if (v > 0) {
      m_sum[1] += v;
      m_values[1] = m_sum[1] / ++m_count[1];
    }
    // The maximum comes from the mean of the last three readings, which damps a single spike: 0.6,
    // 0.9, 0.6 gives 0.7 and not 0.9.
    m_maxWindow[2] = m_maxWindow[1], m_maxWindow[1] = m_maxWindow[0], m_maxWindow[0] = v;
    const double high = (m_maxWindow[0] + m_maxWindow[1] + m_maxWindow[2]) * kThird;
    if (high > m_values[3]) m_values[3] = high;
    m_minWindow[2] = m_minWindow[1], m_minWindow[1] = m_minWindow[0], m_minWindow[0] = v;
    // A zero among the three would drag the mean down, as 0.6, 0.6, 0 gives 0.4, so the minimum
    // waits for three positive readings in a row.
    if (m_minWindow[0] > 0 && m_minWindow[1] > 0 && m_minWindow[2] > 0) {
      const double low = (m_minWindow[0] + m_minWindow[1] + m_minWindow[2]) * kThird;
      // A minimum of 0 means none has been found yet, so the first valid mean is taken whatever
      // its size.
      if (m_values[2] == 0 || low < m_values[2]) m_values[2] = low;
    }
  }
  if (m_mode != 0 && GetSafeHwnd()) ShowValues();
}

BOOL CCalibratePage::OnSetActive() {
  // A formula chosen on the Algorithm page since the page was made.
  if (GetSafeHwnd()) Enable(301, m_job.GetFormula() != nullptr);
  return CRealTimeJobPage::OnSetActive();
}

// Returning FALSE keeps the user on the page with the run going. On Yes, ToggleRun gets the
// current mode and restores the captions, fields and buttons.
BOOL CCalibratePage::OnKillActive() {
  if (m_mode != 0) {
    if (Message(u"#10054487:Would you like to stop calibration?", u"#10054477:Calibrate",
                MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return FALSE;
    ToggleRun(m_mode);
  }
  return CRealTimeJobPage::OnKillActive();
}

void CCalibratePage::OnReset() { StopSensor(); }

bool CCalibratePage::TakeValues(bool check) {
  // During a run m_values is ahead of the screen and is kept. Otherwise the fields are read, so
  // after a run the values are those shown to two decimals: 0.7333 becomes 0.73.
  if (m_mode == 0 && GetSafeHwnd()) {
    m_values[0] = Number(GetText(101));
    m_values[2] = Number(GetText(102));
    m_values[1] = Number(GetText(103));
    m_values[3] = Number(GetText(104));
  }
  if (!check) return true;
  constexpr const char16_t* caption = u"#10054477:Calibrate";
  const struct {
    int id;
    double value;
    const char16_t* text;
  } checks[] = {
      {101, m_values[0], u"#10054481:Invalid Non-Ref value. Must be greater than zero(0) and less than one(1)."},
      {102, m_values[2], u"#10054482:Invalid Ref-Min value. Must be greater than zero(0) and less than one(1)."},
      {103, m_values[1], u"#10054483:Invalid Ref-Avg value. Must be greater than zero(0) and less than one(1)."},
      {104, m_values[3], u"#10054484:Invalid Ref-Max value. Must be greater than zero(0) and less than one(1)."},
  };
  for (const auto& c : checks)
    if (c.value <= 0 || c.value >= 1) return Fail(c.id, c.text, caption);
  if (m_values[1] > m_values[3]) return Fail(103, u"#10054485:Ref-Avg must be less than or equal to Ref-Max.", caption);
  CRateCurve& curve = m_job.GetCurve();
  curve.nonReference = m_values[0];
  curve.referenceAverage = m_values[1];
  curve.referenceMinimum = m_values[2];
  curve.referenceMaximum = m_values[3];
  // The formula is set again, though it is the same one, so that the job applies it with the new
  // reference values.
  if (m_job.GetFormula()) m_job.SetFormula(m_job.GetFormula());
  return true;
}

// ---- Limits ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLimitsPage, CRealTimeJobPage)
  ON_BN_CLICKED(101, OnCheck)
  ON_BN_CLICKED(102, OnCheck)
  ON_BN_CLICKED(103, OnCheck)
  ON_BN_CLICKED(402, OnShowGraph)
END_MESSAGE_MAP()

CLimitsPage::CLimitsPage(CRealTimeJob& job, int sensorSetup)
    : CRealTimeJobPage(LimitsTemplate().id, u"#10054701:Limits", job, sensorSetup) {}

void CLimitsPage::LoadValues() {
  const CRateCurve& curve = m_job.GetCurve();
  m_values[0] = curve.GetMaxProductRate().GetValue();
  m_values[1] = curve.GetMinProductRate().GetValue();
  m_values[2] = curve.dualBoomRate;
  // A limit of 0 stands for no limit. TakeValues writes 0 for an unticked box, so the boxes come
  // back as they were left.
  for (int i = 0; i < 3; ++i) m_on[i] = m_values[i] > 0;
}

void CLimitsPage::ShowValues() {
  const bool liquid = m_job.GetCurve().productType == kProductLiquid;
  const char16_t* unit = IsMetric() ? (liquid ? u"#10054491:l/ha" : u"#10054492:kg/ha")
                                    : (liquid ? u"#10054493:GPA" : u"#10054494:lbs/ac");
  for (int i = 0; i < 3; ++i) {
    SetChecked(101 + i, m_on[i]);
    SetText(201 + i, FormatString(u"%.2lf", m_values[i]));
    SetText(301 + i, TranslateText(unit));
  }
  const bool crop = CropSensorJob();
  for (int id : {103, 203, 303, 304, 301, 302}) Show(id, crop);
  Enable(402, m_job.GetFormula() != nullptr);
  OnCheck();
}

BOOL CLimitsPage::OnSetActive() {
  if (GetSafeHwnd()) {
    // The Algorithm page may have changed the product type since, so the values and their units
    // are read afresh from the curve.
    LoadValues();
    ShowValues();
  }
  return TRUE;
}

void CLimitsPage::OnCheck() {
  for (int i = 0; i < 3; ++i) {
    const bool on = IsChecked(101 + i);
    Enable(201 + i, on);
    Enable(301 + i, on);
  }
  Enable(304, IsChecked(103));
}

bool CLimitsPage::TakeValues(bool check) {
  for (int i = 0; i < 3; ++i) {
    m_on[i] = IsChecked(101 + i);
    m_values[i] = Number(GetText(201 + i));
  }
  if (!check) return true;
  constexpr const char16_t* caption = u"#10054490:Limits";
  // A value is checked just when its box is ticked; an unticked limit may hold anything.
  if (m_on[0] && m_values[0] <= 0) return Fail(201, u"#10054495:Invalid maximum value. Must be greater than zero.", caption);
  if (m_on[1] && m_values[1] <= 0) return Fail(202, u"#10054496:Invalid minumum value. Must be greater than zero.", caption);
  if (m_on[2] && m_values[2] <= 0)
    return Fail(203, u"#10054497:Invalid dual booms value. Must be greater than zero.", caption);
  CRateCurve& curve = m_job.GetCurve();
  curve.SetMaxRate(m_on[0] ? m_values[0] : 0);
  curve.SetMinRate(m_on[1] ? m_values[1] : 0);
  curve.dualBoomRate = m_on[2] ? m_values[2] : 0;
  return true;
}

// ---- Rx Map ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRxMapPage, CRealTimeJobPage)
  ON_BN_CLICKED(101, OnUse)
END_MESSAGE_MAP()

CRxMapPage::CRxMapPage(CRealTimeJob& job, int sensorSetup)
    : CRealTimeJobPage(RxMapTemplate().id, u"#10054706:Rx Map", job, sensorSetup),
      m_use(job.UsesRxMap()),
      m_kind(job.GetRxKind()) {}

void CRxMapPage::ShowValues() {
  SetChecked(101, m_use);
  CheckRadio(201, 2, m_kind);
  OnUse();
}

void CRxMapPage::OnUse() {
  Enable(201, IsChecked(101));
  Enable(202, IsChecked(101));
}

// Accepts every state and keeps it in the page's members. Unlike the other pages' checks, this
// leaves the job alone until StoreValues. With neither radio button set, the map type falls back
// to 0, Fixed.
bool CRxMapPage::TakeValues(bool) {
  m_use = IsChecked(101);
  m_kind = std::max(0, CheckedRadio(201, 2));
  return true;
}

void CRxMapPage::StoreValues() {
  m_job.SetUsesRxMap(m_use);
  m_job.SetRxKind(m_kind);
}

// ---- the sheet -----------------------------------------------------------------------------

CRealTimeJobSetupSheet::CRealTimeJobSetupSheet(CWnd* parent, CRealTimeJob& job, int sensorSetup)
    : CCeSheet(TranslateText(u"#10054488:Real-Time Job Setup"), parent), m_job(job), m_sensorSetup(sensorSetup) {}

CRealTimeJobSetupSheet::~CRealTimeJobSetupSheet() = default;

// Each round makes new pages, which load what the job holds by then, so values taken in the round
// before are kept. The loop ends on a cancel or on OK with a formula.
INT_PTR CRealTimeJobSetupSheet::DoModal() {
  bool algorithmFirst = false;
  for (;;) {
    std::vector<std::unique_ptr<CRealTimeJobPage>> pages;
    const bool crop = m_job.GetSensorType() == kVerdaluxType;
    CAlgorithmPage* algorithm = nullptr;
    if (crop) pages.push_back(std::make_unique<CCalibratePage>(m_job, m_sensorSetup));
    pages.push_back(std::make_unique<CAlgorithmPage>(m_job, m_sensorSetup));
    algorithm = static_cast<CAlgorithmPage*>(pages.back().get());
    if (crop) pages.push_back(std::make_unique<CLimitsPage>(m_job, m_sensorSetup));
    pages.push_back(std::make_unique<CRxMapPage>(m_job, m_sensorSetup));
    // The sheet gets plain pointers while the vector owns the pages. They are removed again after
    // the dialog closes, before the vector destroys them at the end of the round.
    for (auto& page : pages) AddPage(page.get());
    if (algorithmFirst) SetActivePage(algorithm);
    const INT_PTR result = CCeSheet::DoModal();
    while (GetPageCount() > 0) RemovePage(GetPageCount() - 1);
    // Any result other than IDOK counts as a cancel. What the pages had already taken into the job
    // stays there.
    if (result != IDOK) return IDCANCEL;
    if (m_job.GetFormula()) return IDOK;
    ::MessageBoxW(m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr,
                TranslateText(u"#10054489:You must select a formula."),
                TranslateText(u"#10054488:Real-Time Job Setup"), MB_OK | MB_ICONEXCLAMATION);
    algorithmFirst = true;
  }
}

// True means that the user confirmed the sheet and the job has a formula.
bool RunRealTimeJobSetup(CRealTimeJob& job, int setupNumber) {
  CRealTimeJobSetupSheet sheet(nullptr, job, setupNumber);
  return sheet.DoModal() == IDOK;
}
