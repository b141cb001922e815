// The base of every page of the device setup sheet, and a small builder that
// lays out a page's controls in rows: each page keeps the values of its keys
// in fields, reads them from its setup's section once, shows them in its
// controls, takes them back when it is left and writes them when the sheet
// ends with OK.
#pragma once

#include <vector>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_edits.h"
#include "platform/cstring.h"

class CIniFile;

// Builds a page template from top to bottom. Each call places one row; the
// ids are those of the page's controls.
class CPageTemplateBuilder {
 public:
  CPageTemplateBuilder(UINT id, const char16_t* caption);
  CPageTemplateBuilder& Heading(const char16_t* text, int id = -1);
  CPageTemplateBuilder& Text(int id, const char16_t* text, int lines = 1, bool hidden = false);
  CPageTemplateBuilder& Radio(int id, const char16_t* text, bool first);
  CPageTemplateBuilder& Check(int id, const char16_t* text);
  // A label (labelId may be -1) left of an edit, with an optional unit
  // label; a long label takes two lines (labelLines 2).
  CPageTemplateBuilder& Edit(int id, const char16_t* label, int labelId = -1, DWORD style = 0, bool hidden = false,
                             int unitId = -1, const char16_t* unit = nullptr, int labelLines = 1);
  // A label left of a drop-down list, with an optional unit label after it.
  CPageTemplateBuilder& Combo(int id, const char16_t* label, int labelId = -1, bool sorted = false,
                              bool hidden = false, int unitId = -1, const char16_t* unit = nullptr, int labelLines = 1);
  CPageTemplateBuilder& Spin(int editId, int spinId, const char16_t* label, int labelId = -1);
  CPageTemplateBuilder& Button(int id, const char16_t* text);
  // A free item (its coordinates are given by the caller; y < 0: this row).
  CPageTemplateBuilder& Item(const DialogItem& item, int height);
  // The next row takes the place of the last one: a group of controls shown
  // instead of another at the same place.
  CPageTemplateBuilder& InPlaceOfLast();
  // Registers the template (kept for the program's life) and returns it.
  const DialogTemplate& Register();

 private:
  void NextRow(int height);

  DialogTemplate m_t;
  int m_y = 4;
  int m_rowTop = 4;  // where the last row started
};

// Formats the program writes: "%d", "%ld", "%lf", "%0.2lf".
CString IntText(long value);
CString RealText(double value);
CString Real2Text(double value);
// A number as an edit shows it ("%g").
CString ShownReal(double value);
// Parses a key's text as "%d" / "%lf" would; false leaves the value as it was.
bool ParseIntText(const CString& text, long& value);
bool ParseRealText(const CString& text, double& value);

class CDeviceSetupPage : public CCePage {
 public:
  CDeviceSetupPage(UINT templateId, const char16_t* title, int setupNumber, CIniFile* ini);

  BOOL OnInitDialog() override;
  // Leaving the page keeps the page's values; a bad value keeps the page.
  BOOL OnKillActive() override;
  // The sheet's OK: a page that has been shown writes its keys.
  BOOL OnApply() override;

  // Keeps what the controls show in the fields (before the page is taken
  // out of the sheet); no checks, no messages.
  void KeepEntries() {
    if (GetSafeHwnd()) TakeValues(false);
  }
  // After the sheet's OK: a page that was shown, then taken out and put back
  // without being shown again, writes the entries it keeps.
  void StorePending() {
    if (m_shown && !m_stored) {
      StoreValues();
      m_stored = true;
    }
  }
  int GetSetupNumber() const { return m_setupNumber; }
  bool IsLoaded() const { return m_loaded; }

 protected:
  // Reads the keys into the fields (once per sheet).
  virtual void LoadValues() {}
  // Puts the fields into the controls.
  virtual void ShowValues() {}
  // Takes the controls into the fields; with check, a bad value shows its
  // message and the answer is false.
  virtual bool TakeValues(bool /*check*/) { return true; }
  // Writes the fields.
  virtual void StoreValues() {}

  void EnsureLoaded() {
    if (!m_loaded) {
      m_loaded = true;
      LoadValues();
    }
  }
  CString Read(const char16_t* key, const char16_t* defaultValue) const;
  long ReadInt(const char16_t* key, const char16_t* defaultValue, long preset) const;
  double ReadReal(const char16_t* key, const char16_t* defaultValue, double preset) const;
  void Write(const char16_t* key, const CString& value);
  // A channel's key "CH<n>" of the rate controllers: its fixed rate, or -1
  // when the channel follows the variable rate. Reading gives 0 for the
  // variable channel and for any other negative rate.
  double ReadChannel(int channel, bool& variable) const;
  void WriteChannel(int channel, bool variable, double rate);

  // Every edit box of the page opens the on-screen keyboard when tapped; a
  // page gives its captions and its number boxes before it is shown.
  CKeyboardEditSet m_keyboardEdits;
  // The boxes whose keyboard opens on its numbers page (besides those of
  // the ES_NUMBER style).
  std::vector<int> m_numberEdits;

  // Control helpers.
  CString GetText(int id) const;
  void SetText(int id, const CString& text);
  bool IsChecked(int id) const;
  void SetChecked(int id, bool on);
  void Show(int id, bool on);
  void Enable(int id, bool on);
  // The checked radio of ids first .. first + count - 1 as an index; -1 none.
  int CheckedRadio(int first, int count) const;
  void CheckRadio(int first, int count, int index);
  void ComboFill(int id, const std::vector<std::pair<CString, long>>& entries);
  // Selects the entry carrying the value; false (nothing selected) when none does.
  bool ComboSelectValue(int id, long value);
  bool ComboSelectText(int id, const CString& text);
  long ComboValue(int id, long none) const;
  CString ComboText(int id) const;
  int Message(const char16_t* text, const char16_t* caption, UINT type);

  int m_setupNumber;
  CIniFile* m_ini;
  CString m_section;
  bool m_loaded = false;
  bool m_stored = false;
  bool m_shown = false;
};
