// The GPS road: the sentence parser alone, and received bytes to the
// processed fix on the bus.
//
//   scripts/bench.sh --benchmark_filter=Gps
//
// Counters: sentences/s (parser), fixes/s (road), and allocations per fix
// (the road should make none).
//
// Side by side with minmea (a small C parser, not packaged): configure with
// -DPLOTMARK_MINMEA_DIR=<folder holding minmea.c and minmea.h> and the same
// two jobs run through it, on the same sentences: bare parsing of every
// sentence, and bytes in serial-sized reads to a fix in degrees.
//
// BM_GpsDegrees* take the streams of receivers that send one sentence kind
// (GGA only, RMC only) and mixes, bytes to the receiver's fix in degrees,
// units and time (its post-processing left out), beside minmea building the
// same fix (BM_GpsDegreesMinmea/<kinds>/0; /1 also formats the two coordinate
// texts, as the receiver does). Where the machine is busy, compare instructions:
//   valgrind --tool=callgrind --toggle-collect='*Feed*' build/bench/gps_bench
//     --benchmark_filter=GpsDegrees --benchmark_min_time=0.01
// (one command line)// and read the inclusive cost of each Feed function per call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/text/text_utils.h"
#include "positioning/coords/coord_system.h"
#include "positioning/gps/gps_receiver.h"

#ifdef PLOTMARK_HAVE_MINMEA
#include "minmea.h"
#endif

namespace {

std::atomic<long> g_allocations{0};

std::string Nmea(const std::string& body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", XorChecksum(body));
  return "$" + body + tail;
}

// One epoch of a 10 Hz receiver: GGA, RMC, VTG, GSA and a GSV.
std::string Epoch(int tenths, int gsvIndex) {
  const int seconds = 12 * 3600 + tenths / 10;
  char time[48];
  std::snprintf(time, sizeof time, "%02d%02d%02d.%d0", seconds / 3600, seconds / 60 % 60, seconds % 60, tenths % 10);
  char lat[24];
  std::snprintf(lat, sizeof lat, "4807.%08d", 3800000 + tenths * 17);
  char body[200];
  std::string s;
  std::snprintf(body, sizeof body, "GNGGA,%s,%s,N,01131.00012345,E,4,24,0.6,545.4,M,46.9,M,1.0,0000", time, lat);
  s += Nmea(body);
  std::snprintf(body, sizeof body, "GNRMC,%s,A,%s,N,01131.00012345,E,5.4,84.4,230324,,,R", time, lat);
  s += Nmea(body);
  s += Nmea("GNVTG,84.4,T,,M,5.4,N,10.0,K,R");
  s += Nmea("GNGSA,A,3,03,04,06,13,14,22,24,,,,,,1.2,0.6,1.0");
  std::snprintf(body, sizeof body, "GPGSV,3,%d,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00", gsvIndex % 3 + 1);
  s += Nmea(body);
  return s;
}

class FixCounter : public CMessageBusListener {
 public:
  long fixes = 0;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) override {
    if (message == BusGps && code == BusGpsFix) ++fixes;
    return false;
  }
};

