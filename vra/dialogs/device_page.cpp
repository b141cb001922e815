/*
 * Lays out dialog templates row by row and carries the shared life of a setup page. A page's
 * values go from the INI section through the Read helpers into its fields, from there into the
 * controls, and back through TakeValues to Write. OnInitDialog loads the fields the first time and
 * shows them each time, so a page whose window is built again shows what it holds. The m_shown and
 * m_stored flags, set in OnInitDialog and OnApply, decide whether StorePending still has something
 * to write.
 */
#include "vra/dialogs/device_page.h"

#include <algorithm>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "devices/rate_channel.h"
#include "foundation/formats/ini_file.h"
#include "foundation/text/translate.h"
#include "platform/ui/controls.h"

// ---- the template builder --------------------------------------------------------------

namespace {
// Texts of the templates live as long as the program: callers may pass
// texts of their own temporaries.
const char16_t* Keep(const char16_t* text) {
  // A set's nodes stay where they are when others are inserted, so the pointers given out remain
  // valid. A vector would move short texts as it grew.
  static std::set<std::u16string> texts;
  if (!text) return nullptr;
  // An equal text already held is not added again; the pointer to the first copy is returned.
  return texts.insert(std::u16string(text)).first->c_str();
}

// With the left margin of 4, rows end at 152, which leaves 4 units free on a page 156 wide.
constexpr int kWidth = 148;
constexpr int kLabelWidth = 74;
constexpr int kRow = 14;
// A box with a unit after it leaves the unit the rest of the row.
constexpr int kUnitBoxWidth = 34;
}  // namespace

CPageTemplateBuilder::CPageTemplateBuilder(UINT id, const char16_t* caption) {
  m_t.id = id;
  m_t.caption = Keep(caption);
  m_t.style = WS_POPUP;
  m_t.cx = 156;
  m_t.cy = 160;
}

CPageTemplateBuilder& CPageTemplateBuilder::Heading(const char16_t* text, int id) {
  m_t.items.push_back({id, kStatic, SS_LEFT, Keep(text), 4, m_y, kWidth, 10});
  NextRow(12);
  return *this;
}

CPageTemplateBuilder& CPageTemplateBuilder::Text(int id, const char16_t* text, int lines, bool hidden) {
  m_t.items.push_back({id, kStatic, SS_LEFT, Keep(text), 4, m_y, kWidth, 10 * lines, 0, hidden});
  NextRow(10 * lines + 2);
  return *this;
}

CPageTemplateBuilder& CPageTemplateBuilder::Radio(int id, const char16_t* text, bool first) {
  // WS_GROUP on the first button alone starts the group. The buttons after it must follow without
  // another group start, or checking one would not clear the others.
  m_t.items.push_back({id, kButton, BS_AUTORADIOBUTTON | (first ? WS_GROUP | WS_TABSTOP : 0u), Keep(text), 10, m_y, 138, 11});
  NextRow(12);
  return *this;
}

CPageTemplateBuilder& CPageTemplateBuilder::Check(int id, const char16_t* text) {
  m_t.items.push_back({id, kButton, BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP, Keep(text), 4, m_y, kWidth, 20});
  NextRow(22);
  return *this;
}

// Example with a two-line label: extra is 10, the label is 20 high, the box sits 5 lower and the
// row takes 25 units instead of 15. A null label leaves the box in the right column.
CPageTemplateBuilder& CPageTemplateBuilder::Edit(int id, const char16_t* label, int labelId, DWORD style, bool hidden,
                                                 int unitId, const char16_t* unit, int labelLines) {
  // A label of two lines stands beside the box's middle; a label starts a
  // unit below the box's top, so that it keeps a line's height when a short
  // screen closes the rows up.
  const int extra = 10 * (labelLines - 1);
  if (label)
    m_t.items.push_back({labelId, kStatic, SS_LEFT, Keep(label), 4, m_y + 1, kLabelWidth, 10 + extra, 0, hidden});
  const int width = unit ? kUnitBoxWidth : kWidth - kLabelWidth - 2;
  // The box starts at x 80. Without a unit it is 72 wide and ends at 152; with one it is 34 wide,
  // and the unit runs from 116 to 152.
  m_t.items.push_back({id, kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | style, u"", kLabelWidth + 6,
                       m_y + extra / 2, width, 12, 0, hidden});
  if (unit)
    m_t.items.push_back({unitId, kStatic, SS_LEFT, Keep(unit), kLabelWidth + 8 + width, m_y + 2 + extra / 2,
                         kWidth + 4 - (kLabelWidth + 8 + width), 10, 0, hidden});
  NextRow(kRow + 1 + extra);
  return *this;
}

