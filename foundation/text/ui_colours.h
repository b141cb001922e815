// The user-interface colours: background, 3D face, shadow, highlight and
// button text, filled once at program start, and the background brush.
#pragma once

#include "platform/types.h"

class CBrush;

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

// Fills the four button colours from the system colours (GetSysColor).
void InitUiColours();
// Creates the background brush in the background colour, once; it is
// deleted at exit.
void CreateBackgroundBrush();
// The brush for painting dialog and control backgrounds (no handle before
// CreateBackgroundBrush).
CBrush* GetBackgroundBrush();

COLORREF GetBackgroundColour();
COLORREF GetButtonFaceColour();
COLORREF GetButtonShadowColour();
COLORREF GetButtonHighlightColour();
COLORREF GetButtonTextColour();
