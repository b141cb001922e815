// The user-interface colours: background, 3D face, shadow, highlight and
// button text, filled once at program start.
#pragma once

#include "platform/types.h"

struct UiColours {
  COLORREF background;
  COLORREF face;
  COLORREF shadow;
  COLORREF highlight;
  COLORREF buttonText;
};

// The background starts white; InitUiColours fills the other four from the
// system's button colours.
extern UiColours g_uiColours;

void InitUiColours();

COLORREF GetBackgroundColour();
COLORREF GetButtonFaceColour();
COLORREF GetButtonShadowColour();
COLORREF GetButtonHighlightColour();
COLORREF GetButtonTextColour();
