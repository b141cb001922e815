/*
 * Turns the text of "lang.dat" into entries, settles on one and starts "Setup.exe" with it.
 * RunLangstart owns the entries; the dialog keeps a reference to them, and its list items and
 * result point into them, so the vector must stay unchanged until the arguments are built. An
 * empty list starts the setup without a language and a single entry is taken without asking. With
 * more entries the dialog preselects by the user's language identifier, and an unattended run
 * accepts that choice.
 */
#include "install/langstart/langstart.h"

#include <cstdlib>
#include <cstring>

#include "install/common/install_common.h"

namespace install {

namespace {

// CBS_SORT orders the list by its text, so a list position says nothing about the position in the
// entries. The combo box's height of 80 includes its opened list.
const DialogTemplate kLanguageTemplate{
    CLanguageDialog::kTemplate, u"Install", DS_MODALFRAME | WS_POPUP | WS_CAPTION | DS_CENTER, 200, 80,
    u"MS Sans Serif", 8,
    {{-1, kStatic, SS_LEFT, u"Select the language for this installation from the choices below:", 7, 7, 186, 20},
     {CLanguageDialog::kList, kComboBox, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, u"", 7, 30, 186, 80},
     {IDOK, kButton, BS_DEFPUSHBUTTON, u"OK", 90, 58, 50, 14},
     {IDCANCEL, kButton, BS_PUSHBUTTON, u"Cancel", 143, 58, 50, 14}}};

// An empty start matches nothing, although by length alone it would begin every text.
bool StartsWithNoCase(const CString& text, const CString& start) {
  return !start.IsEmpty() && text.GetLength() >= start.GetLength() &&
         platform::EqualsNoCase(text.Left(start.GetLength()).view(), start.view());
}

}  // namespace

std::vector<LanguageEntry> ReadLanguageList(const std::string& data) {
  std::vector<LanguageEntry> entries;
  size_t pos = 0;
  std::string line;
  while (ReadLine255(data, pos, line)) {
    if (line.empty()) break;
    // Three fields between commas, taken as written; text after a third comma is ignored.
    std::vector<std::string> f(1);
    for (char c : line) {
      if (c == ',') {
        // Leaves the loop at the third comma: "English,409,English (US),extra" gives three fields,
        // and "extra" is never stored.
        if (f.size() == 3) break;
        f.emplace_back();
      } else {
        f.back().push_back(c);
      }
    }
    if (f.size() < 3) continue;
    // Each field is cut to 63 bytes, not characters, so the entry's text can be shorter than in
    // the file.
    for (auto& field : f) field = field.substr(0, 63);
    entries.push_back(LanguageEntry{f[0], f[1], f[2]});
  }
  return entries;
}

// Characters that are not hexadecimal digits are skipped, not refused: "\"0x0413\"" with its
// quotes still gives 0x0413, and "0x0416 x" gives 0x0416. Text without digits gives 0, and digits
// beyond the width of unsigned push the first ones out.
unsigned ParseHexLangId(const std::string& text) {
  size_t i = text.rfind("0x", 0) == 0 ? 2 : 0;
  unsigned value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit >= 0) value = (value << 4) + static_cast<unsigned>(digit);
  }
  return value;
}

