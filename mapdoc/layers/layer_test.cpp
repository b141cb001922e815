/*
 * Exercises the layers through their public calls: file names, settings, iteration, object order,
 * hit testing, selection, pictures and legends. LayerTest puts the file hooks back after a test
 * and offers short ways to add points and lines. ShapefileLayerTest builds on it with a fake
 * shapefile reader and a real attribute table, so that Open, Load and the legend work on known
 * records. File-backed layers are given their path, opened and then loaded, in that order. Redraw
 * requests are observed through a listener on the message bus, and messages to the user through
 * the recorded message boxes.
 */
#include "mapdoc/layers/layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_features.h"
#include "foundation/text/file_utils.h"
#include "platform/files.h"

namespace {

// Twice this value, 3000000000, no longer fits a signed 32-bit integer, while the value plus the
// offsets of a few thousand used below does.
constexpr std::int32_t kBase = 1500000000;

// Records the redraw requests of the bus.
class RedrawLog : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusMapRedraw) {
      codes.push_back(code);
      // With code 1 the data is a pointer to a RECT; the rectangle is copied, so nothing here
      // depends on the sender's memory after the call.
      if (code == 1) areas.push_back(*reinterpret_cast<const RECT*>(data));
    }
    return false;
  }
  // Holds the code of every redraw request, while areas grows with code 1 alone, so the two
  // vectors do not match index by index.
  std::vector<int> codes;
  std::vector<RECT> areas;
};

// Keeps the LayerFileServices hooks for the length of a test, so that a reader installed by one
// test does not reach the next.
class LayerTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep(PM_HOOK(LayerFileServices));
  }
  void TearDown() override {
    // The hooks that ShapefileLayerTest installs capture the fixture, so they have to be gone
    // before it is destroyed.
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
  // Passing true to CreateObject appends the object, so objects are listed in the order they were
  // added; the tests rely on this. The caller does not delete the result.
  static CMapObject* AddPoint(CLayer& layer, MapPoint p, std::int32_t record = -1) {
    CMapObject* object = layer.CreateObject(kObjectPoint, record, true);
    object->AddPoint(record, p);
    return object;
  }
  static CMapObject* AddLine(CLayer& layer, MapPoint a, MapPoint b, std::int32_t record = -1) {
    CMapObject* object = layer.CreateObject(kObjectPath, record, true);
    object->AddPoint(record, a);
    object->AddPoint(record, b);
    return object;
  }
};

// The extension starts at the last dot of the file name itself: the dot in the folder "v1.2" does
// not count, and a name whose only dot comes first, ".hidden", has no extension. A path without a
// folder answers ".". Logs take a ".vdt" attribute table, the other names here a ".dbf".
TEST_F(LayerTest, CompanionNamesFollowThePath) {
  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char16_t* folder;
    const char16_t* file;
    const char16_t* attributes;
  } cases[] = {
      {u"\\Maps\\field.vgp", u"\\Maps\\field", u"\\Maps", u"field.vgp", u"\\Maps\\field.vdt"},
      {u"\\Maps\\field.GPL", u"\\Maps\\field", u"\\Maps", u"field.GPL", u"\\Maps\\field.vdt"},
      {u"\\Maps\\v1.2\\soil.shp", u"\\Maps\\v1.2\\soil", u"\\Maps\\v1.2", u"soil.shp", u"\\Maps\\v1.2\\soil.dbf"},
      {u"plain.shp", u"plain", u".", u"plain.shp", u"plain.dbf"},
      {u".hidden", u".hidden", u".", u".hidden", u".hidden.dbf"},
  };
  for (const Case& c : cases) {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(c.path);
    EXPECT_EQ(layer.GetBaseName(), CString(c.base)) << CString(c.path);
    EXPECT_EQ(layer.GetFolder(), CString(c.folder)) << CString(c.path);
    EXPECT_EQ(layer.GetFileName(), CString(c.file)) << CString(c.path);
    EXPECT_EQ(layer.GetAttributeFileName(), CString(c.attributes)) << CString(c.path);
  }
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\Maps\\field.vgp");
  EXPECT_EQ(layer.GetVsnFileName(), CString(u"\\Maps\\field.vsn"));
  EXPECT_EQ(layer.GetLegendFileName(), CString(u"\\Maps\\field.lgd"));
  // The export names join the given folder, the base name and a suffix for the kind of object;
  // they carry no extension.
  EXPECT_EQ(layer.GetPointsExportName(u"\\Out"), CString(u"\\Out\\field_pts"));
  EXPECT_EQ(layer.GetMarkersExportName(u"\\Out"), CString(u"\\Out\\field_mrks"));
  EXPECT_EQ(layer.GetLinesExportName(u"\\Out"), CString(u"\\Out\\field_arc"));
  EXPECT_EQ(layer.GetPolygonsExportName(u"\\Out"), CString(u"\\Out\\field_poly"));
}

