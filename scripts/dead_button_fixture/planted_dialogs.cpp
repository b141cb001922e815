/*
 * Sets up dialogs whose buttons reach a handler by different routes: a message map entry, the base
 * class's map, an OnCommand override and an id range. Button 202 has no route at all. The
 * templates also differ in form, from a registered constant to a list filled by a function and a
 * builder chain.
 */
#include "planted_dialogs.h"

namespace {

constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;

const DialogTemplate kPlantedTemplate{
    IDD_PLANTED, u"Planted", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
    {
        {201, kButton, kPush, u"Show", 4, 4, 60, 14},
        // Greyed until a choice is made, and then it does nothing.
        {202, kButton, kPush | WS_DISABLED, u"Planted", 4, 20, 60, 14},
        {IDC_PLANTED_BASE, kButton, kPush, u"Base", 4, 36, 60, 14},
        {204, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"A box read on Ok", 4, 52, 60, 14},
        {IDOK, kButton, kPush, u"Ok", 4, 68, 60, 14},
    }};
DialogTemplateRegistrar g_planted(kPlantedTemplate);

std::vector<DialogItem> RoutedItems() {
  std::vector<DialogItem> items;
  items.push_back({301, kButton, kPush, u"First", 4, 4, 60, 14});
  items.push_back({302, kButton, kPush, u"Second", 4, 20, 60, 14});
  items.push_back({310, kButton, kPush, u"Alone", 4, 36, 60, 14});
  return items;
}

}  // namespace

const DialogTemplate& RoutedTemplate() {
  static const DialogTemplate t{IDD_ROUTED, u"Routed", WS_POPUP, 156, 100, u"MS Sans Serif", 8, RoutedItems()};
  return t;
}

// CPlantedDlg's map has no entry for this button, so a click on it is looked up here through the
// base map.
BEGIN_MESSAGE_MAP(CPlantedBase, CDialog)
  ON_BN_CLICKED(IDC_PLANTED_BASE, OnBase)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CPlantedDlg, CPlantedBase)
  ON_BN_CLICKED(201, OnShow)
END_MESSAGE_MAP()

CPlantedDlg::CPlantedDlg() : CPlantedBase(IDD_PLANTED) {}

BOOL CRoutedDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  // 301 and 302 count only when clicked, while 310 is taken with any notification code. The rest
  // goes to CDialog.
  if (HIWORD(wParam) == BN_CLICKED && id >= 301 && id <= 302) return TRUE;
  if (id == 310) return TRUE;
  return CDialog::OnCommand(wParam, lParam);
}

namespace {
const DialogTemplate& BuiltTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(IDD_BUILT, u"Built")
                                       .Check(101, u"Use")
                                       .Button(401, u"One")
                                       .Button(402, u"Two")
                                       .Register();
  return t;
}
}  // namespace

// One entry covers both 401 and 402, and OnRange gets the id.
BEGIN_MESSAGE_MAP(CBuiltPage, CPropertyPage)
  ON_CONTROL_RANGE(BN_CLICKED, 401, 402, OnRange)
END_MESSAGE_MAP()

CBuiltPage::CBuiltPage() : CPropertyPage(BuiltTemplate().id) {}
