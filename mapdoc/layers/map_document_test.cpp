/*
 * Tests a CMapDocument through its public calls and through bus messages, with the logging,
 * document and layer-file services replaced by fakes. The fixture installs the fakes before it
 * creates the document, and they note what they are asked to do in one Seen record that the tests
 * compare. A test prepares device files or message box answers, opens layers by path and request
 * code, and then checks roles, list order, controllers, announcements and settings. Layers are
 * compared by address to show which one a controller held or was bound to. The order of recorded
 * events matters too, since it shows what was still there when a controller was deleted.
 */
#include "mapdoc/layers/map_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/editions.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"

namespace {

// Sums such as kBase + 90000 stay inside 32 bits (the largest value is 2147483647), but adding two
// such coordinates gives 3000000000, which does not.
constexpr std::int32_t kBase = 1500000000;

// Null means that drawing is not recorded. A test that points this at a local vector must set it
// back to null before the vector goes, because the layers outlive it until TearDown.
std::vector<std::string>* g_drawn = nullptr;

// A layer that notes when it draws.
class NamedLayer : public CLayer {
 public:
  NamedLayer(const char* name, int type) : CLayer(nullptr, type), name_(name) {}
  void Draw(CMapDC&, HDC) override {
    if (g_drawn) g_drawn->push_back(name_);
  }
  std::string name_;
};

// What the fakes of the logging and document services saw.
struct Seen {
  std::vector<std::string> events;
  int exports = 0;
  // Starts at -1 so that "no controller deleted yet" differs from "deleted when no layer was
  // left".
  int layersAtControllerDelete = -1;
  CLayer* prescriptionOfController = nullptr;
  // One slot shared by the fake controllers: bindLayer overwrites it whichever controller is
  // passed, and deleting a controller does not clear it.
  CLayer* bound = nullptr;
};

// A log layer that notes when its files are made.
class FakeLogLayer : public CLayer {
 public:
  FakeLogLayer(CWnd* owner, Seen* seen) : CLayer(owner, kLayerLog), seen_(seen) {}
  bool CreateLogFiles() override;
  Seen* seen_;
};

// The object behind the CLogController pointers that the document gets from the fakes. It is not a
// CLogController, so such a pointer may only be handed around and turned back with AsFake(); using
// it as the real class would read foreign memory.
struct FakeController {
  bool vra;
  CLayer* prescription;
};

CLogController* AsController(FakeController* c) { return reinterpret_cast<CLogController*>(c); }
FakeController* AsFake(CLogController* c) { return reinterpret_cast<FakeController*>(c); }

// Records the active-log announcements and redraws.
class BusLog : public CMessageBusListener {
 public:
  // The layer name arrives as the address of a UTF-16 text in data. It is copied into a CString at
  // once, so the recorded names do not depend on how long the sender keeps its text.
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusLayer && code == 1) names.push_back(CString(reinterpret_cast<const char16_t*>(data)));
    if (message == BusMapRedraw && code == 0) ++redraws;
    return false;
  }
  std::vector<CString> names;
  int redraws = 0;
};

class MapDocumentTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    // The three service tables are replaced below with lambdas that capture this fixture. TearDown
    // calls hooks_.Restore() so that they are not left behind for the next test.
    hooks_.Keep({PM_HOOK(LoggingServices), PM_HOOK(DocumentServices), PM_HOOK(LayerFileServices)});
    LoggingServices logging;
    logging.createLogLayer = [this](CWnd* owner) { return new FakeLogLayer(owner, &seen); };
    logging.createMapController = [this](CLayer& log) {
      seen.events.push_back("map controller " + Name(log));
      return AsController(new FakeController{false, nullptr});
    };
    // Keeps the prescription layer given at creation, so a test can check which layer the document
    // passed; the map controller above starts without one.
    logging.createVraController = [this](CWnd*, CLayer& log, CLayer* prescription, int) {
      seen.events.push_back("vra controller " + Name(log));
      return AsController(new FakeController{true, prescription});
    };
    logging.deleteController = [this](CLogController* c) {
      // Counts the layers the document still lists at this very moment, which tells whether the
      // controller goes before or after them. The prescription must be read before the fake is
      // freed below.
      seen.layersAtControllerDelete = doc->GetLayerCount();
      seen.prescriptionOfController = AsFake(c)->prescription;
      seen.events.push_back("delete controller");
      delete AsFake(c);
    };
    logging.bindLayer = [this](CLogController*, CLayer* layer) { seen.bound = layer; };
    logging.boundLayer = [this](CLogController*) { return seen.bound; };
    // A fake made by createMapController ignores the prescription, so its pointer stays null; one
    // made by createVraController takes the new layer.
    logging.setPrescriptionLayer = [](CLogController* c, CLayer* layer) {
      if (AsFake(c)->vra) AsFake(c)->prescription = layer;
    };
    SetLoggingServices(logging);
    DocumentServices services;
    services.convertTextLog = [this](const CString& path) {
      seen.events.push_back("convert");
      // Cuts the last three characters and appends the new extension: "\Maps\old.gpl" has 13, the
      // first 10 give "\Maps\old.", and the result is "\Maps\old.vgp". This holds for three-letter
      // extensions only.
      CString converted = path.Left(path.GetLength() - 3) + u"vgp";
      // The converted file has to exist on the device when the document goes on to open it. Its
      // content is not parsed here, since the openBinaryLog fake reports success without reading.
      testing_env::WriteDeviceFile(converted, "VGP");
      return converted;
    };
    SetDocumentServices(services);
    LayerFileServices io;
    io.openBinaryLog = [](CLayer&, CWnd*) { return true; };
    // The comma expression counts the export and then returns true, so here an export counts as
    // made; a test of a cancelled export installs its own function.
    io.exportLayer = [this](CLayer&, CWnd*, bool) { return ++seen.exports, true; };
    SetLayerFileServices(io);
    testing_env::MakeDeviceFolder(u"\\Maps");
    // Created last, so that whatever the document does from its constructor on meets the fakes and
    // an existing folder.
    doc = new CMapDocument(nullptr);
  }
  void TearDown() override {
    // The document goes while the fakes are still installed: a controller it still holds is a
    // FakeController, which only the fake deleteController can free correctly.
    delete doc;
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
  static std::string Name(CLayer& layer) { return platform::ToUtf8(layer.GetFileName().view()); }
  // Name() is protected, and FakeLogLayer::CreateLogFiles() needs it for its event text.
  friend class FakeLogLayer;
  // Writes an empty file first, so that the path exists when OpenLayer() looks at it. The layer
  // comes back empty, and tests add their own objects to it.
  CLayer* OpenTif(const char16_t* path, int code, bool atTail = false) {
    testing_env::WriteDeviceFile(path, "");
    return doc->OpenLayer(path, code, nullptr, true, false, atTail);
  }

  Seen seen;
  CMapDocument* doc = nullptr;
};

// Defined only here because it uses a member of MapDocumentTest, which has to be a complete type
// by then.
bool FakeLogLayer::CreateLogFiles() {
  seen_->events.push_back("create files " + MapDocumentTest::Name(*this));
  return true;
}

