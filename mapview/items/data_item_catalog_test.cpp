/*
 * Checks the data-item catalog through its calls and its m_templates array: which items a template
 * shows, how values become text, and how the templates travel to and from the template file. A
 * catalog reads that file while it is constructed, so a test writes the file first and builds a
 * second catalog to see what was saved. Values are published after a template is selected, since
 * selecting starts them over. The last fixture works on the registered catalog instead and lets
 * the logging controller publish into it.
 */
#include "mapview/items/data_item_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/logging/logging_test_env.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"
#include "mapview/items/data_item_catalog_test_env.h"

namespace {

// Fixture for catalogs built on the stack. Its own resets run inside those of the base fixture:
// after DeviceTest::SetUp and before DeviceTest::TearDown.
class DataItemCatalogTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetApplicationFolders();
    platform::test::ResetUi();
  }
  void TearDown() override {
    platform::test::ResetUi();
    ResetApplicationFolders();
    DeviceTest::TearDown();
  }
  // Collects the slots through GetTemplateItem, not from m_templates, so the comparison covers the
  // lookup as well. An empty slot reads as 0.
  static std::vector<std::int32_t> Slots(const CDataItemCatalog& c, int t) {
    std::vector<std::int32_t> out;
    for (int s = 0; s < kDisplaySlotCount; ++s) out.push_back(c.GetTemplateItem(t, s));
    return out;
  }
  static std::vector<std::int32_t> Ids(const CIdTextList& list) {
    std::vector<std::int32_t> out;
    for (const CIdText& e : list) out.push_back(e.id);
    return out;
  }
};

// Templates 0 to 4 start with six empty slots, while template 5 has a built-in row whose first two
// slots are empty.
TEST_F(DataItemCatalogTest, WithoutTemplateFileOnlyTheRealTimeTemplateHasItems) {
  CDataItemCatalog catalog;
  for (int t = 0; t < 5; ++t) EXPECT_EQ(Slots(catalog, t), std::vector<std::int32_t>(6, 0)) << t;
  EXPECT_EQ(Slots(catalog, 5), (std::vector<std::int32_t>{0, 0, 303, 402, 400, 100}));
  EXPECT_EQ(catalog.GetCurrentTemplate(), 0);
  // Reading wrote nothing.
  EXPECT_FALSE(FileExists(u"\\Template.ini"));
}

TEST_F(DataItemCatalogTest, StoredValuesFollowTheDisplayRules) {
  CDataItemCatalog catalog;
  catalog.SelectTemplate(kTemplateRealTimeVra);
  // The slot is written directly into m_templates, so the template is selected again before any
  // value is published for the new item.
  catalog.m_templates[kTemplateRealTimeVra].slots[0] = kItemCurrentLength;
  catalog.SelectTemplate(kTemplateRealTimeVra);
  // An item that is shown but has no value yet reads as three dashes, which keeps it apart from a
  // real zero, shown as 0.00 below.
  EXPECT_EQ(catalog.GetItemText(kItemGpsSpeed), u"---");

  catalog.SetNumber(kItemGpsSpeed, 0.0);
  EXPECT_EQ(catalog.GetItemText(kItemGpsSpeed), u"0.00");
  catalog.SetNumber(kItemGpsSpeed, 12.345);
  EXPECT_EQ(catalog.GetItemText(kItemGpsSpeed), u"12.35");  // the device rounds halves away from zero
  // A negative number counts as no value: -1.0 gives dashes here, and the integer -3 does the same
  // further down.
  catalog.SetNumber(kItemTarget, -1.0);
  EXPECT_EQ(catalog.GetItemText(kItemTarget), u"---");
  catalog.SetText(kItemCurrentLength, u"12.5 m");
  EXPECT_EQ(catalog.GetItemText(kItemCurrentLength), u"12.5 m");
  // An empty text takes the old one away; the item returns to dashes and does not keep 12.5 m.
  catalog.SetText(kItemCurrentLength, u"");
  EXPECT_EQ(catalog.GetItemText(kItemCurrentLength), u"---");
  catalog.SetInteger(kItemApplied, 42);
  EXPECT_EQ(catalog.GetItemText(kItemApplied), u"42");
  catalog.SetInteger(kItemApplied, -3L);
  EXPECT_EQ(catalog.GetItemText(kItemApplied), u"---");
  // 3000000000 is above 2147483647, the largest signed 32-bit number, so the text shows that the
  // value is not cut to 32 bits on its way.
  catalog.SetInteger(kItemApplied, 3000000000L);
  EXPECT_EQ(catalog.GetItemText(kItemApplied), u"3000000000");
}

