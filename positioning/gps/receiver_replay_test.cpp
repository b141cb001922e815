// Every receiver capture of positioning/gps/captures replayed through every
// road the program reads a receiver by: a loopback TCP stream and a real
// pseudo-terminal read as its bytes come; whole, a line at a time, in random
// pieces, two epochs a write, with pauses inside epochs, paced at a line's
// speed; ended by a drop, a close or the end of the program; cut and joined
// again at every line of the first epochs; and at each edge of a connection:
// the stream ending after its only epoch, a second drop within an epoch, a
// 9 s silence ending inside an epoch, 7-byte pieces with a damaged second
// epoch. Every epoch is published once,
// equal to the decode of the whole capture (and, where gpsbabel reads the
// pattern, to gpsbabel's positions and times); the epochs a cut touches are
// dropped or published with their own values, never mixed with another's.
//
// The short form runs here; PLOTMARK_REPLAY_ALL=1 (scripts/replay_receiver_captures.sh)
// runs every combination.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"

namespace {

using namespace gpstest;

bool ReplayAll() {
  const char* all = std::getenv("PLOTMARK_REPLAY_ALL");
  return all && *all && *all != '0';
}

struct Capture {
  std::string name, text;
};

std::vector<Capture> Captures() {
  const std::string folder = std::string(std::getenv("PLOTMARK_SOURCE_DIR")) + "/positioning/gps/captures";
  std::vector<Capture> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".nmea") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out.push_back({entry.path().stem().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::sort(out.begin(), out.end(), [](const Capture& a, const Capture& b) { return a.name < b.name; });
  return out;
}

using testing_env::Lines;

// The time field of a sentence that carries one ("" for the others).
std::string TimeTag(const std::string& line) {
  if (line.size() < 7 || line[0] != '$') return "";
  const std::string type = line.compare(1, 5, "PASHR") == 0 ? "PASHR" : line.substr(3, 3);
  const int field = type == "GGA" || type == "RMC" || type == "GNS" ? 1 : type == "GLL" ? 5 : type == "PASHR" ? 4 : 0;
  if (field == 0) return "";
  size_t at = 0;
  for (int f = 0; f < field && at != std::string::npos; ++f) at = line.find(',', at + 1);
  if (at == std::string::npos) return "";
  return line.substr(at + 1, line.find_first_of(",*\r\n", at + 1) - at - 1);
}

// The capture's lines grouped by epoch: a line with a new time begins one.
std::vector<std::string> Epochs(const std::string& text) {
  std::vector<std::string> epochs;
  std::string time;
  for (const std::string& line : Lines(text)) {
    const std::string tag = TimeTag(line);
    if (epochs.empty() || (!tag.empty() && tag != time && !time.empty())) epochs.emplace_back();
    if (!tag.empty()) time = tag;
    epochs.back() += line;
  }
  return epochs;
}

// A published fix as the comparison sees it.
struct Fix {
  long long timeMs;
  double latitude, longitude, altitude, speed, heading, hdop;
  int quality, satellites;
  std::string Text() const {
    char text[300];
    std::snprintf(text, sizeof text, "t%lld %.9f %.9f a%.3f s%.4f h%.2f q%d sat%d hd%.2f", timeMs, latitude, longitude,
                  altitude, speed, heading, quality, satellites, hdop);
    return text;
  }
};

// The fixes published (or, with BusGpsLogFix, sent to logging).
std::vector<Fix> Fixes(const BusRecorder& bus, int code = BusGpsRawFix) {
  std::vector<Fix> out;
  for (const CGpsFix& f : bus.Fixes(code)) {
    out.push_back({std::llround(std::fmod(f.m_fixTime, 86400.0) * 1000.0), f.m_latitude, f.m_longitude, f.m_altitude,
                   f.m_speed, f.m_heading, f.m_hdop, f.m_quality, f.m_satellites});
  }
  return out;
}

std::string Text(const std::vector<Fix>& fixes) {
  std::string out;
  for (const Fix& f : fixes) out += f.Text() + "\n";
  return out;
}

int Sentences(const BusRecorder& bus) {
  int n = 0;
  for (const BusEvent& e : bus.events)
    n += e.message == BusGps && ((e.code >= BusGpsSentenceGga && e.code <= BusGpsSentenceRmc) ||
                                 e.code == BusGpsSentenceGsv);
  return n;
}

// gpsbabel's reading of the capture: time of day in milliseconds, latitude
// and longitude (six decimals).
struct Point {
  long long timeMs;
  double latitude, longitude;
};

std::vector<Point> Gpsbabel(const std::string& text) {
  const std::string folder = testing_env::MakeTempFolder("babel");
  {
    std::ofstream out(folder + "/c.nmea", std::ios::binary);
    out << text;
  }
  std::string csv;
  if (testing_env::RunCommand("gpsbabel -t -i nmea -f " + folder + "/c.nmea -o unicsv,utc=0 -F " + folder + "/c.csv",
                              &csv) != 0) {
    ADD_FAILURE() << csv;
    return {};
  }
  std::ifstream in(folder + "/c.csv");
  std::vector<Point> points;
  std::string line;
  std::getline(in, line);  // No,Latitude,Longitude,...,Date,Time
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
    if (fields.size() < 4) continue;
    const std::string& time = fields.back();
    int h = 0, m = 0;
    double sec = 0;
    if (std::sscanf(time.c_str(), "%d:%d:%lf", &h, &m, &sec) != 3) continue;
    points.push_back({std::llround((h * 3600 + m * 60 + sec) * 1000.0), std::stod(fields[1]), std::stod(fields[2])});
  }
  return points;
}

// The captures whose sentence order gpsbabel pairs as the receiver meant it
// (GGA first in each epoch, or one sentence an epoch).
bool OutsideDecoderReads(const std::string& name) {
  for (const char* n : {"gga_first_1hz", "gga_gsa_gsv_5hz", "rtk_10hz", "rtk_pashr_1hz", "checksum_errors", "overflowed_line",
                        "talker_changes", "rmc_only", "rtk_pashr_10hz"})
    if (name == n) return true;
  return false;
}

class ReceiverReplayTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    Settings().m_logging.m_ElevOffsetDist = 0;
  }
  // The whole capture at one tick of the polled port, then the silence that
  // ends a last epoch: the decode every road is held to.
  struct Reference {
    std::vector<Fix> fixes;
    int sentences = 0;
  };
  Reference Decode(const std::string& text) {
    ResetGpsProgramState();
    auto port = platform::AttachFakeSerialDevice(u"COM7:");
    Settings().m_gpsPort.m_Port = 7;
    CGpsReceiver receiver;
    BusRecorder bus;
    EXPECT_TRUE(receiver.Open());
    port->QueueInput(text);
    for (int tick = 0; tick < 10; ++tick) platform::AdvanceVirtualClock(100);  // up to 2047 bytes a tick
    receiver.Close();  // which publishes a last epoch that came whole
    Reference r{Fixes(bus), Sentences(bus)};
    platform::DetachFakeSerialDevices();
    return r;
  }
};

