// The sentence decoder: its shared block of four slots, the line decoder and
// the exports.
#include "gpsif/parsimon/parsimon.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "gpsif/parsimon/post_processing.h"
#include "platform/named_objects.h"

namespace {

constexpr const char16_t* kCaption = u"Parsimon.dll";

#pragma pack(push, 1)
// One handle's share of the block. Processes map the same bytes, so the packed layout is a
// contract: the record takes bytes 4 to 504, the padding brings the settings to 512, and the whole
// slot is 840 bytes. A field may be added only out of the reserved bytes.
struct Slot {
  // 1 while a handle is owned, 0 when the slot is free to be handed out again.
  std::int32_t inUse;
  PARSIMON_DATA data;
  char reserved1[7];
  double courseLockSpeed;
  double predictionTime1;
  double predictionTime2;
  char reserved2[8];
  double tiltZero;
  double antennaHeight;
  double lateralOffset;
  double foreAftOffset;
  // The line being decoded. The byte after it is reserved in the block and
  // takes the NUL written after the comma that replaces a final NUL.
  char workingCopy[257];
  std::uint8_t ignoreBoomStatus;
  std::uint8_t ignoreSwitchBox;
  char reserved3[5];
};
struct SharedBlock {
  // The number of slots ever handed out, not of those in use: freeing a handle leaves it as it is.
  std::int32_t slotCount;
  std::int32_t reserved;
  Slot slots[kParsimonMaxHandles];
};
#pragma pack(pop)
static_assert(sizeof(Slot) == 840);
static_assert(offsetof(Slot, courseLockSpeed) == 512);
static_assert(offsetof(Slot, workingCopy) == 576);
static_assert(offsetof(Slot, ignoreBoomStatus) == 833);
static_assert(sizeof(SharedBlock) == 3368);

// Per process.
struct ProcessState {
  // Guards attachCount and the opening and closing that depend on it; the record data is guarded
  // by the named mutex instead.
  std::mutex attachMutex;
  int attachCount = 0;
  platform::CNamedMemory memory;
  platform::CNamedMutex mutex;
  SharedBlock* block = nullptr;
  // Used only under the named mutex.
  char text[101] = {};
  // Set once a GGA or RMC sentence has got as far as its latitude field, even if that field fails;
  // the longitude flag works alike. Post-processing is told whether both have been seen.
  bool latitudeSeen = false;
  bool longitudeSeen = false;
  parsimon::CPostProcessor post;
};

ProcessState& P() {
  // In static storage and never destroyed: nothing of it stays on the heap
  // once the library is unloaded, and no destructor runs under live threads.
  alignas(ProcessState) static unsigned char storage[sizeof(ProcessState)];
  // The function-local static makes the first call construct the state exactly once, even when
  // threads race for it.
  static ProcessState* p = new (storage) ProcessState;
  return *p;
}

// The slot of a handle, or null for a handle outside the table, a handle no
// one owns (when owned is asked) or a library whose block is missing.
Slot* SlotOf(int handle, bool owned = true) {
  // Block is null before a successful attach and after the last detach, which makes the calls that
  // go through here refuse.
  SharedBlock* b = P().block;
  if (!b || !gpsif::ValidIndex(handle, kParsimonMaxHandles)) return nullptr;
  Slot* s = &b->slots[handle];
  if (owned && s->inUse != 1) return nullptr;
  return s;
}

// Holds the named mutex for a scope. It tests false when the block is missing or the lock fails,
// and then the destructor does not unlock, so callers must test it before touching a slot.
class Locked {
 public:
  Locked() : ok_(P().block && P().mutex.Lock()) {}
  ~Locked() {
    if (ok_) P().mutex.Unlock();
  }
  explicit operator bool() const { return ok_; }

 private:
  bool ok_;
};

// ---- field readers ----

// A field of the packed record, written without an aligned access.
template <class T>
class Out {
 public:
  explicit Out(void* at) : at_(at) {}
  explicit Out(T& local) : at_(&local) {}
  // Packing puts fields at odd offsets: rmcStatus at 156 pushes the double tiltAngle to 157, where
  // a plain store through a double pointer is undefined.
  void Set(T v) { std::memcpy(at_, &v, sizeof v); }

