/*
 * Holds the general settings pages, from 3D view to map display list, and the picker for data
 * items. Most pages copy values from GetAppSettings() in the constructor or OnInitDialog and write
 * them back in StoreValues; the keyboard and language pages add follow-up work in AfterSave, which
 * for the keyboard depends on the value StoreValues has just set. The map display list works
 * differently: it edits the data item catalog's templates in place, opens the picker to fill a
 * slot, and calls SaveTemplates on OK. Controls are tied to code by number, so template IDs and
 * the code that uses them must change together.
 */
#include "app/shell/settings/general_pages.h"

#include <cmath>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "mapview/items/data_item_catalog.h"
#include "platform/files.h"
#include "platform/registry.h"

using namespace settings_ui;

namespace {

// The empty labels 103, 106, 109 and 203 receive the unit text in OnInitDialog.
const DialogTemplate k3DTemplate{IDD_3D_VIEW, u"#20023:3D", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
                                 {
                                     {-1, kStatic, SS_LEFT, u"#20024:Horizon", 6, 8, 60, 10},
                                     {102, kEdit, ES_NUMBER | WS_TABSTOP | WS_BORDER, u"", 70, 6, 40, 12},
                                     {103, kStatic, SS_LEFT, u"", 114, 8, 40, 10},
                                     {-1, kStatic, SS_LEFT, u"#20025:Altitude", 6, 24, 60, 10},
                                     {105, kEdit, ES_NUMBER | WS_TABSTOP | WS_BORDER, u"", 70, 22, 40, 12},
                                     {106, kStatic, SS_LEFT, u"", 114, 24, 40, 10},
                                     {-1, kStatic, SS_LEFT, u"#20026:Look back", 6, 40, 60, 10},
                                     {108, kEdit, ES_NUMBER | WS_TABSTOP | WS_BORDER, u"", 70, 38, 40, 12},
                                     {109, kStatic, SS_LEFT, u"", 114, 40, 40, 10},
                                     {-1, kButton, BS_GROUPBOX, u"#20029:Cursor", 4, 54, 148, 28},
                                     {-1, kStatic, SS_LEFT, u"#20027:Size", 10, 66, 56, 10},
                                     {202, kEdit, ES_NUMBER | WS_TABSTOP | WS_BORDER, u"", 70, 64, 40, 12},
                                     {203, kStatic, SS_LEFT, u"", 114, 66, 36, 10},
                                     {-1, kButton, BS_GROUPBOX, u"#20031:Objects", 4, 86, 148, 26},
                                     {301, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#20030:Filled", 10, 97, 130, 12},
                                 }};
DialogTemplateRegistrar g_3d(k3DTemplate);

const DialogTemplate kAdvancedDisplayTemplate{
    IDD_ADVANCED_DISPLAY, u"#10054714:Advanced Display Options", WS_POPUP, 156, 40, u"MS Sans Serif", 8,
    {{101, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054715:High Resolution Display", 8, 10, 140, 12}}};
DialogTemplateRegistrar g_advancedDisplay(kAdvancedDisplayTemplate);

// WS_GROUP on the first button alone makes the three radio buttons one group. Their IDs must stay
// consecutive, because CheckRadioButton is given the range 101 to 103.
const DialogTemplate kKeyboardTemplate{
    IDD_KEYBOARD_SETTINGS, u"#10054622:Keyboard Settings", WS_POPUP, 156, 70, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#10054623:Keyboard Options", 4, 4, 148, 56},
        {101, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#10054624:None", 12, 16, 130, 12},
        {102, kButton, BS_AUTORADIOBUTTON, u"#10054625:Pop-up", 12, 30, 130, 12},
        {103, kButton, BS_AUTORADIOBUTTON, u"#10054626:Attached", 12, 44, 130, 12},
    }};
DialogTemplateRegistrar g_keyboard(kKeyboardTemplate);

const DialogTemplate kLanguageTemplate{IDD_LANGUAGE_SETTINGS, u"#10054851:Language Settings", WS_POPUP, 156, 40,
                                       u"MS Sans Serif", 8,
                                       {
                                           {-1, kStatic, SS_LEFT, u"#10054852:Language", 6, 8, 50, 10},
                                           {101, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 60, 6, 90, 80},
                                       }};
DialogTemplateRegistrar g_language(kLanguageTemplate);

const DialogTemplate kErrorsTemplate{
    IDD_ERRORS_WARNINGS, u"#13601:Errors and Warnings", WS_POPUP, 156, 70, u"MS Sans Serif", 8,
    {
        {101, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#13602:Flash Message Line", 8, 8, 140, 12},
        {102, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#13603:Audible Message Beeps", 8, 22, 140, 12},
        {103, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#17529:Beep When Logging", 8, 36, 140, 12},
        {104, kButton, BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP, u"#18281:Confirm before closing a boundary", 8, 50,
         140, 16},
    }};
DialogTemplateRegistrar g_errors(kErrorsTemplate);

// Button 201 + n shows slot n and button 301 + n clears it. OnCommand gets the slot by
// subtraction, so both runs of IDs must stay unbroken and in slot order. The slot buttons have no
// text here because ShowSlots supplies it.
const DialogTemplate kMapDisplayListTemplate{
    IDD_MAP_DISPLAY_LIST, u"#10054610:Map Display List", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#10054611:Display Templates", 6, 6, 144, 10},
        {101, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 6, 17, 144, 80},
        {201, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"", 6, 34, 100, 14},
        {301, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054612:Clear", 110, 34, 40, 14},
        {202, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"", 6, 50, 100, 14},
        {302, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054612:Clear", 110, 50, 40, 14},
        {203, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"", 6, 66, 100, 14},
        {303, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054612:Clear", 110, 66, 40, 14},
        {204, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"", 6, 82, 100, 14},
        {304, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054612:Clear", 110, 82, 40, 14},
        {205, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"", 6, 98, 100, 14},
        {305, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054612:Clear", 110, 98, 40, 14},
        {206, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"", 6, 114, 100, 14},
        {306, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054612:Clear", 110, 114, 40, 14},
    }};
DialogTemplateRegistrar g_mapDisplayList(kMapDisplayListTemplate);

const DialogTemplate kSelectDataItemTemplate{
    IDD_SELECT_DATA_ITEM, u"#10054613:Select Data Item", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
    {{101, kTreeView, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | WS_BORDER | WS_TABSTOP, u"", 4, 4, 148, 120}}};
DialogTemplateRegistrar g_selectDataItem(kSelectDataItemTemplate);

// Turns a stored 3D length into the shown unit. Stored lengths are tenths of a meter: 500 shows as
// 50 meters, or as 164 feet after rounding. The unit system is looked up on each call, so it must
// be the same when the page loads its values and when it stores them.
double ThreeDFactor() { return IsMetric() ? 0.1 : 0.3280839895; }

}  // namespace

// ---- 3D ---------------------------------------------------------------------------------------

C3DViewPage::C3DViewPage(CWnd* parent) : CSettingsPage(k3DTemplate, parent) {
  // The members hold shown units, not stored ones; StoreValues converts them back.
  const CDisplaySettings& d = GetAppSettings()->m_display;
  m_maxDist = ToShown(d.m_3DMaxDist);
  m_elevation = ToShown(d.m_3DElevation);
  m_offset = ToShown(d.m_3DOffset);
  m_cursorSize = ToShown(d.m_3DCursorSize);
  m_filled = d.m_3DFilled ? 1 : 0;
}

int C3DViewPage::ToShown(double stored) { return RoundToInt(stored * ThreeDFactor()); }
// The result is rounded to a whole tenth of a meter: 164 feet gives 499.87 and is stored as 500.
// As the edits work in whole units, a stored 504 shows as 50 meters and goes back as 500.
double C3DViewPage::ToStored(int shown) { return RoundToInt(shown / ThreeDFactor()); }

BOOL C3DViewPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CString unit = UnitLabel(u"#10004501:meters", u"#10004502:feet");
  for (int id : {103, 106, 109, 203}) SetText(this, id, unit);
  return TRUE;
}

void C3DViewPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  // The limits are in the shown unit: 100 meters are stored as 1000, 300 feet as 914.
  const double top = IsMetric() ? 100 : 300;
  DDX_Text(dx, 102, m_maxDist);
  // The check is given no control ID, so it follows directly on the DDX_Text of its field, as
  // MFC's validation routines expect. The horizon starts at 1, while the other lengths may be 0.
  ValidateDoubleRange(dx, m_maxDist, 1, top);
  DDX_Text(dx, 105, m_elevation);
  ValidateDoubleRange(dx, m_elevation, 0, top);
  DDX_Text(dx, 108, m_offset);
  ValidateDoubleRange(dx, m_offset, 0, top);
  DDX_Text(dx, 202, m_cursorSize);
  ValidateDoubleRange(dx, m_cursorSize, 0, top);
  DDX_Check(dx, 301, m_filled);
}

void C3DViewPage::StoreValues() {
  // The members must already hold the dialog's values, so DoDataExchange has to have run in the
  // saving direction first.
  CDisplaySettings& d = GetAppSettings()->m_display;
  d.m_3DMaxDist = ToStored(m_maxDist);
  d.m_3DElevation = ToStored(m_elevation);
  d.m_3DOffset = ToStored(m_offset);
  d.m_3DCursorSize = ToStored(m_cursorSize);
  d.m_3DFilled = m_filled != 0;
}

// ---- advanced display -------------------------------------------------------------------------

CAdvancedDisplayPage::CAdvancedDisplayPage(CWnd* parent) : CSettingsPage(kAdvancedDisplayTemplate, parent) {
  // DDX_Check works on an int, so the flag is held as 0 or 1 and turned back with != 0.
  m_highRes = GetAppSettings()->m_userPrefs.m_HighResDisplay ? 1 : 0;
}

void CAdvancedDisplayPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Check(dx, 101, m_highRes);
}

void CAdvancedDisplayPage::StoreValues() { GetAppSettings()->m_userPrefs.m_HighResDisplay = m_highRes != 0; }

// ---- keyboard ---------------------------------------------------------------------------------

CKeyboardSettingsPage::CKeyboardSettingsPage(CWnd* parent) : CSettingsPage(kKeyboardTemplate, parent) {}

BOOL CKeyboardSettingsPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const int type = GetAppSettings()->m_userPrefs.m_KeyboardType;
  // Type 1 is the pop-up keyboard and type 2 the attached one; any other value selects "None".
  CheckRadioButton(101, 103, type == 1 ? 102 : type == 2 ? 103 : 101);
  return TRUE;
}

void CKeyboardSettingsPage::StoreValues() {
  // "None" is stored as 3, so a setting of 0 shows as "None" and becomes 3 once stored. The
  // buttons are read directly, without members in between, so the dialog's window must still exist
  // here.
  const int type = IsChecked(this, 103) ? 2 : IsChecked(this, 102) ? 1 : 3;
  GetAppSettings()->m_userPrefs.SetKeyboardType(type);
}

void CKeyboardSettingsPage::AfterSave() {
  // The shell's own input panel stays away from the program while the
  // program shows its keyboard.
  HKEY key = nullptr;
  // The key is opened, not created: where it does not exist, nothing is registered and the page
  // carries on silently.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kExclusionKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  const CString path = GetProgramFolder() + u"\\Plotmark.exe";
  // This reads the stored type, so StoreValues must have run before. With no program keyboard the
  // entry is removed, which lets the shell's panel appear again.
  if (GetAppSettings()->m_userPrefs.m_KeyboardType == 3) {
    RegDeleteValueW(key, path.GetString());
  } else {
    // The program's path serves as both the value's name and its data, which is why the delete
    // above needs only the path. The size is in bytes and includes the terminator: a path of 20
    // characters takes 42.
    RegSetValueExW(key, path.GetString(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.GetString()),
                   static_cast<DWORD>((path.GetLength() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
}

// ---- language ---------------------------------------------------------------------------------

CLanguageSettingsPage::CLanguageSettingsPage(CWnd* parent, bool restartNotice)
    : CSettingsPage(kLanguageTemplate, parent), m_restartNotice(restartNotice) {}

BOOL CLanguageSettingsPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  // Each subfolder of the languages folder is one language, and the folder's name is the text
  // offered and stored. Without that folder the list stays empty.
  const CString folder = GetLanguagesFolder();
  if (!folder.IsEmpty()) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(JoinPath(folder, u"*").GetString(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      int index = 0;
      do {
        // In a do-while loop continue jumps to the condition, so FindNextFileW still moves on. The
        // dot test drops "." and ".." along with other names that start with a dot.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.cFileName[0] == u'.') continue;
        ComboAdd(this, 101, data.cFileName, static_cast<DWORD_PTR>(index++));
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  // The first source that is not empty wins: the user's preference, then the program's registry
  // key, then the maker's key, and last "English".
  CString current = GetAppSettings()->m_userPrefs.m_Language;
  if (current.IsEmpty()) RegReadString(kProgramKey, u"Language", current);
  if (current.IsEmpty()) RegReadString(kMakerKey, u"Language", current);
  if (current.IsEmpty()) current = u"English";
  SendDlgItemMessage(101, CB_SETCURSEL, static_cast<WPARAM>(-1));
  for (int i = 0; i < ComboCount(this, 101); ++i) {
    // ComboSelectedText reads only the selected entry, so each entry is selected in turn to
    // compare it. A mismatch clears the selection again; if no folder bears the name, the combo
    // ends with none and StoreValues leaves the preference alone.
    SendDlgItemMessage(101, CB_SETCURSEL, static_cast<WPARAM>(i));
    if (ComboSelectedText(this, 101) == current) break;
    SendDlgItemMessage(101, CB_SETCURSEL, static_cast<WPARAM>(-1));
  }
  return TRUE;
}

void CLanguageSettingsPage::StoreValues() {
  // Without a selection the language stays as it was.
  if (ComboSelection(this, 101) >= 0) GetAppSettings()->m_userPrefs.SetLanguage(ComboSelectedText(this, 101));
}

void CLanguageSettingsPage::AfterSave() {
  // The flag given to the constructor alone decides on the notice; the old and new language are
  // not compared.
  if (m_restartNotice)
    Message(this, u"#10054844:Program must be restarted for changes to take effect.", u"#10054845:Language",
            MB_OK | MB_ICONEXCLAMATION);
}

// ---- errors and warnings ----------------------------------------------------------------------

CErrorsWarningsPage::CErrorsWarningsPage(CWnd* parent) : CSettingsPage(kErrorsTemplate, parent) {
  // Flash and beep are read through accessors, while StoreValues writes m_WarnFlash and m_WarnBeep
  // directly. Keep the two sides in step when either changes.
  const CUserPrefs& p = GetAppSettings()->m_userPrefs;
  m_flash = p.FlashOnWarning() ? 1 : 0;
  m_beep = p.BeepOnWarning() ? 1 : 0;
  m_logBeep = p.m_LogBeep ? 1 : 0;
  m_confirmClose = p.m_ConfirmBoundaryClose ? 1 : 0;
}

void CErrorsWarningsPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Check(dx, 101, m_flash);
  DDX_Check(dx, 102, m_beep);
  DDX_Check(dx, 103, m_logBeep);
  DDX_Check(dx, 104, m_confirmClose);
}

void CErrorsWarningsPage::StoreValues() {
  CUserPrefs& p = GetAppSettings()->m_userPrefs;
  p.m_WarnFlash = m_flash != 0;
  p.m_WarnBeep = m_beep != 0;
  p.m_LogBeep = m_logBeep != 0;
  p.m_ConfirmBoundaryClose = m_confirmClose != 0;
}

// ---- map display list -------------------------------------------------------------------------

CMapDisplayListPage::CMapDisplayListPage(CWnd* parent) : CSettingsPage(kMapDisplayListTemplate, parent) {}

BOOL CMapDisplayListPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  // The position in this table is the template number: it becomes the item data and later indexes
  // m_templates, so the order must match the catalog's.
  static const char16_t* const kNames[kDisplayTemplateCount] = {
      u"#10054538:Default", u"#10054846:Field Records", u"#10054540:Mapping",
      u"#10054541:Sensor",  u"#10054542:VRA",           u"#10054543:Real-Time VRA"};
  for (int i = 0; i < kDisplayTemplateCount; ++i) ComboAdd(this, 101, TranslateText(kNames[i]), static_cast<DWORD_PTR>(i));
  CDataItemCatalog* catalog = GetDataItemCatalog();
  // Without a catalog the page still opens, with template 0 selected and blank slots.
  m_template = catalog ? catalog->GetCurrentTemplate() : 0;
  ComboSelectData(this, 101, static_cast<DWORD_PTR>(m_template));
  // ShowSlots reads m_template, so it comes after the assignment.
  ShowSlots();
  return TRUE;
}

void CMapDisplayListPage::ShowSlots() {
  CDataItemCatalog* catalog = GetDataItemCatalog();
  for (int slot = 0; slot < kDisplaySlotCount; ++slot) {
    // An id of 0 means an empty slot. A missing catalog also gives 0, so the next line uses the
    // catalog only when there is one.
    const std::int32_t id = catalog ? catalog->m_templates[m_template].slots[slot] : 0;
    SetText(this, 201 + slot, id ? catalog->GetItemLabel(id) : CString());
  }
}

BOOL CMapDisplayListPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  CDataItemCatalog* catalog = GetDataItemCatalog();
  if (id == 101 && code == CBN_SELCHANGE) {
    // This changes which template the page shows and edits; the catalog's current template is not
    // set here.
    m_template = static_cast<int>(ComboSelectedData(this, 101, m_template));
    ShowSlots();
    return TRUE;
  }
  if (code == BN_CLICKED && catalog && id >= 201 && id <= 206) {
    // The slot is a reference into the catalog, so the assignment after OK takes effect in memory
    // at once. Button 204, for example, stands for slot 3.
    std::int32_t& slot = catalog->m_templates[m_template].slots[id - 201];
    // The picker writes through a reference, so it gets a copy, and the slot changes only when the
    // picker ends with OK.
    std::int32_t chosen = slot;
    CSelectDataItemDlg picker(this, m_template, chosen);
    if (picker.DoModal() == IDOK) slot = chosen;
    ShowSlots();
    return TRUE;
  }
  if (code == BN_CLICKED && catalog && id >= 301 && id <= 306) {
    // Writing 0 empties the slot, and ShowSlots then blanks its button.
    catalog->m_templates[m_template].slots[id - 301] = 0;
    ShowSlots();
    return TRUE;
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

void CMapDisplayListPage::OnOK() {
  // The edits are already in the catalog, so there are no members to copy here. Without a catalog
  // the page just closes.
  if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SaveTemplates();
  EndDialog(IDOK);
}

// ---- select data item -------------------------------------------------------------------------

CSelectDataItemDlg::CSelectDataItemDlg(CWnd* parent, int, std::int32_t& itemId)
    : CSettingsPage(kSelectDataItemTemplate, parent), m_itemId(itemId) {}

BOOL CSelectDataItemDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  // The tree must be attached to its control before items can be inserted through it.
  m_tree.SubclassDlgItem(101, this);
  CTreeCtrl* tree = &m_tree;
  CDataItemCatalog* catalog = GetDataItemCatalog();
  // With no catalog the tree stays empty, OnOK finds no selection, and the dialog can only be left
  // by cancelling.
  if (!catalog) return TRUE;
  HTREEITEM root = tree->InsertItem(TranslateText(u"#10054544:Data Items"));
  tree->SetItemData(root, 0);
  struct Group {
    const char16_t* name;
    const CIdTextList* items;
  } groups[] = {{u"#10054545:GPS", &catalog->m_gpsItems},
                {u"#10054546:Mapping", &catalog->m_logItems},
                {u"#10054547:Sensor", &catalog->m_sensorItems},
                {u"#10054548:VRA", &catalog->m_rateItems}};
  HTREEITEM selected = nullptr;
  for (int g = 0; g < 4; ++g) {
    HTREEITEM group = tree->InsertItem(TranslateText(groups[g].name), root);
    // The groups take 1 to 4 as item data and the root takes 0, which lets OnOK tell them from
    // real items by number alone.
    tree->SetItemData(group, static_cast<DWORD_PTR>(g + 1));
    for (auto* n = groups[g].items->head(); n; n = n->next) {
      HTREEITEM item = tree->InsertItem(n->value.name, group);
      tree->SetItemData(item, static_cast<DWORD_PTR>(n->value.id));
      // Remembers the entry of the slot's present item, to be selected once the tree is complete.
      // If an id occurs in several groups, the last one is taken.
      if (n->value.id == m_itemId) selected = item;
    }
  }
  tree->Expand(root, TVE_EXPAND);
  if (selected) tree->SelectItem(selected);
  return TRUE;
}

void CSelectDataItemDlg::OnOK() {
  CTreeCtrl* tree = &m_tree;
  HTREEITEM item = tree->GetSafeHwnd() ? tree->GetSelectedItem() : nullptr;
  // Returning without EndDialog keeps the dialog open until a real item is chosen; the test on the
  // item's number below works the same way.
  if (!item) return;
  const auto data = static_cast<std::int32_t>(tree->GetItemData(item));
  // The root and the groups carry 0 to 4; items are numbered from 100.
  if (data < 100) return;
  // m_itemId refers to the caller's variable, so the choice is handed over here, just before the
  // dialog closes.
  m_itemId = data;
  EndDialog(IDOK);
}
