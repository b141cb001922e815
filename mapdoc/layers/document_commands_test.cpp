/*
 * Runs the map document's commands against a simulated device and checks the files, layers,
 * settings and messages they leave behind. Commands are started by direct calls, by bus messages
 * or by the timer; dialogs are answered by scripts that must be set up before the command runs,
 * and time moves only when a test advances the virtual clock. The fixture keeps the service hooks
 * before it installs its own and restores them at the end, so a test can replace the document
 * services freely. Logs are read back through a separate layer, which shows what reached the file
 * and not what is in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/timers/timer_service.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/toolkit_layout.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logging/logging_test_env.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_features.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"

namespace {

// Added to both map coordinates of a logged point, so that tests can place points by small
// distances.
constexpr std::int32_t kBase = 1500000000;

// Seconds, milliseconds and the day of the week stay zero; the hourly name uses none of them.
SYSTEMTIME At(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year), t.wMonth = static_cast<WORD>(month), t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour), t.wMinute = static_cast<WORD>(minute);
  return t;
}

TEST(DocumentPaths, NewLogPathsAndHourlyNames) {
  struct Case {
    const char16_t* chosen;
    const char16_t* path;
  };
  // A doubled leading backslash is cut to one, only the last extension is replaced, and a name
  // without one gets .vgp.
  for (const Case& c : {Case{u"\\\\Logs\\a.vgp", u"\\Logs\\a.vgp"}, Case{u"\\Logs\\x.y.z", u"\\Logs\\x.y.vgp"},
                        Case{u"\\Logs\\field", u"\\Logs\\field.vgp"},
                        // A dot in a folder name is not the file's extension.
                        Case{u"\\My Documents\\Logs.2012\\field", u"\\My Documents\\Logs.2012\\field.vgp"}}) {
    SCOPED_TRACE(platform::ToUtf8(c.chosen));
    EXPECT_EQ(CMapDocument::MakeNewLogPath(c.chosen), CString(c.path));
  }
  const SYSTEMTIME two = At(2012, 3, 6, 14, 0);
  // The stamp goes before the extension, in place of %D, or at the end with .vgp added. In the
  // last case the dot belongs to the folder, so the name counts as having no extension.
  for (const Case& c : {Case{u"\\Logs\\log.vgp", u"\\Logs\\log201203061400.vgp"},
                        Case{u"\\Logs\\log%D_a.vgp", u"\\Logs\\log201203061400_a.vgp"},
                        Case{u"\\Logs\\log", u"\\Logs\\log201203061400.vgp"},
                        Case{u"\\Logs.v2\\log", u"\\Logs.v2\\log201203061400.vgp"}}) {
    SCOPED_TRACE(platform::ToUtf8(c.chosen));
    EXPECT_EQ(CMapDocument::MakeHourlyLogName(c.chosen, two), CString(c.path));
  }
}

TEST(DocumentPaths, BackgroundNamesStayInTheirFolder) {
  // Subfolders and several dots in a name are fine.
  for (const char16_t* good : {u"soil.shp", u"2012\\yield.shp", u"a.b.jpg"})
    EXPECT_TRUE(CMapDocument::IsBackgroundFileName(good)) << platform::ToUtf8(good);
  // These are refused for being empty, for stepping up at the start or in the middle, for starting
  // at a root with either slash, for naming a drive, and for holding an empty or single-dot part.
  for (const char16_t* bad : {u"", u"..\\x.shp", u"a\\..\\..\\x.shp", u"\\Windows\\x.shp", u"/etc/x.shp",
                              u"C:\\x.shp", u"a\\\\b.shp", u".\\x.shp"})
    EXPECT_FALSE(CMapDocument::IsBackgroundFileName(bad)) << platform::ToUtf8(bad);
}

class DocumentCommandsTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    // The slots are kept before the install calls below, so that Restore brings back what was
    // there before this test.
    documentHooks_.Keep({PM_HOOK(LayerFileServices), PM_HOOK(LogLayerServices),
                         PM_HOOK(LoggingServices), PM_HOOK(DocumentServices), PM_HOOK(BoundaryProjectServices),
                         ObjectKindSlot(kObjectField)});
    // The templates are not among the kept slots, so this flag tells TearDown whether they were
    // there before the test or have to be removed.
    hadTemplates = GetAttributeTemplates() != nullptr;
    InstallLogLayerServices();
    InstallMapLoggingServices();
    InstallFieldObjects();
    Settings().m_userPrefs.m_AskExport = 1;
    testing_env::MakeDeviceFolder(u"\\Logs");
  }
  void TearDown() override {
    // What the set-up and the tests installed goes, so that no later test
    // finds the field kind or the templates installed.
    documentHooks_.Restore();
    if (!hadTemplates) RemoveAttributeTemplates();
    // The base class goes last, the reverse of the set-up, so its environment is still there while
    // the hooks are restored.
    LoggingTest::TearDown();
  }

  HookScope documentHooks_;
  bool hadTemplates = false;

  // Starts the virtual clock at a local time.
  static void StartClockAt(int hour, int minute) {
    // The date is 5 March 2012: tm_year counts from 1900 and tm_mon from 0. With tm_isdst at -1,
    // mktime works out daylight saving itself. Because the time is given as local time, the
    // document reads the wanted hour whatever the time zone of the machine.
    std::tm local{};
    local.tm_year = 2012 - 1900, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = hour, local.tm_min = minute;
    local.tm_isdst = -1;
    // mktime gives seconds and the clock takes milliseconds.
    platform::SetVirtualClock(true, static_cast<std::int64_t>(std::mktime(&local)) * 1000);
  }

  // Logs a point at x into the active log.
  static void LogPoint(CMapDocument& doc, int x) {
    auto* log = dynamic_cast<CLogLayer*>(doc.GetActiveLogLayer());
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_NE(log, nullptr);
    CLogPosition position;
    position.SetFix(nullptr);
    position.m_latitude = 45.0, position.m_longitude = 7.0;
    // Only the map position differs between points; latitude, longitude and fix time are the same
    // for all of them.
    position.m_mapPos = MapPoint{kBase + x, kBase};
    position.m_fixTime = 1700000000.0;
    // The object is started, filled and ended on the layer directly, so no controller or GPS input
    // is needed.
    log->StartObject(kObjectPoint, kLogModeManual, false);
    log->AddLogPoint(position);
    log->EndObject();
  }

  // Counts the objects that a fresh layer loads from the file. A file that cannot be opened or
  // loaded gives -1, which keeps it apart from a log with no objects.
  static int ObjectsIn(const CString& path) {
    CLogLayer back(nullptr);
    back.SetFilePath(path);
    if (!back.Open(nullptr, true) || !back.Load(nullptr, false)) return -1;
    return back.GetObjectCount();
  }
};

TEST_F(DocumentCommandsTest, TheHourlyLogRollsOverOnTheHourAcrossMidnightAndKeepsDeletions) {
  StartClockAt(23, 10);
  CMapDocument doc(nullptr);
  ASSERT_TRUE(doc.NewLogLayer(nullptr, u"\\Logs\\first.vgp"));
  const CString first = doc.GetActiveLogLayer()->GetFilePath();
  LogPoint(doc, 0);
  LogPoint(doc, 1000);
  // The user deletes one of the two points during the hour.
  CLayer* log = doc.GetActiveLogLayer();
  // This takes the point out of the layer in memory. The roll-over has to write the deletion to
  // the file.
  log->RemoveObject(log->GetObjects().GetHead()->value);
  doc.m_hourlyPattern = u"\\Logs\\hour.vgp";
  doc.m_hourlyInterval = 1;
  // A real client timer of one minute: advancing the clock is enough to make the document tick.
  doc.m_hourlyTimer = SetClientTimer(&doc, 60000);
  // Set to see that the type passes from the old controller to the new one.
  Command(BusCmdLogType, kLogTypePath);

  std::vector<CString> names;
  for (int minute = 0; minute < 3 * 60; ++minute) {
    // A roll-over shows as a change of the active log's path within one tick. The first tick, at
    // 23:11, only notes hour 23; the tick at 00:00 then finds one hour elapsed.
    const CString before = doc.GetActiveLogLayer()->GetFilePath();
    platform::AdvanceVirtualClock(60000);  // the document's timer ticks
    if (doc.GetActiveLogLayer()->GetFilePath() != before) names.push_back(doc.GetActiveLogLayer()->GetFilePath());
  }
  // 23:10 + 3 h: the first ticks after 00:00, 01:00 and 02:00.
  EXPECT_EQ(names, (std::vector<CString>{u"\\Logs\\hour201203060000.vgp", u"\\Logs\\hour201203060100.vgp",
                                         u"\\Logs\\hour201203060200.vgp"}));
  ASSERT_NE(GetLogController(), nullptr);
  EXPECT_EQ(GetLogController()->GetLogType(), kLogTypePath);  // the new log goes on as the old one did
  // The deletion was written before the log closed: one point comes back.
  EXPECT_EQ(ObjectsIn(first), 1);
  // The timer names the document as its client, so it is stopped before the document goes out of
  // scope.
  KillClientTimer(&doc, doc.m_hourlyTimer);
  doc.m_hourlyTimer = 0;
}

TEST_F(DocumentCommandsTest, EveryOtherHourWithAnIntervalOfTwo) {
  StartClockAt(10, 30);
  CMapDocument doc(nullptr);
  ASSERT_TRUE(doc.NewLogLayer(nullptr, u"\\Logs\\first.vgp"));
  doc.m_hourlyPattern = u"\\Logs\\h%D.vgp";
  doc.m_hourlyInterval = 2;
  // No timer is registered under this number. The loop calls OnTimer itself, so the clock's
  // advance alone changes nothing.
  doc.m_hourlyTimer = 7;
  int rollovers = 0;
  for (int minute = 0; minute < 5 * 60; ++minute) {
    platform::AdvanceVirtualClock(60000);
    const CString before = doc.GetActiveLogLayer()->GetFilePath();
    doc.OnTimer(7);
    doc.OnTimer(8);  // another timer of the document's does nothing
    // The comparison adds 1 for a changed path and 0 otherwise. The first tick notes hour 10, so
    // at 11:00 one hour is too few, and 12:00 is the first change.
    rollovers += doc.GetActiveLogLayer()->GetFilePath() != before;
  }
  EXPECT_EQ(rollovers, 2);  // 12:00 and 14:00
  EXPECT_EQ(doc.GetActiveLogLayer()->GetFilePath(), CString(u"\\Logs\\h201203051400.vgp"));
  doc.m_hourlyTimer = 0;
}

TEST_F(DocumentCommandsTest, CreateLogLayerFileAsksForTheFileAndAppliesTheJobTemplate) {
  // With the module off, CreateLogLayerFile would not look at the templates at all.
  SetAttributeMappingModuleOn(true);
  InstallAttributeTemplates();
  CAttributeTemplate* spraying = GetAttributeTemplates()->AddTemplate(u"Spraying", -1);
  spraying->defs.AddDefinition(u"Crop", kAttribText, 20, u"Wheat");
  // The default value is what the new log must take as its next sample id.
  spraying->defs.AddDefinition(kSampleIdFieldName, kAttribSampleId, 10, u"A-007");
  DocumentServices services;
  bool created = false;
  // An open job that supplies the path means that no file browser appears, so no dialog is
  // scripted here.
  services.isJobOpen = [] { return true; };
  services.jobLogPath = [] { return CString(u"\\Scouting\\Job 1.vgp"); };
  services.jobTemplateName = [] { return CString(u"Spraying"); };
  services.jobLogCreated = [&](CLayer&) { created = true; };
  SetDocumentServices(services);
  testing_env::MakeDeviceFolder(u"\\Scouting");
  // Stands for a file left by an earlier log of the same name; creating the new log must remove
  // it.
  testing_env::WriteDeviceFile(u"\\Scouting\\Job 1.htj", "old guidance");

  CMapDocument doc(nullptr);
  ASSERT_TRUE(doc.CreateLogLayerFile(nullptr, false));
  ASSERT_NE(doc.GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc.GetActiveLogLayer()->GetFilePath(), CString(u"\\Scouting\\Job 1.vgp"));
  EXPECT_TRUE(created);
  EXPECT_FALSE(FileExists(u"\\Scouting\\Job 1.htj"));
  CDbfFile table(u"\\Scouting\\Job 1.vdt");
  ASSERT_TRUE(table.Open());
  // One column for each definition of the template.
  EXPECT_EQ(table.GetFieldCount(), 2);
  EXPECT_EQ(dynamic_cast<CLogLayer*>(doc.GetActiveLogLayer())->GetNextSampleId(), CString(u"A-007"));

  // The same file again: the overwrite question, and No changes nothing.
  CLayer* kept = doc.GetActiveLogLayer();
  // The file exists by now, so the question is asked. No returns before a new layer is made, and
  // the active log stays the same object.
  platform::test::AnswerMessageBox(IDNO);
  EXPECT_FALSE(doc.CreateLogLayerFile(nullptr, false));
  EXPECT_EQ(doc.GetActiveLogLayer(), kept);
  RemoveAttributeTemplates();
}

// A new log whose file cannot be made (its temporary file, header or rename
// fails) says so and is not started: no later record makes the file the user
// was told could not be made, and the old log of the name, overwritten by
// the user's Yes, keeps its records and its attribute table.
TEST_F(DocumentCommandsTest, ANewLogWhoseFileCannotBeMadeIsNotStartedAndTheOldOneStays) {
  using platform::faults::Kind;
  // No jobLogCreated or template service is needed: the creation is meant to fail before either
  // would matter.
  DocumentServices services;
  services.isJobOpen = [] { return true; };
  services.jobLogPath = [] { return CString(u"\\Scouting\\Job 1.vgp"); };
  SetDocumentServices(services);
  testing_env::MakeDeviceFolder(u"\\Scouting");
  {
    // Makes the old log with one point and closes it. The document ends with this block, so the
    // file is complete and unused when its bytes are read below.
    CMapDocument day(nullptr);
    ASSERT_TRUE(day.CreateLogLayerFile(nullptr, false));
    LogPoint(day, 10);
    day.CloseActiveLog();
  }
  // Written after the close and in plain text, so that a rewritten table could not match it by
  // chance.
  testing_env::WriteDeviceFile(u"\\Scouting\\Job 1.vdt", "the old attribute table");
  const std::string oldLog = testing_env::ReadDeviceFile(u"\\Scouting\\Job 1.vgp");
  // Two empty files would compare equal below, so the old log must have content.
  ASSERT_FALSE(oldLog.empty());
  for (Kind kind : {Kind::kCreate, Kind::kWrite, Kind::kRename}) {
    SCOPED_TRACE(platform::faults::KindName(kind));
    // Clears the recorded message boxes, so that the count of two below holds for each kind of
    // fault.
    platform::test::ResetUi();
    CMapDocument doc(nullptr);
    platform::test::AnswerMessageBox(IDYES);  // overwrite the old log
    // Armed after the document is built and right before the command, so that the fault strikes
    // the creation of the log.
    platform::faults::Arm(kind, 1, true);
    EXPECT_FALSE(doc.CreateLogLayerFile(nullptr, false));
    // Taken off before the checks, which read files themselves.
    platform::faults::Disarm();
    EXPECT_EQ(doc.GetActiveLogLayer(), nullptr);
    const auto& boxes = platform::test::MessageBoxes();
    // The first box is the overwrite question, the second the failure message.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text.Find(u"Unable to create new log file."), 0) << boxes[1].text;
    EXPECT_NE(boxes[1].text.Find(u"\\Scouting\\Job 1.vgp"), -1) << boxes[1].text;  // which one
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Scouting\\Job 1.vgp"), oldLog);
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Scouting\\Job 1.vdt"), "the old attribute table");
    // The old log must not only have the same bytes but still load with its one point.
    EXPECT_EQ(ObjectsIn(u"\\Scouting\\Job 1.vgp"), 1);
  }
}

TEST_F(DocumentCommandsTest, WithoutAJobTheBrowserChoosesAndTheFolderIsRemembered) {
  // The dot in the folder name checks that the extension is added to the file name and that the
  // folder is remembered whole.
  testing_env::MakeDeviceFolder(u"\\My Documents\\Logs.2012");
  Settings().m_userPrefs.SetFileDir(u"\\My Documents\\Logs.2012");
  // The script has to be in place before the command opens the browser. The name is typed without
  // an extension, and the document adds .vgp.
  platform::test::ScriptDialog(IDD_FILE_NEW, [](platform::test::DialogDriver& d) {
    d.SetText(IDC_FILE_NAME, CString(u"north"));
    d.Press(static_cast<int>(kCeOkCommand));
  });
  CMapDocument doc(nullptr);
  ASSERT_TRUE(doc.NewOrOpenLayer(true));
  ASSERT_NE(doc.GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc.GetActiveLogLayer()->GetFilePath(), CString(u"\\My Documents\\Logs.2012\\north.vgp"));
  EXPECT_EQ(doc.GetLogMode(), kLogModeMap);
  EXPECT_EQ(Settings().m_userPrefs.m_FileDir, CString(u"\\My Documents\\Logs.2012"));

  // A cancelled browser leaves no log and the mode at none.
  CMapDocument other(nullptr);
  platform::test::ScriptDialog(IDD_FILE_NEW, [](platform::test::DialogDriver& d) { d.Press(IDCANCEL); });
  // The command returns true although the browser was cancelled. Since no log is active, the mode
  // set at its start falls back to none.
  EXPECT_TRUE(other.NewOrOpenLayer(true));
  EXPECT_EQ(other.GetActiveLogLayer(), nullptr);
  EXPECT_EQ(other.GetLogMode(), kLogModeNone);
}

TEST_F(DocumentCommandsTest, FieldBoundaryCommandsAddAndRemoveFieldsObjects) {
  std::vector<std::int32_t> changed;
  BoundaryProjectServices project;
  // Records which fields are reported as changed, and how often.
  project.markBoundaryChanged = [&](std::int32_t field) {
    changed.push_back(field);
    return true;
  };
  SetBoundaryProjectServices(project);
  DocumentServices services;
  // No job is open in these services, so the field comes from this answer.
  services.chooseField = [] { return std::int32_t{42}; };
  SetDocumentServices(services);
  CMapDocument doc(nullptr);
  auto* boundary = new CBoundaryLayer(nullptr);
  // Given to the document before the command, so that it need not open a project's layer. The test
  // does not delete the layer itself.
  doc.SetFieldBoundaryLayer(boundary);

  auto area = mapdoc_test::Make<CAreaObject>({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
  auto point = mapdoc_test::Make<CPointObject>({{5, 5}});
  std::vector<CMapObject*> objects{area.get(), point.get()};
  // On this bus message, value 7 adds the objects to the boundary and value 8 removes them. The
  // vector is passed by address and has to live until Send returns.
  CMessageBus::Send(BusFieldBoundary, 7, &objects);
  ASSERT_EQ(boundary->GetObjectCount(), 2);
  auto* added = static_cast<CFieldObject*>(boundary->GetObjects().GetHead()->value);
  EXPECT_EQ(added->fieldRecordId, 42);
  EXPECT_EQ(changed, (std::vector<std::int32_t>{42}));  // once for the command

  // Two fields' objects removed in one command: each marks its own field.
  std::vector<CMapObject*> fields;
  // The pointers are gathered first, because the removal takes nodes out of the list being walked.
  for (auto* n = boundary->GetObjects().GetHead(); n; n = n->next) fields.push_back(n->value);
  static_cast<CFieldObject*>(fields[1])->fieldRecordId = 43;
  changed.clear();
  CMessageBus::Send(BusFieldBoundary, 8, &fields);
  EXPECT_EQ(boundary->GetObjectCount(), 0);
  EXPECT_EQ(changed.size(), 2u);
  // Together with the count of two, this shows that the second field was reported as well, without
  // fixing the order.
  EXPECT_NE(std::find(changed.begin(), changed.end(), 43), changed.end());
}

// "Remove from Field Boundary" from the boundary layer's own menu: the field
// handler removes and deletes the selected fields, and the layer then uses
// none of them (the sanitizer build stops on any use). Objects of another
// layer named in the command stay with their layer.
TEST_F(DocumentCommandsTest, RemovingSelectedFieldsFromTheirMenuUsesNoDeletedObject) {
  std::vector<std::int32_t> changed;
  BoundaryProjectServices project;
  project.markBoundaryChanged = [&](std::int32_t field) {
    changed.push_back(field);
    return true;
  };
  SetBoundaryProjectServices(project);
  CMapDocument doc(nullptr);
  auto* boundary = new CBoundaryLayer(nullptr);
  doc.SetFieldBoundaryLayer(boundary);
  for (std::int32_t id : {41, 42, 43}) {
    auto* field = static_cast<CFieldObject*>(boundary->CreateObject(kObjectField, -1, true));
    ASSERT_NE(field, nullptr);
    field->fieldRecordId = id;
    // A closed ring: the last point repeats the first. The id sets the place, so field 41 spans
    // 410 to 415 and the squares do not overlap.
    const MapPoint ring[] = {{id * 10, 0}, {id * 10 + 5, 0}, {id * 10 + 5, 5}, {id * 10, 5}, {id * 10, 0}};
    field->AddPoints(ring, 5);
  }
  // Three fields at first: the first pass selects the head and stops, the second selects the two
  // that remain.
  for (int n = 0; n < 2; ++n) {
    // One field, then the two left at once.
    for (auto* node = boundary->GetObjects().GetHead(); node; node = node->next) {
      boundary->Select(node->value);
      if (n == 0) break;
    }
    changed.clear();
    // Goes through the layer's own menu command, so the objects are deleted while the layer is
    // still handling its selection.
    boundary->OnObjectCommand(kCmdFieldRemoveFromBoundary);
    EXPECT_EQ(boundary->GetSelectionCount(), 0);
    EXPECT_EQ(changed.size(), n == 0 ? 1u : 2u);
  }
  EXPECT_EQ(boundary->GetObjectCount(), 0);

  CReadOnlyLayer other(nullptr);
  // A field object like the others, but its layer is not the boundary layer, and that alone must
  // keep it from being removed.
  auto* foreign = other.CreateObject(kObjectField, -1, true);
  std::vector<CMapObject*> objects{foreign};
  CMessageBus::Send(BusFieldBoundary, 8, &objects);
  EXPECT_EQ(other.GetObjectCount(), 1);
}

TEST_F(DocumentCommandsTest, FieldLayersOpenOnlyNamesInsideTheBackgroundsFolder) {
  DocumentServices services;
  services.backgroundsFolder = [] { return CString(u"\\Project\\Backgrounds"); };
  // The second of the three names leads out of the folder. It must be dropped without stopping the
  // third.
  services.runFieldLayersDialog = [](CWnd*, std::int32_t field, std::vector<CString>& names) {
    EXPECT_EQ(field, 42);
    names = {u"soil.shp", u"..\\..\\outside.shp", u"yield.shp"};
    return true;
  };
  SetDocumentServices(services);
  CMapDocument doc(nullptr);
  // The object belongs to no layer; the command needs just its kind and its field id.
  auto field = std::make_unique<CFieldObject>(0);
  field->fieldRecordId = 42;
  std::vector<CMapObject*> objects{field.get()};
  CMessageBus::Send(BusFieldBoundary, 10, &objects);
  std::vector<CString> opened;
  // Walks from the top layer down, so the layer opened last comes first in the list.
  for (doc.ResetLayerCursorToTop(); doc.HasLayerAtCursor(); doc.AdvanceLayerCursorDown())
    opened.push_back(doc.GetLayerAtCursor()->GetFilePath());
  // Each opens on top of the one before.
  EXPECT_EQ(opened, (std::vector<CString>{u"\\Project\\Backgrounds\\yield.shp", u"\\Project\\Backgrounds\\soil.shp"}));
}

}  // namespace

namespace {

TEST_F(DocumentCommandsTest, LayerSetupGivesAnewTableARowPerObject) {
  CMapDocument doc(nullptr);
  ASSERT_TRUE(doc.NewLogLayer(nullptr, u"\\Logs\\scout.vgp"));
  LogPoint(doc, 0);
  LogPoint(doc, 500);
  // Assigning records to existing objects happens only if the table was absent before the dialog,
  // so the test makes sure of that.
  ASSERT_FALSE(FileExists(u"\\Logs\\scout.vdt"));
  // Adds one attribute named Weeds and accepts, which creates the table.
  platform::test::ScriptDialog(IDD_LAYER_SETUP, [](platform::test::DialogDriver& d) {
    d.Press(IDC_SETUP_ADD);
    d.SetText(IDC_SETUP_NAME, u"Weeds");
    d.Press(static_cast<int>(kCeOkCommand));
  });
  EXPECT_TRUE(doc.EditLayerSetup(nullptr));
  CDbfFile table(u"\\Logs\\scout.vdt");
  ASSERT_TRUE(table.Open());
  EXPECT_EQ(table.GetFieldCount(), 1);
  EXPECT_EQ(table.GetRecordCount(), 3);  // the defaults and one row per point
}

TEST_F(DocumentCommandsTest, LayerSetupCancelledLeavesTheTableAlone) {
  CMapDocument doc(nullptr);
  ASSERT_TRUE(doc.NewLogLayer(nullptr, u"\\Logs\\scout.vgp"));
  LogPoint(doc, 0);
  // Counted beforehand, so that the last check shows the cancel itself raised no message.
  const size_t boxes = platform::test::MessageBoxes().size();
  platform::test::ScriptDialog(IDD_LAYER_SETUP, [](platform::test::DialogDriver& d) {
    d.Press(IDC_SETUP_ADD);
    d.SetText(IDC_SETUP_NAME, u"Weeds");
    // The attribute has been added and named by now; Cancel has to throw it away without making a
    // table.
    d.Press(IDCANCEL);
  });
  EXPECT_TRUE(doc.EditLayerSetup(nullptr));
  EXPECT_FALSE(FileExists(u"\\Logs\\scout.vdt"));
  EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
}

TEST_F(DocumentCommandsTest, BackgroundLayersOkReloadsAndShowsTheMapPage) {
  logging_test::BusSpy spy;
  // The stub returns this variable by reference, so one service plays Cancel first and OK after
  // the change.
  bool ok = false;
  DocumentServices services;
  services.runBackgroundLayersDialog = [&](CWnd*, CMapDocument&) { return ok; };
  SetDocumentServices(services);
  CMapDocument doc(nullptr);
  EXPECT_TRUE(doc.ShowBackgroundLayersDialog());
  EXPECT_EQ(spy.Count(BusShowPage, 1), 0);  // Cancel
  ok = true;
  EXPECT_TRUE(doc.ShowBackgroundLayersDialog());
  EXPECT_EQ(spy.Count(BusShowPage, 1), 1);
  // The count covers both runs: the zoom was sent for OK and not for Cancel.
  EXPECT_EQ(spy.Count(BusCommand, BusCmdZoom), 1);
}

}  // namespace