// For ".gpl" the content decides: a file starting with the VGP bytes is a binary log, while other
// content, or no file at all, makes it a text log. The other extensions decide by themselves, in
// upper or lower case, and none of those files exists here.
TEST_F(LayerTest, FileKindsByExtensionAndMagic) {
  // The hex escape ends before the "r", which is no hex digit, so the fourth byte is 4.
  testing_env::WriteDeviceFile(u"\\m\\bin.gpl", "VGP\x04rest");
  testing_env::WriteDeviceFile(u"\\m\\text.gpl", "GPL11\r\n");
  struct Case {
    const char16_t* path;
    int kind;
  } cases[] = {{u"\\m\\a.SHP", kFileShapefile}, {u"\\m\\bin.gpl", kFileBinaryLog}, {u"\\m\\text.gpl", kFileTextLog},
               {u"\\m\\none.gpl", kFileTextLog}, {u"\\m\\x.vgp", kFileBinaryLog}, {u"\\m\\p.Bmp", kFileBitmap},
               {u"\\m\\p.jpg", kFileJpeg},       {u"\\m\\p.tif", kFileTiff},        {u"\\m\\p.txt", kFileUnknown},
               {u"\\m\\noext", kFileUnknown}};
  for (const Case& c : cases) EXPECT_EQ(DetectLayerFileKind(c.path), c.kind) << CString(c.path);

  // A binary log named ".gpl" keeps the text log's attribute table name.
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\m\\bin.gpl");
  EXPECT_EQ(layer.GetAttributeFileName(), CString(u"\\m\\bin.vdt"));
}

// A layer's settings file whose last line, an option (the legend column
// "Yield_kg"), has no line end (a file written by hand often has none): the
// option is used, and the next change of an option writes it back whole.
TEST_F(LayerTest, ASettingsFilesLastLineWithoutALineEndIsUsedAndSavedWhole) {
  testing_env::WriteDeviceFile(u"\\m\\c.tif", "");
  {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(u"\\m\\c.tif");
    layer.SaveOptionInt(u"LegendCol", 3, false);
    layer.SaveOptions(u"LegendColStr", u"Yield_kg", false);
  }
  const std::string whole = testing_env::ReadDeviceFile(u"\\m\\c.gpe");
  // The expected tail has 23 characters: 12 for the key, 1 for the equals sign, 8 for the value
  // and 2 for the line end. Cutting off the last 2 then leaves exactly the unended file this test
  // needs.
  ASSERT_EQ(whole.substr(whole.size() - 23), "LegendColStr=Yield_kg\r\n") << whole;
  const std::string unended = whole.substr(0, whole.size() - 2);
  testing_env::WriteDeviceFile(u"\\m\\c.gpe", unended);
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\m\\c.tif");
  ASSERT_TRUE(layer.Open(nullptr, true));
  EXPECT_EQ(layer.GetLegendColumn(), 3);
  EXPECT_EQ(layer.GetLegendColumnName(), CString(u"Yield_kg"));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\m\\c.gpe"), unended);  // opening writes nothing
  // The setter writes the settings file at once. Appending the new key straight after the unended
  // line would give "Yield_kgWaypoint=1", so both lines are looked for with their own line ends.
  layer.SetWaypointLayer(true);
  const std::string saved = testing_env::ReadDeviceFile(u"\\m\\c.gpe");
  EXPECT_NE(saved.find("LegendColStr=Yield_kg\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Waypoint=1\r\n"), std::string::npos) << saved;
}