CPageTemplateBuilder& CPageTemplateBuilder::Combo(int id, const char16_t* label, int labelId, bool sorted,
                                                  bool hidden, int unitId, const char16_t* unit, int labelLines) {
  const int extra = 10 * (labelLines - 1);
  if (label)
    m_t.items.push_back({labelId, kStatic, SS_LEFT, Keep(label), 4, m_y + 2, kLabelWidth, 10 + extra, 0, hidden});
  const int width = unit ? kUnitBoxWidth : kWidth - kLabelWidth - 2;
  // The height of 80 covers the dropped list, so it is much larger than the 16 units by which the
  // row advances.
  m_t.items.push_back({id, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | (sorted ? CBS_SORT : 0u), u"",
                       kLabelWidth + 6, m_y + extra / 2, width, 80, 0, hidden});
  if (unit)
    m_t.items.push_back({unitId, kStatic, SS_LEFT, Keep(unit), kLabelWidth + 8 + width, m_y + 2 + extra / 2,
                         kWidth + 4 - (kLabelWidth + 8 + width), 10, 0, hidden});
  NextRow(kRow + 2 + extra);
  return *this;
}

CPageTemplateBuilder& CPageTemplateBuilder::Spin(int editId, int spinId, const char16_t* label, int labelId) {
  m_t.items.push_back({labelId, kStatic, SS_LEFT, Keep(label), 4, m_y + 2, kLabelWidth, 10});
  m_t.items.push_back({editId, kEdit, WS_BORDER | WS_TABSTOP | ES_NUMBER, u"", kLabelWidth + 6, m_y, 30, 12});
  // The arrows start at 110, exactly where the 30 units wide edit ends.
  m_t.items.push_back({spinId, kUpDown, 0, u"", kLabelWidth + 36, m_y, 12, 12});
  NextRow(kRow + 2);
  return *this;
}

CPageTemplateBuilder& CPageTemplateBuilder::Button(int id, const char16_t* text) {
  m_t.items.push_back({id, kButton, BS_PUSHBUTTON | WS_TABSTOP, Keep(text), 4, m_y, 60, 14});
  NextRow(kRow + 2);
  return *this;
}

CPageTemplateBuilder& CPageTemplateBuilder::Item(const DialogItem& item, int height) {
  DialogItem placed = item;
  placed.text = Keep(item.text);
  if (placed.y < 0) placed.y = m_y;
  m_t.items.push_back(placed);
  // A height of 0 leaves both the row position and the remembered row top alone, so the next call
  // still places its row here.
  if (height > 0) NextRow(height);
  return *this;
}

// Goes back one row only, and a second call in a row changes nothing. After an Edit at 4 the
// position is 19; this returns it to 4, and a Combo placed there moves it to 20.
CPageTemplateBuilder& CPageTemplateBuilder::InPlaceOfLast() {
  m_y = m_rowTop;
  return *this;
}

void CPageTemplateBuilder::NextRow(int height) {
  m_rowTop = m_y;
  m_y += height;
}

// The first template built for an id wins: a later builder with the same id gets the earlier
// template back and its own rows are dropped.
const DialogTemplate& CPageTemplateBuilder::Register() {
  static std::map<UINT, std::unique_ptr<DialogTemplate>> templates;
  auto& slot = templates[m_t.id];
  if (!slot) {
    // Held by pointer, so the registered template keeps its address while the map grows.
    slot = std::make_unique<DialogTemplate>(m_t);
    RegisterDialogTemplate(*slot);
  }
  return *slot;
}

