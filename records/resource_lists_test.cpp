/*
 * Drives CResourceLists against a resource file on the test device: a new project without a file,
 * a whole file, a damaged one, and a job's XML node it is attached to. The constructor reads the
 * file and reports damage, a getter loads its list on request, and SaveAll writes the file. The
 * tests therefore check both the records in memory and the text left on disk, often through a
 * second CResourceLists on the same path. An inner block ends the first object before the file is
 * read again.
 */
#include "records/resource_lists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/file_utils.h"

#include "records/records_test_env.h"

namespace {

// Binary mode keeps line ends as they are, so the golden file compares byte for byte. A file that
// cannot be opened gives an empty string.
std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ResourceListsTest : public RecordListsTest {};

// No file exists at kPath here, which is what makes the lists seed themselves. The ids checked are
// fixed values that stored records refer to, so a changed id breaks links as much as a changed
// name.
TEST_F(ResourceListsTest, NewProjectIsSeededAndWrittenOnlyOnSave) {
  CResourceLists lists(kPath);
  EXPECT_EQ(lists.GetProjectId(), kRecordIdNone);
  EXPECT_EQ(lists.GetUnitList()->GetCount(), 19);
  EXPECT_EQ(lists.GetUnitList()->FindById(4)->GetDesc(), u"acres");
  EXPECT_EQ(lists.GetChargeUnitList()->GetCount(), 13);
  EXPECT_EQ(lists.GetChargeUnitList()->FindById(96)->GetDesc(), u"hectares");
  EXPECT_EQ(lists.GetActionList()->GetCount(), 26);
  EXPECT_EQ(lists.GetIconGroupList()->FindById(392)->GetDesc(), u"Planting/Seeding");
  EXPECT_EQ(lists.GetPestList()->GetCount(), 0);
  EXPECT_EQ(lists.GetOperationTypeList()->GetCount(), 0);
  EXPECT_EQ(lists.GetQuickNoteList()->GetCount(), 0);
  // Only the values that differ between the crops stand in the table. Unit 6 and the shrink amount
  // 0.135 are the same for all four and are checked as constants in the loop.
  struct {
    DWORD id;
    const char16_t* name;
    double unitConv, dryMoisture;
  } const commodities[] = {{320, u"Corn", 56, 15}, {321, u"Soybeans", 60, 13}, {322, u"Wheat", 60, 13.5}, {323, u"Oats", 32, 14}};
  ASSERT_EQ(lists.GetCommodityList()->GetCount(), 4);
  for (const auto& c : commodities) {
    CCommodityRecord* record = lists.GetCommodityList()->FindById(c.id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetDesc(), c.name);
    EXPECT_EQ(record->GetUnitId(), 6u);
    EXPECT_EQ(record->GetUnitConv(), c.unitConv);
    EXPECT_EQ(record->GetDryMoisture(), c.dryMoisture);
    EXPECT_EQ(record->GetShrinkAmount(), 0.135);
  }
  // Building the lists and reading the seeded records must leave no file behind; the first one
  // appears with SaveAll.
  EXPECT_FALSE(FileExists(kPath));
  ASSERT_TRUE(lists.SaveAll(true));
  const std::string text = ReadProjectFile();
  // rfind with position 0 can match only at the very start, so this is a prefix test. The id is
  // written as an empty attribute because the project has none yet.
  EXPECT_EQ(text.rfind("<vls prjid=''>", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("<growth_stage id='0x0120' desc='Seedling'/>"), std::string::npos);
  // Corn's conversion of 56 is written with a decimal part, as 56.0.
  EXPECT_NE(text.find("<unitconv>56.0</unitconv>"), std::string::npos);
  // A list without records still writes its own empty element.
  EXPECT_NE(text.find("<pest_list/>"), std::string::npos);
  std::string out;
  // xmllint is a parser independent of the one under test, and its exit code 0 means that the file
  // is well-formed XML.
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + HostPath("Projects/North.prj/resource.vls") + "'", &out), 0)
      << out;
}