TEST_F(LayerTest, OptionsOfTheSettingsFile) {
  // The label list has twelve entries, two more than a layer keeps: index 9 holds 12, and 13 and
  // 14 are dropped. The second entry is the value of kLabelArea, not a column of the table.
  testing_env::WriteDeviceFile(u"\\m\\a.gpe",
                               "[Options]\r\nWaypoint=1\r\nLegendCol=0\r\nLegendColStr=RATE\r\n"
                               "LabelCol=3,16777216,5,6,7,8,9,10,11,12,13,14\r\nLabelBKMode=1\r\n");
  testing_env::WriteDeviceFile(u"\\m\\a.tif", "");
  CReadOnlyLayer layer(nullptr);
  // The case differs from that of the files written above; the layer has to find both of them all
  // the same.
  layer.SetFilePath(u"\\M\\A.tif");
  ASSERT_TRUE(layer.Open(nullptr, true));
  EXPECT_TRUE(layer.IsWaypointLayer());
  EXPECT_EQ(layer.GetLegendColumn(), -1);  // 0 is never the legend column
  EXPECT_EQ(layer.GetLegendColumnName(), CString(u"RATE"));
  EXPECT_EQ(layer.GetLabelColumns()[0], 3);
  EXPECT_EQ(layer.GetLabelColumns()[1], kLabelArea);
  EXPECT_EQ(layer.GetLabelColumns()[9], 12);  // the first ten only
  EXPECT_TRUE(layer.GetLabelBackground());
  // A TIFF opens and stays empty.
  EXPECT_TRUE(layer.Load(nullptr, false));
  EXPECT_EQ(layer.GetObjectCount(), 0);

  // Starts at -5 to show that a missing key overwrites the variable with 0 instead of leaving it
  // alone.
  std::int32_t value = -5;
  layer.GetOptionInt(u"Missing", value);
  EXPECT_EQ(value, 0);
  layer.SaveOptionInt(u"LegendCol", 4, false);
  layer.SetWaypointLayer(false);
  // Reads the file from disk again, so the checks see what the two calls above really wrote and
  // not the layer's own copy.
  CIniFile written(u"\\m\\a.gpe");
  EXPECT_EQ(written.GetString(u"Options", u"LegendCol", CString()), CString(u"4"));
  EXPECT_EQ(written.GetString(u"Options", u"Waypoint", CString()), CString(u"0"));

  // Fewer than ten label columns end with -1; the file keeps "%ld" values.
  const std::int32_t columns[] = {2, kLabelLength};
  // The closing -1 exists in memory; the file lists just the two chosen columns.
  layer.SetLabelColumns(columns, 2);
  EXPECT_EQ(layer.GetLabelColumns()[2], -1);
  CIniFile again(u"\\m\\a.gpe");
  EXPECT_EQ(again.GetString(u"Options", u"LabelCol", CString()), CString(u"2,33554432"));

  // A layer that keeps no settings reads defaults and writes nothing.
  CReadOnlyLayer bare(nullptr);
  bare.SetKeepsSettings(false);
  bare.SetFilePath(u"\\m\\b.tif");
  bare.SaveOptionInt(u"LegendCol", 4, false);
  EXPECT_FALSE(FileExists(u"\\m\\b.gpe"));
}

// The cursor has one holder at a time. While the first token is out, a second BeginIteration
// answers 0, and calls made with 0 neither move the cursor nor see an object.
TEST_F(LayerTest, IterationTokenGuardsTheCursor) {
  CReadOnlyLayer layer(nullptr);
  CMapObject* a = AddPoint(layer, {kBase, kBase});
  CMapObject* b = AddPoint(layer, {kBase + 10, kBase});
  std::int32_t token = layer.BeginIteration();
  ASSERT_EQ(token, kIterationToken);
  EXPECT_EQ(layer.BeginIteration(), 0);
  layer.First(token);
  EXPECT_EQ(layer.GetCurrent(), a);
  layer.Next(0);  // not the holder: the cursor stays
  EXPECT_EQ(layer.GetCurrent(), a);
  // False although the cursor stands on a: the answer depends on the token as well as on the
  // position.
  EXPECT_FALSE(layer.HasCurrent(0));
  layer.Next(token);
  EXPECT_EQ(layer.GetCurrent(), b);
  layer.Next(token);
  EXPECT_FALSE(layer.HasCurrent(token));
  // The cursor has run off the end; Last sets it on b again, so that Prev reaches a.
  layer.Last(token);
  layer.Prev(token);
  EXPECT_EQ(layer.GetCurrent(), a);
  // Frees the cursor. Without this the next BeginIteration would answer 0, as it did above.
  layer.EndIteration(token);
  EXPECT_EQ(layer.BeginIteration(), kIterationToken);
}

TEST_F(LayerTest, FactoryStylesAndCounts) {
  CReadOnlyLayer layer(nullptr);
  // The line added below is never given a colour by the test, so the colours it is checked for
  // must come from these settings.
  layer.SetTypeColour(kObjectPath, 0x112233);
  layer.SetTypeOffsetColour(kObjectPath, 0x445566);
  EXPECT_EQ(layer.CreateObject(3, -1, true), nullptr);
  EXPECT_EQ(layer.CreateObject(kObjectField, -1, true), nullptr);  // no field kind installed
  // Null is accepted and answers true, so a caller may pass on the result of a failed
  // CreateObject.
  EXPECT_TRUE(layer.StyleObject(nullptr, true));
  CMapObject* line = AddLine(layer, {kBase, kBase}, {kBase + 100, kBase});
  CMapObject* point = AddPoint(layer, {kBase, kBase + 50});
  // Gets a record number but no point. It counts in GetObjectCount, which gives 3, but not in
  // CountObjects, which skips objects without a position.
  CMapObject* empty = layer.CreateObject(kObjectWaypoint, 7, true);
  EXPECT_EQ(line->layer, &layer);
  EXPECT_EQ(line->GetColor(), 0x112233u);
  EXPECT_EQ(static_cast<CShapeObject*>(line)->GetOffsetColor(), 0x445566u);
  EXPECT_EQ(empty->recordId, 7);
  EXPECT_EQ(layer.GetObjectCount(), 3);
  // Kinds are bit flags, so one call can count several of them together.
  EXPECT_EQ(layer.CountObjects(kObjectPoint | kObjectWaypoint), 1);  // the waypoint has no position
  EXPECT_EQ(layer.CountObjects(kObjectPath), 1);
  // New objects added in drawing order go to the head.
  CMapObject* first = layer.CreateObject(kObjectPoint, -1, false);
  layer.StyleObject(first, false);
  EXPECT_EQ(layer.GetObjects().GetHead()->value, first);
  (void)point;
}

