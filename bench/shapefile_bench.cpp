// Shapefiles written and read by the program beside shapelib doing the same
// work in the same process:
//   points:   1,000,000 points with three numeric attributes;
//   polygons: 10,000 polygons of 100 vertices each;
//   polygons written: 10,000 of 100 vertices and 100,000 of 20, timed in
//   elapsed (real) time until the set is on the medium. The program commits
//   a set of six files through parts and a synced note; shapelib writes the
//   same shapes and records (the same object ids and areas, the areas handed
//   over) and then syncs each of its three files and their folder once.
//   Interleaved trials: --benchmark_filter=ShapeWritePolygons
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//   small polygons: 100,000 squares (five vertices each), read only;
//   polygons with attributes, read: 10,000 of 100 vertices, 100,000 of 20 and
//   100,000 of 5, the shapes and every attribute of every record.
// The program's side converts every coordinate between the map plane and
// degrees (as it must); shapelib's side is given the degrees directly.
// The polygon sets are read on both sides from the same files, written (and
// so in the page cache) before a run is timed; both read every attribute of
// every record and put every vertex through the same projection call. The
// program's side also checks each coordinate and builds the layer's objects
// in drawing order (and frees them); shapelib's side only reads each shape.
// Shapelib seeks its ".shp" and ".dbf" for every record (two lseek calls a
// record): that kernel time is in its CPU time but not in an instruction
// count, which holds whatever the machine's load:
//   valgrind --tool=callgrind --toggle-collect='*ShapeReadPolygonSet_Plotmark*'
//     build/bench/shapefile_bench --benchmark_min_time=0.00001
//     --benchmark_filter='ShapeReadPolygonSet_Plotmark/100000/20/'
// (one iteration; the same for _ShapelibProjected).
// Run: scripts/bench.sh --benchmark_filter=Shape
#include <benchmark/benchmark.h>
#include <shapefil.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_root.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/records/units.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/files.h"
#include "positioning/coords/map_projection.h"

namespace {

// Where the files go, said beside the figures (a tmpfs makes every sync free).
const bool kFilesContext = [] {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  benchmark::AddCustomContext("files", base + " on " + bench::FileSystemOf(base));
  return true;
}();

constexpr int kPoints = 1000000;
constexpr int kPolygons = 10000;
constexpr int kVertices = 100;
constexpr int kSmallPolygons = 100000;

const std::string& Root() {
  static const std::string root = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/plotmark-shape-bench-XXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    platform::SetDeviceRoot(t);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(platform::GetDeviceRoot(), ec);
    });
    InstallShapefileServices();
    platform::CreateDeviceFolders(u"\\out");
    return t;
  }();
  return root;
}

std::string Host(const char16_t* devicePath) {
  Root();
  return platform::DeviceToHostPath(devicePath);
}

double Lat(int i) { return 45.0 + (i % 1000) * 1e-4; }
double Lon(int i) { return -93.0 + (i / 1000) * 1e-4; }

// The point layer with its attribute table of three numbers.
CLayer& PointLayer() {
  static std::unique_ptr<CReadOnlyLayer> layer = [] {
    Root();
    auto l = std::make_unique<CReadOnlyLayer>(nullptr);
    l->SetFilePath(u"\\src\\pts.shp");
    platform::CreateDeviceFolders(u"\\src");
    CDbfFile table;
    table.SetPath(u"\\src\\pts.dbf");
    for (const char16_t* name : {u"Yield", u"Moisture", u"Mass"}) table.AddField(DBF_NUMERIC, 15, name, false, 3);
    table.Create();
    table.Open();
    table.SetBulkAppend(true);
    for (int i = 0; i < kPoints; ++i) {
      table.BlankRecord();
      table.PutNumber(1, i * 0.5), table.PutNumber(2, 12.5), table.PutNumber(3, i);
      table.AppendRecord();
      MapPoint p;
      GetMapProjection()->LatLongToMap(Lat(i), Lon(i), p);
      l->CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, p);
    }
    table.Close();
    return l;
  }();
  return *layer;
}

