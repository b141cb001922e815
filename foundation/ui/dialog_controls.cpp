/*
 * Wraps the window messages and calls for dialog controls so that pages can work with ids and
 * plain values. The combo helpers build on one another: selection by data walks the entries
 * counted by ComboCount, and the readers start from ComboSelection, where a negative index means
 * nothing is selected. DDV_NumberText joins GetText and IsNumberText into a check for the data
 * exchange. The remaining functions build or show message texts.
 */
#include "foundation/ui/dialog_controls.h"

#include <string>

#include "foundation/text/translate.h"

namespace ui_controls {

void Enable(CWnd* dlg, int id, bool on) {
  if (CWnd* c = dlg->GetDlgItem(id)) c->EnableWindow(on ? TRUE : FALSE);
}

void Show(CWnd* dlg, int id, bool on) {
  if (CWnd* c = dlg->GetDlgItem(id)) c->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

// Only BST_CHECKED counts, so a three-state box in its indeterminate state reads as false.
bool IsChecked(const CWnd* dlg, int id) { return dlg->IsDlgButtonChecked(id) == BST_CHECKED; }

void SetChecked(CWnd* dlg, int id, bool on) { dlg->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

CString GetText(const CWnd* dlg, int id) {
  CString text;
  dlg->GetDlgItemText(id, text);
  return text;
}

void SetText(CWnd* dlg, int id, const CString& text) { dlg->SetDlgItemText(id, text.GetString()); }

bool IsNumberText(const CString& text, NumberText kind) {
  int i = 0, end = text.GetLength();
  while (i < end && (text[i] == u' ' || text[i] == u'\t')) ++i;
  while (end > i && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  const bool sign = kind == NumberText::kSignedWhole || kind == NumberText::kSignedDecimal;
  const bool decimals = kind == NumberText::kDecimal || kind == NumberText::kSignedDecimal;
  // The minus is taken only as the first character after the blanks, so "-5" passes and "- 5" or
  // "5-" does not.
  if (sign && i < end && text[i] == u'-') ++i;
  bool digit = false, point = false;
  for (; i < end; ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      digit = true;
    } else if (c == u'.' && decimals && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required: with decimals allowed, ".5" and "5." pass, but "." and "-"
  // alone do not.
  return digit;
}

void DDV_NumberText(CDataExchange* dx, int id, NumberText kind) {
  if (!dx->m_bSaveAndValidate) return;
  // This also makes the box the current one of the exchange, which is how Fail knows where to put
  // the focus.
  const HWND box = dx->PrepareEditCtrl(id);
  if (!box || !::IsWindowEnabled(box)) return;
  if (IsNumberText(GetText(dx->m_pDlgWnd, id), kind)) return;
  const bool whole = kind == NumberText::kWhole || kind == NumberText::kSignedWhole;
  AfxMessageBox(whole ? u"Please enter an integer." : u"Please enter a number.",
                MB_ICONEXCLAMATION);
  dx->Fail();
}

void ComboClear(CWnd* dlg, int id) { dlg->SendDlgItemMessage(id, CB_RESETCONTENT); }

int ComboAdd(CWnd* dlg, int id, const CString& text, DWORD_PTR data) {
  const int i = static_cast<int>(dlg->SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString())));
  // In a sorted box the new entry can land anywhere, so the data goes to the index the box
  // returned. A negative index is an error code and is passed on to the caller.
  if (i >= 0) dlg->SendDlgItemMessage(id, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(data));
  return i;
}

int ComboCount(const CWnd* dlg, int id) { return static_cast<int>(dlg->SendDlgItemMessage(id, CB_GETCOUNT)); }

bool ComboSelectData(CWnd* dlg, int id, DWORD_PTR data) {
  const int n = ComboCount(dlg, id);
  for (int i = 0; i < n; ++i) {
    // When several entries carry the same data, the first one is selected.
    if (static_cast<DWORD_PTR>(dlg->SendDlgItemMessage(id, CB_GETITEMDATA, static_cast<WPARAM>(i))) == data) {
      dlg->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(i));
      return true;
    }
  }
  // An index of -1 clears the selection, so an old choice does not remain after a failed search.
  dlg->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(-1));
  return false;
}

int ComboSelection(const CWnd* dlg, int id) { return static_cast<int>(dlg->SendDlgItemMessage(id, CB_GETCURSEL)); }

long long ComboSelectedData(const CWnd* dlg, int id, long long none) {
  const int i = ComboSelection(dlg, id);
  // Choose a value for none that no entry carries, or the two cases look alike to the caller.
  if (i < 0) return none;
  return static_cast<long long>(dlg->SendDlgItemMessage(id, CB_GETITEMDATA, static_cast<WPARAM>(i)));
}

CString ComboSelectedText(const CWnd* dlg, int id) {
  const int i = ComboSelection(dlg, id);
  if (i < 0) return CString();
  const int length = static_cast<int>(dlg->SendDlgItemMessage(id, CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
  // The extra character holds the terminator. An error length is negative and counts as 0, which
  // still leaves room for one character.
  std::u16string buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
  dlg->SendDlgItemMessage(id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
  return CString(buffer.c_str());
}

int Message(CWnd* owner, const char16_t* text, const char16_t* caption, UINT type) {
  return ::MessageBoxW(owner ? owner->GetSafeHwnd() : nullptr, TranslateText(text),
                       TranslateText(caption), type);
}

CString PortLabel(int port, const CString& friendlyName) {
  CString text;
  text.Format(u"COM%ld", static_cast<long>(port));
  if (!friendlyName.IsEmpty()) text += CString(u": ") + friendlyName;
  return text;
}


// Copies the pattern and puts the next value in place of each placeholder. "%s of %5.1lf, 100%%"
// with A and B gives "A of B, 100%": for the second placeholder the scan skips 5, the point, 1 and
// l, and stops at f.
CString FillPlaceholders(const char16_t* pattern, std::initializer_list<CString> values) {
  CString out;
  auto next = values.begin();
  for (const char16_t* p = pattern; *p; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    if (p[1] == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    const char16_t* q = p + 1;
    while (*q == u'l' || *q == u'.' || (*q >= u'0' && *q <= u'9')) ++q;
    // A pattern that ends inside a placeholder loses that unfinished piece.
    if (!*q) break;
    // With too few values the placeholder is replaced by nothing; surplus values are ignored.
    if (next != values.end()) out += *next++;
    p = q;
  }
  return out;
}

}  // namespace ui_controls