TEST_F(DataItemCatalogTest, ValuesOfItemsNotShownAreLost) {
  CDataItemCatalog catalog;  // template 0: nothing shown
  // The value is published while the item is in no slot of the selected template. It is dropped,
  // not kept for later: selecting a template that shows the item still gives dashes.
  catalog.SetNumber(kItemNdvi, 0.75);
  EXPECT_EQ(catalog.GetItemText(kItemNdvi), u"---");
  catalog.SelectTemplate(kTemplateRealTimeVra);
  EXPECT_EQ(catalog.GetItemText(kItemNdvi), u"---");
  catalog.SetNumber(kItemNdvi, 0.75);
  EXPECT_EQ(catalog.GetItemText(kItemNdvi), u"0.75");
  // Selecting again starts every value over.
  catalog.SelectTemplate(kTemplateRealTimeVra);
  EXPECT_EQ(catalog.GetItemText(kItemNdvi), u"---");
  // Out-of-range template numbers change nothing.
  catalog.SelectTemplate(6);
  catalog.SelectTemplate(-1);
  EXPECT_EQ(catalog.GetCurrentTemplate(), kTemplateRealTimeVra);
  // Both lookups are one past the end: template 6 after the last template 5, and slot 6 after the
  // last slot 5. They answer 0, the same as an empty slot.
  EXPECT_EQ(catalog.GetTemplateItem(6, 0), 0);
  EXPECT_EQ(catalog.GetTemplateItem(5, 6), 0);
}

TEST_F(DataItemCatalogTest, ItemInTwoSlotsShowsTheSameText) {
  CDataItemCatalog catalog;
  // Slots 0 and 2 hold the same item. One SetNumber must serve both, and the heading between them
  // must stay without a value.
  catalog.m_templates[2] = DisplayTemplate{{kItemGpsSpeed, kItemHeading, kItemGpsSpeed, 0, 0, 0}};
  catalog.SelectTemplate(2);
  catalog.SetNumber(kItemGpsSpeed, 7.0);
  EXPECT_EQ(catalog.GetItemText(catalog.GetTemplateItem(2, 0)), u"7.00");
  EXPECT_EQ(catalog.GetItemText(catalog.GetTemplateItem(2, 2)), u"7.00");
  EXPECT_EQ(catalog.GetItemText(kItemHeading), u"---");
}

TEST_F(DataItemCatalogTest, LabelsPublishToTheLastItemThatHasThem) {
  CDataItemCatalog catalog;
  // The row mixes items that compete for a label. Publishing Moisture reaches 370 and leaves 302
  // and 333 on dashes; publishing Protein reaches 371 and leaves 321 on dashes.
  catalog.m_templates[3] = DisplayTemplate{{302, 333, 370, 321, 371, 401}};
  catalog.SelectTemplate(3);
  catalog.SetValueByName(u"Moisture", 14.2);
  catalog.SetTextByName(u"Protein", u"11.9");
  catalog.SetValueByName(u"Applied2", 80.0);
  catalog.SetValueByName(u"moisture", 99.0);  // labels compare exactly
  // A label that no item has is ignored, so none of the six slots may change because of it.
  catalog.SetValueByName(u"No such label", 1.0);
  EXPECT_EQ(catalog.GetItemText(302), u"---");
  EXPECT_EQ(catalog.GetItemText(333), u"---");
  EXPECT_EQ(catalog.GetItemText(370), u"14.20");
  EXPECT_EQ(catalog.GetItemText(321), u"---");
  EXPECT_EQ(catalog.GetItemText(371), u"11.9");
  EXPECT_EQ(catalog.GetItemText(401), u"80.00");
  EXPECT_EQ(catalog.GetItemLabel(403), u"Target2");
  EXPECT_EQ(catalog.GetItemLabel(310), u"Conductivity 0.5m");
  // An unknown id gives an empty label.
  EXPECT_EQ(catalog.GetItemLabel(999), u"");
}

