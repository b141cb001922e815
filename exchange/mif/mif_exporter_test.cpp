#include "exchange/mif/mif_exporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/formats/dbf_file.h"
#include "mapdoc/layers/layer_kinds.h"
#include "exchange/exchange_test_env.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_object.h"
#include "foundation/text/file_utils.h"
#include "platform/files.h"
#include "positioning/coords/map_projection.h"

namespace {

using exchange_test::LL;
using exchange_test::Host;

class MifExporterTest : public MapDocTest {
 protected:
  // A shapefile-named layer whose ".dbf" has the given fields and rows.
  void MakeTable(CLayer& layer, const std::vector<std::tuple<int, int, const char16_t*>>& fields,
                 const std::vector<std::vector<CString>>& rows) {
    CDbfFile table;
    table.SetPath(layer.GetAttributeFileName());
    for (auto [type, length, name] : fields) table.AddField(type, length, name, false, type == DBF_NUMERIC ? 3 : 0);
    ASSERT_TRUE(table.Create());
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        int type = 0;
        table.GetFieldType(static_cast<int>(i + 1), type);
        if (type == DBF_NUMERIC) table.PutNumber(static_cast<int>(i + 1), std::stod(platform::ToUtf8(row[i].view())));
        else table.PutText(static_cast<int>(i + 1), row[i].GetString());
      }
      table.AppendRecord();
    }
    table.Close();
  }
  static std::string Read(const CString& path) { return testing_env::ReadDeviceFile(path); }
};

TEST_F(MifExporterTest, PointsWithAttributesGiveHeaderAndRows) {
  testing_env::MakeDeviceFolder(u"\\out");
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\out\\points.shp");
  MakeTable(layer, {{DBF_CHARACTER, 10, u"\\Crop"}, {DBF_CHARACTER, 10, u"Note"}, {DBF_NUMERIC, 10, u"Depth"}},
            {{u"A", u"say \"hi\"", u"1.5"}});
  CMapObject* point = layer.CreateObject(kObjectPoint, 1, true);
  CMapVertex v;
  v.position = LL(45.0, -93.0);
  v.altitude = 123.4;
  point->AddVertex(v);
  point->Close();

  double lat = 0, lon = 0;
  GetMapProjection()->MapToLatLong(v.position, lat, lon);
  char coordinates[64];
  std::snprintf(coordinates, sizeof coordinates, "%.8f %.8f", lon, lat);
  CMifExporter exporter;
  ASSERT_TRUE(exporter.WriteFiles(u"\\out\\points", layer, 0));
  EXPECT_EQ(Read(u"\\out\\points.mif"),
            "VERSION 300\r\nCHARSET \"WindowsLatin1\"\r\nDELIMITER \",\"\r\nCOORDSYS Earth Projection 1,104\r\n\r\n"
            "COLUMNS 4\r\nCrop char(10)\r\nNote char(10)\r\nDepth float\r\n_ELEVATION float\r\n\r\nDATA\r\n"
            "\r\nPOINT " + std::string(coordinates) + "\r\n");
  // Inner quotes are doubled as MID texts need them.
  EXPECT_EQ(Read(u"\\out\\points.mid"), "\"A\",\"say \"\"hi\"\"\",1.500000,123.400000\r\n");
}