TEST_F(MapDocumentTest, OpenLayerPlacesLayersByRequestCode) {
  BusLog bus;
  CLayer* a = OpenTif(u"\\Maps\\a.tif", kLayerReadOnly);
  CLayer* b = OpenTif(u"\\Maps\\b.tif", kLayerReadOnly);
  CLayer* c = OpenTif(u"\\Maps\\c.tif", kLayerReadOnly, true);
  // Asks for the tail, like c, yet is expected at the head: the request code of a rate layer
  // outweighs the position asked for.
  CLayer* rate = OpenTif(u"\\Maps\\rx.tif", kLayerRate, true);
  CLayer* way = OpenTif(u"\\Maps\\w.tif", kLayerWaypoint);
  CLayer* bound = OpenTif(u"\\Maps\\boundary.tif", kLayerBoundary);
  ASSERT_TRUE(a && b && c && rate && way && bound);
  EXPECT_EQ(doc->GetPrescriptionLayer(), rate);
  EXPECT_EQ(doc->GetWaypointLayer(), way);
  EXPECT_EQ(doc->GetFieldBoundaryLayer(), bound);
  EXPECT_TRUE(doc->IsBoundaryLayerOfType(kLayerBoundary));
  // Walks the list from head to tail. a and b each went to the head, giving b, a; c went to the
  // tail, and the rate layer came on top. The waypoint and boundary layers have roles of their own
  // and do not appear.
  std::vector<CLayer*> order;
  for (doc->ResetLayerCursorToTop(); doc->HasLayerAtCursor(); doc->AdvanceLayerCursorDown())
    order.push_back(doc->GetLayerAtCursor());
  EXPECT_EQ(order, (std::vector<CLayer*>{rate, b, a, c}));  // the rate layer goes on top
  EXPECT_EQ(doc->FindLayerByPath(u"\\Maps\\a.tif"), a);
  // The lookup compares paths with regard to case, so a path that differs only in "maps" finds
  // nothing.
  EXPECT_EQ(doc->FindLayerByPath(u"\\maps\\a.tif"), nullptr);

  // A log that does not exist yet: a new one with its files, the active log.
  CLayer* log = doc->OpenLayer(u"\\Maps\\field.gpl", kLayerLog, nullptr, true, false, false);
  ASSERT_NE(log, nullptr);
  // The request named a ".gpl" file that does not exist, and the new log gets the ".vgp" extension
  // instead.
  EXPECT_EQ(log->GetFilePath(), CString(u"\\Maps\\field.vgp"));
  EXPECT_EQ(doc->GetActiveLogLayer(), log);
  EXPECT_NE(doc->GetLogController(), nullptr);
  // The whole list is compared, so this also shows that nothing was converted and that the files
  // were made before the controller. It is a map controller although a rate layer is open, as no
  // VRA mode was set.
  EXPECT_EQ(seen.events, (std::vector<std::string>{"create files field.vgp", "map controller field.vgp"}));
  EXPECT_EQ(seen.bound, way->IsWaypointLayer() ? nullptr : nullptr);  // the waypoint role is not in the list
  ASSERT_FALSE(bus.names.empty());
  // The announcement carries the file name without its folder.
  EXPECT_EQ(bus.names.back(), CString(u"field.vgp"));

  EXPECT_EQ(doc->OpenLayer(u"\\Maps\\x.tif", 7, nullptr, true, false, false), nullptr);
  // Nothing was written at this path, and the fifth argument is true here, unlike in the other
  // calls; the result is null instead of a new layer.
  EXPECT_EQ(doc->OpenLayer(u"\\Maps\\none.tif", kLayerReadOnly, nullptr, true, true, false), nullptr);
  // The file exists, so the null expected below cannot come from a missing file.
  testing_env::WriteDeviceFile(u"\\Maps\\notes.txt", "");
  EXPECT_EQ(doc->OpenLayer(u"\\Maps\\notes.txt", kLayerReadOnly, nullptr, true, false, false), nullptr);
  // The refused requests added nothing: the four are rate, b, a and c. The active log, like the
  // waypoint and boundary layers, is not counted.
  EXPECT_EQ(doc->GetLayerCount(), 4);
}

TEST_F(MapDocumentTest, TextLogsAreConvertedWithConsent) {
  testing_env::WriteDeviceFile(u"\\Maps\\old.gpl", "GPL11\r\n");
  // Declining must stop the open before anything is converted or created, hence the empty event
  // list below.
  platform::test::AnswerMessageBox(IDNO);
  EXPECT_EQ(doc->OpenLayer(u"\\Maps\\old.gpl", kLayerLog, nullptr, true, false, false), nullptr);
  EXPECT_TRUE(seen.events.empty());
  platform::test::AnswerMessageBox(IDYES);
  CLayer* log = doc->OpenLayer(u"\\Maps\\old.gpl", kLayerLog, nullptr, true, false, false);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetFilePath(), CString(u"\\Maps\\old.vgp"));
  // Three boxes over both attempts: the declined question, the accepted question, and the notice
  // at the end of the conversion.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].text,
            CString(u"This file must be converted to the VGP file format in order to be loaded. Continue?"));
  EXPECT_EQ(Boxes()[0].caption, CString(u"Open Layer"));
  EXPECT_EQ(Boxes()[2].text, CString(u"Conversion complete."));
  EXPECT_EQ(seen.events.front(), "convert");
}