// How the bytes go: the pieces and the pause after each (milliseconds).
struct Piece {
  std::string bytes;
  int pauseMs;
};

enum class Shape { Whole, Lines, Random, TwoEpochs, Paused, Paced };

std::vector<Piece> CutRun(const std::string& text, Shape shape, int baud, std::mt19937& random);

// The sentence type an epoch begins with.
std::string FirstType(const std::string& epoch) { return epoch.size() > 6 ? epoch.substr(3, 3) : ""; }

// The first two epochs of a connection, before the receiver's epochs are
// known, and an epoch that begins with another sentence than the one before
// end with the block they came in (a limit the README states): they go in
// one write each; the rest as the shape says.
std::vector<Piece> Cut(const std::string& text, Shape shape, int baud, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Piece> out;
  const std::vector<std::string> epochs = Epochs(text);
  std::string run;
  auto flush = [&] {
    for (Piece& p : CutRun(run, shape, baud, random)) out.push_back(std::move(p));
    run.clear();
  };
  for (size_t e = 0; e < epochs.size(); ++e) {
    if (e < 2 || FirstType(epochs[e]) != FirstType(epochs[e - 1])) {
      flush();
      for (Piece& p : CutRun(epochs[e], Shape::Whole, baud, random)) out.push_back(std::move(p));
    } else {
      run += epochs[e];
    }
  }
  flush();
  return out;
}

std::vector<Piece> CutRun(const std::string& text, Shape shape, int baud, std::mt19937& random) {
  std::vector<Piece> out;
  if (text.empty()) return out;
  if (shape == Shape::Paced) {
    // 16 bytes at a time (a UART's FIFO), at the line's speed.
    for (size_t at = 0; at < text.size(); at += 16) out.push_back({text.substr(at, 16), -(16 * 10 * 1000000 / baud)});
    return out;
  }
  switch (shape) {
    case Shape::Whole:
    case Shape::Paced:
      out.push_back({text, 0});
      break;
    case Shape::Lines:
      for (const std::string& l : Lines(text)) out.push_back({l, 0});
      break;
    case Shape::Random:
      for (size_t at = 0; at < text.size();) {
        const size_t n = std::uniform_int_distribution<size_t>(1, 90)(random);
        out.push_back({text.substr(at, n), 0});
        at += n;
      }
      break;
    case Shape::TwoEpochs: {
      const auto epochs = Epochs(text);
      for (size_t i = 0; i < epochs.size(); i += 2) out.push_back({epochs[i] + (i + 1 < epochs.size() ? epochs[i + 1] : ""), 0});
      break;
    }
    case Shape::Paused:
      for (const std::string& l : Lines(text)) out.push_back({l, std::uniform_int_distribution<int>(5, 50)(random)});
      break;
  }
  return out;
}

// Writes the pieces as a device would; a negative pause is microseconds
// kept on a schedule (a paced line), a positive one milliseconds.
void Write(const std::function<bool(const std::string&)>& send, const std::vector<Piece>& pieces) {
  auto due = std::chrono::steady_clock::now();
  for (const Piece& p : pieces) {
    if (!send(p.bytes)) return;
    if (p.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseMs));
    if (p.pauseMs < 0) {
      due += std::chrono::microseconds(-p.pauseMs);
      std::this_thread::sleep_until(due);
    }
  }
}

const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::Whole: return "whole";
    case Shape::Lines: return "a line a write";
    case Shape::Random: return "random pieces";
    case Shape::TwoEpochs: return "two epochs a write";
    case Shape::Paused: return "pauses inside epochs";
    case Shape::Paced: return "paced";
  }
  return "";
}

// Checks a road's fixes against the whole decode and the outside decoder.
void ExpectSame(const std::vector<Fix>& road, const std::vector<Fix>& reference) {
  EXPECT_EQ(Text(road), Text(reference));
}

TEST_F(ReceiverReplayTest, TheWholeDecodeAgreesWithGpsbabel) {
  for (const Capture& c : Captures()) {
    if (!OutsideDecoderReads(c.name)) continue;
    SCOPED_TRACE(c.name);
    const Reference r = Decode(c.text);
    const std::vector<Point> points = Gpsbabel(c.text);
    ASSERT_FALSE(points.empty());
    // Every point gpsbabel reads is an epoch published with its position.
    for (const Point& p : points) {
      auto f = std::find_if(r.fixes.begin(), r.fixes.end(), [&](const Fix& f) { return f.timeMs == p.timeMs; });
      ASSERT_NE(f, r.fixes.end()) << p.timeMs << "\n" << Text(r.fixes);
      EXPECT_NEAR(f->latitude, p.latitude, 1e-6) << p.timeMs;
      EXPECT_NEAR(f->longitude, p.longitude, 1e-6) << p.timeMs;
    }
    // Each once, in order.
    for (size_t i = 1; i < r.fixes.size(); ++i) EXPECT_LT(r.fixes[i - 1].timeMs, r.fixes[i].timeMs) << i;
  }
}

