/*
 * Loads the library chosen by the branding edition and takes splash screen, icon and program name
 * from its exports. The edition must be set before StartBranding, which keeps the library in
 * g_brandingLibrary until EndBranding; the About picture uses a separate, short load.
 */
#include "foundation/settings/branding.h"

#include <string_view>

#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"

namespace {

int g_brandingEdition = kNoBrandingEdition;
HMODULE g_brandingLibrary = nullptr;

// A program name longer than this is cut: the text comes from another file.
constexpr size_t kMaxProgramNameChars = 260;

// A null library gives a null result, so callers test only the export. The cast is unchecked: Proc
// must match the export's real signature.
template <class Proc>
Proc Lookup(HMODULE library, const char16_t* name) {
  return library ? reinterpret_cast<Proc>(GetProcAddressW(library, name)) : nullptr;
}

}  // namespace

void SetBrandingEdition(int edition) { g_brandingEdition = edition; }
int GetBrandingEdition() { return g_brandingEdition; }

CString GetBrandingLibraryName() {
  switch (g_brandingEdition) {
    case kNoBrandingEdition: return CString();
    case 7: return CString(u"PmLogoBk.dll");
    case 8: return CString(u"PmLogoSr.dll");
    default: return CString(u"PmLogo.dll");
  }
}

HMODULE LoadBrandingLibrary() {
  CString name = GetBrandingLibraryName();
  if (name.IsEmpty()) return nullptr;
  return LoadLibraryW(JoinPath(GetProgramFolder(), name));
}

struct HICON__* StartBranding() {
  // Without this, a second start would overwrite the handle and lose its reference.
  if (g_brandingLibrary) EndBranding();
  g_brandingLibrary = LoadBrandingLibrary();
  if (!g_brandingLibrary) return nullptr;
  if (auto splash = Lookup<DisplaySplashScreenProc>(g_brandingLibrary, u"DisplaySplashScreen")) splash(kProgramVersionText);
  struct HICON__* icon = nullptr;
  if (auto programIcon = Lookup<ProgramIconProc>(g_brandingLibrary, u"ProgramIcon")) icon = programIcon();
  if (auto programName = Lookup<ProgramNameProc>(g_brandingLibrary, u"ProgramName")) {
    if (const char16_t* text = programName()) {
      // Counting stops at 260, so a text without a terminator is not read beyond that.
      size_t length = 0;
      while (length < kMaxProgramNameChars && text[length] != 0) ++length;
      SetProgramName(CString(std::u16string_view(text, length)));
    }
  }
  return icon;
}

HMODULE GetBrandingLibrary() { return g_brandingLibrary; }

struct HBITMAP__* GetBrandingAboutBitmap(const char16_t* buildDate) {
  HMODULE library = LoadBrandingLibrary();
  if (!library) return nullptr;
  struct HBITMAP__* bitmap = nullptr;
  if (auto about = Lookup<AboutBitmapProc>(library, u"AboutBitmap"))
    bitmap = about(kProgramVersionText, buildDate ? buildDate : u"");
  // Releases only this load's reference; a library held since StartBranding stays loaded.
  FreeLibrary(library);
  return bitmap;
}

void EndBranding() {
  if (!g_brandingLibrary) return;
  // Must precede FreeLibrary, because the splash thread runs code inside the library.
  if (auto remove = Lookup<RemoveSplashScreenProc>(g_brandingLibrary, u"RemoveSplashScreen")) remove();
  FreeLibrary(g_brandingLibrary);
  g_brandingLibrary = nullptr;
}