TEST_F(MapDocumentTest, ClosingAChangedLogExportsByAskExport) {
  // An askExport of 0 exports without asking, 1 does not export, and 2 runs the dialog. The dialog
  // columns matter only for 2: in the third row it says yes with a future of 1, so one export is
  // made and the setting becomes 1; in the fourth it says no with 2, and the setting stays.
  struct Case {
    int askExport;
    bool dialogAnswer;
    int dialogFuture;
    int exports;
    int askAfter;
  } cases[] = {{0, false, 0, 1, 0}, {1, false, 0, 0, 1}, {2, true, 1, 1, 1}, {2, false, 2, 0, 2}};
  for (const Case& c : cases) {
    seen.exports = 0;
    // Set anew in every pass, because a pass can change it through the dialog's future value.
    Settings().m_userPrefs.m_AskExport = c.askExport;
    DocumentServices services = GetDocumentServices();
    int dialogs = 0;
    // Refers to locals of this pass, so the log has to be closed before the pass ends; the next
    // pass installs its own function.
    services.runExportLogDialog = [&](CWnd*, bool& exportIt, int& future) {
      ++dialogs;
      exportIt = c.dialogAnswer;
      future = c.dialogFuture;
      return true;
    };
    SetDocumentServices(services);
    BusLog bus;
    CLayer* log = doc->OpenLayer(u"\\Maps\\run.vgp", kLayerLog, nullptr, true, false, false);
    ASSERT_NE(log, nullptr);
    // Without this flag the close would not export, whatever the setting, as the end of the test
    // shows.
    log->SetModified(true);
    doc->CloseActiveLog();
    EXPECT_EQ(seen.exports, c.exports) << c.askExport;
    EXPECT_EQ(dialogs, c.askExport == 2 ? 1 : 0);
    EXPECT_EQ(Settings().m_userPrefs.m_AskExport, c.askAfter);
    EXPECT_EQ(doc->GetActiveLogLayer(), nullptr);
    EXPECT_EQ(doc->GetLogController(), nullptr);
    // An empty name is the announcement that no log is active any more.
    EXPECT_EQ(bus.names.back(), CString(u""));
  }
  // An unchanged log closes without exporting.
  seen.exports = 0;
  Settings().m_userPrefs.m_AskExport = 0;
  ASSERT_NE(doc->OpenLayer(u"\\Maps\\run.vgp", kLayerLog, nullptr, true, false, false), nullptr);
  doc->CloseActiveLog();
  EXPECT_EQ(seen.exports, 0);
}