TEST_F(ReceiverReplayTest, EveryCaptureOverTcp) {
  std::vector<Shape> shapes = {Shape::Whole, Shape::Lines, Shape::Random, Shape::TwoEpochs};
  if (ReplayAll()) shapes.push_back(Shape::Paused);
  int run = 0;
  for (const Capture& c : Captures()) {
    const Reference reference = Decode(c.text);
    std::vector<Shape> these = shapes;
    if (!ReplayAll() && (c.name == "rmc_first_ublox" || c.name == "gga_first_1hz")) these.push_back(Shape::Paused);
    // A receiver that changes what it sends, with pauses inside its epochs.
    if (!ReplayAll() && c.name == "changes_mid_stream") these.push_back(Shape::Paused);
    for (Shape shape : these) {
      const int end = run++ % 3;  // drop, close, exit
      SCOPED_TRACE(c.name + ", " + ShapeName(shape) + (end == 0 ? ", dropped" : end == 1 ? ", closed" : ", exit"));
      ResetGpsProgramState();
      testing_env::LoopbackServer server;
      UseTcpSource(server.port());
      BusRecorder bus;
      auto receiver = std::make_unique<CGpsReceiver>();
      ASSERT_TRUE(receiver->Open());
      ASSERT_TRUE(server.Accept());
      const auto pieces = Cut(c.text, shape, 0, 7);
      std::thread writer([&] { Write([&](const std::string& b) { return server.Send(b); }, pieces); });
      const bool read = testing_env::PumpUntil([&] { return Sentences(bus) >= reference.sentences; }, 20000);
      writer.join();
      ASSERT_TRUE(read) << Sentences(bus) << " of " << reference.sentences;
      if (end == 0) {
        server.CloseClient();
        ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == 1; }));
      } else if (end == 1) {
        receiver->Close();
      } else {
        receiver.reset();
      }
      ExpectSame(Fixes(bus), reference.fixes);
    }
  }
}

TEST_F(ReceiverReplayTest, EveryCaptureOnAPseudoTerminal) {
  struct Way {
    Shape shape;
    int baud;
  };
  std::vector<Way> ways = {{Shape::Whole, 115200}, {Shape::Lines, 115200}, {Shape::Random, 115200},
                           {Shape::TwoEpochs, 38400}};
  if (ReplayAll()) {
    for (int baud : {4800, 38400, 115200}) ways.push_back({Shape::Paced, baud});
    ways.push_back({Shape::Paused, 115200});
    ways.push_back({Shape::Paused, 4800});
  }
  const std::vector<Capture> captures = Captures();
  std::vector<Reference> references;
  for (const Capture& c : captures) references.push_back(Decode(c.text));
  platform::SetVirtualClock(false);
  PtyPeer device(u"COM8:");
  ASSERT_TRUE(device.ok());
  Settings().m_gpsPort.m_Port = 8;
  for (size_t k = 0; k < captures.size(); ++k) {
    const Capture& c = captures[k];
    const Reference& reference = references[k];
    std::vector<Way> these = ways;
    if (!ReplayAll() && c.name == "rmc_first_ublox") {
      these.push_back({Shape::Paced, 4800});
      these.push_back({Shape::Paused, 4800});
    }
    if (!ReplayAll() && c.name == "changes_mid_stream") {
      these.push_back({Shape::Paced, 4800});
      these.push_back({Shape::Paused, 115200});
    }
    for (const Way& way : these) {
      SCOPED_TRACE(c.name + ", " + ShapeName(way.shape) + " at " + std::to_string(way.baud));
      ResetGpsProgramState();
      Settings().m_gpsPort.m_Baud = way.baud;
      BusRecorder bus;
      CGpsReceiver receiver;
      ASSERT_TRUE(receiver.Open());
      ASSERT_TRUE(receiver.IsReadingOnArrival());
      const auto pieces = Cut(c.text, way.shape, way.baud, 11);
      std::thread writer([&] {
        Write(
            [&](const std::string& b) {
              for (size_t done = 0; done < b.size();) {
                const ssize_t n = write(device.master(), b.data() + done, b.size() - done);
                if (n <= 0) return false;
                done += static_cast<size_t>(n);
              }
              return true;
            },
            pieces);
      });
      const bool read = testing_env::PumpUntil([&] { return Sentences(bus) >= reference.sentences; }, 30000);
      writer.join();
      ASSERT_TRUE(read) << Sentences(bus) << " of " << reference.sentences;
      receiver.Close();
      ExpectSame(Fixes(bus), reference.fixes);
    }
  }
  platform::SetVirtualClock(true);
}

// ---- each edge of a connection, over TCP and a real pseudo-terminal ------------------------------

// The fixes sent to logging, as the comparison sees them.
std::vector<Fix> Logged(const BusRecorder& bus) { return Fixes(bus, BusGpsLogFix); }