// The file holds an empty unit list and no action list at all, yet both come out empty. That a
// file was read decides against seeding, not whether a given list is in it.
TEST_F(ResourceListsTest, ExistingVlsIsNotSeededAndKeepsItsProjectId) {
  WriteProjectFile("<vls prjid='0x00001234'><unit_list/></vls>");
  CResourceLists lists(kPath);
  EXPECT_EQ(lists.GetProjectId(), 0x1234u);
  EXPECT_EQ(lists.GetUnitList()->GetCount(), 0);
  EXPECT_EQ(lists.GetActionList()->GetCount(), 0);

  CXmlDocument job;
  CXmlNode* withId = job.GetRoot()->AddChild(u"vop")->AddChild(u"vls");
  withId->AddValue(u"prjid", u"0x00005678", true);
  // The node brings its own id, which replaces the 0x1234 read from the file.
  lists.Attach(withId);
  EXPECT_EQ(lists.GetProjectId(), 0x5678u);
  // The root's first child is the vop element made above, so this adds a second vls beside the
  // first, this time without an id.
  CXmlNode* without = job.GetRoot()->GetChildren().head()->value()->AddChild(u"vls");
  lists.Attach(without);
  // For a node without an id the copy runs the other way: the current 0x5678 is written into it as
  // eight hex digits.
  ASSERT_NE(without->FindChild(u"prjid"), nullptr);
  EXPECT_EQ(CString(without->FindChild(u"prjid")->GetText()), u"0x00005678");
}

TEST_F(ResourceListsTest, DamagedFileIsReportedKeptAsideAndReplaced) {
  // The text stops inside the second client's description, with no closing tag for the client, the
  // list or the root.
  WriteProjectFile("<vls prjid=''><client_list><client id='0x00000500'><desc>Kept</desc></client>"
                   "<client id='0x00000501'><desc>Cut");
  {
    CResourceLists lists(kPath);
    // The elements read before the error stay: the lists load, nothing is seeded.
    EXPECT_EQ(lists.GetClientList()->GetCount(), 1);
    EXPECT_EQ(lists.GetUnitList()->GetCount(), 0);
    // The save must succeed after a failed read and put a readable file in the damaged one's
    // place.
    ASSERT_TRUE(lists.SaveAll(true));
  }
  // "Cut" belongs to the client that was dropped on reading, so only the damaged bytes set aside
  // can still hold it.
  EXPECT_NE(testing_env::ReadDeviceFile(CString(kPath) + u".bad").find("Cut"), std::string::npos);
  CResourceLists again(kPath);
  EXPECT_NE(again.GetClientList()->FindById(0x500), nullptr);
  EXPECT_EQ(again.GetClientList()->FindById(0x501), nullptr);
}