// Fields go before smaller ones and before equal ones listed earlier, and
// stop at the first object of another kind; a batch placed at once (fields
// only, or of several kinds) must end in the order of placing its objects one
// after another.
TEST_F(LayerTest, OrderedBatchMatchesOneByOneInsertion) {
  struct Case {
    const char* name;
    std::vector<int> listed;  // square sides; 0 a point object
    std::vector<int> batch;
  };
  // In the case where another kind stops the fields, the list is 6, 3, point, 8, 2 and the batch
  // 7, 3, 1, 9, 3. By the rule above the result is 9, 7, 6, 3, 3, 3, 1, point, 8, 2: the 1 stops
  // before the point, and the 8 and 2 behind it are not compared.
  const Case cases[] = {
      {"empty list", {}, {3, 5, 5, 1, 9, 3, 5}},
      {"sorted list with ties", {9, 5, 5, 2}, {5, 9, 1, 2, 10, 5}},
      {"unsorted list", {2, 8, 4, 4, 1, 7}, {4, 8, 3, 7, 1, 9, 2}},
      {"another kind stops the fields", {6, 3, 0, 8, 2}, {7, 3, 1, 9, 3}},
      {"empty batch", {4, 0, 2}, {}},
      {"a batch of several kinds", {6, 0, 3}, {4, 0, 8, 4, 0, 1}},
      {"equal fields only", {2, 2}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Owns the objects, since both lists hold the same pointers. Declared before the lists, it is
    // destroyed after them.
    std::vector<std::unique_ptr<CMapObject>> owned;
    auto make = [&](int side) {
      // The record number is the order of creation, which tells apart objects of equal size when
      // the two lists are compared.
      std::int32_t id = static_cast<std::int32_t>(owned.size());
      if (side == 0) {
        owned.push_back(std::make_unique<CPointObject>(id));
      } else {
        auto field = std::make_unique<CFieldObject>(id);
        // The ring is closed by repeating its first corner, so a square takes five points; side 3
        // gives an area of 9.
        const MapPoint ring[5] = {{0, 0}, {0, side}, {side, side}, {side, 0}, {0, 0}};
        field->AddPoints(ring, 5);
        owned.push_back(std::move(field));
      }
      return owned.back().get();
    };
    CObjectList oneByOne, atOnce;
    for (int side : c.listed) {
      CMapObject* object = make(side);
      oneByOne.AddTail(object);
      atOnce.AddTail(object);
    }
    std::vector<CMapObject*> batch;
    for (int side : c.batch) batch.push_back(make(side));
    for (CMapObject* object : batch) oneByOne.InsertOrdered(object);
    atOnce.InsertOrdered(batch);
    std::vector<std::int32_t> expected, got;
    for (auto* n = oneByOne.GetHead(); n; n = n->next) expected.push_back(n->value->recordId);
    for (auto* n = atOnce.GetHead(); n; n = n->next) got.push_back(n->value->recordId);
    EXPECT_EQ(got, expected);
    // Comparing the two lists would not notice an object missing from both, so the length is
    // checked on its own.
    EXPECT_EQ(got.size(), c.listed.size() + c.batch.size());
  }
}

// The kind of object comes before distance: at the first tap the point wins over a line that also
// passes through it. Among lines the nearer one wins, and of two equally near the one added later.
TEST_F(LayerTest, HitTestingPrefersPointsThenLinesThenTheNearest) {
  g_pixelSize = 20;  // a tap reaches 10 pixels
  CReadOnlyLayer layer(nullptr);
  CMapObject* line = AddLine(layer, {kBase - 1000, kBase}, {kBase + 1000, kBase});
  CMapObject* point = AddPoint(layer, {kBase, kBase});
  CMapObject* nearLine = AddLine(layer, {kBase - 1000, kBase + 2}, {kBase + 1000, kBase + 2});
  EXPECT_EQ(layer.FindObjectAt({kBase, kBase}), point);
  // The tap lies 1 unit from either line and 900 units from the point, which is out of reach: 10
  // pixels of 20 units make 200.
  EXPECT_EQ(layer.FindObjectAt({kBase + 900, kBase + 1}), nearLine);  // tie: the later one
  point->visible = false;
  EXPECT_NE(layer.FindObjectAt({kBase, kBase}), point);
  point->visible = true;

  CObjectList found;
  // A rectangle without size works like a tap and yields one object, the same one that
  // FindObjectAt prefers.
  EXPECT_EQ(layer.SelectInRect(RECT{kBase, kBase, kBase, kBase}, found), 1);
  EXPECT_EQ(found.GetHead()->value, point);
  EXPECT_EQ(layer.SelectInRect(RECT{kBase - 5000, kBase - 5000, kBase + 5000, kBase + 5000}, found), 3);
  // The left edge is now at -500, while both lines start at -1000. They cross the rectangle
  // without lying wholly inside it, so the point alone is selected.
  EXPECT_EQ(layer.SelectInRect(RECT{kBase - 500, kBase - 5000, kBase + 5000, kBase + 5000}, found), 1);
  (void)line;
}

TEST_F(LayerTest, SelectionAndRemovalRedrawTheirAreas) {
  RedrawLog log;
  // The base class is used because CReadOnlyLayer answers false from IsModified whatever happens,
  // and the checks below need the real state.
  CLayer layer(nullptr, kLayerReadOnly);
  CMapObject* a = AddLine(layer, {kBase, kBase}, {kBase + 100, kBase + 100});
  CMapObject* b = AddPoint(layer, {kBase + 500, kBase + 500});
  layer.Select(a);
  // Selecting an object twice counts once, so the count below is 2 after three calls.
  layer.Select(a);
  layer.Select(b);
  EXPECT_EQ(layer.GetSelectionCount(), 2);
  EXPECT_TRUE(a->IsHighlighted());
  layer.ClearSelection();
  EXPECT_FALSE(a->IsHighlighted());
  // The three Select calls sent no area. Clearing sends a single one that spans both objects, from
  // kBase to kBase + 500.
  ASSERT_EQ(log.areas.size(), 1u);
  EXPECT_LE(log.areas[0].left, kBase);
  EXPECT_GE(log.areas[0].right, kBase + 500);
  layer.ClearSelection();  // nothing selected: no redraw
  EXPECT_EQ(log.areas.size(), 1u);

  // Starts from an unmodified layer, so that the change seen below can only come from the removal.
  layer.SetModified(false);
  EXPECT_FALSE(layer.IsModified());
  layer.Select(b);
  // Also takes the object out of the selection, marks the layer modified and requests a redraw,
  // which is the second area counted below.
  layer.RemoveObject(b);
  EXPECT_EQ(layer.GetObjectCount(), 1);
  EXPECT_EQ(layer.GetSelectionCount(), 0);
  EXPECT_TRUE(layer.IsModified());
  EXPECT_TRUE(layer.ObjectsRemoved());
  EXPECT_EQ(log.areas.size(), 2u);

  // An object's own modified flag makes the layer modified.
  layer.SetModified(false);
  a->modified = true;
  EXPECT_TRUE(layer.IsModified());
}

// One object drawn at once on the canvas, without a repaint of the map; no
// canvas, nothing drawn.
TEST_F(LayerTest, DrawObjectNowDrawsOnTheCanvasAtOnce) {
  CReadOnlyLayer layer(nullptr);
  CMapObject* line = AddLine(layer, {kBase + 500, kBase + 2500}, {kBase + 4500, kBase + 2500});
  layer.DrawObjectNow(line);  // no canvas yet: nothing happens
  CWnd canvas;
  ASSERT_TRUE(canvas.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 240, nullptr, 0));
  CMapDC dc;
  // Maps 5000 units onto 240 pixels. The line from 500 to 4500 then runs from x 24 to x 216 at y
  // 120, about 192 pixels long, which is why more than 150 changed pixels are expected.
  dc.SetWindowOrg({kBase, kBase});
  dc.SetWindowExt({5000, 5000});
  dc.SetViewportExt(240, 240);
  HookScope viewHooks{PM_HOOK(MapViewServices)};
  // The lambdas refer to the local canvas and dc, so the hooks are restored before the window is
  // destroyed and the test returns.
  SetMapViewServices({[&] { return canvas.m_hWnd; }, [&] { return &dc; }, nullptr, nullptr});
  const platform::Image before = platform::test::CaptureWindow(canvas.m_hWnd);
  layer.DrawObjectNow(line);
  layer.DrawObjectNow(nullptr);
  const platform::Image after = platform::test::CaptureWindow(canvas.m_hWnd);
  viewHooks.Restore();
  ASSERT_EQ(before.pixels.size(), after.pixels.size());
  int changed = 0, changedOffLine = 0;
  for (size_t i = 0; i < after.pixels.size(); ++i) {
    if (before.pixels[i] == after.pixels[i]) continue;
    ++changed;
    // Pixels are stored row by row, so the remainder gives the column and the quotient the row.
    const int x = static_cast<int>(i) % after.width, y = static_cast<int>(i) / after.width;
    // The line covers x 24 to 216 at y 120; the bounds leave a margin of 4 pixels at its ends and
    // 20 above and below.
    if (x < 20 || x > 220 || y < 100 || y > 140) ++changedOffLine;
  }
  EXPECT_GT(changed, 150) << "the line across the canvas";
  EXPECT_EQ(changedOffLine, 0);
  canvas.DestroyWindow();
}

