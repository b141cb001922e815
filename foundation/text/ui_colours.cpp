#include "foundation/text/ui_colours.h"

namespace {

// The device's standard button colours (its system colour scheme).
constexpr COLORREF kSystemButtonFace = RGB(192, 192, 192);
constexpr COLORREF kSystemButtonShadow = RGB(128, 128, 128);
constexpr COLORREF kSystemButtonHighlight = RGB(255, 255, 255);
constexpr COLORREF kSystemButtonText = RGB(0, 0, 0);

}  // namespace

UiColours g_uiColours = {RGB(255, 255, 255), 0, 0, 0, 0};

void InitUiColours() {
  g_uiColours.face = kSystemButtonFace;
  g_uiColours.shadow = kSystemButtonShadow;
  g_uiColours.highlight = kSystemButtonHighlight;
  g_uiColours.buttonText = kSystemButtonText;
}

COLORREF GetBackgroundColour() { return g_uiColours.background; }
COLORREF GetButtonFaceColour() { return g_uiColours.face; }
COLORREF GetButtonShadowColour() { return g_uiColours.shadow; }
COLORREF GetButtonHighlightColour() { return g_uiColours.highlight; }
COLORREF GetButtonTextColour() { return g_uiColours.buttonText; }