// A copy of the resource file cut at a point (a card pulled during a save
// elsewhere, a copy made by hand): the records written whole before the cut
// load, the one the cut runs through is not taken (not even its first
// containers), the failure is reported in words and the cut bytes are kept
// aside; the next save writes a whole file that holds the whole records.
TEST_F(ResourceListsTest, ACutCopyKeepsTheWholeRecordsOnly) {
  // An existing file, even an empty one, keeps the built-in entries out, so the saved text holds
  // just the records added below.
  WriteProjectFile("<vls prjid='0x00001234'/>");
  {
    CResourceLists lists(kPath);
    CEquipmentRecord* sprayer = lists.GetEquipmentList()->Add(u"Sprayer", 0x600);
    sprayer->GetContainers().AddTail({1, 8, u"Main tank", 500.0, 0.0});
    sprayer->GetContainers().AddTail({2, 8, u"Rinse", 50.0, 12.5});
    CEquipmentRecord* planter = lists.GetEquipmentList()->Add(u"Planter", 0x601);
    planter->GetContainers().AddTail({1, 8, u"Seed box", 40.0, 0.0});
    planter->GetContainers().AddTail({2, 8, u"Starter", 30.0, 0.0});
    lists.GetPeopleList()->Add(u"Ann", 0x700)->SetLicenceNumber(u"EPA-77");
    ASSERT_TRUE(lists.SaveAll(true));
  }
  const std::string whole = ReadProjectFile();
  // The cuts are found by searching the saved text, so they follow a change of layout. These two
  // offsets mark where the second equipment record and the person begin.
  const size_t planter = whole.find("<equipment id='0x00000601'");
  const size_t ann = whole.find("<people id='0x00000700'");
  ASSERT_NE(planter, std::string::npos);
  ASSERT_NE(ann, std::string::npos);
  // Each row gives the number of bytes kept and what must load from them. Adding 12 or 9 to the
  // start of a closing tag cuts right behind it, as "</equipment>" has 12 characters and
  // "</people>" has 9. Smaller additions fall inside the text: planter + 20 leaves "<equipment
  // id='0x000", so only 0x600 loads. The header row stops before the id's last four digits, and an
  // id cut short must count as none.
  const struct {
    const char* where;
    size_t size;
    DWORD projectId;
    std::vector<DWORD> equipment;  // the records with an id (the in-memory entry aside)
    int people;
  } cuts[] = {
      {"inside the header", whole.find("1234"), kRecordIdNone, {}, 0},
      {"inside the first record's name", whole.find("<equipment id=") + 5, 0x1234, {}, 0},
      {"inside the first record", whole.find("Sprayer") + 3, 0x1234, {}, 0},
      {"after the first container of the second", whole.find("</container>", planter) + 12, 0x1234, {0x600}, 0},
      {"inside the second record's start tag", planter + 20, 0x1234, {0x600}, 0},
      {"at the second record's end", whole.find("</equipment>", planter) + 12, 0x1234, {0x600, 0x601}, 0},
      {"inside the last list's start tag", whole.find("<people_list") + 7, 0x1234, {0x600, 0x601}, 0},
      {"inside the person", whole.find("EPA-77", ann), 0x1234, {0x600, 0x601}, 0},
      {"at the person's end", whole.find("</people>", ann) + 9, 0x1234, {0x600, 0x601}, 1},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.where);
    ASSERT_NE(cut.size, std::string::npos);
    // A cut must leave something out, or the file would be whole and no report would follow.
    ASSERT_LT(cut.size, whole.size());
    WriteProjectFile(whole.substr(0, cut.size));
    std::vector<std::string> reports;
    // The reporter set below holds reports by reference, so reports is declared before this scope
    // and outlives it.
    HookScope reporter{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
    SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(platform::ToUtf8(text.view())); });
    {
      CResourceLists lists(kPath);
      // No list has been asked for yet, so the one report comes from the constructor, and a single
      // fault must not be reported once per list.
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0].find("resource.vls"), std::string::npos) << reports[0];
      // The bytes set aside must equal the cut file exactly, not a tidied form of what could be
      // read.
      EXPECT_EQ(testing_env::ReadDeviceFile(CString(kPath) + u".bad"), whole.substr(0, cut.size));
      EXPECT_EQ(lists.GetProjectId(), cut.projectId);
      std::vector<DWORD> equipment;
      // The list also holds an entry without an id that does not come from the file. It is
      // skipped, so the ids compare in file order.
      for (CRecord* record : lists.GetEquipmentList()->GetRecords())
        if (record->HasId()) equipment.push_back(record->GetId());
      EXPECT_EQ(equipment, cut.equipment);
      // Both records were written with two containers. A count of one would mean that a record the
      // cut runs through was taken half read.
      for (CRecord* record : lists.GetEquipmentList()->GetRecords()) {
        if (record->HasId()) {
          EXPECT_EQ(static_cast<CEquipmentRecord*>(record)->GetContainers().count(), 2) << platform::ToUtf8(record->GetDesc().GetString());
        }
      }
      ASSERT_EQ(lists.GetPeopleList()->GetCount(), cut.people);
      if (cut.people == 1) {
        EXPECT_EQ(lists.GetPeopleList()->FindById(0x700)->GetLicenceNumber(), u"EPA-77");
      }
      // The built-in entries are not seeded into a file that was read.
      EXPECT_EQ(lists.GetUnitList()->GetCount(), 0);
      // Only equipment, people and units have been asked for so far; this has the save run with
      // every list loaded.
      lists.LoadAll();
      ASSERT_TRUE(lists.SaveAll(true));
    }
    std::string out;
    // The redirection puts the parser's complaints into out, where a failed check prints them.
    EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + HostPath("Projects/North.prj/resource.vls") + "' 2>&1", &out),
              0)
        << out;
    CResourceLists again(kPath);
    // The extra one is the entry without an id: a cut that keeps only 0x600 gives a count of 2.
    EXPECT_EQ(again.GetEquipmentList()->GetCount(), static_cast<int>(cut.equipment.size()) + 1);
    EXPECT_EQ(again.GetPeopleList()->GetCount(), cut.people);
  }
}