TEST_F(LayerTest, DeletingTheSelectionAsksFirst) {
  CReadOnlyLayer layer(nullptr);
  CMapObject* a = AddPoint(layer, {kBase, kBase});
  AddPoint(layer, {kBase + 500, kBase});
  layer.Select(a);
  // The answer has to be set before the command, because the command does not return until its box
  // has been answered.
  platform::test::AnswerMessageBox(IDNO);
  layer.OnObjectCommand(kCmdDelete);
  EXPECT_EQ(layer.GetObjectCount(), 2);
  platform::test::AnswerMessageBox(IDYES);
  layer.OnObjectCommand(kCmdDelete);
  EXPECT_EQ(layer.GetObjectCount(), 1);
  EXPECT_EQ(layer.GetSelectionCount(), 0);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, CString(u"Are you sure you wish to delete the selected object(s)?"));
  EXPECT_EQ(Boxes()[1].caption, CString(u"Delete Object"));

  CMenu menu;
  menu.CreatePopupMenu();
  EXPECT_FALSE(layer.BuildContextMenu(menu));  // nothing selected
  layer.Select(layer.GetObjects().GetHead()->value);
  EXPECT_TRUE(layer.BuildContextMenu(menu));
  ASSERT_GE(menu.GetMenuItemCount(), 1u);
  // GetMenuItemID answers -1 for an item that opens a submenu. The count is checked first because
  // a position without an item gives -1 too.
  EXPECT_EQ(menu.GetMenuItemID(0), static_cast<UINT>(-1));
}