 private:
  void* at_;
};
// Works out the address from the record's start and the offset, so that no reference to a
// misaligned field is ever formed.
#define AT(d, field) Out<decltype(PARSIMON_DATA::field)>(reinterpret_cast<char*>(&(d)) + offsetof(PARSIMON_DATA, field))

// Walks the comma-separated fields of the working copy from left to right. Each reader consumes
// its fields and returns false after counting a field error; the decoder chains them with || and
// so stops at the first failure. Values stored before that point stay in the record.
class FieldReader {
 public:
  FieldReader(Slot& slot, char* cursor) : slot_(slot), p_(cursor) {}

  // The next field as [begin, end); the cursor moves past its comma.
  bool Next(const char*& begin, const char*& end) {
    // A field must end in a comma inside the working copy. Reaching the NUL or the end of the
    // array first is an error, while two commas in a row give a valid empty field.
    const char* limit = slot_.workingCopy + sizeof(slot_.workingCopy);
    const char* q = p_;
    while (q < limit && *q && *q != ',') ++q;
    if (q >= limit || *q != ',') return Fail();
    begin = p_;
    end = q;
    p_ = const_cast<char*>(q) + 1;
    return true;
  }

  bool Text(const char** out = nullptr) {
    const char *b, *e;
    if (!Next(b, e)) return false;
    // The shared text buffer has 101 bytes, so 100 characters and the NUL just fit.
    if (e - b > 100) return Fail();
    std::memcpy(P().text, b, static_cast<std::size_t>(e - b));
    P().text[e - b] = 0;
    // The pointer leads into the shared buffer and is good only until the next Text call, which
    // Metres and Angle also make.
    if (out) *out = P().text;
    return true;
  }

  bool Integer(Out<std::int32_t> out) {
    const char *b, *e;
    if (!Next(b, e)) return false;
    // An empty field is not an error: it stores 0, as in Number.
    out.Set(ParseInt(b, e));
    return true;
  }

  bool Number(Out<double> out) {
    const char *b, *e;
    if (!Next(b, e)) return false;
    out.Set(ParseNumber(b, e));
    return true;
  }

  bool Metres(Out<double> out) {
    double v;
    if (!Number(Out<double>(v))) return false;
    const char* unit;
    if (!Text(&unit)) return false;
    // Zero is accepted whatever the unit, so a receiver that leaves both fields empty does not
    // cause an error. Any other value needs the unit M: "545.4,M" stores 545.4.
    if (v == 0) {
      out.Set(0);
      return true;
    }
    if (unit[0] != 'M') return Fail();
    out.Set(v);
    return true;
  }

  bool Time(PARSIMON_SYSTEMTIME& t) {
    const char *b, *e;
    if (!Next(b, e)) return false;
    // Takes hhmmss by position: "123519.5" gives 12, 35 and 19, as ParseInt stops at the point.
    // The std::min calls keep a short field from reading into the next one; missing parts become
    // 0.
    t.wHour = static_cast<std::uint16_t>(ParseInt(b, std::min(e, b + 2)));
    t.wMinute = static_cast<std::uint16_t>(ParseInt(std::min(e, b + 2), std::min(e, b + 4)));
    t.wSecond = static_cast<std::uint16_t>(ParseInt(std::min(e, b + 4), e));
    return true;
  }

  bool Date(PARSIMON_SYSTEMTIME& t) {
    const char *b, *e;
    if (!Next(b, e)) return false;
    // Takes ddmmyy by position, so "230394" is day 23, month 3, year 94.
    t.wDay = static_cast<std::uint16_t>(ParseInt(b, std::min(e, b + 2)));
    t.wMonth = static_cast<std::uint16_t>(ParseInt(std::min(e, b + 2), std::min(e, b + 4)));
    std::int32_t year = ParseInt(std::min(e, b + 4), e);
    // Two-digit years turn at 51: 50 becomes 2050 and 51 becomes 1951. A field with a full year
    // from 2000 on is kept.
    if (year < 2000) year += year < 51 ? 2000 : 1900;
    t.wYear = static_cast<std::uint16_t>(year);
    return true;
  }