TEST_F(DataItemCatalogTest, ChooserListsKeepTheirGroupsAndOrder) {
  CDataItemCatalog catalog;
  EXPECT_EQ(Ids(catalog.m_gpsItems), (std::vector<std::int32_t>{100, 101, 102, 103, 104, 105, 106}));
  EXPECT_EQ(Ids(catalog.m_logItems), (std::vector<std::int32_t>{200, 201, 202, 203, 204, 205, 206}));
  EXPECT_EQ(Ids(catalog.m_rateItems), (std::vector<std::int32_t>{400, 401, 402, 403, 404, 405, 406}));
  const std::vector<std::int32_t> sensors = Ids(catalog.m_sensorItems);
  ASSERT_EQ(sensors.size(), 42u);
  // Positions 19 to 23 of the sensor list. 330 follows 391, so the list is not in numeric order,
  // and sorting it by id would break this check.
  EXPECT_EQ(std::vector<std::int32_t>(sensors.begin() + 19, sensors.begin() + 24),
            (std::vector<std::int32_t>{380, 381, 390, 391, 330}));
  // Device items carry their maker's prefix; the others do not.
  std::vector<CString> names;
  for (const CIdText& e : catalog.m_sensorItems) names.push_back(e.name);
  EXPECT_EQ(names[0], u"Flags");
  EXPECT_EQ(names[5], u"EM38 - Conductivity 0.5m");
  // Position 21 is the third of the five ids checked above, item 390.
  EXPECT_EQ(names[21], u"CropCircle - IR");
  EXPECT_EQ(names.back(), u"Zeltex - Protein");
  EXPECT_EQ(catalog.m_rateItems.NodeAt(3)->value.name, u"Target2");
}

TEST_F(DataItemCatalogTest, TemplatesSaveAsExactlySixKeysAndKeepOtherSections) {
  // The file holds a foreign section, a template 0 with two of its six fields, and a key 7 that
  // belongs to no template. After the save the section must still be there and key 7 must be gone.
  testing_env::WriteDeviceFile(u"\\Template.ini",
                               "[Soil]\r\nField1=Depth\r\n[Display_Templates]\r\n0=100,101\r\n7=1,2,3,4,5,6\r\n");
  CDataItemCatalog catalog;
  // Fields that are missing leave their slots empty.
  EXPECT_EQ(Slots(catalog, 0), (std::vector<std::int32_t>{100, 101, 0, 0, 0, 0}));
  // Key 5 is not in the file, so template 5 keeps its built-in row.
  EXPECT_EQ(Slots(catalog, 5), (std::vector<std::int32_t>{0, 0, 303, 402, 400, 100}));
  catalog.m_templates[2] = DisplayTemplate{{201, 200, 0, 0, 100, 105}};
  catalog.SelectTemplate(2);
  catalog.SetNumber(kItemGpsSpeed, 5.0);
  ASSERT_TRUE(catalog.SaveTemplates());
  // Saving starts the shown values over, just as selecting does: the speed of 5.0 set above is
  // gone.
  EXPECT_EQ(catalog.GetItemText(kItemGpsSpeed), u"---");

  // Python's own INI reader sees the other section untouched and six keys.
  const std::string host = platform::DeviceToHostPath(u"\\Template.ini");
  std::string out;
  // The script prints the Soil field on one line and then the display keys as key=value pairs
  // joined by semicolons, in file order. The path is passed in single quotes, and the output is
  // shown if the command fails.
  ASSERT_EQ(testing_env::RunCommand("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                    "c.read(sys.argv[1]); d=c['Display_Templates']; "
                                    "print(c['Soil']['Field1']); print(';'.join(k+'='+d[k] for k in d))\" '" +
                                        host + "'",
                                    &out),
            0)
      << out;
  EXPECT_EQ(out, "Depth\n0=100,101,0,0,0,0;1=0,0,0,0,0,0;2=201,200,0,0,100,105;3=0,0,0,0,0,0;"
                 "4=0,0,0,0,0,0;5=0,0,303,402,400,100\n");

  CDataItemCatalog reloaded;
  EXPECT_EQ(Slots(reloaded, 2), (std::vector<std::int32_t>{201, 200, 0, 0, 100, 105}));
}

TEST_F(DataItemCatalogTest, FieldsThatAreNotNumbersLeaveTheirSlotsEmpty) {
  // Fields count by position: abc and the empty field both become 0, and 105 stays in slot 3
  // instead of moving up. A key with nothing after the equals sign leaves template 5 on its
  // built-in row.
  testing_env::WriteDeviceFile(u"\\Template.ini", "[Display_Templates]\r\n1=100,abc,,105\r\n5=\r\n");
  CDataItemCatalog catalog;
  EXPECT_EQ(Slots(catalog, 1), (std::vector<std::int32_t>{100, 0, 0, 105, 0, 0}));
  EXPECT_EQ(Slots(catalog, 5), (std::vector<std::int32_t>{0, 0, 303, 402, 400, 100}));
}