TEST_F(LayerTest, PictureLayersPlaceByTheirIni) {
  testing_env::MakeDeviceFolder(u"\\Pics");
  std::string host = platform::DeviceToHostPath(u"\\Pics");
  // Needs ImageMagick's convert on the machine that runs the tests. Both pictures are 8 by 4
  // pixels, so swapped width and height would show.
  ASSERT_EQ(testing_env::RunCommand("convert -size 8x4 xc:'#FF0000' '" + host + "/red.jpg' && convert -size 8x4 "
                                    "xc:'#0000FF' BMP3:'" + host + "/blue.bmp'"),
            0);
  // The section bears the picture's file name. There is no such file for blue.bmp, which has to
  // load without one.
  testing_env::WriteDeviceFile(u"\\Pics\\red.ini",
                               "[red.jpg]\r\nRWPOSX=1500000000\r\nRWPOSY=1500000000\r\nRWScaleX=2500\r\nRWScaleY=5000\r\n");
  struct Case {
    const char16_t* path;
    int kind;
  } cases[] = {{u"\\pics\\RED.jpg", kFileJpeg}, {u"\\Pics\\blue.bmp", kFileBitmap}};
  for (const Case& c : cases) {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(c.path);
    ASSERT_TRUE(layer.Open(nullptr, true));
    EXPECT_EQ(layer.GetFileKind(), c.kind);
    ASSERT_TRUE(layer.Load(nullptr, false));
    ASSERT_NE(layer.GetPicture(), nullptr) << CString(c.path);
    EXPECT_EQ(layer.GetPictureSize().cx, 8);
    EXPECT_EQ(layer.GetPictureSize().cy, 4);
  }
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\Pics\\red.jpg");
  ASSERT_TRUE(layer.Open(nullptr, true));
  ASSERT_TRUE(layer.Load(nullptr, false));
  // The scale values are the size of the whole picture in map units, not of one pixel: 8 by 4
  // pixels cover 2500 by 5000 units here.
  RECT placement = layer.GetPicturePlacement();
  EXPECT_EQ(placement.left, kBase);
  EXPECT_EQ(placement.right, kBase + 2500);
  EXPECT_EQ(placement.bottom, kBase + 5000);
  RECT extent;
  EXPECT_EQ(layer.GetExtent(extent).right, kBase + 2500);

  // Drawn into a 240 x 320 raster where 5000 map units span the width.
  HDC screen = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(240, 320, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(screen, bitmap);
  CMapDC dc;
  dc.SetWindowOrg({kBase, kBase});
  dc.SetWindowExt({5000, 5000});
  dc.SetViewportExt(240, 240);
  layer.Draw(dc, screen);
  // The picture fills x 0 to 120 and y 0 to 240, as 2500 of 5000 units take half of 240 pixels; so
  // x 60 lies inside it and x 200 outside. A COLORREF keeps red in its lowest byte, then green,
  // then blue.
  COLORREF inside = GetPixel(screen, 60, 100);  // red, near enough for a JPEG
  EXPECT_GE(inside & 0xFF, 0xF0u);
  EXPECT_LE((inside >> 8) & 0xFF, 0x10u);
  EXPECT_LE((inside >> 16) & 0xFF, 0x10u);
  EXPECT_EQ(GetPixel(screen, 200, 100) & 0xFFFFFF, 0u);                   // right of the picture
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(screen, old);
  DeleteObject(bitmap);
  DeleteDC(screen);

  // A picture that is not there: the message, an empty layer, Load still true.
  CReadOnlyLayer missing(nullptr);
  missing.SetFilePath(u"\\Pics\\gone.jpg");
  ASSERT_TRUE(missing.Open(nullptr, true));
  EXPECT_TRUE(missing.Load(nullptr, false));
  EXPECT_EQ(missing.GetPicture(), nullptr);
  // The single box also shows that the pictures loaded earlier raised no message.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, CString(u"Could not find the file: \\Pics\\gone.jpg"));
  EXPECT_EQ(Boxes()[0].caption, CString(u"Error"));
}

// A layer whose objects come from a fake shapefile reader.
class ShapefileLayerTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    LayerFileServices io;
    io.openShapefile = [this](CLayer& layer, CWnd*, bool quiet) {
      // Stores the quiet flag, so a true value proves both that the hook was called and that the
      // flag was passed on.
      opened = quiet;
      layer.m_productCount = 1;
      // Read when a layer is opened, not when the hook is installed, so a test can still change
      // rateColumn after SetUp.
      layer.m_rateColumns[0] = rateColumn;
      return true;
    };
    io.loadShapefile = [this](CLayer& layer, CWnd*) {
      ++loads;
      // The four points take records 2 to 5, so the first one belongs to the row "north" with rate
      // 10.
      for (int i = 0; i < 4; ++i) {
        CMapObject* object = layer.CreateObject(kObjectPoint, i + 2, true);
        object->AddPoint(i + 2, MapPoint{kBase + i * 100, kBase});
      }
      return true;
    };
    SetLayerFileServices(io);
    // The attribute table: record 1 holds the defaults, objects start at 2.
    CDbfFile table;
    const int types[] = {DBF_CHARACTER, DBF_NUMERIC};
    const int lengths[] = {10, 10};
    const char* names[] = {"NAME", "RATE"};
    table.SetPath(u"\\m\\rx.dbf");
    testing_env::MakeDeviceFolder(u"\\m");
    ASSERT_TRUE(table.CreateTable(2, types, lengths, names));
    // The blanks after "north" and the empty fourth name are there for the label test: blanks are
    // trimmed, and an empty text adds no line.
    const char16_t* labels[] = {u"default", u"north  ", u"south", u"", u"west"};
    const double rates[] = {0, 10, 20, 30, 40};
    for (int i = 0; i < 5; ++i) {
      table.BlankRecord();
      table.PutText(1, labels[i]);
      table.PutNumber(2, rates[i]);
      table.AppendRecord();
    }
    // Closed before a layer opens the same table.
    table.Close();
    testing_env::WriteDeviceFile(u"\\m\\rx.shp", "");
  }
  bool opened = false;
  int loads = 0;
  // Columns count from 1, so 2 is RATE; -1 stands for no rate column.
  std::int16_t rateColumn = 2;
};