// The sentences a part of a stream brings on a connection of its own.
int SentencesIn(const std::string& bytes) {
  ResetGpsProgramState();
  BusRecorder probe;
  CGpsReceiver alone;
  alone.AppendAndDispatch(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  const int n = Sentences(probe);
  ResetGpsProgramState();
  return n;
}

// Whether a sentence's checksum matches.
bool ChecksumOk(const std::string& line) {
  const size_t star = line.find('*');
  if (line.empty() || line[0] != '$' || star == std::string::npos || star + 3 > line.size()) return false;
  unsigned sum = 0;
  for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
  return std::strtoul(line.substr(star + 1, 2).c_str(), nullptr, 16) == sum;
}

// Whether an epoch's lines carry a position fix and its motion: a GGA (or
// GNS) and an RMC, neither damaged.
bool HasGgaAndRmc(const std::string& epoch) {
  bool gga = false, rmc = false;
  for (const std::string& line : Lines(epoch)) {
    if (line.size() < 7 || line[0] != '$' || !ChecksumOk(line)) continue;
    gga = gga || line.compare(3, 3, "GGA") == 0 || line.compare(3, 3, "GNS") == 0;
    rmc = rmc || line.compare(3, 3, "RMC") == 0;
  }
  return gga && rmc;
}

// A receiver that sends one sentence an epoch (an RMC-only or GLL-only one).
bool OneSentenceEpochs(const std::string& text) {
  const auto epochs = Epochs(text);
  return std::all_of(epochs.begin(), epochs.end(), [](const std::string& e) { return Lines(e).size() == 1; });
}

// The time of day of a time field ("hhmmss.ss"), in milliseconds.
long long TagMs(const std::string& tag) {
  if (tag.size() < 6) return -1;
  return std::llround(std::stod(tag.substr(0, 2)) * 3600000 + std::stod(tag.substr(2, 2)) * 60000 +
                      std::stod(tag.substr(4)) * 1000);
}

// The time of an epoch's first sentence with one.
std::string FirstTag(const std::string& epoch) {
  for (const std::string& line : Lines(epoch))
    if (!TimeTag(line).empty()) return TimeTag(line);
  return "";
}

// A line whose checksum no longer matches: one character of its body changed.
std::string Damaged(const std::string& line) {
  std::string out = line;
  const size_t at = out.find(',');
  if (at != std::string::npos && at + 1 < out.size()) out[at + 1] = out[at + 1] == '9' ? '8' : '9';
  return out;
}

// Lines [from, to) of a capture.
std::string LinesOf(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < lines.size(); ++i) out += lines[i];
  return out;
}

// The epoch index of each line.
std::vector<size_t> EpochOfLines(const std::string& text) {
  std::vector<size_t> out;
  const auto epochs = Epochs(text);
  for (size_t e = 0; e < epochs.size(); ++e)
    for (size_t i = 0; i < Lines(epochs[e]).size(); ++i) out.push_back(e);
  return out;
}

// The captures every edge runs with in the short form: one of each kind of
// receiver (GGA first, RMC first with its satellites, 10 Hz RTK, a receiver's
// own position sentence, a changing receiver, no GGA at all).
bool InShortForm(const std::string& name) {
  for (const char* n : {"gga_first_1hz", "rmc_first_ublox", "rtk_10hz", "rtk_pashr_1hz", "changes_mid_stream",
                        "rmc_only", "gga_gsa_gsv_5hz"})
    if (name == n) return true;
  return false;
}

// What one connection brings: parts of a capture, each followed by a
// silence on the receiver's own clock.
namespace EdgeRun {
struct Part {
  std::string bytes;
  int silenceAfterMs = 0;
};
using Connection = std::vector<Part>;
}  // namespace EdgeRun

class ReceiverEdgeTest : public ReceiverReplayTest {
 protected:
  void SetUp() override {
    ReceiverReplayTest::SetUp();
    Settings().m_logging.m_RecordingTime = 0.1;
  }
  // The whole capture as the reference, what went to logging.
  std::vector<Fix> Reference(const std::string& text) {
    ResetGpsProgramState();
    auto port = platform::AttachFakeSerialDevice(u"COM7:");
    Settings().m_gpsPort.m_Port = 7;
    std::vector<Fix> out;
    {
      CGpsReceiver receiver;
      BusRecorder bus;
      EXPECT_TRUE(receiver.Open());
      port->QueueInput(text);
      for (int tick = 0; tick < 10; ++tick) platform::AdvanceVirtualClock(100);
      receiver.Close();
      out = Logged(bus);
    }
    platform::DetachFakeSerialDevices();
    return out;
  }

  // Over TCP: each connection's parts sent (with the silence after each on
  // the receiver's clock), the connection dropped after all but the last,
  // which ends with the stream's end: a drop, then `tailMs` of silence and a
  // close (or the end of the program).
  std::vector<Fix> OverTcp(const std::vector<EdgeRun::Connection>& connections, size_t piece, int tailMs, bool exit) {
    // What each part brings, counted before the receiver is made (the
    // count makes a receiver of its own).
    std::vector<int> wants;
    int sentences = 0;
    for (const EdgeRun::Connection& connection : connections) {
      std::string all;
      for (const EdgeRun::Part& part : connection) wants.push_back(sentences + SentencesIn(all += part.bytes));
      sentences += SentencesIn(all);
    }
    ResetGpsProgramState();
    testing_env::LoopbackServer server;
    UseTcpSource(server.port());
    BusRecorder bus;
    auto receiver = std::make_unique<CGpsReceiver>();
    EXPECT_TRUE(receiver->Open());
    int drops = 0;
    size_t k = 0;
    for (const EdgeRun::Connection& connection : connections) {
      if (!server.Accept()) {
        ADD_FAILURE() << "no reconnection";
        return {};
      }
      for (const EdgeRun::Part& part : connection) {
        const int want = wants[k++];
        if (piece == 0) {
          EXPECT_TRUE(server.Send(part.bytes));
        } else {
          for (size_t at = 0; at < part.bytes.size(); at += piece) {
            EXPECT_TRUE(server.Send(part.bytes.substr(at, piece)));
            testing_env::PumpUntil([] { return false; }, 1);
          }
        }
        EXPECT_TRUE(testing_env::PumpUntil([&] { return Sentences(bus) >= want; }, 10000))
            << Sentences(bus) << " of " << want;
        for (int waited = 0; waited < part.silenceAfterMs; waited += 100) platform::AdvanceVirtualClock(100);
      }
      server.CloseClient();
      ++drops;
      EXPECT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) >= drops; }));
      platform::AdvanceVirtualClock(1000);  // the reconnection
    }
    for (int waited = 0; waited < tailMs; waited += 100) platform::AdvanceVirtualClock(100);
    if (exit) receiver.reset();
    else receiver->Close();
    return Logged(bus);
  }

  // On a pseudo-terminal read at the receiver's ticks: one connection, the
  // parts written with the silence after each, then `tailMs` of silence and
  // a close (or the end of the program).
  std::vector<Fix> OnPty(const EdgeRun::Connection& parts, size_t piece, int tailMs, bool exit) {
    std::vector<int> wants;
    std::string all;
    for (const EdgeRun::Part& part : parts) wants.push_back(SentencesIn(all += part.bytes));
    ResetGpsProgramState();
    PtyPeer device(u"COM8:");
    EXPECT_TRUE(device.ok());
    Settings().m_gpsPort.m_Port = 8;
    Settings().m_gpsPort.m_Baud = 115200;
    BusRecorder bus;
    auto receiver = std::make_unique<CGpsReceiver>();
    EXPECT_TRUE(receiver->Open());
    size_t k = 0;
    for (const EdgeRun::Part& part : parts) {
      const int want = wants[k++];
      for (size_t at = 0; at < part.bytes.size(); at += piece == 0 ? part.bytes.size() : piece) {
        device.SendSome(part.bytes.substr(at, piece == 0 ? part.bytes.size() : piece));
        if (piece != 0) platform::AdvanceVirtualClock(100);
      }
      // Every byte read and parsed, on the receiver's clock.
      EXPECT_TRUE(testing_env::PumpUntil(
          [&] {
            platform::AdvanceVirtualClock(100);
            return Sentences(bus) >= want;
          },
          10000))
          << Sentences(bus) << " of " << want;
      for (int waited = 0; waited < part.silenceAfterMs; waited += 100) platform::AdvanceVirtualClock(100);
    }
    for (int waited = 0; waited < tailMs; waited += 100) platform::AdvanceVirtualClock(100);
    if (exit) receiver.reset();
    else receiver->Close();
    return Logged(bus);
  }
};