// A log's export mark on disk ("ExportPending" in its ".gpe") outlives the
// question and the export's own dialogs: a program that ends while they are
// open asks again at the next close. It goes once the export is made or
// declined, and stays when the export was cancelled.
TEST_F(MapDocumentTest, TheExportMarkGoesOnlyOnceTheExportIsDecided) {
  // For rows that do not ask, answer still tells whether an export is expected: it is false for
  // "never" and true for "always".
  struct Case {
    const char* what;
    int askExport;
    bool answer;      // "Export Log File?"
    bool exportMade;  // the export's dialogs ended with OK
    bool markAfter;
  } cases[] = {{"asked, No", 2, false, true, false},
               {"asked, Yes, exported", 2, true, true, false},
               {"asked, Yes, export cancelled", 2, true, false, true},
               {"never", 1, false, true, false},
               {"always, exported", 0, true, true, false},
               {"always, export cancelled", 0, true, false, true}};
  // Reads the file from the device at each call, so it sees what a restarted program would find
  // there and not a state held in memory.
  const auto marked = [] {
    return testing_env::ReadDeviceFile(u"\\Maps\\mark.gpe").find("ExportPending=1") != std::string::npos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings().m_userPrefs.m_AskExport = c.askExport;
    bool markedWhileAsked = false;
    DocumentServices services = GetDocumentServices();
    services.runExportLogDialog = [&](CWnd*, bool& exportIt, int& future) {
      // Sampled inside the dialog, when nothing is decided yet; a mark removed before the question
      // would show here.
      markedWhileAsked = marked();
      exportIt = c.answer;
      // Hands back the current setting, so that the answer changes this close only.
      future = c.askExport;
      return true;
    };
    SetDocumentServices(services);
    LayerFileServices io = GetLayerFileServices();
    bool markedWhileExporting = false;
    io.exportLayer = [&](CLayer&, CWnd*, bool) {
      // Sampled while the export runs, before its result is known. A false result stands for
      // cancelled dialogs, after which the mark must remain.
      markedWhileExporting = marked();
      return c.exportMade;
    };
    SetLayerFileServices(io);
    CLayer* log = doc->OpenLayer(u"\\Maps\\mark.vgp", kLayerLog, nullptr, true, false, false);
    ASSERT_NE(log, nullptr);
    log->MarkExportPending();  // the first record a run appends
    log->SetModified(true);
    // Proves that the mark is on disk before the close; otherwise a row that expects no mark could
    // pass without one ever having been written.
    ASSERT_TRUE(marked());
    doc->CloseActiveLog();
    // Rows with a setting other than 2 do not run the dialog and leave the flag false, so the
    // second half lets them through. The next check does the same for rows without an export.
    EXPECT_TRUE(markedWhileAsked || c.askExport != 2);
    EXPECT_TRUE(markedWhileExporting || !c.answer);
    EXPECT_EQ(marked(), c.markAfter);
  }
  // A mark without records (a new log that a killed program left empty) is
  // nothing to export: no question, and the mark goes.
  Settings().m_userPrefs.m_AskExport = 2;
  int asked = 0;
  DocumentServices services = GetDocumentServices();
  // Counts the call and leaves both outputs as they are, since here the dialog is not expected to
  // open at all.
  services.runExportLogDialog = [&](CWnd*, bool&, int&) { return ++asked, true; };
  SetDocumentServices(services);
  CLayer* empty = doc->OpenLayer(u"\\Maps\\mark.vgp", kLayerLog, nullptr, true, false, false);
  ASSERT_NE(empty, nullptr);
  // SetModified() is left out on purpose: the mark alone, without a change to the log, must not
  // lead to the question.
  empty->MarkExportPending();
  ASSERT_TRUE(marked());
  doc->CloseActiveLog();
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(marked());
}

TEST_F(MapDocumentTest, AsAppliedLogWithoutAJobKeepsNoSettings) {
  // Stays on for the whole test, so the two logs differ in whether a job is open: the first keeps
  // no settings, the second does.
  Settings().m_rateLogging.m_AsAppliedOff = true;
  CLayer* log = doc->OpenLayer(u"\\Maps\\applied.vgp", kLayerRequestAsApplied, nullptr, true, false, false);
  ASSERT_NE(log, nullptr);
  EXPECT_FALSE(log->KeepsSettings());
  // A log opened by the as-applied request fills the same active-log role as one opened with
  // kLayerLog.
  EXPECT_EQ(doc->GetActiveLogLayer(), log);
  DocumentServices services = GetDocumentServices();
  services.isJobOpen = [] { return true; };
  SetDocumentServices(services);
  CLayer* jobLog = doc->OpenLayer(u"\\Maps\\job.vgp", kLayerRequestAsApplied, nullptr, true, false, false);
  ASSERT_NE(jobLog, nullptr);
  EXPECT_TRUE(jobLog->KeepsSettings());
}