void BM_GpsSentenceParser(benchmark::State& state) {
  CGpsReceiver receiver;
  // One second's worth of sentences at a fixed time: parsing without new fixes.
  std::string block;
  int sentences = 0;
  for (int i = 0; i < 8; ++i) {
    block += Epoch(0, i);
    sentences += 5;
  }
  std::u16string wide(block.begin(), block.end());
  std::vector<char16_t> text(wide.size() + 1);
  receiver.AppendAndDispatch(reinterpret_cast<const BYTE*>(block.data()), static_cast<DWORD>(block.size()));
  for (auto _ : state) {
    std::copy(wide.begin(), wide.end(), text.begin());
    text[wide.size()] = 0;
    receiver.ParseLine(text.data());
    benchmark::ClobberMemory();
  }
  state.counters["sentences/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * sentences, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpsSentenceParser);

void BM_GpsRoadBytesToProcessedFix(benchmark::State& state) {
  CGpsReceiver receiver;
  FixCounter counter;
  std::string stream;
  const int epochs = 600;  // one minute at 10 Hz
  for (int i = 0; i < epochs; ++i) stream += Epoch(i, i);
  // Delivered in serial-sized reads.
  const size_t chunk = 512;
  auto feed = [&] {
    for (size_t at = 0; at < stream.size(); at += chunk) {
      const size_t n = std::min(chunk, stream.size() - at);
      receiver.AppendAndDispatch(reinterpret_cast<const BYTE*>(stream.data() + at), static_cast<DWORD>(n));
    }
  };
  feed();  // warm up: first-use caches (translations, the display system)
  counter.fixes = 0;
  g_allocations = 0;
  for (auto _ : state) feed();
  state.counters["fixes/s"] = benchmark::Counter(static_cast<double>(counter.fixes), benchmark::Counter::kIsRate);
  state.counters["sentences/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * epochs * 5, benchmark::Counter::kIsRate);
  state.counters["allocs/fix"] = counter.fixes ? static_cast<double>(g_allocations.load()) / counter.fixes : 0.0;
}
BENCHMARK(BM_GpsRoadBytesToProcessedFix);

// The sentence kinds of a stream, as bits.
enum StreamKind : unsigned { SendsGga = 1, SendsRmc = 2, SendsVtg = 4, SendsGsa = 8, SendsGsv = 16 };

// One minute at 10 Hz of a receiver that sends the given kinds, in this order.
std::string KindsStream(unsigned kinds) {
  std::string stream;
  for (int tenths = 0; tenths < 600; ++tenths) {
    const int seconds = 12 * 3600 + tenths / 10;
    char time[48];
    std::snprintf(time, sizeof time, "%02d%02d%02d.%d0", seconds / 3600, seconds / 60 % 60, seconds % 60, tenths % 10);
    // 10 km/h northwards: 0.00015 minutes an epoch.
    char lat[24];
    std::snprintf(lat, sizeof lat, "4807.%08d", 3800000 + tenths * 15000);
    char body[200];
    if (kinds & SendsGga) {
      std::snprintf(body, sizeof body, "GNGGA,%s,%s,N,01131.00012345,E,4,24,0.6,545.4,M,46.9,M,1.0,0000", time, lat);
      stream += Nmea(body);
    }
    if (kinds & SendsRmc) {
      std::snprintf(body, sizeof body, "GNRMC,%s,A,%s,N,01131.00012345,E,5.4,84.4,230324,,,R", time, lat);
      stream += Nmea(body);
    }
    if (kinds & SendsVtg) stream += Nmea("GNVTG,84.4,T,,M,5.4,N,10.0,K,R");
    if (kinds & SendsGsa) stream += Nmea("GNGSA,A,3,03,04,06,13,14,22,24,,,,,,1.2,0.6,1.0");
    if (kinds & SendsGsv) {
      std::snprintf(body, sizeof body, "GPGSV,3,%d,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00",
                    tenths % 3 + 1);
      stream += Nmea(body);
    }
  }
  return stream;
}

std::string KindsLabel(unsigned kinds) {
  static const char* const kNames[] = {"GGA", "RMC", "VTG", "GSA", "GSV"};
  std::string label;
  for (int i = 0; i < 5; ++i) {
    if (!(kinds & (1u << i))) continue;
    if (!label.empty()) label += "+";
    label += kNames[i];
  }
  return label;
}

// The streams of the degree benchmarks: single-sentence receivers and mixes.
constexpr unsigned kEveryKind = SendsGga | SendsRmc | SendsVtg | SendsGsa | SendsGsv;
constexpr unsigned kDegreeStreams[] = {SendsGga,           SendsRmc,           SendsGga | SendsRmc,
                                       SendsGga | SendsVtg, SendsRmc | SendsVtg, SendsGga | SendsRmc | SendsVtg,
                                       kEveryKind};
void DegreeStreams(benchmark::internal::Benchmark* b) {
  for (unsigned kinds : kDegreeStreams) b->Args({static_cast<long>(kinds), 0});
}

// The receiver with its fix in degrees as the parser leaves it: the raw fix
// is counted, not post-processed.
class DegreesReceiver : public CGpsReceiver {
 public:
  long fixes = 0;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) override {
    if (message == BusGps && code == BusGpsRawFix) ++fixes;
    return false;
  }
};

// Delivers the stream in serial-sized reads.
__attribute__((noinline)) void FeedReceiver(DegreesReceiver& receiver, const std::string& stream) {
  const size_t chunk = 512;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const size_t n = std::min(chunk, stream.size() - at);
    receiver.AppendAndDispatch(reinterpret_cast<const BYTE*>(stream.data() + at), static_cast<DWORD>(n));
  }
}

void BM_GpsDegrees(benchmark::State& state) {
  const unsigned kinds = static_cast<unsigned>(state.range(0));
  const std::string stream = KindsStream(kinds);
  DegreesReceiver receiver;
  // Warm up (first-use caches: translations, the display system) outside the
  // function the instruction counts collect.
  receiver.AppendAndDispatch(reinterpret_cast<const BYTE*>(stream.data()), static_cast<DWORD>(stream.size()));
  receiver.fixes = 0;
  for (auto _ : state) FeedReceiver(receiver, stream);
  benchmark::DoNotOptimize(receiver.GetFix());
  state.SetLabel(KindsLabel(kinds));
  state.counters["fixes/s"] = benchmark::Counter(static_cast<double>(receiver.fixes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpsDegrees)->Apply(DegreeStreams);

#ifdef PLOTMARK_HAVE_MINMEA
// minmea takes one NUL-terminated sentence at a time and fills the frame of
// its type; the caller keeps what it needs.
struct MinmeaFix {
  double latitude = 0, longitude = 0, altitude = 0, speed = 0, course = 0, hdop = 0;
  int quality = 0, satellites = 0, hours = 0, minutes = 0, seconds = 0, microseconds = 0;
  bool valid = false;
};

// Parses one sentence; with `fix`, what it says of the position goes there.
// Returns true when the sentence was understood.
bool MinmeaParse(const char* line, MinmeaFix* fix) {
  switch (minmea_sentence_id(line, false)) {
    case MINMEA_SENTENCE_GGA: {
      minmea_sentence_gga f;
      if (!minmea_parse_gga(&f, line)) return false;
      if (fix) {
        fix->latitude = minmea_tocoord(&f.latitude);
        fix->longitude = minmea_tocoord(&f.longitude);
        fix->altitude = minmea_tofloat(&f.altitude);
        fix->hdop = minmea_tofloat(&f.hdop);
        fix->quality = f.fix_quality;
        fix->satellites = f.satellites_tracked;
        fix->hours = f.time.hours;
        fix->minutes = f.time.minutes;
        fix->seconds = f.time.seconds;
        fix->microseconds = f.time.microseconds;
      }
      return true;
    }
    case MINMEA_SENTENCE_RMC: {
      minmea_sentence_rmc f;
      if (!minmea_parse_rmc(&f, line)) return false;
      if (fix) {
        fix->latitude = minmea_tocoord(&f.latitude);
        fix->longitude = minmea_tocoord(&f.longitude);
        fix->speed = minmea_tofloat(&f.speed);
        fix->course = minmea_tofloat(&f.course);
        fix->valid = f.valid;
      }
      return true;
    }
    case MINMEA_SENTENCE_VTG: {
      minmea_sentence_vtg f;
      if (!minmea_parse_vtg(&f, line)) return false;
      if (fix) fix->speed = minmea_tofloat(&f.speed_knots);
      return true;
    }
    case MINMEA_SENTENCE_GSA: {
      minmea_sentence_gsa f;
      return minmea_parse_gsa(&f, line);
    }
    case MINMEA_SENTENCE_GSV: {
      minmea_sentence_gsv f;
      return minmea_parse_gsv(&f, line);
    }
    default:
      return false;
  }
}

std::vector<std::string> Lines(const std::string& block) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < block.size()) {
    const size_t end = block.find('\n', at);
    lines.push_back(block.substr(at, end - at + 1));
    at = end + 1;
  }
  return lines;
}

void BM_GpsSentenceParserMinmea(benchmark::State& state) {
  std::string block;
  for (int i = 0; i < 8; ++i) block += Epoch(0, i);
  const std::vector<std::string> lines = Lines(block);
  long understood = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) understood += MinmeaParse(line.c_str(), nullptr);
    benchmark::ClobberMemory();
  }
  if (understood != static_cast<long>(state.iterations() * lines.size())) state.SkipWithError("minmea refused a sentence");
  state.counters["sentences/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * lines.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpsSentenceParserMinmea);

// The same minute of bytes in the same reads: lines gathered as a serial
// reader must, each parsed, and a fix in degrees counted at each GGA.
void BM_GpsRoadBytesToFixMinmea(benchmark::State& state) {
  std::string stream;
  const int epochs = 600;
  for (int i = 0; i < epochs; ++i) stream += Epoch(i, i);
  const size_t chunk = 512;
  char line[256];
  size_t length = 0;
  MinmeaFix fix;
  long fixes = 0;
  auto feed = [&] {
    for (size_t at = 0; at < stream.size(); at += chunk) {
      const size_t n = std::min(chunk, stream.size() - at);
      for (size_t i = 0; i < n; ++i) {
        const char c = stream[at + i];
        if (length + 1 < sizeof line) line[length++] = c;
        if (c == '\n') {
          line[length] = 0;
          if (MinmeaParse(line, &fix) && line[3] == 'G' && line[4] == 'G' && line[5] == 'A') ++fixes;
          length = 0;
        }
      }
    }
  };
  feed();
  fixes = 0;
  for (auto _ : state) feed();
  benchmark::DoNotOptimize(fix);
  state.counters["fixes/s"] = benchmark::Counter(static_cast<double>(fixes), benchmark::Counter::kIsRate);
  state.counters["sentences/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * epochs * 5, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpsRoadBytesToFixMinmea);

// The fix minmea's caller builds: degrees, speed in km/h, the fix time in
// seconds from the last date, and (when asked) the two coordinate texts of
// a new position.
struct MinmeaDegrees {
  double latitude = 0, longitude = 0, altitude = 0, speed = 0, heading = 0, hdop = 0, fixTime = 0;
  int quality = 0, satellites = 0;
  bool valid = false;
  minmea_date date{};
  minmea_time lastTime{-1, -1, -1, -1};
  int_least32_t rawLatitude = 0, rawLongitude = 0;
  long fixes = 0;
  char16_t text1[32] = {}, text2[32] = {};
};

void MinmeaPosition(MinmeaDegrees& fix, const minmea_float& latitude, const minmea_float& longitude,
                    const minmea_time& time, bool texts) {
  const double lat = minmea_tocoord(&latitude), lon = minmea_tocoord(&longitude);
  // A new position (its text, not its float, which may not change) gets new texts.
  if (texts && (latitude.value != fix.rawLatitude || longitude.value != fix.rawLongitude)) {
    fix.rawLatitude = latitude.value;
    fix.rawLongitude = longitude.value;
    FormatFixTexts(lat, lon, fix.text1, fix.text2, 32);
  }
  fix.latitude = lat;
  fix.longitude = lon;
  timespec ts{};
  if (fix.date.year > 0 && minmea_gettime(&ts, &fix.date, &time) == 0)
    fix.fixTime = static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
  else
    fix.fixTime = time.hours * 3600.0 + time.minutes * 60.0 + time.seconds + time.microseconds * 1e-6;
  if (time.hours != fix.lastTime.hours || time.minutes != fix.lastTime.minutes ||
      time.seconds != fix.lastTime.seconds || time.microseconds != fix.lastTime.microseconds) {
    fix.lastTime = time;
    ++fix.fixes;
  }
}

void MinmeaToDegrees(const char* line, MinmeaDegrees& fix, bool texts) {
  switch (minmea_sentence_id(line, false)) {
    case MINMEA_SENTENCE_GGA: {
      minmea_sentence_gga f;
      if (!minmea_parse_gga(&f, line)) return;
      fix.altitude = minmea_tofloat(&f.altitude);
      fix.hdop = minmea_tofloat(&f.hdop);
      fix.quality = f.fix_quality;
      fix.satellites = f.satellites_tracked;
      MinmeaPosition(fix, f.latitude, f.longitude, f.time, texts);
      return;
    }
    case MINMEA_SENTENCE_RMC: {
      minmea_sentence_rmc f;
      if (!minmea_parse_rmc(&f, line)) return;
      fix.date = f.date;
      fix.valid = f.valid;
      const float knots = minmea_tofloat(&f.speed), course = minmea_tofloat(&f.course);
      if (!std::isnan(knots)) fix.speed = knots * 1.852;
      if (!std::isnan(course)) fix.heading = course;
      MinmeaPosition(fix, f.latitude, f.longitude, f.time, texts);
      return;
    }
    case MINMEA_SENTENCE_VTG: {
      minmea_sentence_vtg f;
      if (!minmea_parse_vtg(&f, line)) return;
      const float kmh = minmea_tofloat(&f.speed_kph), course = minmea_tofloat(&f.true_track_degrees);
      if (!std::isnan(kmh)) fix.speed = kmh;
      if (!std::isnan(course)) fix.heading = course;
      return;
    }
    case MINMEA_SENTENCE_GSA: {
      minmea_sentence_gsa f;
      minmea_parse_gsa(&f, line);
      return;
    }
    case MINMEA_SENTENCE_GSV: {
      minmea_sentence_gsv f;
      minmea_parse_gsv(&f, line);
      return;
    }
    default:
      return;
  }
}

// The same reads, lines gathered as a serial reader must, each parsed.
__attribute__((noinline)) void FeedMinmea(MinmeaDegrees& fix, const std::string& stream, bool texts) {
  const size_t chunk = 512;
  char line[256];
  size_t length = 0;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const size_t n = std::min(chunk, stream.size() - at);
    for (size_t i = 0; i < n; ++i) {
      const char c = stream[at + i];
      if (length + 1 < sizeof line) line[length++] = c;
      if (c == '\n') {
        line[length] = 0;
        MinmeaToDegrees(line, fix, texts);
        length = 0;
      }
    }
  }
}

void BM_GpsDegreesMinmea(benchmark::State& state) {
  const unsigned kinds = static_cast<unsigned>(state.range(0));
  const bool texts = state.range(1) != 0;
  const std::string stream = KindsStream(kinds);
  MinmeaDegrees fix;
  // Warm up outside the function the instruction counts collect.
  for (const std::string& line : Lines(stream.substr(0, stream.rfind('\n', 2048) + 1)))
    MinmeaToDegrees(line.c_str(), fix, texts);
  fix.fixes = 0;
  for (auto _ : state) FeedMinmea(fix, stream, texts);
  benchmark::DoNotOptimize(fix);
  state.SetLabel(KindsLabel(kinds) + (texts ? " with texts" : ""));
  state.counters["fixes/s"] = benchmark::Counter(static_cast<double>(fix.fixes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpsDegreesMinmea)->Apply(DegreeStreams)->Apply([](benchmark::internal::Benchmark* b) {
  for (unsigned kinds : {unsigned{SendsGga}, unsigned{SendsRmc}, kEveryKind}) b->Args({static_cast<long>(kinds), 1});
});
#endif

}  // namespace

// Counts every allocation of the process (the road's must stay at zero).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