// Each fix logged once, in order, equal to the whole decode's fix of its
// time; `loose` times (epochs a cut or damage touched) may be missing or
// carry only their own time and position.
void ExpectEachFromTheReference(const std::vector<Fix>& road, const std::vector<Fix>& reference,
                                const std::function<bool(long long)>& loose, const char* what) {
  SCOPED_TRACE(what);
  for (size_t i = 1; i < road.size(); ++i) EXPECT_LT(road[i - 1].timeMs, road[i].timeMs) << "logged twice\n" << Text(road);
  for (const Fix& got : road) {
    auto want = std::find_if(reference.begin(), reference.end(), [&](const Fix& f) { return f.timeMs == got.timeMs; });
    if (want == reference.end()) {
      ADD_FAILURE() << "a fix no epoch gave: " << got.Text();
      continue;
    }
    if (loose(got.timeMs)) {
      EXPECT_DOUBLE_EQ(got.latitude, want->latitude) << got.Text();
      EXPECT_DOUBLE_EQ(got.longitude, want->longitude) << got.Text();
    } else {
      EXPECT_EQ(got.Text(), want->Text());
    }
  }
}

bool Contains(const std::vector<Fix>& fixes, long long timeMs) {
  return std::any_of(fixes.begin(), fixes.end(), [&](const Fix& f) { return f.timeMs == timeMs; });
}

// The stream ends after the only whole epoch a connection brought (it began
// in the middle of a line): over TCP it is dropped, on a pseudo-terminal it
// falls silent; then a close or the end of the program. An epoch with its
// GGA and RMC is logged, once, at the stream's end over both, and so is the
// one sentence of a receiver without a GGA (RMC only, GLL only), whose cut
// line before it ended as it does, or that began the stream; what is left
// of the cut epoch before it never becomes a fix, neither then nor through
// the watchdog's silence. Nor does what is left of an epoch the join cut
// into when the stream ends with it. The two give the same fixes.
TEST_F(ReceiverEdgeTest, AStreamEndingAfterItsOnlyEpoch) {
  int runs = 0;
  for (const Capture& c : Captures()) {
    if (!ReplayAll() && !InShortForm(c.name)) continue;
    const std::vector<Fix> reference = Reference(c.text);
    const auto epochs = Epochs(c.text);
    if (epochs.size() < 3) continue;
    const std::vector<std::string> first = Lines(epochs[0]);
    // The second half of the first epoch's last line, then the second epoch.
    const std::string bytes = first.back().substr(first.back().size() / 2) + epochs[1];
    const long long only = TagMs(FirstTag(epochs[1]));
    for (bool exit : {false, true}) {
      SCOPED_TRACE(c.name + (exit ? ", exit" : ", close"));
      ++runs;
      const std::vector<Fix> tcp = OverTcp({{{bytes, 0}}}, 0, 10000, exit);
      const std::vector<Fix> pty = OnPty({{bytes, 0}}, 0, 10000, exit);
      const auto none = [](long long) { return false; };
      ExpectEachFromTheReference(tcp, reference, none, "over TCP");
      ExpectEachFromTheReference(pty, reference, none, "on a pseudo-terminal");
      EXPECT_EQ(Text(tcp), Text(pty));
      if ((HasGgaAndRmc(epochs[1]) || OneSentenceEpochs(c.text)) && Contains(reference, only)) {
        EXPECT_TRUE(Contains(tcp, only)) << Text(tcp);
        EXPECT_TRUE(Contains(pty, only)) << Text(pty);
      }
      // The stream begins with the epoch's first sentence: the two agree,
      // and a receiver of one sentence an epoch has its epoch logged.
      const std::vector<Fix> tcpWhole = OverTcp({{{epochs[1], 0}}}, 0, 10000, exit);
      const std::vector<Fix> ptyWhole = OnPty({{epochs[1], 0}}, 0, 10000, exit);
      ExpectEachFromTheReference(tcpWhole, reference, none, "over TCP from the epoch's start");
      EXPECT_EQ(Text(tcpWhole), Text(ptyWhole)) << "from the epoch's start";
      if (OneSentenceEpochs(c.text) && Contains(reference, only)) {
        EXPECT_TRUE(Contains(tcpWhole, only)) << Text(tcpWhole);
      }
      // The join cut the epoch's first line: the rest of it is a leftover.
      const std::vector<std::string> second = Lines(epochs[1]);
      const std::string leftover =
          second.front().substr(second.front().size() / 2) + LinesOf(second, 1, second.size());
      const std::vector<Fix> tcpLeft = OverTcp({{{leftover, 0}}}, 0, 10000, exit);
      const std::vector<Fix> ptyLeft = OnPty({{leftover, 0}}, 0, 10000, exit);
      EXPECT_EQ(Text(tcpLeft), "") << "over TCP";
      EXPECT_EQ(Text(ptyLeft), "") << "on a pseudo-terminal";
    }
  }
  EXPECT_GT(runs, 0);
  std::printf("the stream ending after its only epoch: %d runs, each over TCP and a pseudo-terminal\n", runs);
}