TEST_F(MapDocumentTest, ChangingTheLogModeAsksAndDropsTheControllerFirst) {
  EXPECT_TRUE(doc->SetLogMode(kLogModeVra));  // nothing open, no mode yet: no question
  CLayer* rate = OpenTif(u"\\Maps\\rx.tif", kLayerRate);
  CLayer* log = doc->OpenLayer(u"\\Maps\\as.vgp", kLayerLog, nullptr, true, false, false);
  ASSERT_NE(log, nullptr);
  // In VRA mode the log's controller is created with the prescription layer that is already open.
  EXPECT_EQ(AsFake(doc->GetLogController())->prescription, rate);
  EXPECT_TRUE(Boxes().empty());

  platform::test::AnswerMessageBox(IDNO);
  // A refusal must leave everything in place: the mode, the log and its controller's layer.
  EXPECT_FALSE(doc->SetLogMode(kLogModeMap));
  EXPECT_EQ(doc->GetLogMode(), kLogModeVra);
  EXPECT_EQ(doc->GetActiveLogLayer(), log);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, CString(u"This will close the layers you currently have loaded. Continue?"));
  EXPECT_EQ(Boxes()[0].caption, GetProgramName());

  platform::test::AnswerMessageBox(IDYES);
  EXPECT_TRUE(doc->SetLogMode(kLogModeMap));
  // The controller that held the prescription layer went while the layer lived.
  EXPECT_EQ(seen.layersAtControllerDelete, 1);
  // The one layer counted at the delete is the rate layer, as the log is not in the list. By now
  // the document has closed it, so rate serves only as an address to compare with.
  EXPECT_EQ(seen.prescriptionOfController, rate);
  EXPECT_EQ(doc->GetLayerCount(), 0);
  EXPECT_EQ(doc->GetPrescriptionLayer(), nullptr);
  EXPECT_EQ(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetLogMode(), kLogModeMap);

  // The same mode, or only the waypoint layer open: no question.
  EXPECT_TRUE(doc->SetLogMode(kLogModeMap));
  OpenTif(u"\\Maps\\w.tif", kLayerWaypoint);
  EXPECT_TRUE(doc->SetLogMode(kLogModeVra));
  // Still the two boxes from the refused and the accepted change; the calls since then asked
  // nothing, although the last one switched from map to VRA.
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(MapDocumentTest, AnotherPrescriptionReplacesTheFirstAndItsLog) {
  // The mode comes first, so that the log opened below gets a VRA controller, the kind that
  // records its prescription layer.
  doc->SetLogMode(kLogModeVra);
  CLayer* first = OpenTif(u"\\Maps\\rx1.tif", kLayerRate);
  ASSERT_NE(doc->OpenLayer(u"\\Maps\\as.vgp", kLayerLog, nullptr, true, false, false), nullptr);
  CLayer* second = OpenTif(u"\\Maps\\rx2.tif", kLayerRate);
  EXPECT_EQ(seen.prescriptionOfController, first);
  // The two are rx1 and rx2: the new layer is already in the list when the controller goes, and
  // the old one is removed after that.
  EXPECT_EQ(seen.layersAtControllerDelete, 2);  // the old layer was still there
  EXPECT_EQ(doc->GetPrescriptionLayer(), second);
  EXPECT_EQ(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetLayerCount(), 1);
}

TEST_F(MapDocumentTest, WaypointLayersBindTheMapController) {
  CLayer* marks = OpenTif(u"\\Maps\\marks.tif", kLayerReadOnly);
  // Marks an ordinary list layer as a waypoint layer before the log is opened, so that the new
  // controller has something to bind.
  marks->SetWaypointLayer(true);
  CLayer* log = doc->OpenLayer(u"\\Maps\\field.vgp", kLayerLog, nullptr, true, false, false);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(seen.bound, marks);
  doc->RemoveLayer(marks);
  EXPECT_EQ(seen.bound, nullptr);
  // RemoveLayer() takes the layer out of the document without destroying it, so the caller has to
  // delete it. The binding is already gone, and no pointer to it is left in seen.bound.
  delete marks;
}

