// Small helpers that reach a dialog's or page's controls by id: enable,
// show, check boxes, texts, and combo boxes whose entries carry item data.
#pragma once

#include <initializer_list>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/window.h"

namespace ui_controls {

void Enable(CWnd* dlg, int id, bool on);
void Show(CWnd* dlg, int id, bool on);
bool IsChecked(const CWnd* dlg, int id);
void SetChecked(CWnd* dlg, int id, bool on);
CString GetText(const CWnd* dlg, int id);
void SetText(CWnd* dlg, int id, const CString& text);

// Combo boxes and list boxes by id: entries with item data.
void ComboClear(CWnd* dlg, int id);
int ComboAdd(CWnd* dlg, int id, const CString& text, DWORD_PTR data);
int ComboCount(const CWnd* dlg, int id);
// Selects the entry with this item data; false (and no selection) when none has it.
bool ComboSelectData(CWnd* dlg, int id, DWORD_PTR data);
// The selected entry's item data, or `none` while nothing is selected.
long long ComboSelectedData(const CWnd* dlg, int id, long long none);
int ComboSelection(const CWnd* dlg, int id);
CString ComboSelectedText(const CWnd* dlg, int id);

// Number boxes. The text a number box takes: digits, with at most one
// decimal point where the value has decimals, and a leading minus where it
// may be negative; blanks around it are ignored, an empty text is no number.
enum class NumberText { kWhole, kSignedWhole, kDecimal, kSignedDecimal };
bool IsNumberText(const CString& text, NumberText kind);
// The data exchange's check of a number box: on save and validate, an enabled
// box whose text is not a number of its kind is refused with the message of
// the data exchange ("Please enter a number.", "Please enter an integer.")
// and the exchange fails: the page stays open with the box's text selected.
// A disabled box (its value not in use) and loading are left alone.
void DDV_NumberText(CDataExchange* dx, int id, NumberText kind);

// A translated message box owned by the page.
int Message(CWnd* owner, const char16_t* text, const char16_t* caption, UINT type);

// A message with its "%s", "%d", "%lf" ... replaced in order by the texts
// ("%%" stays "%"): a translated message is never used as a format, since a
// language file could ask for more values than are passed.
CString FillPlaceholders(const char16_t* pattern, std::initializer_list<CString> values);

// "COM%ld" followed by ": " and the friendly name when one is known.
CString PortLabel(int port, const CString& friendlyName);

}  // namespace ui_controls