// The link drops inside an epoch, the next connection joins in the middle
// of that line, brings the rest of the epoch and one whole epoch more, and
// drops again before the next epoch's first line; a third connection brings
// the rest. Every epoch that came whole on one connection is logged once
// with its own values; the one the drop cut is not logged or is logged with
// its own position.
TEST_F(ReceiverEdgeTest, ASecondDropWithinAnEpoch) {
  int runs = 0, wholeAfterJoin = 0;
  for (const Capture& c : Captures()) {
    if (!ReplayAll() && !InShortForm(c.name)) continue;
    const std::vector<Fix> reference = Reference(c.text);
    const std::vector<std::string> lines = Lines(c.text);
    const std::vector<size_t> epochOf = EpochOfLines(c.text);
    const auto epochs = Epochs(c.text);
    size_t firstLines = 0;
    for (size_t e = 0; e < 3 && e < epochs.size(); ++e) firstLines += Lines(epochs[e]).size();
    for (size_t cut = 0; cut < firstLines; ++cut) {
      if (!ReplayAll() && cut % 2 == 1 && cut > 2) continue;
      const size_t cutEpoch = epochOf[cut];
      size_t next = cut;  // the first line of the epoch after the whole one
      while (next < lines.size() && epochOf[next] < cutEpoch + 2) ++next;
      if (next >= lines.size()) continue;
      SCOPED_TRACE(c.name + ", cut in line " + std::to_string(cut));
      ++runs;
      const std::string& line = lines[cut];
      const std::string one = LinesOf(lines, 0, cut) + line.substr(0, line.size() / 2);
      const std::string two = line.substr(line.size() / 2) + LinesOf(lines, cut + 1, next);
      const std::string three = LinesOf(lines, next, lines.size());
      const std::vector<Fix> tcp = OverTcp({{{one, 0}}, {{two, 0}}, {{three, 0}}}, 0, 0, false);
      // The epoch the first drop cut, and any before it whose end the
      // first connection did not bring (a receiver whose first epoch is
      // only known to end when the next begins).
      std::string cutTag;
      for (size_t i = cut + 1; i-- > 0 && cutTag.empty();) cutTag = TimeTag(lines[i]);
      const auto tagOf = [](long long timeMs) {
        char tag[48];
        std::snprintf(tag, sizeof tag, "%02lld%02lld%02lld.%02lld", timeMs / 3600000, timeMs / 60000 % 60,
                      timeMs / 1000 % 60, timeMs % 1000 / 10);
        return std::string(tag);
      };
      const auto touched = [&](long long timeMs) { return cutTag.empty() || tagOf(timeMs) == cutTag; };
      ExpectEachFromTheReference(tcp, reference, touched, "over TCP");
      // An epoch that ends its connection without a GGA and an RMC, before
      // an epoch of the receiver was seen whole, cannot be told from what is
      // left of an epoch the drop cut short; but a receiver of one sentence
      // an epoch shows that the cut line was one of its own.
      const auto firstTag = [&](size_t e) { return FirstTag(epochs[e]); };
      const std::string afterJoinTag = firstTag(cutEpoch + 1);
      // The last whole epoch of the first connection, when the cut line
      // was the next one's first.
      const bool cutAtEpochStart = cut == 0 || epochOf[cut - 1] != cutEpoch;
      const std::string beforeCutTag = cutAtEpochStart && cutEpoch > 0 ? firstTag(cutEpoch - 1) : "";
      // Every epoch that no drop touched.
      for (const Fix& f : reference) {
        const bool afterJoin = tagOf(f.timeMs) == afterJoinTag;
        const bool endsConnection = afterJoin || tagOf(f.timeMs) == beforeCutTag;
        const size_t e = afterJoin ? cutEpoch + 1 : cutEpoch - 1;
        if (touched(f.timeMs) || (endsConnection && !HasGgaAndRmc(epochs[e]) && !OneSentenceEpochs(c.text)))
          continue;
        wholeAfterJoin += afterJoin;
        EXPECT_TRUE(Contains(tcp, f.timeMs)) << (afterJoin ? "the whole epoch after the join " : "") << f.Text()
                                             << "\n" << Text(tcp);
      }
    }
  }
  EXPECT_GT(runs, 0);
  EXPECT_GT(wholeAfterJoin, 0);
  std::printf("a second drop within an epoch: %d runs, %d whole epochs after a join held to be logged\n", runs,
              wholeAfterJoin);
}