  // ddmm.mmmm (degreeDigits 2) or dddmm.mmmm (3), then the hemisphere.
  bool Angle(int degreeDigits, char positive, char negative, Out<double> out) {
    const char *b, *e;
    if (!Next(b, e)) return false;
    const char* split = std::min(e, b + degreeDigits);
    // Whole degrees plus minutes over 60: "4807.038" with two degree digits is 48 + 7.038 / 60,
    // about 48.1173. South and west then turn the sign.
    double value = ParseInt(b, split) + ParseNumber(split, e) / 60.0;
    const char* hemisphere;
    if (!Text(&hemisphere)) return false;
    if (hemisphere[0] == negative) value = -value;
    else if (hemisphere[0] != positive) return Fail();
    out.Set(value);
    return true;
  }

  char* Cursor() const { return p_; }

 private:
  bool Fail() {
    ++slot_.data.fieldErrors;
    return false;
  }
  static std::int32_t ParseInt(const char* b, const char* e) {
    while (b < e && *b == ' ') ++b;
    bool negative = false;
    if (b < e && (*b == '-' || *b == '+')) negative = *b++ == '-';
    std::int64_t v = 0;
    for (; b < e && *b >= '0' && *b <= '9'; ++b) {
      v = v * 10 + (*b - '0');
      // Capping at each digit keeps the next multiplication by ten far inside 64 bits, so a field
      // of any length ends at the largest 32-bit value instead of overflowing.
      if (v > INT32_MAX) v = INT32_MAX;
    }
    return static_cast<std::int32_t>(negative ? -v : v);
  }
  // The leading number of the field in the C locale; 0 when there is none.
  static double ParseNumber(const char* b, const char* e) {
    while (b < e && *b == ' ') ++b;
    // std::from_chars takes a minus but no leading plus, so the plus is skipped by hand.
    if (b < e && *b == '+') ++b;
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc()) return 0;
    // std::from_chars also accepts "inf" and "nan"; those must not get into the record.
    return std::isfinite(v) ? v : 0;
  }

  Slot& slot_;
  char* p_;
};

void LatchCourse(Slot& s) {
  // Keeps the last course measured above the lock speed, as the course from a receiver wanders at
  // a near standstill. With a lock speed of 2 knots, a sentence at exactly 2 leaves the latched
  // course alone.
  if (s.data.speedKnots > s.courseLockSpeed) s.data.courseLatched = s.data.courseTrue;
}

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

int HexDigit(char c) {
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return static_cast<unsigned char>(c) - 48;
}

