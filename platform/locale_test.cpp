/*
 * Checks that the reported pictures and the formatted texts follow the locale variables of the
 * process. The tests switch the environment between cases within one process, so they also check
 * that pictures kept from an earlier case are dropped. They need the en_US.UTF-8 and de_DE.UTF-8
 * locales installed.
 */
#include "platform/locale.h"

#include <cstdlib>
#include <string>

#include "testing/test_env.h"

namespace {

// The buffer starts zeroed, so a failed call returns an empty text and the caller's comparison
// fails as well.
std::u16string Picture(LCTYPE kind) {
  char16_t buffer[100] = {};
  EXPECT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, kind, buffer, 100), 0);
  return buffer;
}

// Asks for the size first and then passes a buffer of exactly that size, so a wrong count shows up
// in the second call. The count includes the terminator (6 for "13:05"), which the return through
// c_str() drops again.
std::u16string TimeText(const SYSTEMTIME& t, DWORD flags) {
  const int size = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, nullptr, nullptr, 0);
  std::u16string text(static_cast<size_t>(size > 0 ? size : 1), u'\0');
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, nullptr, text.data(), size), size);
  return text.c_str();
}

std::u16string DateText(const SYSTEMTIME& t) {
  char16_t buffer[100] = {};
  EXPECT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buffer, 100), 0);
  return buffer;
}

// The environment of one case: LC_ALL, LC_TIME and LANG, each unset when null.
class LocaleEnvironment {
 public:
  LocaleEnvironment(const char* all, const char* time, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      // Whether a variable existed is kept apart from its value, because an unset variable and an
      // empty one are restored differently. The value is copied, as the pointer from getenv may
      // not outlive a later setenv.
      had_[i] = old != nullptr;
      if (old) old_[i] = old;
    }
    // All three are set or removed, so nothing of the machine's own settings reaches a case.
    Set(0, all);
    Set(1, time);
    Set(2, lang);
  }
  ~LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) Set(i, had_[i] ? old_[i].c_str() : nullptr);
  }

 private:
  static void Set(int i, const char* value) {
    if (value) setenv(kNames[i], value, 1);
    else unsetenv(kNames[i]);
  }
  // The order must match the indexes used in the constructor.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_TIME", "LANG"};
  bool had_[3] = {};
  std::string old_[3];
};

// 29 February 2000, 13:05:09 and 08:30:00.
constexpr SYSTEMTIME kAfternoon{2000, 2, 2, 29, 13, 5, 9, 0};
// The third field is the day of the week, 2 for Tuesday. The one-digit hour and the zero seconds
// show whether leading zeros are written.
constexpr SYSTEMTIME kMorning{2000, 2, 2, 29, 8, 30, 0, 0};

TEST(UserLocale, TimeAndShortDateFollowTheLocaleOfTheProcess) {
  struct Case {
    const char* locale;
    const char16_t* timePicture;
    const char16_t* datePicture;
    const char16_t* afternoon;  // no seconds
    const char16_t* morningWithSeconds;
    const char16_t* date;
  } cases[] = {
      // The C library's own formats: 24 hours, month first, two-digit years.
      {"C.UTF-8", u"HH:mm:ss", u"MM/dd/yy", u"13:05", u"08:30:00", u"02/29/00"},
      // 12 hours with AM and PM, month first.
      {"en_US.UTF-8", u"hh:mm:ss tt", u"MM/dd/yyyy", u"01:05 PM", u"08:30:00 AM", u"02/29/2000"},
      // 24 hours, day first.
      {"de_DE.UTF-8", u"HH:mm:ss", u"dd.MM.yyyy", u"13:05", u"08:30:00", u"29.02.2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    testing_env::UserLocale locale(c.locale);
    EXPECT_EQ(Picture(LOCALE_STIMEFORMAT), c.timePicture);
    EXPECT_EQ(Picture(LOCALE_SSHORTDATE), c.datePicture);
    // An hour of 13 tells the two clocks apart: "01:05 PM" or "13:05". The seconds must go
    // together with the colon before them.
    EXPECT_EQ(TimeText(kAfternoon, TIME_NOSECONDS), c.afternoon);
    EXPECT_EQ(TimeText(kMorning, 0), c.morningWithSeconds);
    EXPECT_EQ(DateText(kAfternoon), c.date);
  }
}

TEST(UserLocale, TheSettingsAreTakenAsTheCLibraryTakesThem) {
  struct Case {
    const char* all;
    const char* time;
    const char* lang;
    const char16_t* timePicture;
  } cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", u"hh:mm:ss tt"},
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", u"HH:mm:ss"},  // LC_TIME before LANG
      {nullptr, "en_US.UTF-8", "de_DE.UTF-8", u"hh:mm:ss tt"},
      {"C.UTF-8", "en_US.UTF-8", "en_US.UTF-8", u"HH:mm:ss"},  // LC_ALL before both
      {"", "en_US.UTF-8", nullptr, u"hh:mm:ss tt"},            // an empty LC_ALL counts as unset
      {nullptr, nullptr, "xx_YY.UTF-8", u"HH:mm:ss"},          // none installed: the C locale
      {nullptr, nullptr, nullptr, u"HH:mm:ss"},
  };
  testing_env::UserLocale installed("en_US.UTF-8");  // fails the test on a machine without it
  testing_env::UserLocale alsoInstalled("de_DE.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.time ? c.time : "-") + " " + (c.lang ? c.lang : "-"));
    // Lives for one row and then restores the variables. The first six rows alternate between the
    // 12-hour and the 24-hour picture, so a picture left from the row before would fail.
    LocaleEnvironment environment(c.all, c.time, c.lang);
    EXPECT_EQ(Picture(LOCALE_STIMEFORMAT), c.timePicture);
  }
}

TEST(UserLocale, AskingForTheSizeAndTooSmallABufferAndUnknownKinds) {
  testing_env::UserLocale locale("en_US.UTF-8");
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, nullptr, 0), 12);  // "hh:mm:ss tt" and its end
  char16_t small[4] = {};
  // Four characters are too few for the twelve needed, and the call must fail rather than cut the
  // text.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, small, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char16_t buffer[100] = {};
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x0E, buffer, 100), 0) << "no other kind is taken from the locale";
  // An explicit picture is used as given, whatever the locale.
  EXPECT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &kAfternoon, u"HH'h'mm", buffer, 100), 0);
  // HH gives 13, the quoted h is copied as text, and mm gives 05.
  EXPECT_EQ(std::u16string(buffer), u"13h05");
}

}  // namespace