std::vector<std::pair<double, double>> PolygonRing(int k) {
  std::vector<std::pair<double, double>> ring;
  double cx = -93.0 + (k % 100) * 0.01, cy = 45.0 + (k / 100) * 0.01;
  for (int v = 0; v < kVertices - 1; ++v) {
    double a = -2.0 * M_PI * v / (kVertices - 1);  // clockwise
    ring.emplace_back(cx + 0.004 * std::cos(a), cy + 0.004 * std::sin(a));
  }
  ring.push_back(ring.front());
  return ring;
}

CLayer& PolygonLayer() {
  static std::unique_ptr<CReadOnlyLayer> layer = [] {
    Root();
    auto l = std::make_unique<CReadOnlyLayer>(nullptr);
    for (int k = 0; k < kPolygons; ++k) {
      std::vector<MapPoint> ring;
      for (auto [x, y] : PolygonRing(k)) {
        MapPoint p;
        GetMapProjection()->LatLongToMap(y, x, p);
        ring.push_back(p);
      }
      auto* f = l->CreateObject(kObjectField, k + 1, false);
      f->AddPoints(ring.data(), static_cast<int>(ring.size()));
      l->StyleObject(f, true);
    }
    return l;
  }();
  return *layer;
}

// The polygons a write benchmark writes: `count` circles of `vertices`
// vertices (the closing one included) side by side, kept in degrees for
// shapelib and as the layer's objects in the map plane, with each one's area
// as the program writes it.
struct PolygonScene {
  std::vector<std::vector<std::pair<double, double>>> rings;  // lon, lat
  std::unique_ptr<CReadOnlyLayer> layer;
  std::vector<double> areas;
};

const PolygonScene& WritePolygonScene(int count, int vertices) {
  static std::map<std::pair<int, int>, PolygonScene> scenes;
  PolygonScene& scene = scenes[{count, vertices}];
  if (scene.layer) return scene;
  Root();
  scene.layer = std::make_unique<CReadOnlyLayer>(nullptr);
  const int across = static_cast<int>(std::sqrt(static_cast<double>(count))) + 1;
  std::vector<MapPoint> ring(static_cast<size_t>(vertices));
  for (int k = 0; k < count; ++k) {
    const double cx = -93.0 + (k % across) * 0.001, cy = 45.0 + (k / across) * 0.001;
    auto& degrees = scene.rings.emplace_back();
    for (int v = 0; v + 1 < vertices; ++v) {
      const double a = -2.0 * M_PI * v / (vertices - 1);  // clockwise
      degrees.emplace_back(cx + 0.0004 * std::cos(a), cy + 0.0004 * std::sin(a));
    }
    degrees.push_back(degrees.front());
    for (int v = 0; v < vertices; ++v) GetMapProjection()->LatLongToMap(degrees[v].second, degrees[v].first, ring[v]);
    auto* f = scene.layer->CreateObject(kObjectField, k + 1, false);
    f->AddPoints(ring.data(), vertices);
    scene.layer->StyleObject(f, true);
    CQuantity area;
    f->GetArea(area, true);
    scene.areas.push_back(area.ConvertTo(GetDefaultAreaUnit()).GetValue());
  }
  return scene;
}