// The template file's last line, the display templates' last key (a file
// without attribute templates), read as it stands whether a line end
// closes it or not (a file written by hand often has none), and saved
// back whole.
TEST_F(DataItemCatalogTest, ALastLineWithoutALineEndIsReadAsItStands) {
  {
    CDataItemCatalog catalog;
    catalog.m_templates[5] = DisplayTemplate{{201, 200, 0, 0, 100, 105}};
    ASSERT_TRUE(catalog.SaveTemplates());
  }
  const std::string whole = testing_env::ReadDeviceFile(u"\\Template.ini");
  const size_t last = whole.rfind("5=201,200,0,0,100,105\r\n");
  // The key and its value take 21 characters and the line end two, so 23 from the start of the key
  // must be the end of the file. The cuts below rely on this.
  ASSERT_EQ(last + 23, whole.size()) << whole;
  const std::vector<std::int32_t> slots{201, 200, 0, 0, 100, 105};
  // The three sizes end the file after the value, after the carriage return alone, and after the
  // full line end.
  for (size_t size : {last + 21, last + 22, whole.size()}) {
    SCOPED_TRACE(whole.substr(last, size - last));
    testing_env::WriteDeviceFile(u"\\Template.ini", whole.substr(0, size));
    {
      CDataItemCatalog catalog;
      EXPECT_EQ(Slots(catalog, 5), slots);
      ASSERT_TRUE(catalog.SaveTemplates());
    }
    // A third reading, after the save, shows that the shortened line was also written back in
    // full.
    CDataItemCatalog again;
    EXPECT_EQ(Slots(again, 5), slots);
  }
}

TEST_F(DataItemCatalogTest, AFailedSaveIsReportedAndKeepsTheChoice) {
  testing_env::MakeDeviceFolder(u"\\Template.ini");  // a folder where the file should be
  std::vector<CString> reports;
  // The reporter set below holds a reference to reports, so the former one has to be back before
  // that vector goes out of scope.
  HookScope hooks{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
  SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(text); });
  CDataItemCatalog catalog;
  // Constructing the catalog may already report something about the folder; clearing leaves the
  // reports of the save alone to be checked.
  reports.clear();
  catalog.m_templates[1].slots[0] = kItemHeading;
  EXPECT_FALSE(catalog.SaveTemplates());
  hooks.Restore();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().Find(u"writing"), -1);
  // The choice stays in memory although it could not be written.
  EXPECT_EQ(catalog.GetTemplateItem(1, 0), kItemHeading);
}

TEST_F(DataItemCatalogTest, RegisteredCatalogIsBuiltOnceOnFirstUse) {
  HookScope hooks{PM_HOOK(DataItemCatalogFactory), PM_HOOK(LogLayerServices)};
  // Declared after the hooks and therefore destroyed before them: the catalog built here is
  // deleted first.
  DataItemCatalogScope catalogs;
  RegisterDataItemCatalog();
  CDataItemCatalog* first = GetDataItemCatalog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetDataItemCatalog(), first);
}

}  // namespace

namespace {

// The log layer and the logging controller publish the log's items.
class LogItemsTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    // The hooks are noted before RegisterDataItemCatalog changes them, so that TearDown can put
    // the former ones back.
    catalogHooks_.Keep({PM_HOOK(LogLayerServices), PM_HOOK(DataItemCatalogFactory)});
    RegisterDataItemCatalog();
    catalog = GetDataItemCatalog();
    catalog->m_templates[kTemplateMapping] = DisplayTemplate{{200, 201, 202, 203, 204, 205}};
    catalog->SelectTemplate(kTemplateMapping);
  }
  void TearDown() override {
    catalogHooks_.Restore();
    LoggingTest::TearDown();
  }
  DataItemCatalogScope catalogs_;
  // Not owned. The catalog is deleted by the scope member above, whose destructor runs after
  // TearDown.
  CDataItemCatalog* catalog = nullptr;
  HookScope catalogHooks_;
};

TEST_F(LogItemsTest, PathLoggingShowsLengthAndCountAndTheTypeChangeEmptiesThem) {
  MakeController();
  Command(BusCmdStartStop);
  Send(Fix(0, 0));
  Send(Fix(10, 0));
  // Two fixes ten units apart on one path count as a single logged line, not two.
  EXPECT_EQ(catalog->GetItemText(kItemLoggedLines), u"1");
  EXPECT_NE(catalog->GetItemText(kItemCurrentLength), u"---");
  // Logging is stopped before the log type changes to boundary; after that change length and area
  // must both read as dashes.
  Command(BusCmdStartStop);
  Command(BusCmdLogType, kLogTypeBoundary);
  EXPECT_EQ(catalog->GetItemText(kItemCurrentLength), u"---");
  EXPECT_EQ(catalog->GetItemText(kItemCoverageArea), u"---");
}

}  // namespace