TEST_F(MapDocumentTest, DrawingOrderAndLayerMoves) {
  std::vector<std::string> drawn;
  g_drawn = &drawn;
  auto* top = new NamedLayer("top", kLayerReadOnly);
  auto* middle = new NamedLayer("middle", kLayerReadOnly);
  auto* bottom = new NamedLayer("bottom", kLayerReadOnly);
  // A second argument of true adds at the tail and false at the head, so the list becomes top,
  // middle, bottom. The null added afterwards must leave it unchanged.
  doc->AddLayer(middle, true);
  doc->AddLayer(top, false);
  doc->AddLayer(bottom, true);
  doc->AddLayer(nullptr, true);
  doc->SetFieldBoundaryLayer(new NamedLayer("boundary", kLayerBoundary));
  doc->SetWaypointLayer(new NamedLayer("waypoints", kLayerWaypoint));
  doc->SetActiveLogLayer(new NamedLayer("log", kLayerLog));
  DocumentServices services = GetDocumentServices();
  services.drawSampleGrid = [&](CMapDC&, HDC) { drawn.push_back("grid"); };
  SetDocumentServices(services);
  CMapDC dc;
  doc->DrawForeground(dc, nullptr);
  // List layers are drawn from tail to head, so the head covers the others. The boundary lies
  // under them all; the log, the sample grid and the waypoints come over them in this order.
  EXPECT_EQ(drawn, (std::vector<std::string>{"boundary", "bottom", "middle", "top", "log", "grid", "waypoints"}));

  // Reads the list from tail to head, the reverse of the walk with ResetLayerCursorToTop(). The
  // cast holds because this test puts only NamedLayer objects into the list.
  auto order = [&] {
    std::vector<std::string> names;
    for (doc->ResetLayerCursor(); doc->HasLayerAtCursor(); doc->AdvanceLayerCursor())
      names.push_back(static_cast<NamedLayer*>(doc->GetLayerAtCursor())->name_);
    return names;
  };
  // Moves past either end change nothing: top is already the head and bottom the tail.
  doc->MoveLayerUp(top);
  doc->MoveLayerDown(bottom);
  EXPECT_EQ(order(), (std::vector<std::string>{"bottom", "middle", "top"}));
  doc->MoveLayerUp(middle);
  EXPECT_EQ(order(), (std::vector<std::string>{"bottom", "top", "middle"}));
  doc->MoveLayerDown(middle);
  EXPECT_EQ(order(), (std::vector<std::string>{"bottom", "middle", "top"}));
  // From bottom, middle, top the first call gives top, bottom, middle, and the second then gives
  // top, middle, bottom.
  doc->MoveLayerToBottom(top);
  doc->MoveLayerToTop(bottom);
  EXPECT_EQ(order(), (std::vector<std::string>{"top", "middle", "bottom"}));
  g_drawn = nullptr;
}

TEST_F(MapDocumentTest, OnlyTheHeadLayerIsHit) {
  g_pixelSize = 20;
  CLayer* head = OpenTif(u"\\Maps\\head.tif", kLayerReadOnly);
  CLayer* second = OpenTif(u"\\Maps\\second.tif", kLayerReadOnly, true);
  CMapObject* lower = second->CreateObject(kObjectPoint, -1, true);
  lower->AddPoint(-1, {kBase, kBase});
  MapPoint tap{kBase, kBase};
  // The tap lies exactly on a point of the second layer, yet nothing is selected there: the
  // message is handled, but layers below the head are not searched.
  EXPECT_TRUE(CMessageBus::Send(BusMapTool, 3, &tap));
  EXPECT_EQ(second->GetSelectionCount(), 0);
  CMapObject* upper = head->CreateObject(kObjectPoint, -1, true);
  upper->AddPoint(-1, {kBase, kBase});
  CMessageBus::Send(BusMapTool, 3, &tap);
  EXPECT_EQ(head->GetSelectionCount(), 1);

  // A rectangle on the waypoint layer replaces the head layer's selection.
  CLayer* way = OpenTif(u"\\Maps\\w.tif", kLayerWaypoint);
  CMapObject* mark = way->CreateObject(kObjectWaypoint, -1, true);
  mark->AddPoint(-1, {kBase + 5000, kBase + 5000});
  // Reaches 1000 units to each side of the mark at kBase + 5000 and stays clear of the head
  // layer's point at kBase.
  RECT rect{kBase + 4000, kBase + 4000, kBase + 6000, kBase + 6000};
  EXPECT_TRUE(CMessageBus::Send(BusMapTool, 1, &rect));
  EXPECT_EQ(way->GetSelectionCount(), 1);
  EXPECT_EQ(head->GetSelectionCount(), 0);
  // Adding keeps the hit layer's selection and clears the others'.
  head->Select(upper);
  CMapObject* other = head->CreateObject(kObjectPoint, -1, true);
  other->AddPoint(-1, {kBase + 2000, kBase});
  // Holds the new point at kBase + 2000 but not upper at kBase. A count of 2 on the head layer
  // therefore means that upper kept its selection and the new point was added to it.
  RECT around{kBase + 1000, kBase - 1000, kBase + 3000, kBase + 1000};
  CMessageBus::Send(BusMapTool, 2, &around);
  EXPECT_EQ(head->GetSelectionCount(), 2);
  EXPECT_EQ(way->GetSelectionCount(), 0);
}