// Decodes the slot's working copy; called under the mutex.
bool DecodeWorkingCopy(Slot& s) {
  PARSIMON_DATA& d = s.data;
  char* line = s.workingCopy;
  // Searching instead of comparing skips stray characters ahead of the sentence. The order
  // matters: "$GP" anywhere in the line wins over the other two.
  char* start = std::strstr(line, "$GP");
  if (!start) start = std::strstr(line, "$PQZTR");
  if (!start) start = std::strstr(line, "$R");
  if (!start) return false;

  // Checksum over everything after "$" up to "*", a line feed or the end.
  unsigned char sum = 0;
  char* p = start + 1;
  while (*p && *p != '*' && *p != '\n') sum ^= static_cast<unsigned char>(*p++);
  // The comma takes the place of the terminator so that the last field ends in a comma like the
  // others, as Next demands. The old character is kept because it decides below whether there is a
  // checksum.
  const char terminator = *p;
  *p = ',';
  if (terminator == '\0') {
    // For a line of 255 characters the old NUL is at index 255, so this one goes to 256, the last
    // byte of the array.
    p[1] = '\0';
  } else if (terminator == '*') {
    char high = p[1];
    // Does not look past the NUL when the line breaks off right after the star.
    char low = high ? p[2] : '\0';
    // "*47" gives 4 * 16 + 7 = 71, which is compared with the XOR sum. Lines without a star are
    // accepted unchecked.
    int value = HexDigit(high) * 16 + HexDigit(low);
    if ((value & 0xFF) != sum) {
      ++d.checksumErrors;
      return false;
    }
  }

  auto after = [&](const char* prefix) { return start + std::strlen(prefix); };
  if (StartsWith(start, "$GPGGA,")) {
    FieldReader f(s, after("$GPGGA,"));
    // Fields go straight into the record as they are read, and the sentence counters step only
    // after the last one has been read.
    if (!f.Time(d.utcTime)) return false;
    bool lat = f.Angle(2, 'N', 'S', AT(d, latitude));
    P().latitudeSeen = true;
    if (!lat) return false;
    bool lon = f.Angle(3, 'E', 'W', AT(d, longitude));
    P().longitudeSeen = true;
    if (!lon || !f.Integer(AT(d, fixQuality)) || !f.Integer(AT(d, satellites)) || !f.Number(AT(d, hdop)) ||
        !f.Metres(AT(d, altitude)) || !f.Metres(AT(d, geoidSeparation)) || !f.Number(AT(d, dgpsAge)) ||
        !f.Integer(AT(d, dgpsStation)))
      return false;
    ++d.gpsSentences;
    ++d.ggaCount;
  } else if (StartsWith(start, "$GPVTG,")) {
    FieldReader f(s, after("$GPVTG,"));
    double magnetic;
    // The magnetic course and the unit letters are read merely to move the cursor on to the speed.
    if (!f.Number(AT(d, courseTrue)) || !f.Text() || !f.Number(Out<double>(magnetic)) || !f.Text() || !f.Number(AT(d, speedKnots)) ||
        !f.Text())
      return false;
    LatchCourse(s);
    ++d.gpsSentences;
    ++d.vtgCount;
  } else if (StartsWith(start, "$GPRMC,")) {
    FieldReader f(s, after("$GPRMC,"));
    const char* status;
    if (!f.Time(d.utcTime) || !f.Text(&status)) return false;
    // The status is stored but not acted on: the position is decoded whatever it says, and judging
    // it is left to whoever reads the record.
    d.rmcStatus = status[0];
    bool lat = f.Angle(2, 'N', 'S', AT(d, latitude));
    P().latitudeSeen = true;
    if (!lat) return false;
    bool lon = f.Angle(3, 'E', 'W', AT(d, longitude));
    P().longitudeSeen = true;
    if (!lon || !f.Number(AT(d, speedKnots)) || !f.Number(AT(d, courseTrue)) || !f.Date(d.utcTime) ||
        !f.Number(AT(d, magneticVariation)))
      return false;
    // Must come after both speed and course have been read, since it compares the one and copies
    // the other.
    LatchCourse(s);
    ++d.gpsSentences;
    ++d.rmcCount;
  } else if (StartsWith(start, "$GPALM,")) {
    // This type and the four after it are only counted; their text can be found in lastSentence.
    ++d.gpsSentences, ++d.almCount;
  } else if (StartsWith(start, "$GPGLL,")) {
    ++d.gpsSentences, ++d.gllCount;
  } else if (StartsWith(start, "$GPGSV,")) {
    ++d.gpsSentences, ++d.gsvCount;
  } else if (StartsWith(start, "$GPRMB,")) {
    ++d.gpsSentences, ++d.rmbCount;
  } else if (StartsWith(start, "$GPZDA,")) {
    ++d.gpsSentences, ++d.zdaCount;
  } else if (StartsWith(start, "$PQZTR,LBX,TLT,")) {
    // This longer prefix has to be tested before the plain LBX one, which would also match it. A
    // tilt sentence steps both counters.
    FieldReader f(s, after("$PQZTR,LBX,TLT,"));
    if (!f.Number(AT(d, tiltAngle))) return false;
    ++d.lightbarSentences;
    ++d.tiltSentences;
  } else if (StartsWith(start, "$PQZTR,LBX")) {
    ++d.lightbarSentences;
  } else if (StartsWith(start, "$PQZTR,KX3,XIN,") && !s.ignoreSwitchBox) {
    // While the switch box is ignored, its sentences fall through to otherSentences.
    FieldReader f(s, after("$PQZTR,KX3,XIN,"));
    std::int32_t a, b;
    if (!f.Integer(Out<std::int32_t>(a)) || !f.Integer(Out<std::int32_t>(b))) return false;
    // The first number becomes the upper byte: 1 and 2 give 258. Unsigned arithmetic keeps large
    // inputs from overflowing a signed type.
    d.switchBoxInputs = (static_cast<std::uint32_t>(a) * 256u) | static_cast<std::uint32_t>(b);
    ++d.switchBoxSentences;
    ++d.switchBoxUpdates;
  } else if (StartsWith(start, "$R")) {
    if (!s.ignoreBoomStatus) {
      if (const char* c = std::strstr(start, "C1,")) {
        unsigned char c1 = static_cast<unsigned char>(c[3]);
        // Reads the second character only if the two before it are not NUL, so a short line is not
        // read past its end.
        unsigned char c3 = (c1 && c[4]) ? static_cast<unsigned char>(c[5]) : 0;
        // Seven bits from the first character and three from the second make a ten-bit status:
        // 0x41 and 0x33 give 0x41 + (3 << 7) = 0x1C1.
        d.boomStatus = (c1 & 0x7Fu) | ((c3 & 7u) << 7);
        ++d.boomStatusUpdates;
      }
    }
    ++d.sprayControllerSentences;
  } else {
    ++d.otherSentences;
  }
  return true;
}

