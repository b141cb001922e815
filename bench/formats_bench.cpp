// The program's file formats beside the C libraries that read the same files,
// in the same process so that only the work itself is timed:
//   XML, each figure for documents of 50 MB: a records file as the program
//        writes it and a GPS track (GPX) as other programs write it, indented
//        and flat:
//        - read: the file opened, parsed into a tree and the tree freed, a
//          fresh tree each trial, as a caller loads a document
//          (CXmlDocument::Load beside libxml2's xmlReadFile, which builds its
//          tree, and xmlFreeDoc); CPU time of the thread;
//        - tree memory: the resident memory a tree holds while it lives (see
//          MeasureTree), as a multiple of the document's size;
//        - the records file's tree written to memory, into a new buffer each
//          trial (xmlDocDumpMemory), and saved to a file (xmlSaveFile);
//   dBase: a table of 1,000,000 records written and read, beside shapelib
//        (DBFOpen and the DBFRead...Attribute calls; DBFCreate and DBFWrite...),
//        and dates written one by one (each turned into local time).
//        The bulk write is timed in elapsed (real) time from the table's
//        creation until it is closed and on the medium; shapelib writes the
//        same records (the same fields, widths and bytes; it is handed the
//        dates as text) and then syncs its file and its folder once, as the
//        program syncs the table and the folder it is made in. Interleaved
//        trials: --benchmark_filter='DbfWriteBulk|ShapelibWrite'
//        --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// Run: scripts/bench.sh --benchmark_filter=Xml|Dbf; for medians of interleaved
// trials add --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and run it alone on a core (taskset -c N).
// The files lie in a folder under TMPDIR (default /tmp), removed at the end;
// the file system it is on is printed with the context ("files"): a tmpfs
// makes every sync free.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <unistd.h>
#include <shapefil.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_root.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/xml_document.h"
#include "foundation/formats/xml_writer.h"
#include "platform/files.h"

namespace {

// Where the files go, said beside the figures (a tmpfs makes every sync free).
const bool kFilesContext = [] {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  benchmark::AddCustomContext("files", base + " on " + bench::FileSystemOf(base));
  return true;
}();

constexpr size_t kXmlBytes = 50u * 1000 * 1000;
constexpr DWORD kRecords = 1000000;

const std::string& Root() {
  static const std::string root = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/plotmark-formats-bench-XXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    platform::SetDeviceRoot(t);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(platform::GetDeviceRoot(), ec);
    });
    return t;
  }();
  return root;
}

std::string Host(const char16_t* devicePath) {
  Root();
  return platform::DeviceToHostPath(devicePath);
}

// A records file as the program writes them: elements with attributes and
// child elements, numbers, and now and then a character outside ASCII.
size_t MakeRecordFile() {
  static size_t size = [] {
    Root();
    CXmlDocument doc;
    CXmlNode* list = doc.GetRoot()->AddChild(u"records");
    std::string bytes;
    int i = 0;
    const auto add = [&](int records) {
      for (int end = i + records; i < end; ++i) {
        CXmlNode* r = list->AddChild(u"record");
        r->AddValue(u"id", FormatString(u"0x%08X", 0x10000000 + i), true);
        r->AddValue(u"desc", FormatString(u"Field %d north of the river", i), true);
        r->AddLongValue(u"deleted", 0, true);
        r->AddValue(u"client", (i % 7) ? u"Gr\u00fcnhof & Sons" : u"Smith", false);
        r->AddDoubleValue(u"area", 12.5 + i * 0.25, false);
        CXmlNode* q = r->AddChild(u"quantity");
        q->AddValue(u"unit", u"0x0012", true);
        q->AddDoubleValue(u"unitconv", 0.45359237, true);
        q->SetDoubleText(i * 1.5, false);
        r->AddValue(u"notes", u"Sprayed after rain; wind < 10 km/h, \"calm\"", false);
      }
      CXmlWriter::WriteToString(doc.GetRoot(), bytes);
    };
    // A thousand records give the size of one; then what is missing, in steps.
    add(1000);
    while (bytes.size() < kXmlBytes) add(static_cast<int>((kXmlBytes - bytes.size()) * i / bytes.size()) + 1);
    if (!doc.Save(u"\\records.xml")) std::abort();
    return bytes.size();
  }();
  return size;
}