TEST_F(MifExporterTest, ObjectKindsNumbersAndOptions) {
  testing_env::MakeDeviceFolder(u"\\out.prj");
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\out.prj\\mixed.shp");  // no table: the OBJECTID column
  auto add = [&](int type, std::vector<MapPoint> points) {
    CMapObject* object = layer.CreateObject(type, 0, true);
    for (MapPoint p : points) object->AddPoint(0, p);
    object->Close();
  };
  add(kObjectBoundary, {LL(45.0, -93.0), LL(45.0, -92.99), LL(44.99, -92.99), LL(45.0, -93.0)});
  add(kObjectWaypoint, {LL(45.0, -93.0)});  // a marker: nothing, its number spent
  add(kObjectPath, {LL(45.0, -93.0), LL(45.01, -93.0)});
  CMifExporter exporter;
  // The dot of the folder is no extension.
  ASSERT_TRUE(exporter.WriteFiles(u"\\out.prj\\mixed", layer, kMifRegionsAndLines));
  EXPECT_EQ(exporter.GetMifPath(), CString(u"\\out.prj\\mixed.mif"));
  const std::string mif = Read(u"\\out.prj\\mixed.mif");
  EXPECT_NE(mif.find("COLUMNS 2\r\nOBJECTID integer\r\n_SIZE float\r\n\r\nDATA"), std::string::npos) << mif;
  EXPECT_NE(mif.find("\r\nREGION 1\r\n4\r\n"), std::string::npos);
  EXPECT_NE(mif.find("\r\nPLINE 4\r\n"), std::string::npos);
  EXPECT_NE(mif.find("\r\nPLINE 2\r\n"), std::string::npos);
  const std::string mid = Read(u"\\out.prj\\mixed.mid");
  // Region and its polyline share row 1; the path is number 3.
  ASSERT_EQ(mid.substr(0, 2), "1,");
  EXPECT_EQ(mid.find("1,", 1) != std::string::npos, true);
  EXPECT_NE(mid.find("\r\n3,0.000000\r\n"), std::string::npos) << mid;

  // GDAL's MapInfo driver reads the pair: three features with the column.
  std::string out;
  testing_env::RunCommand("ogrinfo -ro -al '" + Host(u"\\out.prj\\mixed.mif") + "' 2>&1", &out);
  EXPECT_NE(out.find("Feature Count: 3"), std::string::npos) << out;
  EXPECT_NE(out.find("OBJECTID: Integer"), std::string::npos) << out;
  EXPECT_NE(out.find("POLYGON (("), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

// A sample grid's layer (sample markers, hidden cell outlines) beside a
// point and a path of one fix, with a text field as long as dBase allows:
// in each option GDAL reads every object written, none as a polyline of one
// vertex, and the column without a warning (MapInfo's texts hold 254).
TEST_F(MifExporterTest, GridLayersInEveryOptionAreReadByGdal) {
  testing_env::MakeDeviceFolder(u"\\grid");
  struct Case {
    unsigned options;
    int features;       // what GDAL counts
    const char* kinds;  // the objects the pair holds, in order (markers are left out)
  };
  const Case cases[] = {
      {0, 4, "REGION REGION POINT POINT"},
      {kMifAllAsPolylines, 4, "PLINE PLINE POINT POINT"},
      {kMifRegionsAndLines, 6, "REGION PLINE REGION PLINE POINT POINT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(u"\\grid\\north_Grid.shp");
    MakeTable(layer, {{DBF_CHARACTER, 40, u"__SAMPLEID"}, {DBF_CHARACTER, 255, u"Image"}},
              {{u"0", u""}, {u"1", u"a.jpg"}, {u"1", u"a.jpg"}, {u"2", u""}, {u"2", u""}, {u"3", u""}, {u"4", u""}});
    auto add = [&](int type, long record, std::vector<MapPoint> points) {
      CMapObject* object = layer.CreateObject(type, record, true);
      for (MapPoint p : points) object->AddPoint(record, p);
      object->Close();
    };
    for (int cell = 0; cell < 2; ++cell) {
      const double east = -93.0 + 0.001 * cell;
      add(kObjectWaypoint, 2 + 2 * cell, {LL(44.9995, east + 0.0005)});
      add(kObjectBoundary, 3 + 2 * cell,
          {LL(45.0, east), LL(45.0, east + 0.001), LL(44.999, east + 0.001), LL(44.999, east), LL(45.0, east)});
    }
    add(kObjectPoint, 6, {LL(44.998, -93.0)});
    add(kObjectPath, 7, {LL(44.997, -93.0)});  // a line of one fix
    CMifExporter exporter;
    ASSERT_TRUE(exporter.WriteFiles(u"\\grid\\north_Grid.mif", layer, c.options));
    const std::string mif = Read(u"\\grid\\north_Grid.mif");
    std::string kinds;
    for (size_t at = mif.find("\r\nDATA\r\n"); at != std::string::npos; at = mif.find("\r\n", at + 2)) {
      const std::string line = mif.substr(at + 2, mif.find("\r\n", at + 2) - at - 2);
      for (const char* word : {"REGION ", "PLINE ", "POINT "})
        if (line.rfind(word, 0) == 0) kinds += (kinds.empty() ? "" : " ") + line.substr(0, line.find(' '));
    }
    EXPECT_EQ(kinds, c.kinds) << mif;
    EXPECT_NE(mif.find("Image char(254)\r\n"), std::string::npos) << mif;
    std::string out;
    testing_env::RunCommand("ogrinfo -ro -al '" + Host(u"\\grid\\north_Grid.mif") + "' 2>&1", &out);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_NE(out.find("Feature Count: " + std::to_string(c.features)), std::string::npos) << out;
    EXPECT_NE(out.find("__SAMPLEID (String) = 2"), std::string::npos) << out;
  }
}

TEST_F(MifExporterTest, FailuresReturnFalseAndWriteNothing) {
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\nowhere\\x.shp");
  CMapObject* point = layer.CreateObject(kObjectPoint, 0, true);
  point->AddPoint(0, LL(45.0, -93.0));
  CMifExporter exporter;
  EXPECT_FALSE(exporter.WriteFiles(u"\\nowhere\\x", layer, 0)) << "the folder does not exist";

  // Another walk holds the layer's objects: no header-only pair.
  testing_env::MakeDeviceFolder(u"\\out");
  const std::int32_t token = layer.BeginIteration();
  ASSERT_NE(token, 0);
  EXPECT_FALSE(exporter.WriteFiles(u"\\out\\held", layer, 0));
  EXPECT_FALSE(FileExists(u"\\out\\held.mif"));
  layer.EndIteration(token);
  EXPECT_TRUE(exporter.WriteFiles(u"\\out\\held", layer, 0));
  EXPECT_EQ(Read(u"\\out\\held.mid"), "1,0.000000\r\n");
}

TEST_F(MifExporterTest, EmptyLayerGivesTheHeaderAndAnEmptyMid) {
  testing_env::MakeDeviceFolder(u"\\out");
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\out\\empty.shp");
  EXPECT_TRUE(ExportLayerMif(layer));
  const std::string mif = Read(u"\\out\\empty.mif");
  EXPECT_TRUE(mif.ends_with("COLUMNS 1\r\nOBJECTID integer\r\n\r\nDATA\r\n")) << mif;
  EXPECT_EQ(Read(u"\\out\\empty.mid"), "");
}

// GDAL reads back what the pair means: a field with a hole as one polygon
// with an inner ring, dates, empty (null) values, and texts in the
// character set the header declares: Windows Latin-1 when they fit it, else
// UTF-8 (a table whose ".cpg" says UTF-8 keeps its letters).
TEST_F(MifExporterTest, GdalReadsRingsDatesNullsAndTexts) {
  const ScopedFieldObjects fieldObjects;
  struct Case {
    const char* name;
    const char* cpg;     // null: none
    const char* stored;  // the name's bytes in the table
    const char* read;    // what ogrinfo shows (UTF-8)
    const char* charset;
  };
  const Case cases[] = {
      {"utf", "UTF-8", "\xc5\x81\xc3\xb3" "d\xc5\xba \"pole\"", "\xc5\x81\xc3\xb3" "d\xc5\xba \"pole\"", "UTF-8"},
      {"latin", nullptr, "Z\xfcrich Feld", "Z\xc3\xbcrich Feld", "WindowsLatin1"},
      {"utflatin", "UTF-8", "\xc3\x91" "and\xc3\xba", "\xc3\x91" "and\xc3\xba", "WindowsLatin1"},
  };
  testing_env::MakeDeviceFolder(u"\\mif");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CString base = CString(u"\\mif\\") + CString(c.name);
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(base + u".shp");
    CDbfFile table;
    table.SetPath(base + u".dbf");
    table.AddField(DBF_CHARACTER, 20, CString(u"Name"));
    table.AddField(DBF_DATE, 8, CString(u"Sown"));
    table.AddField(DBF_NUMERIC, 10, CString(u"Yield"), false, 1);
    ASSERT_TRUE(table.Create() && table.Open());
    table.BlankRecord();
    table.PutAnsi(1, c.stored);
    table.PutAnsi(2, "20240131");
    table.PutNumber(3, 7.5);
    table.AppendRecord();
    table.BlankRecord();  // no date, no yield
    table.PutAnsi(1, "plain");
    table.PutAnsi(2, "");
    table.PutAnsi(3, "");
    table.AppendRecord();
    table.Close();
    if (c.cpg) testing_env::WriteDeviceFile(base + u".cpg", c.cpg);
    auto* holed = static_cast<CFieldObject*>(layer.CreateObject(kObjectField, 1, true));
    std::vector<MapPoint> outer = {LL(45.0, -93.0), LL(45.1, -93.0), LL(45.1, -92.9), LL(45.0, -92.9), LL(45.0, -93.0)};
    std::vector<MapPoint> hole = {LL(45.04, -92.96), LL(45.04, -92.94), LL(45.06, -92.94), LL(45.06, -92.96),
                                  LL(45.04, -92.96)};
    holed->AddPoints(outer.data(), 5);
    holed->AddPoints(hole.data(), 5);
    CMapObject* plain = layer.CreateObject(kObjectField, 2, true);
    plain->AddPoints(outer.data(), 5);
    ASSERT_TRUE(ExportLayerMif(layer));
    const std::string mif = Read(base + u".mif");
    EXPECT_NE(mif.find(std::string("CHARSET \"") + c.charset + "\""), std::string::npos) << mif;
    EXPECT_NE(mif.find("\r\nREGION 2\r\n5\r\n"), std::string::npos) << mif;
    std::string out;
    testing_env::RunCommand("ogrinfo -ro -al '" + Host(base + u".mif") + "' 2>&1", &out);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("Name (String) = ") + c.read + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sown (Date) = 2024/01/31"), std::string::npos) << out;
    EXPECT_NE(out.find("Yield (Real) = 7.5"), std::string::npos) << out;
    // The second row's date and yield are empty, not 0 (GDAL still shows a
    // MapInfo float without a value as 0; the date it leaves unset).
    EXPECT_NE(Read(base + u".mid").find("\r\n\"plain\",,,"), std::string::npos) << Read(base + u".mid");
    const size_t second = out.find("OGRFeature(" + std::string(c.name) + "):2");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.find("Sown", second), std::string::npos) << out;
    // The hole is an inner ring of the first polygon.
    const size_t polygon = out.find("POLYGON ((");
    ASSERT_NE(polygon, std::string::npos) << out;
    EXPECT_LT(out.find("),(", polygon), out.find("\n", polygon)) << out;
  }
}

// A table whose ".cpg" was cut short names no code page: texts that read
// whole as UTF-8 are read so (a cut "UTF-8"), others in code page 1252 (a cut
// "1252"), so the pair keeps the table's letters as GDAL reads them.
TEST_F(MifExporterTest, ATableWhoseCpgIsCutKeepsItsLetters) {
  const ScopedFieldObjects fieldObjects;
  const std::string utf8 = "\xc5\x81\xc3\xb3" "d\xc5\xba pole";
  const struct {
    const char* cpg;
    std::string stored;
    const char* read;
  } cases[] = {{"U", utf8, "\xc5\x81\xc3\xb3" "d\xc5\xba pole"}, {"UTF-", utf8, "\xc5\x81\xc3\xb3" "d\xc5\xba pole"},
               {"", utf8, "\xc5\x81\xc3\xb3" "d\xc5\xba pole"},  {"12", "Z\xfcrich", "Z\xc3\xbcrich"},
               {"125", "\xc3\x91" "and\xfa", "\xc3\x83\xe2\x80\x98" "and\xc3\xba"}};
  testing_env::MakeDeviceFolder(u"\\cut");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cpg) + " " + c.stored);
    const CString base = u"\\cut\\set";
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(base + u".shp");
    CDbfFile table;
    table.SetPath(base + u".dbf");
    table.AddField(DBF_CHARACTER, 20, CString(u"Name"));
    ASSERT_TRUE(table.Create() && table.Open());
    table.BlankRecord();
    table.PutAnsi(1, c.stored.c_str());
    table.AppendRecord();
    table.Close();
    testing_env::WriteDeviceFile(base + u".cpg", c.cpg);
    std::vector<MapPoint> outer = {LL(45.0, -93.0), LL(45.1, -93.0), LL(45.1, -92.9), LL(45.0, -93.0)};
    layer.CreateObject(kObjectField, 1, true)->AddPoints(outer.data(), 4);
    ASSERT_TRUE(ExportLayerMif(layer));
    std::string out;
    testing_env::RunCommand("ogrinfo -ro -al '" + Host(base + u".mif") + "' 2>&1", &out);
    EXPECT_NE(out.find(std::string("Name (String) = ") + c.read + "\n"), std::string::npos) << out;
  }
}