// ---- value formats ----------------------------------------------------------------------

CString IntText(long value) { return FormatString(u"%ld", value); }

// Writes six decimals, so 0.1 becomes "0.100000".
CString RealText(double value) { return FormatString(u"%lf", value); }

CString Real2Text(double value) { return FormatString(u"%0.2lf", value); }

// Drops trailing zeros, so a stored "12.500000" shows as 12.5.
CString ShownReal(double value) { return FormatString(u"%g", value); }

bool ParseIntText(const CString& text, long& value) {
  // The scan goes into a local, so the caller's value changes only on success.
  int parsed = 0;
  if (!ScanSettingInt(text, parsed)) return false;
  value = parsed;
  return true;
}

bool ParseRealText(const CString& text, double& value) { return ScanSettingDouble(text, value); }

// ---- the page base ---------------------------------------------------------------------

CDeviceSetupPage::CDeviceSetupPage(UINT templateId, const char16_t* title, int setupNumber, CIniFile* ini)
    : CCePage(templateId), m_setupNumber(setupNumber), m_ini(ini), m_section(SetupSectionName(setupNumber)) {
  // The tab shows the English text after the id.
  SetTitle(TranslateText(title));
}

BOOL CDeviceSetupPage::OnInitDialog() {
  CCePage::OnInitDialog();
  // The page's rows span its width and fit above the sheet's tabs.
  if (const DialogTemplate* t = GetTemplate()) {
    StretchTemplateToClient(this, *t, 0, false);
    m_keyboardEdits.Attach(this, *t);
    for (const DialogItem& item : t->items) {
      const bool numbers = (item.style & ES_NUMBER) ||
                           std::find(m_numberEdits.begin(), m_numberEdits.end(), item.id) != m_numberEdits.end();
      // A box counts as numeric by its style or by its id in m_numberEdits; the list must
      // therefore be filled before the window is created.
      if (CKeyboardEdit* edit = numbers ? m_keyboardEdits.Find(item.id) : nullptr) edit->SetNumbersFirst(true);
    }
  }
  m_shown = true;
  EnsureLoaded();
  ShowValues();
  return TRUE;
}

BOOL CDeviceSetupPage::OnKillActive() { return TakeValues(true) ? TRUE : FALSE; }

BOOL CDeviceSetupPage::OnApply() {
  // A page without a window has nothing to take. If it was never shown, its fields may never have
  // been loaded, and writing them would replace stored keys with presets.
  if (!GetSafeHwnd()) return TRUE;
  if (!TakeValues(true)) return FALSE;
  StoreValues();
  // Keeps StorePending from writing the same page a second time after the sheet has ended.
  m_stored = true;
  return TRUE;
}

CString CDeviceSetupPage::Read(const char16_t* key, const char16_t* defaultValue) const {
  return m_ini ? m_ini->GetString(m_section.GetString(), key, CString(defaultValue)) : CString(defaultValue);
}

// The two fallbacks differ: defaultValue stands in for a missing key, preset for a text that does
// not parse.
long CDeviceSetupPage::ReadInt(const char16_t* key, const char16_t* defaultValue, long preset) const {
  long value = preset;
  ParseIntText(Read(key, defaultValue), value);
  return value;
}

double CDeviceSetupPage::ReadReal(const char16_t* key, const char16_t* defaultValue, double preset) const {
  double value = preset;
  ParseRealText(Read(key, defaultValue), value);
  return value;
}

void CDeviceSetupPage::Write(const char16_t* key, const CString& value) {
  if (m_ini) m_ini->WriteString(m_section.GetString(), key, value.GetString());
}

namespace {
constexpr double kVariableChannel = -1.0;

CString ChannelKey(int channel) {
  CString key;
  key.Format(u"CH%d", channel);
  return key;
}
}  // namespace

double CDeviceSetupPage::ReadChannel(int channel, bool& variable) const {
  const double rate = ReadReal(ChannelKey(channel).GetString(), u"0.0", 0.0);
  // The exact comparison holds because -1 is written as "-1.000000" and parses back to the same
  // double. A stored -0.5 is not variable but still reads as rate 0.
  variable = rate == kVariableChannel;
  return rate < 0 ? 0.0 : rate;
}