TEST_F(ShapefileLayerTest, LoadColoursFromTheLegendAndBuildsLabels) {
  testing_env::WriteDeviceFile(u"\\m\\rx.gpe", "[Options]\r\nLabelCol=1,2\r\nLabelBKMode=0\r\n");
  RedrawLog log;
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\m\\rx.shp");
  ASSERT_TRUE(layer.Open(nullptr, true));
  EXPECT_TRUE(opened);
  // The settings file names no legend column, so the layer falls back on the rate column reported
  // by the reader.
  EXPECT_EQ(layer.GetLegendColumn(), 2);  // the first rate column
  ASSERT_TRUE(layer.Load(nullptr, false));
  // The second call answers true without running the reader again, which would have doubled the
  // objects.
  ASSERT_TRUE(layer.Load(nullptr, false));  // loaded once
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(layer.GetLegend().GetKind(), kLegendAutoValues);
  std::vector<COLORREF> colours;
  std::vector<double> values;
  std::vector<CString> names;
  for (CMapObject* object : layer.GetObjects()) {
    colours.push_back(object->GetColor());
    values.push_back(object->legendValues[0]);
    names.push_back(object->label);
    EXPECT_TRUE(object->legendColored);
    EXPECT_FALSE(object->opaqueLabel);
  }
  EXPECT_EQ(values, (std::vector<double>{10, 20, 30, 40}));
  // Four different values make four legend classes, and each takes the next palette colour.
  EXPECT_EQ(colours, (std::vector<COLORREF>{LegendPaletteColour(0), LegendPaletteColour(1), LegendPaletteColour(2),
                                            LegendPaletteColour(3)}));
  // A label puts its columns on separate lines and shows numbers with two decimals. The record
  // without a name has the rate alone, with no empty line before it.
  EXPECT_EQ(names, (std::vector<CString>{u"north\n10.00", u"south\n20.00", u"30.00", u"west\n40.00"}));
  EXPECT_FALSE(layer.IsModified());
  EXPECT_FALSE(log.codes.empty());
}