// The receiver falls silent for 9 s (the watchdog's "GPS lost") and the
// silence ends inside an epoch: its first line comes before the tick, the
// rest after. No epoch is lost or changed by the tick, over a
// pseudo-terminal (where the watchdog runs) as over TCP.
TEST_F(ReceiverEdgeTest, ANineSecondSilenceEndingMidEpoch) {
  int runs = 0;
  for (const Capture& c : Captures()) {
    if (!ReplayAll() && !InShortForm(c.name)) continue;
    const std::vector<Fix> reference = Reference(c.text);
    const auto epochs = Epochs(c.text);
    if (epochs.size() < 5) continue;
    for (size_t k : {size_t{2}, size_t{3}}) {
      SCOPED_TRACE(c.name + ", silence before epoch " + std::to_string(k));
      ++runs;
      std::string before, after;
      for (size_t e = 0; e < k; ++e) before += epochs[e];
      const std::vector<std::string> lines = Lines(epochs[k]);
      const std::string head = lines[0];
      std::string rest = LinesOf(lines, 1, lines.size());
      for (size_t e = k + 1; e < epochs.size(); ++e) rest += epochs[e];
      // 8.6 s after the last fix the epoch's first line; the tick at 9 s
      // falls before the rest.
      const EdgeRun::Connection parts = {{before, 8500}, {head, 1000}, {rest, 0}};
      const std::vector<Fix> pty = OnPty(parts, 0, 10000, false);
      const std::vector<Fix> tcp = OverTcp({parts}, 0, 10000, false);
      EXPECT_EQ(Text(pty), Text(reference)) << "on a pseudo-terminal";
      EXPECT_EQ(Text(tcp), Text(reference)) << "over TCP";
    }
  }
  EXPECT_GT(runs, 0);
  std::printf("a 9 s silence ending mid-epoch: %d runs, each on a pseudo-terminal and over TCP\n", runs);
}

// The data comes in 7-byte pieces and one line of the second epoch is
// damaged (its checksum fails): the first two epochs of a connection may
// depend on where the reads end, every later one is logged with its own
// values (its GGA's altitude and satellites, its RMC's speed and course),
// over TCP and on a pseudo-terminal, and read in 7-byte pieces directly.
TEST_F(ReceiverEdgeTest, SevenBytePiecesWithADamagedSecondEpoch) {
  int runs = 0;
  for (const Capture& c : Captures()) {
    if (!ReplayAll() && !InShortForm(c.name)) continue;
    const auto epochs = Epochs(c.text);
    if (epochs.size() < 4) continue;
    // Where the capture's own third epoch is damaged, two damaged epochs in
    // a row that end alike are a receiver that sends otherwise now.
    const std::vector<std::string> thirdLines = Lines(epochs[2]);
    if (std::any_of(thirdLines.begin(), thirdLines.end(),
                    [](const std::string& l) { return l.size() > 1 && l[0] == '$' && !ChecksumOk(l); }))
      continue;
    const std::vector<std::string> second = Lines(epochs[1]);
    for (size_t damaged = 0; damaged < second.size(); ++damaged) {
      if (second[damaged].size() < 7 || second[damaged][0] != '$') continue;
      SCOPED_TRACE(c.name + ", line " + std::to_string(damaged) + " of the second epoch damaged");
      ++runs;
      std::string text = epochs[0];
      for (size_t i = 0; i < second.size(); ++i) text += i == damaged ? Damaged(second[i]) : second[i];
      for (size_t e = 2; e < epochs.size(); ++e) text += epochs[e];
      const std::vector<Fix> reference = Reference(text);
      ASSERT_GT(reference.size(), 2u);
      // The fixes of the first two epochs: those before the third's time.
      const long long third = TagMs(FirstTag(epochs[2]));
      const auto early = [&](long long timeMs) { return timeMs < third; };
      // Read in 7-byte pieces as they are.
      std::vector<Fix> direct;
      {
        ResetGpsProgramState();
        CGpsReceiver receiver;
        BusRecorder bus;
        for (size_t at = 0; at < text.size(); at += 7) Feed(receiver, text.substr(at, 7));
        receiver.Close();
        direct = Logged(bus);
      }
      const std::vector<Fix> tcp = OverTcp({{{text, 0}}}, 7, 4000, false);
      const std::vector<Fix> pty = OnPty({{text, 0}}, 7, 4000, false);
      const std::pair<const char*, const std::vector<Fix>*> roads[] = {
          {"7-byte reads", &direct}, {"over TCP", &tcp}, {"on a pseudo-terminal", &pty}};
      for (const auto& road : roads) {
        ExpectEachFromTheReference(*road.second, reference, early, road.first);
        for (const Fix& want : reference) {
          if (early(want.timeMs)) continue;
          EXPECT_TRUE(Contains(*road.second, want.timeMs)) << road.first << " " << want.Text();
        }
      }
    }
  }
  EXPECT_GT(runs, 0);
  std::printf("7-byte pieces with a damaged second epoch: %d damaged lines, each read directly, over TCP and on a "
              "pseudo-terminal\n", runs);
}