// The first matching prefix wins, so "de_AT" and "de_CH" must stand before "de". "de_AT.UTF-8"
// gives 0x0C07, while "de_DE.UTF-8" falls through to "de" and gives 0x0407.
unsigned UserDefaultLangId() {
  static const struct {
    const char* prefix;
    unsigned id;
  } table[] = {{"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"de", 0x0407}, {"en_GB", 0x0809}, {"en_AU", 0x0C09},
               {"en_CA", 0x1009}, {"en", 0x0409}, {"fr_CA", 0x0C0C}, {"fr", 0x040C}, {"es_MX", 0x080A},
               {"es", 0x0C0A}, {"it", 0x0410}, {"nl", 0x0413}, {"pt_BR", 0x0416}, {"pt", 0x0816},
               {"da", 0x0406}, {"sv", 0x041D}, {"nb", 0x0414}, {"fi", 0x040B}, {"pl", 0x0415},
               {"cs", 0x0405}, {"hu", 0x040E}, {"ru", 0x0419}, {"ja", 0x0411}, {"zh_CN", 0x0804}};
  const char* lang = nullptr;
  // Stops at the first variable that is set and not empty, so an empty LC_ALL does not hide LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if ((lang = std::getenv(name)) && *lang) break;
  if (lang && *lang)
    for (const auto& t : table)
      if (std::strncmp(lang, t.prefix, std::strlen(t.prefix)) == 0) return t.id;
  return 0x0409;
}

CLanguageDialog::CLanguageDialog(const std::vector<LanguageEntry>& entries, unsigned userLangId)
    : CDialog(kTemplate), m_entries(entries), m_user(userLangId) {
  SetTemplate(&kLanguageTemplate);
}

// Fills the list and notes the first name for each of three ranks: same identifier, same primary
// language, value "English". The selection is made only after the list is full.
BOOL CLanguageDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  auto* list = static_cast<CComboBox*>(GetDlgItem(kList));
  CString exact, same, english;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const LanguageEntry& e = m_entries[i];
    const CString name = NarrowToWide(e.displayName);
    const int item = list->AddString(name);
    // The pointer is tied to the item, so it still leads to the right entry when sorting moves the
    // item.
    list->SetItemDataPtr(item, const_cast<LanguageEntry*>(&e));
    const unsigned id = ParseHexLangId(e.langId) & 0xFFFF;
    if (id == (m_user & 0xFFFF)) {
      if (exact.IsEmpty()) exact = name;
    } else if ((id & 0x3FF) == (m_user & 0x3FF)) {
      if (same.IsEmpty()) same = name;
    } else if (platform::EqualsNoCase(NarrowToWide(e.value).view(), u"English")) {
      if (english.IsEmpty()) english = name;
    }
  }
  m_preselected = 0;
  // The names are looked up again because a later AddString can shift the positions returned
  // earlier. When none of the three is found, the first item stays selected.
  for (const CString& wanted : {exact, same, english}) {
    if (wanted.IsEmpty()) continue;
    int found = -1;
    for (int i = 0; i < list->GetCount() && found < 0; ++i) {
      CString text;
      list->GetLBText(i, text);
      if (StartsWithNoCase(text, wanted)) found = i;
    }
    if (found >= 0) {
      m_preselected = found;
      break;
    }
  }
  list->SetCurSel(m_preselected);
  return TRUE;
}

void CLanguageDialog::OnOK() {
  auto* list = static_cast<CComboBox*>(GetDlgItem(kList));
  const int item = list->GetCurSel();
  // Read before the base class closes the dialog. Without a selection the result stays null, which
  // RunLangstart answers with -1.
  if (item >= 0) m_result = static_cast<const LanguageEntry*>(list->GetItemDataPtr(item));
  CDialog::OnOK();
}

int RunLangstart(const std::string& folder, unsigned userLangId) {
  std::string data;
  ReadHostFile(folder + "/lang.dat", data);
  const std::vector<LanguageEntry> entries = ReadLanguageList(data);
  std::vector<std::string> argv{folder + "/Setup.exe"};
  const LanguageEntry* chosen = nullptr;
  if (entries.size() == 1) {
    chosen = &entries[0];
  } else if (entries.size() > 1) {
    CLanguageDialog dialog(entries, userLangId);
    if (IsUnattended()) {
      // Unattended: the language the list would preselect.
      dialog.Create(kLanguageTemplate.id);
      dialog.OnOK();
      if (IsWindow(dialog.GetSafeHwnd())) dialog.DestroyWindow();
    } else if (dialog.DoModal() != IDOK) {
      return -1;
    }
    chosen = dialog.m_result;
    if (!chosen) return -1;
  }
  if (chosen) {
    // The identifier goes out as written in the file, not as the parsed number: "0x0407" gives
    // "/l0x0407".
    argv.push_back("/l" + chosen->langId);
    argv.push_back("/a" + chosen->value);
  }
  return RunProcess(argv);
}

}  // namespace install