TEST_F(ShapefileLayerTest, WithoutALegendColumnObjectsTakeTheirTypeColour) {
  rateColumn = -1;
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\m\\rx.shp");
  ASSERT_TRUE(layer.Open(nullptr, true));
  layer.SetTypeColour(kObjectPoint, 0x00AA00);
  ASSERT_TRUE(layer.Load(nullptr, false));
  for (CMapObject* object : layer.GetObjects()) {
    EXPECT_EQ(object->GetColor(), 0x00AA00u);
    EXPECT_FALSE(object->legendColored);
    EXPECT_EQ(object->legendValues[0], 0.0);
  }
  // Setting a type colour also recolours objects that are already loaded, not just those created
  // later.
  layer.SetTypeColour(kObjectPoint, 0x0000BB);
  EXPECT_EQ(layer.GetObjects().GetHead()->value->GetColor(), 0x0000BBu);
}

TEST_F(ShapefileLayerTest, RateLayerTakesTheDefaultRateLegend) {
  // False makes CVrtLayer::ApplyStyles load VRADefLegend.lgd; with true it would keep the layer's
  // own legend.
  Settings().m_rateLogging.m_DefaultLegend = false;
  // A legend beside the shapefile is not what a rate layer shows.
  testing_env::WriteDeviceFile(u"\\m\\rx.lgd", LegendBytes({{100.0, 0x111111}}));
  {
    CVrtLayer layer(nullptr);
    layer.SetFilePath(u"\\m\\rx.shp");
    ASSERT_TRUE(layer.Open(nullptr, true));
    ASSERT_TRUE(layer.Load(nullptr, false));
    // The file does not exist yet, so ApplyStyles shows its message and returns; Load still
    // answers true.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, CString(u"Unable to open default legend file."));
    EXPECT_EQ(Boxes()[0].caption, CString(u"Legend"));
    EXPECT_FALSE(layer.IsModified());
  }
  // The numbers are upper limits of the classes: rate 10 falls under 15 and turns 0x0000FF, while
  // 20, 30 and 40 fall into the second class. The layer asks for the file as ".\VRADefLegend.lgd",
  // which resolves to the root folder here.
  testing_env::WriteDeviceFile(u"\\VRADefLegend.lgd", LegendBytes({{15.0, 0x0000FF}, {999999.0, 0x00FF00}}));
  CVrtLayer layer(nullptr);
  layer.SetFilePath(u"\\m\\rx.shp");
  ASSERT_TRUE(layer.Open(nullptr, true));
  ASSERT_TRUE(layer.Load(nullptr, false));
  std::vector<COLORREF> colours;
  for (CMapObject* object : layer.GetObjects()) colours.push_back(object->GetColor());
  EXPECT_EQ(colours, (std::vector<COLORREF>{0x0000FF, 0x00FF00, 0x00FF00, 0x00FF00}));
  EXPECT_FALSE(layer.GetLegend().IsChanged());
  EXPECT_DOUBLE_EQ(layer.GetLegend().GetTotalArea(), 0.0);  // points have no area
}

TEST_F(LayerTest, WaypointLayersAndReadOnlyLayers) {
  CWaypointLayer waypoints(nullptr);
  EXPECT_EQ(waypoints.GetTypeCode(), kLayerWaypoint);
  EXPECT_TRUE(waypoints.IsWaypointLayer());
  EXPECT_FALSE(waypoints.GetLabelBackground());
  CReadOnlyLayer background(nullptr);
  AddPoint(background, {kBase, kBase});
  // Neither the added point nor the flag set here makes a background layer report a change.
  background.SetModified(true);
  EXPECT_FALSE(background.IsModified());
}

TEST_F(LayerTest, MarkerNamesAndOffsets) {
  CReadOnlyLayer layer(nullptr);
  EXPECT_FALSE(layer.HasMarkerNames());
  // Marker numbers run from 0 to 15; 16 is ignored and leaves the names as they were.
  layer.SetMarkerName(16, u"ignored");
  layer.SetMarkerName(0, u"Rock");
  layer.SetMarkerName(15, u"Weed");
  EXPECT_TRUE(layer.HasMarkerNames());
  EXPECT_EQ(layer.GetMarkerName(15), CString(u"Weed"));
  // A negative number answers the name of marker 0.
  EXPECT_EQ(layer.GetMarkerName(-1), CString(u"Rock"));
  CMapObject* line = AddLine(layer, {kBase, kBase}, {kBase + 10, kBase});
  // Moves the stored points themselves: the left end goes from kBase to kBase + 5 and the height
  // from kBase to kBase - 7.
  layer.OffsetObjects(5, -7);
  RECT bounds;
  line->GetBounds(bounds, false);
  EXPECT_EQ(bounds.left, kBase + 5);
  EXPECT_EQ(bounds.top, kBase - 7);
}

}  // namespace