TEST_F(MapDocumentTest, BusQueriesExtentAndColours) {
  EXPECT_FALSE(CMessageBus::Send(BusCommand, BusQueryLayerMenu2));
  EXPECT_FALSE(CMessageBus::Send(BusFieldBoundary, 1));
  CLayer* rate = OpenTif(u"\\Maps\\rx.tif", kLayerRate);
  CLayer* way = OpenTif(u"\\Maps\\w.tif", kLayerWaypoint);
  CLayer* bound = OpenTif(u"\\Maps\\b.tif", kLayerBoundary);
  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusQueryLayerMenu2));
  EXPECT_FALSE(CMessageBus::Send(BusCommand, BusQueryLayerMenu1));
  // The first mode is set with layers already open and leaves them open: rate, way and bound are
  // used further down.
  doc->SetLogMode(kLogModeVra);
  int mode = -1;
  EXPECT_TRUE(CMessageBus::Send(BusFieldBoundary, 5, &mode));
  EXPECT_EQ(mode, kLogModeVra);

  // Placed far out, so that the extent would reach at least kBase + 90000 on the right if the
  // waypoint layer were counted.
  CMapObject* far = way->CreateObject(kObjectWaypoint, -1, true);
  far->AddPoint(-1, {kBase + 90000, kBase + 90000});
  CMapObject* p = rate->CreateObject(kObjectPoint, -1, true);
  p->AddPoint(-1, {kBase, kBase});
  CMapObject* q = bound->CreateObject(kObjectPoint, -1, true);
  q->AddPoint(-1, {kBase + 1000, kBase - 1000});
  RECT extent{};
  EXPECT_TRUE(CMessageBus::Send(BusLayer, 5, &extent));
  EXPECT_LT(extent.left, kBase + 10);
  // Only the boundary layer's point at kBase - 1000 can bring the top this low, so that layer does
  // count towards the extent.
  EXPECT_LT(extent.top, kBase - 990);
  EXPECT_LT(extent.right, kBase + 2000);  // the waypoint layer is left out

  // Each change uses a colour of its own, so a match below shows which message set it. A field
  // colour reaches the rate and boundary layers but not the waypoint layer; a point colour reaches
  // the waypoint layer but not the boundary.
  DisplayColorChange field{1, kObjectField, 0x010203};
  EXPECT_FALSE(CMessageBus::Send(BusDisplaySettings, 0, &field));
  EXPECT_EQ(rate->GetTypeColour(kObjectField), 0x010203u);
  EXPECT_EQ(bound->GetTypeColour(kObjectField), 0x010203u);
  EXPECT_NE(way->GetTypeColour(kObjectField), 0x010203u);
  DisplayColorChange points{1, kObjectPoint, 0x040506};
  CMessageBus::Send(BusDisplaySettings, 0, &points);
  EXPECT_EQ(way->GetTypeColour(kObjectPoint), 0x040506u);
  EXPECT_NE(bound->GetTypeColour(kObjectPoint), 0x040506u);
  DisplayColorChange waypoints{5, kObjectPath, 0x070809};
  CMessageBus::Send(BusDisplaySettings, 0, &waypoints);
  EXPECT_EQ(way->GetTypeOffsetColour(kObjectPath), 0x070809u);
}

TEST_F(MapDocumentTest, CloseAllCommandEmptiesTheDocument) {
  OpenTif(u"\\Maps\\a.tif", kLayerReadOnly);
  OpenTif(u"\\Maps\\rx.tif", kLayerRate);
  ASSERT_NE(doc->OpenLayer(u"\\Maps\\f.vgp", kLayerLog, nullptr, true, false, false), nullptr);
  doc->SetLogMode(kLogModeMap);
  // Created after the log was opened, so that the name announced at the opening is not among the
  // recorded ones.
  BusLog bus;
  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusCmdFile, 4));
  EXPECT_EQ(doc->GetLayerCount(), 0);
  EXPECT_EQ(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetPrescriptionLayer(), nullptr);
  EXPECT_EQ(doc->GetLogMode(), kLogModeNone);
  // The closing log and the command each announce that no log is active.
  EXPECT_EQ(bus.names, (std::vector<CString>{CString(u""), CString(u"")}));
  EXPECT_EQ(bus.redraws, 1);
  // A file command with a code the document does not know is reported as not handled.
  EXPECT_FALSE(CMessageBus::Send(BusCommand, BusCmdFile, 9));
}

}  // namespace