TEST_F(ResourceListsTest, AttachSavesClearsAndReloadsOnlyLoadedLists) {
  CResourceLists lists(kPath);
  // The pointer is used again after Attach, which unloads the list but keeps the list object.
  CRecordList<CClientRecord>* clients = lists.GetClientList();
  clients->Add(u"Smith", 0x500);
  CXmlDocument job;
  CXmlNode* vls = job.GetRoot()->AddChild(u"vop")->AddChild(u"vls");
  lists.Attach(vls);
  EXPECT_FALSE(clients->IsLoaded());
  EXPECT_FALSE(lists.GetFarmList()->GetCount());
  // Smith was added in memory only and the list has been cleared since, so finding the client
  // shows that Attach saved before it cleared. The getter is what loads the list again.
  CClientRecord* smith = lists.GetClientList()->FindById(0x500);
  ASSERT_NE(smith, nullptr);
  EXPECT_FALSE(smith->IsUsed());
  // The mark is set on the record loaded after Attach; the one added at the start went with the
  // cleared list.
  smith->MarkUsed(true);
  // Leaving the node writes the loaded client list into it, which is why the node is inspected
  // only afterwards.
  lists.Attach(nullptr);
  const CXmlNode* jobClients = vls->FindChild(u"client_list");
  ASSERT_NE(jobClients, nullptr);
  EXPECT_EQ(jobClients->GetChildren().count(), 1);
}

// A fresh equipment list already counts one record, which has no id. Code that walks this list
// must expect it, and the save must leave it out while writing the records beside it.
TEST_F(ResourceListsTest, EquipmentListCarriesTheInMemoryEntry) {
  {
    CResourceLists lists(kPath);
    CRecordList<CEquipmentRecord>* equipment = lists.GetEquipmentList();
    ASSERT_EQ(equipment->GetCount(), 1);
    CEquipmentRecord* entry = equipment->FindByDesc(u"Equipment", false);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->HasId());
    equipment->Add(u"Sprayer", 0x600);
    lists.SaveAll(true);
  }
  const std::string text = ReadProjectFile();
  EXPECT_NE(text.find("Sprayer"), std::string::npos);
  EXPECT_EQ(text.find("<desc>Equipment</desc>"), std::string::npos);
}