void ShowMessage(const char16_t* text) { gpsif::ShowLibraryMessage(kCaption, CString(text)); }

// Only the first attach opens the shared objects; later ones just raise the count. On failure
// whatever was opened is closed and the count returns to 0, so that another attach can try afresh.
bool Attach() {
  ProcessState& p = P();
  std::lock_guard<std::mutex> l(p.attachMutex);
  if (p.attachCount++ > 0) return true;
  bool created = false;
  if (p.memory.Open("ParsimonSharedMem", sizeof(SharedBlock), &created) && p.mutex.Open("ParsimonSharedMemMutex")) {
    p.block = static_cast<SharedBlock*>(p.memory.Data());
    return true;
  }
  p.memory.Close();
  p.attachCount = 0;
  return false;
}

void Detach() {
  ProcessState& p = P();
  std::lock_guard<std::mutex> l(p.attachMutex);
  if (p.attachCount == 0 || --p.attachCount > 0) return;
  // Cleared before the memory is unmapped, so that SlotOf and Locked stop giving access to it.
  p.block = nullptr;
  p.mutex.Close();
  p.memory.Close();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL DllMain(HMODULE, DWORD reason, void*) {
  // Returning FALSE here makes loading the library fail.
  if (reason == DLL_PROCESS_ATTACH) return Attach() ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH) Detach();
  return TRUE;
}

int ParsimonCreateHandle() {
  Locked lock;
  if (!lock) return -1;
  SharedBlock* b = P().block;
  // The count comes from memory that other processes write, so it is clamped before it serves as a
  // loop bound and an index.
  int count = std::clamp(b->slotCount, 0, kParsimonMaxHandles);
  int handle = -1;
  for (int i = 0; i < count && handle < 0; ++i)
    if (b->slots[i].inUse == 0) handle = i;
  // No freed slot was found, so the table grows by one: with two slots in use the new handle is 2
  // and the count becomes 3.
  if (handle < 0) {
    if (count >= kParsimonMaxHandles) return -1;
    handle = count;
    b->slotCount = count + 1;
  }
  Slot& s = b->slots[handle];
  // Clears the record and its counters. The settings lie outside data and keep their values.
  std::memset(&s.data, 0, sizeof(s.data));
  s.inUse = 1;
  return handle;
}

void ParsimonFreeHandle(int handle) {
  Locked lock;
  // Asks for the slot without requiring an owner, so freeing a handle twice does no harm to the
  // slot.
  if (Slot* s = lock ? SlotOf(handle, false) : nullptr) s->inUse = 0;
}

bool ParsimonDecode(int handle, char* line) {
  if (!line) return false;
  // The bounded search looks at no more than 256 bytes, so a missing NUL is noticed. The longest
  // line accepted has 255 characters, which with its NUL exactly fills lastSentence.
  const std::size_t length = strnlen(line, 256);
  if (length > 255) return false;
  Locked lock;
  Slot* s = lock ? SlotOf(handle) : nullptr;
  if (!s) return false;
  // Kept apart from the working copy, because decoding overwrites the terminator there. It is
  // stored even when the line then fails to decode.
  std::memcpy(s->data.lastSentence, line, length + 1);
  std::memcpy(s->workingCopy, line, length + 1);
  return DecodeWorkingCopy(*s);
}