// A GPS track as other programs write it: a declaration, a namespace, values
// in quotes, a point per fix at 10 Hz with latitude and longitude to nine
// decimals, height and time; a new segment every hour. Indented, each
// element on its own line (as gpsbabel writes it), or flat, a point to a
// line with nothing between its elements (as many receivers and phone apps
// write it): the blanks make a third of the indented file, and a tree holds
// the same nodes for fewer bytes of the flat one. Written by hand here, not
// by the program's writer.
size_t MakeGpxTrack(bool indented, const char16_t* path) {
  Root();
  const char* const point = indented ? "    <trkpt lat=\"%.9f\" lon=\"%.9f\">\n      <ele>%.3f</ele>\n"
                                       "      <time>2026-05-%02ldT%02ld:%02ld:%02ld.%ldZ</time>\n    </trkpt>\n"
                                     : "<trkpt lat=\"%.9f\" lon=\"%.9f\"><ele>%.3f</ele>"
                                       "<time>2026-05-%02ldT%02ld:%02ld:%02ld.%ldZ</time></trkpt>\n";
  const char* const indent = indented ? "  " : "";
  const char* const line = indented ? "\n" : "";
  std::string bytes = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                      "<gpx version=\"1.1\" creator=\"GPSBabel - https://www.gpsbabel.org\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\">" + line + indent + "<metadata>" + line + indent +
                      indent + "<time>2026-05-04T06:00:00Z</time>" + line + indent + "</metadata>" + line + indent +
                      "<trk>" + line + indent + indent + "<name>North field, spraying</name>" + line;
  bytes.reserve(kXmlBytes + 4096);
  char text[256];
  for (long i = 0; bytes.size() < kXmlBytes; ++i) {
    if (i % 36000 == 0) {
      if (i) bytes += std::string(indent) + indent + "</trkseg>" + line;
      bytes += std::string(indent) + indent + "<trkseg>" + line;
    }
    const long s = i / 10;
    const int n = std::snprintf(text, sizeof text, point, 52.1 + (i % 4000) * 0.0000091 + (i / 4000) * 0.000054,
                                13.4 + (i % 977) * 0.0000113, 41.5 + (i % 300) * 0.01, 4 + s / 86400, s / 3600 % 24,
                                s / 60 % 60, s % 60, i % 10);
    bytes.append(text, static_cast<size_t>(n));
  }
  bytes += std::string(indent) + indent + "</trkseg>" + line + indent + "</trk>" + line + "</gpx>\n";
  FILE* f = std::fopen(Host(path).c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
  return bytes.size();
}

size_t MakeIndentedGpx() {
  static const size_t size = MakeGpxTrack(true, u"\\track.gpx");
  return size;
}

size_t MakeFlatGpx() {
  static const size_t size = MakeGpxTrack(false, u"\\flat.gpx");
  return size;
}

// The inputs every XML read figure is given for.
struct XmlInput {
  const char16_t* path;
  size_t (*make)();
};
const XmlInput kRecordFile{u"\\records.xml", MakeRecordFile};
const XmlInput kGpxTrack{u"\\track.gpx", MakeIndentedGpx};
const XmlInput kFlatGpxTrack{u"\\flat.gpx", MakeFlatGpx};

// Read: the file opened, read and parsed into a tree, and the tree freed, as
// a caller loads a document (CXmlDocument::Load; libxml2's xmlReadFile, which
// builds its tree, then xmlFreeDoc). Each trial builds a fresh tree.
void BM_XmlRead(benchmark::State& state, const XmlInput& input) {
  const size_t size = input.make();
  for (auto _ : state) {
    CXmlDocument doc;
    if (!doc.Load(input.path)) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Peer_LibxmlRead(benchmark::State& state, const XmlInput& input) {
  const size_t size = input.make();
  const std::string path = Host(input.path);
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc) state.SkipWithError("libxml2 could not read the document");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Write to memory: the records file's tree written into a string that each
// trial makes anew and frees, as a caller that wants the bytes has it
// (libxml2: xmlDocDumpMemory into its own new buffer, then xmlFree).
void BM_XmlWriteToMemory(benchmark::State& state) {
  const size_t size = MakeRecordFile();
  CXmlDocument doc;
  doc.Load(kRecordFile.path);
  for (auto _ : state) {
    std::string out;
    if (!CXmlWriter::WriteToString(doc.GetRoot(), out)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The process's resident memory, after the C library has given back to the
// system what it holds free, so that only memory in use counts.
size_t ResidentBytes() {
  malloc_trim(0);
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The live memory of a tree, while the document is open: the growth of the
// resident memory from before the load to after it with the tree alive, each
// taken once the C library has returned its free pages to the system. The
// parser's own buffers are gone by then on both sides; the peak during the
// load is not measured.
template <typename Load>
void MeasureTree(benchmark::State& state, const XmlInput& input, Load load) {
  const size_t size = input.make();
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = ResidentBytes();
    if (!load([&] { bytes = static_cast<double>(ResidentBytes() - before); })) state.SkipWithError("load failed");
  }
  state.counters["tree_MB"] = bytes / 1e6;
  state.counters["x_document"] = bytes / static_cast<double>(size);
}

void BM_XmlTreeMemory(benchmark::State& state, const XmlInput& input) {
  MeasureTree(state, input, [&](auto measure) {
    CXmlDocument doc;
    const bool ok = doc.Load(input.path);
    measure();
    return ok;
  });
}

void BM_Peer_LibxmlTreeMemory(benchmark::State& state, const XmlInput& input) {
  const std::string path = Host(input.path);
  MeasureTree(state, input, [&](auto measure) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    measure();
    xmlFreeDoc(doc);
    return doc != nullptr;
  });
}

void BM_XmlSave(benchmark::State& state) {
  const size_t size = MakeRecordFile();
  CXmlDocument doc;
  doc.Load(kRecordFile.path);
  for (auto _ : state) {
    if (!doc.Save(u"\\copy.xml")) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_XmlLoadAndSave(benchmark::State& state) {
  const size_t size = MakeRecordFile();
  for (auto _ : state) {
    CXmlDocument doc;
    if (!doc.Load(kRecordFile.path) || !doc.Save(u"\\copy.xml")) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Times one step on libxml2's tree of the records file, read once beforehand.
template <typename Step>
void TimeOnLibxmlTree(benchmark::State& state, Step step) {
  const size_t size = MakeRecordFile();
  xmlDocPtr doc = xmlReadFile(Host(kRecordFile.path).c_str(), nullptr, XML_PARSE_NONET);
  if (!doc) {
    state.SkipWithError("libxml2 could not read the document");
    return;
  }
  for (auto _ : state) {
    if (!step(doc)) state.SkipWithError("libxml2 failed");
  }
  xmlFreeDoc(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Peer_LibxmlWriteToMemory(benchmark::State& state) {
  TimeOnLibxmlTree(state, [](xmlDocPtr doc) {
    xmlChar* out = nullptr;
    int length = 0;
    xmlDocDumpMemory(doc, &out, &length);
    benchmark::DoNotOptimize(out);
    xmlFree(out);
    return out != nullptr;
  });
}

void BM_Peer_LibxmlSave(benchmark::State& state) {
  const std::string out = Host(u"\\peer.xml");
  TimeOnLibxmlTree(state, [&](xmlDocPtr doc) { return xmlSaveFile(out.c_str(), doc) >= 0; });
}

void BM_Peer_LibxmlLoadAndSave(benchmark::State& state) {
  const size_t size = MakeRecordFile();
  const std::string in = Host(kRecordFile.path);
  const std::string out = Host(u"\\peer.xml");
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(in.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc || xmlSaveFile(out.c_str(), doc) < 0) state.SkipWithError("libxml2 failed");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// dBase: a text, a numeric, a date and a logical field.
// A logger's appends sync each record before its count: far fewer of those.
constexpr DWORD kSyncedRecords = 2000;

bool WriteTable(const char16_t* path, bool bulk, DWORD records = kRecords) {
  CDbfFile t;
  t.SetPath(path);
  const int types[] = {DBF_CHARACTER, DBF_NUMERIC, DBF_NUMERIC, DBF_DATE, DBF_LOGICAL};
  const int lengths[] = {24, 10, 10, 8, 1};
  const char* names[] = {"NAME", "RATE", "AREA", "WHEN", "DONE"};
  // A bulk writer turns bulk appends on before it makes the table.
  t.SetBulkAppend(bulk);
  if (!t.CreateTable(5, types, lengths, names)) return false;
  char name[32];
  for (DWORD i = 0; i < records; ++i) {
    t.BlankRecord();
    std::snprintf(name, sizeof name, "Field %lu", static_cast<unsigned long>(i));
    t.PutAnsi(1, name);
    t.PutNumber(2, i * 0.125);
    t.PutNumber(3, 1000.0 - i * 0.001);
    t.PutDate(4, 1700000000 + static_cast<TimeValue>(i % 1000) * 86400);
    t.PutInt(5, static_cast<int>(i & 1));
    if (t.AppendRecord() < 0) return false;
  }
  t.Close();
  return true;
}

void MakeTable() {
  static bool made = [] {
    Root();
    if (!WriteTable(u"\\big.dbf", true)) std::abort();
    return true;
  }();
  (void)made;
}

void BM_DbfWriteBulk(benchmark::State& state) {
  Root();
  for (auto _ : state) {
    if (!WriteTable(u"\\write.dbf", true)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}

void BM_DbfWriteEachRecord(benchmark::State& state) {
  Root();
  for (auto _ : state) {
    if (!WriteTable(u"\\write.dbf", false, kSyncedRecords)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSyncedRecords));
}

// Dates of a thousand days written into one record, with TZ unset (the zone
// comes from the system's zone file, as on most installations).
void BM_DbfPutDate(benchmark::State& state) {
  Root();
  const char* tz = std::getenv("TZ");
  const std::string savedZone = tz ? tz : "";
  unsetenv("TZ");
  tzset();
  CDbfFile t;
  t.SetPath(u"\\dates.dbf");
  const int types[] = {DBF_DATE};
  const int lengths[] = {8};
  const char* names[] = {"WHEN"};
  if (!t.CreateTable(1, types, lengths, names)) {
    state.SkipWithError("create failed");
    return;
  }
  t.BlankRecord();
  for (auto _ : state) {
    for (DWORD i = 0; i < kRecords; ++i) t.PutDate(1, 1700000000 + static_cast<TimeValue>(i % 1000) * 86400 + i % 86400);
  }
  t.Close();
  if (tz) setenv("TZ", savedZone.c_str(), 1);
  tzset();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}

void BM_DbfRead(benchmark::State& state) {
  MakeTable();
  for (auto _ : state) {
    CDbfFile t(u"\\big.dbf");
    std::string name;
    double rate = 0, area = 0;
    TimeValue when = 0;
    int done = 0;
    DWORD n = 0;
    for (bool more = t.FirstActiveRecord(); more; more = t.NextActiveRecord()) {
      t.GetAnsi(1, name);
      t.GetNumber(2, rate);
      t.GetNumber(3, area);
      t.GetDate(4, when);
      t.GetInt(5, done);
      ++n;
    }
    if (n != kRecords) state.SkipWithError("wrong record count");
    benchmark::DoNotOptimize(rate + area + when + done);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}

// shapelib hands the date over as its text; the program turns it into a time.
void BM_Peer_ShapelibRead(benchmark::State& state) {
  MakeTable();
  const std::string path = Host(u"\\big.dbf");
  for (auto _ : state) {
    DBFHandle t = DBFOpen(path.c_str(), "rb");
    if (!t) {
      state.SkipWithError("shapelib could not open the table");
      break;
    }
    std::string name, when;
    double rate = 0, area = 0;
    int done = 0;
    DWORD n = 0;
    const int count = DBFGetRecordCount(t);
    for (int i = 0; i < count; ++i) {
      if (DBFIsRecordDeleted(t, i)) continue;
      name = DBFReadStringAttribute(t, i, 0);
      rate = DBFReadDoubleAttribute(t, i, 1);
      area = DBFReadDoubleAttribute(t, i, 2);
      when = DBFReadStringAttribute(t, i, 3);
      done = *DBFReadLogicalAttribute(t, i, 4) == 'T';
      ++n;
    }
    DBFClose(t);
    if (n != kRecords) state.SkipWithError("wrong record count");
    benchmark::DoNotOptimize(rate + area + done + static_cast<double>(name.size() + when.size()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}

void BM_Peer_ShapelibWrite(benchmark::State& state) {
  Root();
  const std::string path = Host(u"\\peer.dbf");
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // The texts of the dates the program's side writes (local dates of the
  // same times), made before the timing: shapelib takes dates as text.
  char dates[1000][40];
  for (int d = 0; d < 1000; ++d) {
    const time_t t = 1700000000 + static_cast<time_t>(d) * 86400;
    struct tm local {};
    localtime_r(&t, &local);
    std::snprintf(dates[d], sizeof dates[d], "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }
  for (auto _ : state) {
    DBFHandle t = DBFCreate(path.c_str());
    if (!t || DBFAddField(t, "NAME", FTString, 24, 0) < 0 || DBFAddField(t, "RATE", FTDouble, 15, 3) < 0 ||
        DBFAddField(t, "AREA", FTDouble, 15, 3) < 0 || DBFAddNativeFieldType(t, "WHEN", 'D', 8, 0) < 0 ||
        DBFAddNativeFieldType(t, "DONE", 'L', 1, 0) < 0) {
      state.SkipWithError("shapelib could not create the table");
      if (t) DBFClose(t);
      break;
    }
    char name[32];
    for (DWORD i = 0; i < kRecords; ++i) {
      const int r = static_cast<int>(i);
      std::snprintf(name, sizeof name, "Field %lu", static_cast<unsigned long>(i));
      DBFWriteStringAttribute(t, r, 0, name);
      DBFWriteDoubleAttribute(t, r, 1, i * 0.125);
      DBFWriteDoubleAttribute(t, r, 2, 1000.0 - i * 0.001);
      DBFWriteAttributeDirectly(t, r, 3, dates[i % 1000]);
      DBFWriteLogicalAttribute(t, r, 4, (i & 1) ? 'T' : 'F');
    }
    DBFClose(t);
    if (!bench::SyncHostPath(path) || !bench::SyncHostPath(folder)) state.SkipWithError("shapelib's table could not be synced");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
  // Untimed: the program's table holds the same records byte for byte
  // (shapelib ends its file with an end-of-file byte).
  std::string ours, peers;
  if (!WriteTable(u"\\same.dbf", true) || !platform::ReadWholeFile(u"\\same.dbf", ours) ||
      !platform::ReadWholeFile(u"\\peer.dbf", peers) || ours.size() < 12 || peers.size() < 12) {
    state.SkipWithError("a table to compare is missing");
    return;
  }
  const auto headerLength = [](const std::string& b) {
    return static_cast<size_t>(static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8);
  };
  const size_t ourHeader = headerLength(ours), peerHeader = headerLength(peers);
  if (peers.size() - peerHeader != ours.size() - ourHeader + 1 ||
      peers.compare(peerHeader, ours.size() - ourHeader, ours, ourHeader) != 0)
    state.SkipWithError("the tables' records differ");
}

}  // namespace

BENCHMARK_CAPTURE(BM_XmlRead, records, kRecordFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Peer_LibxmlRead, records, kRecordFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_XmlRead, gpx, kGpxTrack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Peer_LibxmlRead, gpx, kGpxTrack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_XmlRead, gpx_flat, kFlatGpxTrack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Peer_LibxmlRead, gpx_flat, kFlatGpxTrack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlWriteToMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Peer_LibxmlWriteToMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_XmlTreeMemory, records, kRecordFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Peer_LibxmlTreeMemory, records, kRecordFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_XmlTreeMemory, gpx, kGpxTrack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Peer_LibxmlTreeMemory, gpx, kGpxTrack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_XmlTreeMemory, gpx_flat, kFlatGpxTrack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Peer_LibxmlTreeMemory, gpx_flat, kFlatGpxTrack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_XmlSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Peer_LibxmlSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_XmlLoadAndSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Peer_LibxmlLoadAndSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DbfRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Peer_ShapelibRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DbfPutDate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DbfWriteBulk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Peer_ShapelibWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DbfWriteEachRecord)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