TEST_F(ResourceListsTest, ProjectUnitsServeAsTheUnitTable) {
  CResourceLists lists(kPath);
  // The scope opens before the hook is changed and is declared after the lists, so it ends first,
  // while the lists the hook points to still exist.
  HookScope hooks{PM_HOOK(CurrentResourceLists)};
  SetCurrentResourceLists(&lists);
  CUnitTable* table = GetUnitTable();
  // The table is the project's own unit list and not a copy, so a change to a unit there shows in
  // conversions.
  EXPECT_EQ(table, static_cast<CUnitTable*>(lists.GetUnitList()));
  // The built-in units resolve by their own ids in the project's list.
  ASSERT_NE(table->FindById(unit_ids::kFoot), nullptr);
  // One foot is 0.3048 metres, so the stored factor leads from the unit to metres.
  EXPECT_EQ(table->FindById(unit_ids::kFoot)->GetUnitConv(), 0.3048);
  const CQuantity area(1.0, unit_ids::kHectare);
  // One hectare is 10000 square metres and one acre 4046.8564224, which gives 2.4710538 acres.
  EXPECT_NEAR(area.ConvertTo(unit_ids::kAcre).GetValue(), 2.4710538, 1e-6);
  // The seeded lengths stay lengths after the merge: none is renamed to a
  // time unit, and each is the live built-in unit of its name.
  for (const char16_t* name : {u"feet", u"miles", u"meters", u"seconds", u"minutes", u"hours"}) {
    CUnitRecord* unit = table->FindByDesc(CString(name), true);
    ASSERT_NE(unit, nullptr) << platform::ToUtf8(name);
    EXPECT_FALSE(unit->IsDeleted()) << platform::ToUtf8(name);
  }
  EXPECT_EQ(table->FindById(unit_ids::kFoot)->GetDesc(), u"feet");
  EXPECT_FALSE(table->FindById(unit_ids::kFoot)->IsDeleted());
}