// Tables that GDAL wrote in code pages other than UTF-8 and 1252, named by
// their ".cpg" or, without one, by the language driver byte of the header:
// the texts are read in the table's own code page (GDAL reads the pair back
// with the same letters), and dBase's nulls as GDAL writes them (a number of
// "*", a date of "00000000") are exported empty, not as 0 and 0000/00/00.
TEST_F(MifExporterTest, TablesInOtherCodePagesAndDbaseNullsFromGdal) {
  testing_env::MakeDeviceFolder(u"\\cp");
  const std::string folder = Host(u"\\cp");
  testing_env::WriteDeviceFile(
      u"\\cp\\fields.geojson",
      "{\"type\":\"FeatureCollection\",\"features\":["
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"\xc5\x81\xc3\xb3" "d\xc5\xba \xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\","
      "\"yield\":null,\"sown\":null},\"geometry\":{\"type\":\"Point\",\"coordinates\":[19.4,51.7]}},"
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"Krak\xc3\xb3w\",\"yield\":2.5,\"sown\":\"2024-03-10\"},"
      "\"geometry\":{\"type\":\"Point\",\"coordinates\":[19.9,50.0]}}]}");
  struct Case {
    const char* name;
    const char* encoding;   // what ogr2ogr writes the table in
    int languageDriver;     // put in the header instead of the ".cpg" (-1: the ".cpg" stays)
  } cases[] = {{"iso2", "ISO-8859-2", -1}, {"cp1250", "CP1250", -1}, {"cp852", "CP852", -1},
               {"ldid1250", "CP1250", 0xC8}, {"ldid852", "CP852", 0x64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_EQ(testing_env::RunCommand("cd '" + folder + "' && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=" +
                                          c.encoding + " " + c.name + ".shp fields.geojson 2>&1",
                                      &out),
              0)
        << out;
    const CString base = CString(u"\\cp\\") + CString(c.name);
    if (c.languageDriver >= 0) {
      DeleteFileW((base + u".cpg").GetString());
      std::string dbf = testing_env::ReadDeviceFile(base + u".dbf");
      ASSERT_GT(dbf.size(), 32u);
      dbf[29] = static_cast<char>(c.languageDriver);
      testing_env::WriteDeviceFile(base + u".dbf", dbf);
      // GDAL reads the table by that byte as well.
      testing_env::RunCommand("ogrinfo -ro -al '" + Host(base + u".dbf") + "' 2>&1", &out);
      ASSERT_NE(out.find("name (String) = \xc5\x81\xc3\xb3" "d\xc5\xba \xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\n"),
                std::string::npos)
          << out;
    }
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(base + u".shp");
    for (int record = 1; record <= 2; ++record)
      layer.CreateObject(kObjectPath, record, true)->AddPoints(std::vector<MapPoint>{LL(51.7, 19.4), LL(51.8, 19.5)}.data(), 2);
    ASSERT_TRUE(ExportLayerMif(layer));
    const std::string mif = Read(base + u".mif");
    EXPECT_NE(mif.find("CHARSET \"UTF-8\""), std::string::npos) << mif;
    const std::string mid = Read(base + u".mid");
    // The first row: its text, then nothing for the null number and date.
    EXPECT_EQ(mid.substr(0, mid.find("\r\n")),
              "\"\xc5\x81\xc3\xb3" "d\xc5\xba \xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\",,,0.000000")
        << mid;
    testing_env::RunCommand("ogrinfo -ro -al '" + Host(base + u".mif") + "' 2>&1", &out);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("name (String) = \xc5\x81\xc3\xb3" "d\xc5\xba \xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("name (String) = Krak\xc3\xb3w\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sown (Date) = 2024/03/10"), std::string::npos) << out;
    const size_t first = out.find("OGRFeature(" + std::string(c.name) + "):1");
    const size_t second = out.find("OGRFeature(" + std::string(c.name) + "):2");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.substr(first, second - first).find("sown"), std::string::npos) << out;
    EXPECT_EQ(out.find("0000/00/00"), std::string::npos) << out;
  }
}

// A point logged without an altitude has an empty elevation: the MID form
// of a blank (MID has no null for a number, and GDAL reads it as 0), never
// a stand-in such as -2147483.648.
TEST_F(MifExporterTest, APointWithoutAltitudeHasNoElevation) {
  testing_env::MakeDeviceFolder(u"\\out");
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\out\\heights.shp");
  MakeTable(layer, {{DBF_CHARACTER, 10, u"Crop"}}, {{u"A"}});
  CMapObject* point = layer.CreateObject(kObjectPoint, 1, true);
  CMapVertex v;
  v.position = LL(45.0, -93.0);
  v.altitude = kVertexNoValue;
  point->AddVertex(v);
  point->Close();
  CMifExporter exporter;
  ASSERT_TRUE(exporter.WriteFiles(u"\\out\\heights", layer, 0));
  EXPECT_EQ(Read(u"\\out\\heights.mid"), "\"A\",\r\n");
}

}  // namespace