// A connection's first epoch is published when it came whole: the log or
// the receiver starts with it (GGA first, RMC first, or without the GGA that
// later epochs carry). Joined in the middle of a line, the connection's
// first epoch is published only when it shows that it came whole (it begins
// as the next one does); what is left of one whose first sentences went by
// is dropped whole, never published with what is left of it.
TEST_F(ReceiverReplayTest, AFirstEpochIsPublishedWhenWholeAndDroppedWhenCut) {
  const struct {
    const char* capture;
    size_t line;     // the first line the connection brings whole
    bool cut;        // the connection begins with the second half of the line before
    size_t first;    // the first epoch of the whole decode that is published
  } cases[] = {
      {"gga_first_1hz", 0, false, 0},
      {"rmc_first_ublox", 0, false, 0},
      {"rmc_5hz_gga_1hz", 0, false, 0},
      {"gga_first_1hz", 1, true, 1},    // joined in its GGA
      {"rmc_first_ublox", 1, true, 1},  // in its RMC
      {"rmc_first_ublox", 8, true, 1},  // in its GLL, the last line: the next epoch is whole
  };
  std::vector<Capture> captures = Captures();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.capture) + " from line " + std::to_string(c.line) + (c.cut ? ", cut" : ""));
    const auto capture = std::find_if(captures.begin(), captures.end(), [&](const Capture& k) { return k.name == c.capture; });
    ASSERT_NE(capture, captures.end());
    const Reference reference = Decode(capture->text);
    const std::vector<std::string> lines = Lines(capture->text);
    std::string bytes = c.cut ? lines[c.line - 1].substr(lines[c.line - 1].size() / 2) : "";
    for (size_t i = c.line; i < lines.size(); ++i) bytes += lines[i];
    ResetGpsProgramState();
    Settings().m_logging.m_RecordingTime = 0.1;
    testing_env::LoopbackServer server;
    UseTcpSource(server.port());
    BusRecorder bus;
    CGpsReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.Send(bytes));
    ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsSentenceRmc) == 
                                                    static_cast<int>(std::count_if(lines.begin() + c.line, lines.end(), [](const std::string& l) { return l.compare(3, 3, "RMC") == 0; })); }));
    receiver.Close();
    const std::vector<Fix> want(reference.fixes.begin() + static_cast<std::ptrdiff_t>(c.first), reference.fixes.end());
    EXPECT_EQ(Text(Fixes(bus)), Text(want));
    // Each goes to logging, the first too.
    const std::vector<CGpsFix> logged = bus.Fixes(BusGpsLogFix);
    ASSERT_EQ(logged.size(), want.size());
    EXPECT_EQ(std::llround(std::fmod(logged[0].m_fixTime, 86400.0) * 1000.0), want[0].timeMs);
    if (!c.cut) {
      // The first epoch is gpsbabel's first point.
      const std::vector<Point> points = Gpsbabel(bytes);
      ASSERT_FALSE(points.empty());
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(want[0].timeMs, points[0].timeMs);
      EXPECT_NEAR(want[0].latitude, points[0].latitude, 1e-6);
      EXPECT_NEAR(want[0].longitude, points[0].longitude, 1e-6);
    }
  }
}

// The connection is cut after each line of the first epochs and the stream
// goes on, joined again at the next line: the epochs before the cut and
// those after the epochs it touched are the whole decode's; a touched epoch
// is not published or is published with its own time and position.
TEST_F(ReceiverReplayTest, CutAndJoinedAgainAtEveryLineOfTheFirstEpochs) {
  for (const Capture& c : Captures()) {
    if (!ReplayAll() && c.name != "rmc_first_ublox" && c.name != "gga_first_1hz" && c.name != "gga_gsa_gsv_5hz" &&
        c.name != "checksum_errors" && c.name != "gns_rmc")
      continue;
    const Reference reference = Decode(c.text);
    const std::vector<std::string> lines = Lines(c.text);
    const auto epochs = Epochs(c.text);
    size_t firstLines = 0;
    for (size_t e = 0; e < 3 && e < epochs.size(); ++e) firstLines += Lines(epochs[e]).size();
    for (size_t cut = 1; cut < firstLines; ++cut) {
      SCOPED_TRACE(c.name + ", cut after line " + std::to_string(cut));
      std::string before, after;
      for (size_t i = 0; i < lines.size(); ++i) (i < cut ? before : after) += lines[i];
      int sentencesBefore;
      {
        // What the first part holds, decoded alone.
        ResetGpsProgramState();
        BusRecorder probe;
        CGpsReceiver alone;
        Feed(alone, before);
        sentencesBefore = Sentences(probe);
      }
      ResetGpsProgramState();
      testing_env::LoopbackServer server;
      UseTcpSource(server.port());
      BusRecorder bus;
      CGpsReceiver receiver;
      ASSERT_TRUE(receiver.Open());
      ASSERT_TRUE(server.Accept());
      ASSERT_TRUE(server.Send(before));
      ASSERT_TRUE(testing_env::PumpUntil([&] { return Sentences(bus) >= sentencesBefore; }));
      server.CloseClient();
      ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == 1; }));
      platform::AdvanceVirtualClock(1000);  // the reconnection
      ASSERT_TRUE(server.Accept());
      ASSERT_TRUE(server.Send(after));
      ASSERT_TRUE(testing_env::PumpUntil([&] { return Sentences(bus) >= reference.sentences; }, 10000))
          << Sentences(bus) << " of " << reference.sentences;
      server.CloseClient();
      ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == 2; }));
      // The epochs the cut touched: the one in progress at it.
      std::string cutTag;
      for (size_t i = cut; i-- > 0 && cutTag.empty();) cutTag = TimeTag(lines[i]);
      std::string nextTag;
      for (size_t i = cut; i < lines.size() && nextTag.empty(); ++i) nextTag = TimeTag(lines[i]);
      const std::vector<Fix> road = Fixes(bus);
      for (size_t i = 1; i < road.size(); ++i) EXPECT_LT(road[i - 1].timeMs, road[i].timeMs) << "published twice";
      for (const Fix& want : reference.fixes) {
        auto got = std::find_if(road.begin(), road.end(), [&](const Fix& f) { return f.timeMs == want.timeMs; });
        char tag[48];
        std::snprintf(tag, sizeof tag, "%02lld%02lld%02lld.%02lld", want.timeMs / 3600000, want.timeMs / 60000 % 60,
                      want.timeMs / 1000 % 60, want.timeMs % 1000 / 10);
        const bool touched = tag == cutTag || (tag == nextTag && cutTag.empty());
        if (touched) {
          if (got == road.end()) continue;
          EXPECT_DOUBLE_EQ(got->latitude, want.latitude) << tag;
          EXPECT_DOUBLE_EQ(got->longitude, want.longitude) << tag;
          EXPECT_TRUE(got->altitude == want.altitude || got->altitude == kGpsNoAltitude) << tag;
          continue;
        }
        ASSERT_NE(got, road.end()) << tag << "\n" << Text(road);
        EXPECT_EQ(got->Text(), want.Text());
      }
    }
  }
}

}  // namespace