// Every kind written, read back into new lists and written again gives the
// same file, which matches the golden file.
TEST_F(ResourceListsTest, EveryKindRoundTripsThroughTheFile) {
  {
    CResourceLists lists(kPath);
    HookScope hooks{PM_HOOK(CurrentResourceLists)};
    SetCurrentResourceLists(&lists);
    lists.GetClientList()->Add(u"Smith", 0x1001);
    CFarmRecord* farm = lists.GetFarmList()->Add(u"North", 0x1002);
    // Records refer to each other by id: the field names farm 0x1002, which names client 0x1001.
    // The second block follows this chain to build "Smith - North - Home 40".
    farm->SetClientId(0x1001);
    farm->SetArea(CQuantity(160.0, unit_ids::kAcre));
    farm->SetAreaUnitId(unit_ids::kAcre);
    CFieldRecord* field = lists.GetFieldList()->Add(u"Home 40", 0x1003);
    field->SetFarmId(0x1002);
    // 16.1874 hectares are 40 acres. The farm uses acres and the field hectares, so the unit must
    // be stored with each quantity.
    field->SetArea(CQuantity(16.1874, unit_ids::kHectare));
    field->SetAreaUnitId(unit_ids::kHectare);
    field->SetBoundaryRevision(3);
    field->SetBoundaryModified(true);
    CCropRecord* crop = lists.GetCropList()->Add(u"2024 Corn", 0x1004);
    crop->SetYear(2024);
    crop->SetCommodityId(320);
    CEquipmentRecord* sprayer = lists.GetEquipmentList()->Add(u"Sprayer", 0x1005);
    sprayer->SetIconGroup(lists.GetIconGroupList()->FindById(386));
    sprayer->SetChargeUnit(lists.GetChargeUnitList()->FindById(97));
    sprayer->SetMetered(true);
    // The odd width needs 16 significant digits. It is compared exactly after reading, so a writer
    // that rounds to fewer fails.
    sprayer->SetWidth(304.8000000012192);
    sprayer->GetContainers().AddTail({1, 8, u"Main tank", 500.0, 0.0});
    sprayer->GetContainers().AddTail({2, 8, u"Rinse", 50.0, 12.5});
    lists.GetPeopleList()->Add(u"Ann", 0x1006)->SetLicenceNumber(u"EPA-77");
    CCarrierRecord* water = lists.GetCarrierList()->Add(u"Water", 0x1007);
    water->SetUnit(lists.GetUnitList()->FindById(8));
    CSupplyRecord* supply = lists.GetSupplyList()->Add(u"Glyphosate", 0x1008);
    supply->SetType(lists.GetSupplyTypeList()->FindById(357));
    supply->SetRestrictedUse(true);
    supply->SetCarrierId(0x1007);
    supply->SetUnitConversion(0.125);
    // The pest itself is added on the next line; the supply holds just its id, so the order does
    // not matter.
    supply->GetPests().AddTail(0x1009);
    lists.GetPestList()->Add(u"Aphid", 0x1009);
    CTankMixRecord* mix = lists.GetTankMixList()->Add(u"Burndown", 0x100A);
    mix->SetCarrierId(0x1007);
    mix->SetTotalQty(300.0);
    mix->SetFormat(1);
    mix->GetIngredients().AddTail({0x1008, 1.5});
    lists.GetOperationTypeList()->Add(u"Spraying", 0x100B);
    lists.GetQuickNoteList()->Add(u"Windy", 0x100C);
    // This changes a seeded record and the next line deletes one, so the file must carry edits to
    // built-in entries as well as new records.
    lists.GetSoilTypeList()->FindById(256)->SetExtId(u"S-1");
    // A deleted record stays in the list and in the file with its mark: the second block still
    // finds 65 and sees it deleted.
    lists.GetNoteTypeList()->MarkDeleted(lists.GetNoteTypeList()->FindById(65));
    lists.LoadAll();
    ASSERT_TRUE(lists.SaveAll(true));
  }
  const std::string first = ReadProjectFile();
  {
    CResourceLists lists(kPath);
    HookScope hooks{PM_HOOK(CurrentResourceLists)};
    SetCurrentResourceLists(&lists);
    lists.LoadAll();
    CEquipmentRecord* sprayer = lists.GetEquipmentList()->FindById(0x1005);
    EXPECT_EQ(sprayer->GetWidth(), 304.8000000012192);
    EXPECT_EQ(sprayer->GetContainers().count(), 2);
    EXPECT_EQ(sprayer->GetIconGroup()->GetDesc(), u"Application");
    EXPECT_EQ(lists.GetFieldList()->FindById(0x1003)->GetClientFarmText(), u"Smith - North - Home 40");
    EXPECT_EQ(lists.GetFieldList()->FindById(0x1003)->GetArea().GetUnitId(), unit_ids::kHectare);
    EXPECT_EQ(lists.GetTankMixList()->FindById(0x100A)->GetIngredients().head()->value.amount, 1.5);
    EXPECT_EQ(lists.GetSupplyList()->FindById(0x1008)->GetPests().count(), 1);
    EXPECT_TRUE(lists.GetNoteTypeList()->FindById(65)->IsDeleted());
    // Everything changed: the file is written again, whole.
    for (CRecordListBase* list : lists.AllLists())
      for (CRecord* record : list->GetRecords()) record->SetChanged(true);
    ASSERT_TRUE(lists.SaveAll(true));
  }
  // Equal bytes show that reading lost nothing and that the order and number format do not drift
  // from one save to the next.
  EXPECT_EQ(ReadProjectFile(), first);
  std::string out;
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + HostPath("Projects/North.prj/resource.vls") + "'", &out), 0)
      << out;
  // PLOTMARK_SOURCE_DIR must be set for this test, as its value goes straight into a std::string.
  const std::string golden = ReadHostFile(std::string(std::getenv("PLOTMARK_SOURCE_DIR")) +
                                                       "/records/testdata/resource_golden.vls");
  EXPECT_EQ(first, golden);
  // The golden file is rewritten only on a mismatch and on request. The check above has failed by
  // then, so the run that updates it still ends red and the next one passes.
  if (first != golden && std::getenv("PLOTMARK_UPDATE_GOLDEN"))
    std::ofstream(std::string(std::getenv("PLOTMARK_SOURCE_DIR")) + "/records/testdata/resource_golden.vls",
                  std::ios::binary)
        << first;
}

}  // namespace
