// The language chooser: lets the user choose the language of the
// installation from "lang.dat" and starts "Setup.exe" with it.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace install {

struct LanguageEntry {
  std::string value;        // given to the setup program, compared with "English"
  std::string langId;       // the language identifier in hexadecimal, as written
  std::string displayName;  // shown in the list
};

// The entries of "lang.dat" as text: lines with at least two commas, up to
// the first empty line, each field as written (blanks and quotes kept). The
// setup program gets the value and the identifier as arguments of their own,
// never through a shell, so no text in them can add another argument.
std::vector<LanguageEntry> ReadLanguageList(const std::string& data);
unsigned ParseHexLangId(const std::string& text);
// The user's default language identifier (from LANG; English, US when unknown).
unsigned UserDefaultLangId();

class CLanguageDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 102;
  static constexpr int kList = 1000;
  CLanguageDialog(const std::vector<LanguageEntry>& entries, unsigned userLangId);
  BOOL OnInitDialog() override;
  void OnOK() override;
  // The list item to preselect (by the rules of the user language).
  int Preselected() const { return m_preselected; }
  const LanguageEntry* m_result = nullptr;

 private:
  const std::vector<LanguageEntry>& m_entries;
  unsigned m_user;
  int m_preselected = 0;
};

// The whole run: reads the list in the folder, chooses and starts
// "Setup.exe" there with "/l<id>" and "/a<value>"; returns its status, or
// -1 when nothing was started.
int RunLangstart(const std::string& folder, unsigned userLangId);

}  // namespace install
