#include "jobs/page/page_helpers.h"

#include <string>

#include "foundation/records/record.h"
#include "foundation/records/units.h"
#include "foundation/text/translate.h"

CString DescOf(CRecord* record) { return record ? record->GetDesc() : CString(); }

double InDefaultAreaValue(const CQuantity& area) { return area.ConvertTo(GetDefaultAreaUnit()).GetValue(); }

void CreateArialFont(CFont& font, int height, int weight) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = GetUiCharset();
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
  font.CreateFontIndirect(&lf);
}

void CreateGridInPlaceOf(CWnd* dialog, int placeholderId, CSpreadSheet& grid, UINT gridId) {
  CWnd* place = dialog->GetDlgItem(placeholderId);
  CRect r;
  place->GetWindowRect(&r);
  dialog->ScreenToClient(&r);
  place->ShowWindow(SW_HIDE);
  grid.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, r.left, r.top, r.right, r.bottom, dialog, gridId);
  grid.SetOwnerWindow(dialog);
}
