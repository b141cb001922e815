/*
 * Builds the interface's Arial fonts from a zeroed LOGFONTW, so fields not set stay at their
 * defaults.
 */
#include "foundation/ui/ui_font.h"

#include <string>

#include "foundation/text/translate.h"

void CreateArialFont(CFont& font, int height, int weight) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = GetUiCharset();
  // Six characters include the terminating null.
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
  font.CreateFontIndirect(&lf);
}