void ParsimonGetNmeaData(int handle, PARSIMON_DATA* out) {
  Locked lock;
  Slot* s = lock ? SlotOf(handle) : nullptr;
  if (!s || !out) return;
  parsimon::PostSettings settings{s->courseLockSpeed, s->predictionTime1, s->predictionTime2, s->tiltZero,
                                  s->antennaHeight,   s->lateralOffset,   s->foreAftOffset};
  // Runs under the lock and before the copy, so that the caller receives the record as
  // post-processing left it.
  P().post.Run(s->data, settings, P().latitudeSeen && P().longitudeSeen);
  std::memcpy(out, &s->data, sizeof(PARSIMON_DATA));
}

void ParsimonSetNmeaData(int handle, PARSIMON_DATA* in) {
  Locked lock;
  Slot* s = lock ? SlotOf(handle) : nullptr;
  if (s && in) std::memcpy(&s->data, in, sizeof(PARSIMON_DATA));
}

// Opens a read-change-write sequence on the record, without the post-processing that
// ParsimonGetNmeaData does. The caller must finish with ParsimonSetAndUnlockNmeaData, or other
// users of the mutex keep waiting.
void ParsimonGetAndLockNmeaData(int handle, PARSIMON_DATA* out) {
  // The mutex stays held for ParsimonSetAndUnlockNmeaData, even for a bad
  // handle, so that the pair stays balanced.
  if (!P().block || !P().mutex.Lock()) return;
  Slot* s = SlotOf(handle);
  if (s && out) std::memcpy(out, &s->data, sizeof(PARSIMON_DATA));
}

void ParsimonSetAndUnlockNmeaData(int handle, PARSIMON_DATA* in) {
  if (!P().block) return;
  Slot* s = SlotOf(handle);
  if (s && in) std::memcpy(&s->data, in, sizeof(PARSIMON_DATA));
  // Releases the lock taken by ParsimonGetAndLockNmeaData, so it must not be called without it.
  // The record is written first, while it is still protected.
  P().mutex.Unlock();
}

double ParsimonGetVersion() { return kParsimonVersion; }

void ParsimonSetCourseOverGroundLock(int handle, double knots) {
  // Besides setting the threshold for LatchCourse, a value other than 0 is what allows the antenna
  // corrections below to be set.
  if (Slot* s = SlotOf(handle)) s->courseLockSpeed = knots;
}

void ParsimonSetAntennaHorizontalOffsets(int handle, double lateral, double foreAft) {
  Slot* s = SlotOf(handle);
  if (!s) return;
  // Two zeros are accepted without a lock speed, so the offsets can be switched off at any time. A
  // refused call leaves the old offsets in place.
  if ((lateral != 0 || foreAft != 0) && s->courseLockSpeed == 0) {
    ShowMessage(u"Must call ParsimonSetCourseOverGroundLock() before calling ParsimonSetAntennaHorizontalOffsets()");
    return;
  }
  s->lateralOffset = lateral;
  s->foreAftOffset = foreAft;
}

void ParsimonSetAntennaTiltCorrection(int handle, double height, double zero) {
  Slot* s = SlotOf(handle);
  if (!s) return;
  // Only the height decides; with height 0 the tilt zero is stored without a lock speed.
  if (height != 0 && s->courseLockSpeed == 0) {
    ShowMessage(u"Must call ParsimonSetCourseOverGroundLock() before calling ParsimonSetAntennaTiltCorrection()");
    return;
  }
  s->antennaHeight = height;
  s->tiltZero = zero;
}

void ParsimonIgnoreSprayControllerBoomStatus(int handle, bool ignore) {
  if (Slot* s = SlotOf(handle)) s->ignoreBoomStatus = ignore ? 1 : 0;
}

void ParsimonIgnoreWaypointSwitchbox(int handle, bool ignore) {
  if (Slot* s = SlotOf(handle)) s->ignoreSwitchBox = ignore ? 1 : 0;
}

void ParsimonSetPosPrediction(int handle, double seconds1, double seconds2) {
  Slot* s = SlotOf(handle);
  if (!s) return;
  s->predictionTime1 = seconds1;
  s->predictionTime2 = seconds2;
}

}  // extern "C"