void CDeviceSetupPage::WriteChannel(int channel, bool variable, double rate) {
  // The rate passed in is ignored for a variable channel, so a fixed rate entered earlier is not
  // kept in the file.
  Write(ChannelKey(channel).GetString(), RealText(variable ? kVariableChannel : rate));
}

CString CDeviceSetupPage::GetText(int id) const {
  CString text;
  if (CWnd* c = GetDlgItem(id)) c->GetWindowText(text);
  return text;
}

void CDeviceSetupPage::SetText(int id, const CString& text) {
  if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}

bool CDeviceSetupPage::IsChecked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED; }

void CDeviceSetupPage::SetChecked(int id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

void CDeviceSetupPage::Show(int id, bool on) {
  if (CWnd* c = GetDlgItem(id)) c->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void CDeviceSetupPage::Enable(int id, bool on) {
  if (CWnd* c = GetDlgItem(id)) c->EnableWindow(on ? TRUE : FALSE);
}

// Relies on the group's ids being consecutive.
int CDeviceSetupPage::CheckedRadio(int first, int count) const {
  for (int i = 0; i < count; ++i)
    if (IsChecked(first + i)) return i;
  return -1;
}

// Sets every button itself; an index outside the group, such as -1, leaves none checked.
void CDeviceSetupPage::CheckRadio(int first, int count, int index) {
  for (int i = 0; i < count; ++i) SetChecked(first + i, i == index);
}

void CDeviceSetupPage::ComboFill(int id, const std::vector<std::pair<CString, long>>& entries) {
  auto* combo = static_cast<CComboBox*>(GetDlgItem(id));
  if (!combo) return;
  // Clearing the list also clears the selection, so callers select an entry after filling.
  combo->ResetContent();
  for (const auto& [text, value] : entries) {
    // A sorted list inserts at its own place, not at the end. The value must go to the index
    // AddString returns, or it would land on another entry.
    const int at = combo->AddString(text.GetString());
    if (at >= 0) combo->SetItemData(at, static_cast<DWORD_PTR>(value));
  }
}

bool CDeviceSetupPage::ComboSelectValue(int id, long value) {
  auto* combo = static_cast<CComboBox*>(GetDlgItem(id));
  if (!combo) return false;
  // The first match is taken when two entries carry the same value.
  for (int i = 0; i < combo->GetCount(); ++i)
    if (static_cast<long>(combo->GetItemData(i)) == value) {
      combo->SetCurSel(i);
      return true;
    }
  combo->SetCurSel(-1);
  return false;
}

bool CDeviceSetupPage::ComboSelectText(int id, const CString& text) {
  auto* combo = static_cast<CComboBox*>(GetDlgItem(id));
  if (!combo) return false;
  // The search covers the whole list and ignores case. Without a match it gives -1, which
  // SetCurSel then uses to clear the selection.
  const int at = combo->FindStringExact(-1, text.GetString());
  combo->SetCurSel(at);
  return at >= 0;
}

// The caller's none value covers both a missing control and a list with nothing chosen, so it
// should differ from the real entries where that matters.
long CDeviceSetupPage::ComboValue(int id, long none) const {
  auto* combo = static_cast<CComboBox*>(GetDlgItem(id));
  if (!combo || combo->GetCurSel() < 0) return none;
  return static_cast<long>(combo->GetItemData(combo->GetCurSel()));
}

CString CDeviceSetupPage::ComboText(int id) const {
  CString text;
  auto* combo = static_cast<CComboBox*>(GetDlgItem(id));
  if (combo && combo->GetCurSel() >= 0) combo->GetLBText(combo->GetCurSel(), text);
  return text;
}

int CDeviceSetupPage::Message(const char16_t* text, const char16_t* caption, UINT type) {
  return ::MessageBoxW(GetSafeHwnd(), TranslateText(text), TranslateText(caption), type);
}
