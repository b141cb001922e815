// A stand-in for an edition's branding library, built as a real shared library
// so that the branding loader's tests load it by path and call its exports by
// name. It records each call; BrandingStubCalls hands the record to the test.
//
// Built twice: the full library names the edition "MORROWGPS"; with
// BRANDING_STUB_NAME_ONLY it exports only ProgramName, naming "Ostrel".
#include <string>

namespace {
std::u16string g_calls;
}

extern "C" {

__attribute__((visibility("default"))) const char16_t* BrandingStubCalls() { return g_calls.c_str(); }

#ifdef BRANDING_STUB_NAME_ONLY

__attribute__((visibility("default"))) const char16_t* ProgramName() {
  g_calls += u"ProgramName;";
  return u"Ostrel";
}

#else

__attribute__((visibility("default"))) void* DisplaySplashScreen(const char16_t* version) {
  g_calls += u"DisplaySplashScreen(" + std::u16string(version ? version : u"(null)") + u");";
  return nullptr;
}

__attribute__((visibility("default"))) void RemoveSplashScreen() { g_calls += u"RemoveSplashScreen;"; }

__attribute__((visibility("default"))) const char16_t* ProgramName() {
  g_calls += u"ProgramName;";
  return u"MORROWGPS";
}

__attribute__((visibility("default"))) struct HICON__* ProgramIcon() {
  g_calls += u"ProgramIcon;";
  static int icon;
  return reinterpret_cast<struct HICON__*>(&icon);
}

__attribute__((visibility("default"))) struct HBITMAP__* AboutBitmap(const char16_t* version, const char16_t* date) {
  g_calls += u"AboutBitmap(" + std::u16string(version) + u"," + std::u16string(date) + u");";
  static int bitmap;
  return reinterpret_cast<struct HBITMAP__*>(&bitmap);
}

#endif
}
