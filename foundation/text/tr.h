// The translation shortcut of the dialogs and map objects: the text of the
// current language (TranslateText) as a CString.
#pragma once

#include "foundation/text/translate.h"
#include "platform/cstring.h"

inline CString Tr(const char16_t* text) { return CString(TranslateText(text)); }
