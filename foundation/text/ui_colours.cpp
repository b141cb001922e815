/*
 * Holds one shared set of colours and one brush; the button colours read as 0, black, until
 * InitUiColours has run.
 */
#include "foundation/text/ui_colours.h"

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/gdi.h"

namespace {

// Deleted with the program's other statics at exit.
CBrush& BackgroundBrush() {
  static CBrush brush;
  return brush;
}

}  // namespace

UiColours g_uiColours = {RGB(255, 255, 255), 0, 0, 0, 0};

void InitUiColours() {
  // These are copies, so a later change of the system colours shows only after another call.
  g_uiColours.face = GetSysColor(COLOR_BTNFACE);
  g_uiColours.shadow = GetSysColor(COLOR_BTNSHADOW);
  g_uiColours.highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  g_uiColours.buttonText = GetSysColor(COLOR_BTNTEXT);
}

void CreateBackgroundBrush() {
  CBrush& brush = BackgroundBrush();
  // An existing handle is kept, so changing g_uiColours.background afterwards does not recolour
  // the brush.
  if (!brush.GetSafeHandle()) brush.CreateSolidBrush(g_uiColours.background);
}

CBrush* GetBackgroundBrush() { return &BackgroundBrush(); }

COLORREF GetBackgroundColour() { return g_uiColours.background; }
COLORREF GetButtonFaceColour() { return g_uiColours.face; }
COLORREF GetButtonShadowColour() { return g_uiColours.shadow; }
COLORREF GetButtonHighlightColour() { return g_uiColours.highlight; }
COLORREF GetButtonTextColour() { return g_uiColours.buttonText; }