void ShapeWritePoints_Plotmark(benchmark::State& state) {
  CLayer& layer = PointLayer();
  for (auto _ : state) {
    CShapeFile file(nullptr);
    if (!file.WritePoints(u"\\out\\pts.shp", layer, kPointKindsMask, 0)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(ShapeWritePoints_Plotmark)->Unit(benchmark::kMillisecond)->UseRealTime();

void ShapeWritePoints_Shapelib(benchmark::State& state) {
  PointLayer();
  std::string base = Host(u"\\out") + "/shplib_pts";
  for (auto _ : state) {
    SHPHandle shp = SHPCreate(base.c_str(), SHPT_POINT);
    DBFHandle dbf = DBFCreate(base.c_str());
    for (const char* name : {"Yield", "Moisture", "Mass"}) DBFAddField(dbf, name, FTDouble, 15, 3);
    for (int i = 0; i < kPoints; ++i) {
      double x = Lon(i), y = Lat(i);
      SHPObject* o = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
      SHPWriteObject(shp, -1, o);
      SHPDestroyObject(o);
      DBFWriteDoubleAttribute(dbf, i, 0, i * 0.5);
      DBFWriteDoubleAttribute(dbf, i, 1, 12.5);
      DBFWriteDoubleAttribute(dbf, i, 2, i);
    }
    SHPClose(shp);
    DBFClose(dbf);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(ShapeWritePoints_Shapelib)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading: the shapes into objects and the three attributes of every record.
void ShapeReadPoints_Plotmark(benchmark::State& state) {
  CShapeFile(nullptr).WritePoints(u"\\out\\pts.shp", PointLayer(), kPointKindsMask, 0);
  for (auto _ : state) {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(u"\\out\\pts.shp");
    CShapeFile file(nullptr);
    if (!file.Load(layer, 1, 8, -1) || layer.GetObjectCount() != kPoints) state.SkipWithError("read failed");
    CDbfFile table(u"\\out\\pts.dbf");
    double sum = 0.0, v = 0.0;
    for (DWORD r = 1; r <= table.GetRecordCount(); ++r) {
      table.GoToRecord(r);
      for (int f = 1; f <= 3; ++f) table.GetNumber(f, v), sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(ShapeReadPoints_Plotmark)->Unit(benchmark::kMillisecond)->UseRealTime();

void ShapeReadPoints_Shapelib(benchmark::State& state) {
  CShapeFile(nullptr).WritePoints(u"\\out\\pts.shp", PointLayer(), kPointKindsMask, 0);
  std::string base = Host(u"\\out") + "/pts";
  for (auto _ : state) {
    SHPHandle shp = SHPOpen(base.c_str(), "rb");
    DBFHandle dbf = DBFOpen(base.c_str(), "rb");
    int count = 0;
    SHPGetInfo(shp, &count, nullptr, nullptr, nullptr);
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
      SHPObject* o = SHPReadObject(shp, i);
      sum += o->padfX[0];
      SHPDestroyObject(o);
      for (int f = 0; f < 3; ++f) sum += DBFReadDoubleAttribute(dbf, i, f);
    }
    benchmark::DoNotOptimize(sum);
    SHPClose(shp);
    DBFClose(dbf);
    if (count != kPoints) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(ShapeReadPoints_Shapelib)->Unit(benchmark::kMillisecond)->UseRealTime();

void ShapeWritePolygons_Plotmark(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  CLayer& layer = *WritePolygonScene(count, static_cast<int>(state.range(1))).layer;
  for (auto _ : state) {
    CShapeFile file(nullptr);
    if (!file.WritePolygons(u"\\out\\poly.shp", layer, kObjectField)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void WritePolygonShapes(benchmark::internal::Benchmark* b) {
  b->Args({10000, 100})->Args({100000, 20})->Setup([](const benchmark::State& state) {
    WritePolygonScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  });
}
BENCHMARK(ShapeWritePolygons_Plotmark)->Apply(WritePolygonShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

void ShapeReadPolygons_Plotmark(benchmark::State& state) {
  CShapeFile(nullptr).WritePolygons(u"\\out\\poly.shp", PolygonLayer(), kObjectField);
  for (auto _ : state) {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(u"\\out\\poly.shp");
    CShapeFile file(nullptr);
    if (!file.Load(layer, 1, 8, -1) || layer.GetObjectCount() != kPolygons) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kPolygons);
}
BENCHMARK(ShapeReadPolygons_Plotmark)->Unit(benchmark::kMillisecond)->UseRealTime();

// Many small polygons: what reading costs per object rather than per vertex.
void WriteSmallPolygons() {
  static const bool written = [] {
    CReadOnlyLayer layer(nullptr);
    for (int k = 0; k < kSmallPolygons; ++k) {
      double x = -93.0 + (k % 400) * 0.001, y = 45.0 + (k / 400) * 0.001, d = 0.0004 + (k % 7) * 0.00001;
      const double corners[5][2] = {{x, y}, {x, y + d}, {x + d, y + d}, {x + d, y}, {x, y}};  // clockwise
      MapPoint ring[5];
      for (int v = 0; v < 5; ++v) GetMapProjection()->LatLongToMap(corners[v][1], corners[v][0], ring[v]);
      auto* f = layer.CreateObject(kObjectField, k + 1, false);
      f->AddPoints(ring, 5);
      layer.StyleObject(f, true);
    }
    return CShapeFile(nullptr).WritePolygons(u"\\out\\small.shp", layer, kObjectField);
  }();
  if (!written) std::abort();
}

void ShapeReadSmallPolygons_Plotmark(benchmark::State& state) {
  Root();
  WriteSmallPolygons();
  for (auto _ : state) {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(u"\\out\\small.shp");
    CShapeFile file(nullptr);
    if (!file.Load(layer, 1, 8, -1) || layer.GetObjectCount() != kSmallPolygons) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kSmallPolygons);
}
BENCHMARK(ShapeReadSmallPolygons_Plotmark)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shapelib's side of a read: shape `i` with each vertex converted into the
// map plane, as every reader of this program must; the sum of its x values.
double ReadProjected(SHPHandle shp, int i, const CMapProjectionBatch& projection) {
  SHPObject* o = SHPReadObject(shp, i);
  double sum = 0.0;
  for (int v = 0; v < o->nVertices; ++v) {
    MapPoint p;
    projection.LatLongToMap(o->padfY[v], o->padfX[v], p);
    sum += p.X;
  }
  SHPDestroyObject(o);
  return sum;
}

void ShapeReadSmallPolygons_ShapelibProjected(benchmark::State& state) {
  Root();
  WriteSmallPolygons();
  std::string base = Host(u"\\out") + "/small";
  CMapProjectionBatch projection(*GetMapProjection());
  for (auto _ : state) {
    SHPHandle shp = SHPOpen(base.c_str(), "rb");
    int count = 0;
    SHPGetInfo(shp, &count, nullptr, nullptr, nullptr);
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
      sum += ReadProjected(shp, i, projection);
    }
    benchmark::DoNotOptimize(sum);
    SHPClose(shp);
    if (count != kSmallPolygons) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kSmallPolygons);
}
BENCHMARK(ShapeReadSmallPolygons_ShapelibProjected)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shapelib writing the polygons: given the degrees, or ("projected") with
// the conversion every writer of this program must do, each map vertex back
// into degrees; then each file it wrote and their folder synced once.
void ShapelibWritePolygons(benchmark::State& state, bool projected) {
  const int count = static_cast<int>(state.range(0));
  const PolygonScene& scene = WritePolygonScene(count, static_cast<int>(state.range(1)));
  const std::string folder = Host(u"\\out");
  const std::string base = folder + "/shplib_poly";
  CMapProjectionBatch projection(*GetMapProjection());
  std::vector<double> x, y;
  for (auto _ : state) {
    SHPHandle shp = SHPCreate(base.c_str(), SHPT_POLYGON);
    DBFHandle dbf = DBFCreate(base.c_str());
    DBFAddField(dbf, "ObjectID", FTDouble, 15, 3);
    DBFAddField(dbf, "Area", FTDouble, 15, 3);
    int k = 0;
    for (auto* n = scene.layer->GetObjects().GetHead(); n; n = n->next, ++k) {
      const std::vector<MapPoint>& points = static_cast<CFieldObject*>(n->value)->Points();
      x.resize(points.size()), y.resize(points.size());
      for (size_t v = 0; v < points.size(); ++v) {
        if (projected)
          projection.MapToLatLong(points[v], y[v], x[v]);
        else
          x[v] = scene.rings[k][v].first, y[v] = scene.rings[k][v].second;
      }
      SHPObject* o = SHPCreateSimpleObject(SHPT_POLYGON, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
      SHPWriteObject(shp, -1, o);
      SHPDestroyObject(o);
      DBFWriteDoubleAttribute(dbf, k, 0, k + 1);
      DBFWriteDoubleAttribute(dbf, k, 1, scene.areas[k]);
    }
    SHPClose(shp);
    DBFClose(dbf);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      if (!bench::SyncHostPath(base + ext)) state.SkipWithError("shapelib's files could not be synced");
    if (!bench::SyncHostPath(folder)) state.SkipWithError("shapelib's folder could not be synced");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void ShapeWritePolygons_Shapelib(benchmark::State& state) { ShapelibWritePolygons(state, false); }
void ShapeWritePolygons_ShapelibProjected(benchmark::State& state) { ShapelibWritePolygons(state, true); }
BENCHMARK(ShapeWritePolygons_Shapelib)->Apply(WritePolygonShapes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShapeWritePolygons_ShapelibProjected)->Apply(WritePolygonShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shapelib reading the polygons: the shapes only, or ("projected") with each
// vertex converted into the map plane as every reader of this program must.
void ShapelibReadPolygons(benchmark::State& state, bool projected) {
  CShapeFile(nullptr).WritePolygons(u"\\out\\poly.shp", PolygonLayer(), kObjectField);
  std::string base = Host(u"\\out") + "/poly";
  CMapProjectionBatch projection(*GetMapProjection());
  for (auto _ : state) {
    SHPHandle shp = SHPOpen(base.c_str(), "rb");
    int count = 0;
    SHPGetInfo(shp, &count, nullptr, nullptr, nullptr);
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
      SHPObject* o = SHPReadObject(shp, i);
      sum += o->padfX[o->nVertices - 1];
      for (int v = 0; projected && v < o->nVertices; ++v) {
        MapPoint p;
        projection.LatLongToMap(o->padfY[v], o->padfX[v], p);
        sum += p.X;
      }
      SHPDestroyObject(o);
    }
    benchmark::DoNotOptimize(sum);
    SHPClose(shp);
    if (count != kPolygons) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kPolygons);
}
void ShapeReadPolygons_Shapelib(benchmark::State& state) { ShapelibReadPolygons(state, false); }
void ShapeReadPolygons_ShapelibProjected(benchmark::State& state) { ShapelibReadPolygons(state, true); }
BENCHMARK(ShapeReadPolygons_Shapelib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShapeReadPolygons_ShapelibProjected)->Unit(benchmark::kMillisecond)->UseRealTime();

// Polygon sets of several shapes, read with their attributes: `count`
// polygons of `vertices` vertices (closing one included), written once by the
// program with its table (object id and area).
std::string PolygonSet(int count, int vertices) {
  Root();
  const std::string name = "set_" + std::to_string(count) + "_" + std::to_string(vertices);
  const CString path = CString(u"\\out\\") + CString(platform::FromUtf8(name)) + u".shp";
  if (!std::filesystem::exists(Host(path.GetString()))) {
    CReadOnlyLayer layer(nullptr);
    std::vector<MapPoint> ring(static_cast<size_t>(vertices));
    const int across = static_cast<int>(std::sqrt(static_cast<double>(count))) + 1;
    for (int k = 0; k < count; ++k) {
      const double cx = -93.0 + (k % across) * 0.001, cy = 45.0 + (k / across) * 0.001;
      for (int v = 0; v + 1 < vertices; ++v) {
        const double a = -2.0 * M_PI * v / (vertices - 1);  // clockwise
        GetMapProjection()->LatLongToMap(cy + 0.0004 * std::sin(a), cx + 0.0004 * std::cos(a), ring[v]);
      }
      ring.back() = ring.front();
      auto* f = layer.CreateObject(kObjectField, k + 1, false);
      f->AddPoints(ring.data(), vertices);
      layer.StyleObject(f, true);
    }
    if (!CShapeFile(nullptr).WritePolygons(path, layer, kObjectField)) std::abort();
  }
  return name;
}

void ShapeReadPolygonSet_Plotmark(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string name = PolygonSet(count, static_cast<int>(state.range(1)));
  const CString shp = CString(u"\\out\\") + CString(platform::FromUtf8(name)) + u".shp";
  const CString dbf = CString(u"\\out\\") + CString(platform::FromUtf8(name)) + u".dbf";
  for (auto _ : state) {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(shp);
    CShapeFile file(nullptr);
    if (!file.Load(layer, 1, 8, -1) || layer.GetObjectCount() != count) state.SkipWithError("read failed");
    CDbfFile table(dbf);
    const int fields = table.GetFieldCount();
    double sum = 0.0, v = 0.0;
    for (DWORD r = 1; r <= table.GetRecordCount(); ++r) {
      table.GoToRecord(r);
      for (int f = 1; f <= fields; ++f) table.GetNumber(f, v), sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void ShapeReadPolygonSet_ShapelibProjected(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string base = Host(u"\\out") + "/" + PolygonSet(count, static_cast<int>(state.range(1)));
  CMapProjectionBatch projection(*GetMapProjection());
  for (auto _ : state) {
    SHPHandle shp = SHPOpen(base.c_str(), "rb");
    DBFHandle dbf = DBFOpen(base.c_str(), "rb");
    int records = 0;
    SHPGetInfo(shp, &records, nullptr, nullptr, nullptr);
    const int fields = DBFGetFieldCount(dbf);
    double sum = 0.0;
    for (int i = 0; i < records; ++i) {
      sum += ReadProjected(shp, i, projection);
      for (int f = 0; f < fields; ++f) sum += DBFReadDoubleAttribute(dbf, i, f);
    }
    benchmark::DoNotOptimize(sum);
    SHPClose(shp);
    DBFClose(dbf);
    if (records != count) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The sets are written before a run is timed (and outside what a profile of
// the reading function counts).
void WritePolygonSet(const benchmark::State& state) {
  PolygonSet(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
void PolygonSetShapes(benchmark::internal::Benchmark* b) {
  b->Args({10000, 100})->Args({100000, 20})->Args({100000, 5})->Setup(WritePolygonSet);
}
BENCHMARK(ShapeReadPolygonSet_Plotmark)->Apply(PolygonSetShapes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShapeReadPolygonSet_ShapelibProjected)->Apply(PolygonSetShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up's pass over the record-keeping folders for shapefile saves cut
// short, with N finished jobs in one project's Completed folder: each job's
// own files, its log's three exported sets and MapInfo file (24 files), and
// every third job a folder of its own with a picture; a few unfinished jobs
// in Jobs, and the field boundaries. Nothing is cut: the pass lists folders
// and finds nothing to do, as on nearly every start (the page cache warm).
void RecoverShapefileSets_RecordKeeping(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  Root();
  const std::string project = Host(u"\\rk") + "/" + std::to_string(jobs) + "/10000000.prj";
  const char* const files[] = {".vop", ".vgp", ".dbf", ".lgd", ".mif", ".mid"};
  const char* const sets[] = {"_pts", "_arc", "_poly"};
  const char* const parts[] = {".shp", ".shx", ".dbf", ".prj", ".cpg", ".gpe"};
  auto job = [&](const std::string& folder, int n) {
    const std::string name = folder + "/20231114_Field_" + std::to_string(n) + "_FieldPrep";
    for (const char* ext : files) std::ofstream(name + ext) << "x";
    for (const char* set : sets)
      for (const char* ext : parts) std::ofstream(name + set + ext) << "x";
    if (n % 3 == 0) {
      std::filesystem::create_directories(name);
      std::ofstream(name + "/picture.jpg") << "x";
    }
  };
  std::filesystem::create_directories(project + "/Jobs/Completed");
  std::filesystem::create_directories(project + "/Jobs/Queued");
  std::filesystem::create_directories(project + "/FieldBounds/Fields");
  std::filesystem::create_directories(project + "/Scouting/Completed");
  for (const char* ext : parts) std::ofstream(project + "/FieldBounds/boundary" + ext) << "x";
  for (int n = 0; n < jobs; ++n) job(project + "/Jobs/Completed", n);
  for (int n = 0; n < 3; ++n) job(project + "/Jobs", jobs + n);
  const CString root = u"\\rk\\" + platform::FromUtf8(std::to_string(jobs));
  for (auto _ : state) RecoverShapefileSets(root, 4);
  state.SetItemsProcessed(state.iterations() * jobs);
}
BENCHMARK(RecoverShapefileSets_RecordKeeping)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
