/*
 * Takes jobs through their XML files and back: the job file, the work order a job may start from,
 * and the two project files that preset the next job. A typical case builds a job with region
 * calls, writes it, reads it into a fresh job and compares fields or the raw text. The cut-copy
 * cases save a good file, truncate it at chosen byte offsets and state which parts must survive.
 * Records such as sprayer_ and crop_ come from the base fixture, and the helpers call Refetch()
 * after a load, before those pointers are compared.
 */
#include <gtest/gtest.h>

#include "foundation/formats/xml_document.h"
#include "jobs/opfile/job_xml.h"
#include "jobs/opfile/jobs_test_env.h"
#include "platform/ui/testhooks.h"
#include "records/list_dialogs.h"
#include "records/record_dialogs.h"
#include "testing/touch_driving.h"

namespace {

constexpr const char16_t* kJobPath = u"\\Projects\\North.prj\\Jobs\\job1.vop";
constexpr const char16_t* kOrderPath = u"\\Projects\\North.prj\\Workorders\\order.vlo";

class JobFileTest : public JobRecordsTest {
 protected:
  void SetUp() override {
    JobRecordsTest::SetUp();
    testing_env::MakeDeviceFolder(u"\\Projects\\North.prj\\Jobs");
    testing_env::MakeDeviceFolder(u"\\Projects\\North.prj\\Workorders");
  }
  // A new job as the new-job path makes it: read from a file that is not there.
  std::unique_ptr<CJobBase> StartJob() {
    auto job = NewJob();
    // A false return is the normal result here. The job is still usable afterwards: it has its
    // root element and can take operations and be saved, which the other cases rely on.
    EXPECT_FALSE(job->LoadOperationFile(u"\\Projects\\North.prj\\Jobs\\missing.vop"));
    Refetch();
    return job;
  }
  std::unique_ptr<CJobBase> ReadJob(const char16_t* path) {
    auto job = NewJob();
    // The result is ignored on purpose, because damaged files are read through this helper too. A
    // case that cares about damage looks at GetFileError() afterwards.
    job->LoadOperationFile(path);
    Refetch();
    return job;
  }
  // Passes the files to xmllint in one command; --noout suppresses the documents, so the captured
  // output shown on failure is just the complaints. The exit code is nonzero if one of the files
  // is malformed. Paths are put in single quotes and must not contain one.
  void ExpectXmlValid(const std::vector<std::string>& relatives) {
    std::string command = "xmllint --noout";
    for (const std::string& relative : relatives) command += " '" + Host(relative.c_str()) + "'";
    std::string out;
    EXPECT_EQ(testing_env::RunCommand(command, &out), 0) << out;
  }
  // The element names directly under the document's "vop".
  static std::vector<std::string> RootOrder(CJobBase& job) {
    std::vector<std::string> names;
    for (CXmlNode* node : job.GetDocument().GetRoot()->FindChild(u"vop")->GetChildren()) {
      // Attributes are children in this tree as well. Without this test the root's id and version
      // would appear among the element names.
      if (!node->IsAttribute()) names.push_back(platform::ToUtf8(std::u16string_view(node->GetName())));
    }
    return names;
  }
};

TEST_F(JobFileTest, NewFileGetsItsRootAndSavesInOrder) {
  auto job = StartJob();
  CXmlNode* root = job->GetDocument().GetRoot()->FindChild(u"vop");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(CString(root->GetValue(u"id", u"")), FormatRecordId(job->GetJobId()));
  EXPECT_EQ(CString(root->GetValue(u"version", u"")), CString(u"2012.03"));
  EXPECT_EQ(RootOrder(*job), (std::vector<std::string>{"vls", "op_list"}));
  job->m_vra = true;
  job->m_vrtType = 2;
  job->GetLayers().push_back({u"rx.shp", 1});
  ASSERT_TRUE(job->WriteOperationFile(kJobPath)) << job->GetFileError();
  // RootOrder looks at the job's document in memory, not at the file, so this also shows that
  // writing adds the missing sections to that document, in this order.
  EXPECT_EQ(RootOrder(*job), (std::vector<std::string>{"vls", "op_list", "completed", "layer_list", "VRA"}));
  // Without a stop time the start is written twice with the same utc.
  const std::string text = Read(kJobPath);
  // The clock constant is in milliseconds and the attribute in whole seconds, hence the division
  // by 1000.
  const std::string utc = "utc='" + std::to_string(kStartMs / 1000) + "'";
  EXPECT_NE(text.find("<date " + utc), std::string::npos) << text;
  EXPECT_NE(text.find("<starttime " + utc), std::string::npos);
  EXPECT_EQ(text.find("<stoptime"), std::string::npos);
  ExpectXmlValid({"Projects/North.prj/Jobs/job1.vop"});
}

TEST_F(JobFileTest, FullJobSavesAndReloadsUnchanged) {
  {
    auto job = StartJob();
    job->SetFieldId(field_->GetId());
    job->SetCrop(crop_);
    job->SetOperationTypeId(0x0064);
    job->SetStartArea(Ac(1.25));
    job->GetLayers().push_back({u"samples.shp", 2});
    job->GetLayers().push_back({u"", 3});
    job->GetFieldConditions() = CFieldConditions{0x11, 0x12, 0x13, 0x14, true};
    job->GetWeather().m_temperature = 21;
    job->GetWeather().m_isSet = true;
    job->GetHarvest().SetCrop(true, crop_);
    job->GetHarvest().m_area = Ac(8);
    CScaleTicket* ticket = job->GetHarvest().AddScaleTicket();
    // The ampersand and angle brackets have to be escaped on writing and restored on reading, or
    // the saved file would not parse.
    ticket->m_desc = u"Load 1 & 2 <wet>";
    ticket->m_gross = 1000;
    ticket->m_moisture = 16;
    CJobRegion* r1 = job->AddOperation(nullptr);
    r1->AddPerson(anna_)->m_hours = 1.5;
    CJobEquipment* sprayer = r1->AddEquipment(sprayer_);
    sprayer->m_startMeter = 12.0;
    CJobSupply* urea = r1->AddSupply(urea_, sprayer, 0x3101, false);
    urea->m_expectedRate = 2.5;
    urea->m_pests = {0x0031, 0x0032};
    urea->SetCarrier(carrier_->GetId());
    urea->m_carrierRate = 10.0;
    urea->AddFill(100.0, 0.0, Ac(1.25), 0.0);
    r1->AddTankMix(mix_, sprayer, 0x3102, false);
    r1->GetNote().m_text = u"gate";
    job->SetStopArea(Ac(6.5));
    Advance(90);
    // A region's own XML holds no reference to the region before it. The link given here must
    // therefore be rebuilt by the job's reader, which the GetPrevious() check after the reload
    // confirms.
    CJobRegion* r2 = job->AddOperation(r1);
    r2->AddPerson(ben_);
    job->SetStopArea(Ac(9));
    job->m_stopTime = platform::UtcNow();
    ASSERT_TRUE(job->WriteOperationFile(kJobPath)) << job->GetFileError();
  }
  // The first reading fills in what a file leaves open (expected areas from
  // the field, the lists' records in their read form); from then on a job
  // saves and reloads unchanged.
  ReadJob(kJobPath)->WriteOperationFile(kJobPath);
  const std::string first = Read(kJobPath);
  auto job = ReadJob(kJobPath);
  ASSERT_EQ(job->GetRegionCount(), 2);
  EXPECT_EQ(job->GetCurrentRegion(), job->GetRegion(2));
  EXPECT_EQ(job->GetRegion(2)->GetPrevious(), job->GetRegion(1));
  EXPECT_TRUE(job->m_sampleMap);
  EXPECT_EQ(job->GetCrop(), crop_);
  EXPECT_NEAR(job->GetHarvest().GetQuantity(), 986.5, 1e-9);
  const CJobEquipment& sprayer = *job->GetRegion(1)->GetEquipment()[0];
  ASSERT_EQ(sprayer.GetSupplies().size(), 1u);
  EXPECT_EQ(sprayer.GetSupplies()[0]->GetCarrier(), carrier_);
  EXPECT_EQ(sprayer.GetSupplies()[0]->m_expectedQty, 25.0);  // rate x the field's 10 acres
  EXPECT_EQ(sprayer.GetSupplies()[0]->GetCurrentQty(), 100.0);
  // Reading does not advance the counter past what reading created.
  EXPECT_EQ(job->AddOperation(nullptr)->GetId(), 3);
  // Takes the region added as a probe out again and makes region 2 current, so that the job is
  // back in the state it was read in before its text is compared with the first save.
  job->GetRegions().DeleteLast();
  job->SetCurrentRegion(job->GetRegion(2));
  ASSERT_TRUE(job->WriteOperationFile(kJobPath));
  EXPECT_EQ(Read(kJobPath), first);
  ExpectXmlValid({"Projects/North.prj/Jobs/job1.vop", "Projects/North.prj/lastop.xml",
                  "Projects/North.prj/jobconditions.xml", "Projects/North.prj/resource.vls"});
}

// A supply and a tank mix loaded in a container that is then removed from
// the equipment record stay in the saved job, in their container, with
// their quantities and fills: the finish still charges them.
TEST_F(JobFileTest, LoadsOfAContainerRemovedFromTheEquipmentRecordStayInTheSavedJob) {
  {
    auto job = StartJob();
    job->SetFieldId(field_->GetId());
    CJobRegion* r1 = job->AddOperation(nullptr);
    CJobEquipment* sprayer = r1->AddEquipment(sprayer_);
    CJobSupply* potash = r1->AddSupply(potash_, sprayer, 0x3102, false);
    potash->m_expectedRate = 4.0;
    potash->AddFill(200.0, 0.0, Ac(0), 0.0);
    r1->AddSupply(urea_, sprayer, 0x3101, false)->AddFill(50.0, 0.0, Ac(0), 0.0);
    r1->AddTankMix(mix_, sprayer, 0x3102, false)->AddFill(30.0, 0.0, Ac(0), 0.0);
    sprayer_->GetContainers().RemoveTail();  // "Rear" leaves the record
    ASSERT_EQ(sprayer_->FindContainer(0x3102), nullptr);
    ASSERT_TRUE(job->WriteOperationFile(kJobPath)) << job->GetFileError();
  }
  auto job = ReadJob(kJobPath);
  ASSERT_EQ(job->GetRegionCount(), 1);
  ASSERT_EQ(job->GetRegion(1)->GetEquipment().size(), 1u);
  const CJobEquipment& sprayer = *job->GetRegion(1)->GetEquipment()[0];
  ASSERT_EQ(sprayer.GetSupplies().size(), 2u);
  const CJobSupply* potash = nullptr;
  // Searches by record id because the order has changed: containers still on the record are
  // written first, so urea in 0x3101 now comes before potash in 0x3102, although potash was added
  // first.
  for (const auto& supply : sprayer.GetSupplies())
    if (supply->GetRecordId() == 0x4002) potash = supply.get();
  ASSERT_NE(potash, nullptr) << Read(kJobPath);
  EXPECT_EQ(potash->GetContainerId(), 0x3102u);
  EXPECT_EQ(potash->m_expectedRate, 4.0);
  EXPECT_EQ(potash->GetFills().size(), 1u);
  EXPECT_EQ(potash->GetTotalQty(), 200.0);
  EXPECT_EQ(potash->GetCurrentQty(), 200.0);
  ASSERT_EQ(sprayer.GetTankMixes().size(), 1u);
  EXPECT_EQ(sprayer.GetTankMixes()[0]->GetContainerId(), 0x3102u);
  EXPECT_EQ(sprayer.GetTankMixes()[0]->GetTotalQty(), 30.0);
  ExpectXmlValid({"Projects/North.prj/Jobs/job1.vop", "Projects/North.prj/lastop.xml"});
}

// A job that reads a second file (a work order's job opened after all, a
// job read again) holds that file alone: its save is one document that reads.
TEST_F(JobFileTest, ASecondFileReadIntoAJobTakesThePlaceOfTheFirst) {
  constexpr const char16_t* kOther = u"\\Projects\\North.prj\\Jobs\\job2.vop";
  // Two files that differ in their layer name, so that anything left over from the first load
  // shows up in the second job's layers or saved text.
  for (const auto& [path, layer] : {std::pair{kJobPath, u"a.shp"}, std::pair{kOther, u"b.shp"}}) {
    auto job = StartJob();
    job->SetFieldId(field_->GetId());
    job->GetLayers().push_back({layer, 3});
    job->AddOperation(nullptr);
    ASSERT_TRUE(job->WriteOperationFile(path)) << job->GetFileError();
  }
  auto job = ReadJob(kJobPath);
  job->LoadOperationFile(kOther);
  Refetch();
  ASSERT_EQ(job->GetLayers().size(), 1u);
  EXPECT_EQ(job->GetLayers()[0].file, CString(u"b.shp"));
  EXPECT_EQ(job->GetLoadedPath(), CString(kOther));
  ASSERT_TRUE(job->WriteOperationFile(kOther)) << job->GetFileError();
  ExpectXmlValid({"Projects/North.prj/Jobs/job2.vop"});
  EXPECT_EQ(Read(kOther).find("a.shp"), std::string::npos) << Read(kOther);
}

// Each case writes its text as a work order, reads it, saves the job under the job path and hands
// the check both the job and the saved text. A check can so tell what was understood on reading
// from what was put out on writing.
TEST_F(JobFileTest, WorkOrderReading) {
  struct Case {
    const char* name;
    const char* text;
    bool vraModule;
    std::function<void(CJobBase&, const std::string& saved)> check;
  };
  const Case cases[] = {
      {"capital root, layers", "<VOP id='0x00001234'><LAYER_LIST><layer><filename>a.shp</filename></layer>"
       "<layer type='2'><filename/></layer><note/></LAYER_LIST></VOP>", true,
       [](CJobBase& job, const std::string&) {
         EXPECT_EQ(job.GetJobId(), 0x1234u);
         ASSERT_EQ(job.GetLayers().size(), 2u);
         // A layer without a type attribute reads as type 3. The second layer is kept although its
         // file name is empty, and the note element between them and the list's end is passed
         // over, which makes two layers.
         EXPECT_EQ(job.GetLayers()[0].type, 3);
         EXPECT_EQ(job.GetLayers()[1].file, CString());
         EXPECT_TRUE(job.m_sampleMap);
       }},
      {"module off", "<vop><VRA VRA='1'><vrt_type>2</vrt_type></VRA></vop>", false,
       [](CJobBase& job, const std::string& saved) {
         EXPECT_FALSE(job.m_vra);
         EXPECT_NE(saved.find("<VRA VRA='0'>"), std::string::npos) << saved;
       }},
      {"kind from file", "<vop><VRA VRA='1'><vrt_type>0</vrt_type><file>rx.shp</file></VRA></vop>", true,
       [](CJobBase& job, const std::string&) {
         EXPECT_TRUE(job.m_vra);
         // The stored kind 0 is replaced by one worked out from the content: a file name gives
         // kind 2 and a layer of type 1. The next case has neither a kind nor a file and gives
         // kind 1.
         EXPECT_EQ(job.m_vrtType, 2);
         ASSERT_EQ(job.GetLayers().size(), 1u);
         EXPECT_EQ(job.GetLayers()[0].type, 1);
       }},
      {"sensor kind", "<vop><VRA VRA='1'/></vop>", true,
       [](CJobBase& job, const std::string&) { EXPECT_EQ(job.m_vrtType, 1); }},
      {"old sample layer", "<vop><VRA VRA='1'/><layer><file>soil.shp</file></layer></vop>", true,
       [](CJobBase& job, const std::string& saved) {
         EXPECT_FALSE(job.m_vra);
         ASSERT_EQ(job.GetLayers().size(), 1u);
         EXPECT_EQ(job.GetLayers()[0].type, 2);
         // The searched text ends with the closing tag of the old file element. The same name
         // saved in a filename element does not match it, so this fails only if the old form is
         // written again.
         EXPECT_EQ(saved.find("soil.shp</file>"), std::string::npos);
       }},
      {"first op only, foreign kept",
       "<vop><custom a='1'><x>keep me</x></custom><op_list><op><field>0x00006001</field>"
       "<region_list><region id='40'/><region id='41'/></region_list></op><op><field>0x00000001</field></op>"
       "</op_list></vop>",
       true,
       [](CJobBase& job, const std::string& saved) {
         EXPECT_EQ(job.GetFieldId(), 0x6001u);
         EXPECT_EQ(job.GetRegionCount(), 2);
         EXPECT_EQ(job.GetRegion(1)->GetId(), 40);
         // The next number comes from the count of regions, 2, and not from the ids 40 and 41 in
         // the file.
         EXPECT_EQ(job.GetNextRegionNumber(), 3);
         EXPECT_NE(saved.find("<x>keep me</x>"), std::string::npos) << saved;
         // First and last match at the same position means that a single op element was saved; the
         // second operation of the work order is dropped.
         EXPECT_EQ(saved.find("<op>"), saved.rfind("<op>"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since an earlier one may have switched the module off.
    SetVraModuleOn(c.vraModule);
    Write(kOrderPath, c.text);
    auto job = ReadJob(kOrderPath);
    ASSERT_TRUE(job->WriteOperationFile(kJobPath)) << job->GetFileError();
    c.check(*job, Read(kJobPath));
  }
  ExpectXmlValid({"Projects/North.prj/Jobs/job1.vop"});
  EXPECT_EQ(Read(kOrderPath), cases[std::size(cases) - 1].text);  // a work order is never written
}

TEST_F(JobFileTest, DamagedFileReadsAsDefaultsAndAFailedSaveIsReported) {
  Write(kOrderPath, "<other><vop>");
  auto job = ReadJob(kOrderPath);
  EXPECT_FALSE(job->GetFileError().IsEmpty());
  EXPECT_EQ(RootOrder(*job), (std::vector<std::string>{"vls", "op_list"}));
  EXPECT_FALSE(job->WriteOperationFile(u"\\Projects\\North.prj\\NoSuchFolder\\job.vop"));
  EXPECT_FALSE(job->GetFileError().IsEmpty());
  // The same job that just failed to save is written to a folder that exists: a failed save must
  // leave the job able to be saved elsewhere.
  ASSERT_TRUE(job->WriteOperationFile(kJobPath));
  ExpectXmlValid({"Projects/North.prj/Jobs/job1.vop"});
}

// A copy of a job file cut inside its region list (a card pulled during a
// copy): the reader says the file is damaged and keeps the regions written
// whole before the cut; the region the cut runs through is not taken as one.
TEST_F(JobFileTest, ACutCopyKeepsTheWholeRegionsOnly) {
  {
    auto job = StartJob();
    job->SetFieldId(field_->GetId());
    for (int i = 1; i <= 3; ++i) {
      // Hours of 1, 2, 3 and stop areas of 2, 4, 6 acres make each region recognisable, so a
      // region read with another's values would be noticed.
      job->AddOperation(nullptr)->AddPerson(anna_)->m_hours = i;
      job->SetStopArea(Ac(2.0 * i));
      Advance(60);
    }
    ASSERT_TRUE(job->WriteOperationFile(kJobPath)) << job->GetFileError();
  }
  const std::string whole = Read(kJobPath);
  std::vector<size_t> starts, ends;
  // The space at the end of the search text keeps region_list from matching, and the id attribute
  // guarantees that a region's tag has it.
  for (size_t p = whole.find("<region "); p != std::string::npos; p = whole.find("<region ", p + 1)) starts.push_back(p);
  for (size_t p = whole.find("</region>"); p != std::string::npos; p = whole.find("</region>", p + 1)) ends.push_back(p);
  ASSERT_EQ(starts.size(), 3u) << whole;
  ASSERT_EQ(ends.size(), 3u) << whole;
  // Where each file ends and how many regions are then whole: 20 bytes into the first region, 0;
  // just before the second one's closing tag, 1; halfway through the third, 2; 3 bytes into the
  // third's closing tag, still 2; and past that tag, which is 9 bytes long, 3. A region counts
  // only once its closing tag is complete.
  const struct {
    size_t size;
    int regions;
  } cuts[] = {{starts[0] + 20, 0}, {ends[1] - 2, 1}, {(starts[2] + ends[2]) / 2, 2}, {ends[2] + 3, 2}, {ends[2] + 10, 3}};
  const std::u16string cutPath = u"\\Projects\\North.prj\\Jobs\\cut.vop";
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.size);
    Write(cutPath.c_str(), whole.substr(0, cut.size));
    auto job = ReadJob(cutPath.c_str());
    EXPECT_FALSE(job->GetFileError().IsEmpty());
    // The field is written ahead of the region list, so it survives even the earliest cut.
    EXPECT_EQ(job->GetFieldId(), field_->GetId());
    ASSERT_EQ(job->GetRegionCount(), cut.regions);
    for (int i = 1; i <= cut.regions; ++i) {
      EXPECT_EQ(job->GetRegion(i)->GetStopArea().GetValue(), 2.0 * i);
      ASSERT_EQ(job->GetRegion(i)->GetPeople().size(), 1u);
      EXPECT_EQ(job->GetRegion(i)->GetPeople()[0]->m_hours, i);
    }
  }
}

// A copy of a job file cut inside the master data it carries: the record the
// cut runs through is not taken over the project's whole one (a sprayer with
// one of its two tanks, a person without a name), and the next save of the
// job writes the whole records into it again.
TEST_F(JobFileTest, ACutCopyInsideItsMasterDataKeepsTheWholeRecords) {
  {
    auto job = StartJob();
    CJobRegion* region = job->AddOperation(nullptr);
    region->AddPerson(anna_);
    region->AddEquipment(sprayer_);
    ASSERT_TRUE(job->WriteOperationFile(kJobPath)) << job->GetFileError();
  }
  const std::string whole = Read(kJobPath);
  // The master data is saved ahead of the operations, so the first match is the equipment record
  // and not the region's entry, which can carry the same id. The same holds for the person below.
  const size_t sprayer = whole.find("<equipment id='0x00003001'");
  const size_t anna = whole.find("<people id='0x00002001'");
  ASSERT_NE(sprayer, std::string::npos) << whole;
  ASSERT_NE(anna, std::string::npos) << whole;
  // The first cut falls right after the first container's closing tag, 12 bytes long, and leaves a
  // sprayer with one tank. The second stops after "An", in the middle of the person's name.
  const size_t cuts[] = {whole.find("</container>", sprayer) + 12, whole.find("Anna", anna) + 2};
  const std::u16string cutPath = u"\\Projects\\North.prj\\Jobs\\cut.vop";
  for (const size_t cut : cuts) {
    SCOPED_TRACE(whole.substr(0, cut).substr(cut - 40));
    Write(cutPath.c_str(), whole.substr(0, cut));
    auto job = ReadJob(cutPath.c_str());
    EXPECT_FALSE(job->GetFileError().IsEmpty());
    ASSERT_NE(sprayer_, nullptr);
    EXPECT_EQ(sprayer_->GetContainers().count(), 2);
    ASSERT_NE(anna_, nullptr);
    EXPECT_EQ(anna_->GetDesc(), u"Anna");
    job->AddOperation(nullptr)->AddEquipment(sprayer_);
    ASSERT_TRUE(job->WriteOperationFile(cutPath.c_str())) << job->GetFileError();
    const std::string saved = Read(cutPath.c_str());
    const size_t kept = saved.find("<equipment id='0x00003001'");
    ASSERT_NE(kept, std::string::npos) << saved;
    // "Rear" is the second tank, which the first cut had removed from the file. Finding it after
    // the sprayer's tag shows that the save took the record from the project's lists and not from
    // the cut document.
    EXPECT_NE(saved.find("Rear", kept), std::string::npos) << saved;
  }
}

// A copy of the last operation cut inside an equipment entry: the people
// written whole before it are preset, the equipment the cut runs through is
// not (not even with the supplies read before the cut).
TEST_F(JobFileTest, ACutCopyOfTheLastOperationPresetsItsWholeEntriesOnly) {
  {
    auto job = StartJob();
    CJobRegion* region = job->AddOperation(nullptr);
    region->AddPerson(anna_);
    CJobEquipment* sprayer = region->AddEquipment(sprayer_);
    region->AddSupply(urea_, sprayer, 0x3101, false)->m_expectedRate = 3.0;
    region->AddSupply(potash_, sprayer, 0x3101, false)->m_expectedRate = 4.25;
    ASSERT_TRUE(job->WriteLastOp(region));
  }
  Refetch();
  const std::u16string path = u"\\Projects\\North.prj\\lastop.xml";
  const std::string whole = Read(path.c_str());
  // Both supplies are in the same container, and a new load goes in after the others of its
  // container, so the last rate in the file is the potash's.
  const size_t potash = whole.rfind("<expected_rate>");
  ASSERT_NE(potash, std::string::npos) << whole;
  // The cuts end 14 bytes past the opening of the equipment list; two characters into the potash
  // rate, as the opening tag takes 15; inside the equipment's closing tag; and exactly after that
  // tag, 12 bytes long. Only the last leaves a whole entry. The people list comes earlier in the
  // file, so one person is expected each time.
  const struct {
    size_t size;
    size_t equipment;
  } cuts[] = {{whole.find("<equipment_list>") + 30, 0}, {potash + 17, 0}, {whole.find("</equipment>") + 5, 0},
              {whole.find("</equipment>") + 12, 1}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.size);
    Write(path.c_str(), whole.substr(0, cut.size));
    auto job = NewJob();
    CJobRegion* region = job->AddOperation(nullptr);
    CXmlDocument document;
    // Load reports the damage but leaves what it could parse in the document, and ReadLastOp is
    // meant to work with that remainder.
    EXPECT_FALSE(document.Load(path.c_str()));
    job->ReadLastOp(region, document);
    ASSERT_EQ(region->GetPeople().size(), 1u);
    ASSERT_EQ(region->GetEquipment().size(), cut.equipment);
  }
}

// ---- lastop.xml and jobconditions.xml --------------------------------------------------

TEST_F(JobFileTest, ConditionsPassToAJobStartedOnTheStopDay) {
  {
    auto job = StartJob();
    job->SetOperationTypeId(0x0064);
    job->GetWeather().m_temperature = 18;
    job->GetWeather().m_isSet = true;
    job->GetFieldConditions().m_soilType = 0x11;
    job->GetFieldConditions().m_isSet = true;
    job->WriteConditions();
    // Without a stop time the conditions are dated 0. That matches no start day, so the job below
    // that calls ReadConditions gets no weather from the file.
    EXPECT_NE(Read(u"\\Projects\\North.prj\\jobconditions.xml").find("<date>0</date>"), std::string::npos);
    EXPECT_EQ(NewJob()->GetWeather().m_temperature, 0);
    auto early = NewJob();
    early->ReadConditions();
    EXPECT_FALSE(early->GetWeather().m_isSet);
    job->m_stopTime = platform::UtcNow();
    job->GetWeather().m_isSet = false;  // unset weather leaves the stored one
    job->GetWeather().m_temperature = 30;
    job->WriteConditions();
  }
  const std::string text = Read(u"\\Projects\\North.prj\\jobconditions.xml");
  EXPECT_NE(text.find("<date>20260303</date>"), std::string::npos) << text;
  struct Case {
    DWORD type;
    int dayShift;
    bool weather, conditions;
  };
  // The stored set is for type 0x0064 on the stop day. A job with no type or the same type takes
  // both parts; another type, 0x0065, takes the weather alone; a start one day later takes
  // neither.
  const Case cases[] = {
      {kRecordIdNone, 0, true, true}, {0x0064, 0, true, true}, {0x0065, 0, true, false}, {0x0064, 1, false, false}};
  for (const Case& c : cases) {
    auto job = NewJob();
    job->SetOperationTypeId(c.type);
    job->m_startTime += c.dayShift * 86400;
    job->ReadConditions();
    EXPECT_EQ(job->GetWeather().m_temperature, c.weather ? 18 : 0) << c.type;
    EXPECT_EQ(job->GetFieldConditions().m_soilType, c.conditions ? 0x11u : kRecordIdNone) << c.type;
  }
}

// A copy of the conditions file cut short: a job started on the day takes
// the weather and field conditions the file holds whole, never the first
// values of one the cut runs through; the next save does not write a cut
// element back as a whole one.
TEST_F(JobFileTest, ACutCopyOfTheConditionsPresetsTheWholeOnesOnly) {
  const std::u16string path = u"\\Projects\\North.prj\\jobconditions.xml";
  {
    auto job = StartJob();
    job->SetOperationTypeId(0x0064);
    job->GetWeather() = CWeatherConditions{18, 40, 12, 20, kRecordIdNone, kRecordIdNone, true};
    job->GetFieldConditions() = CFieldConditions{0x11, 0x12, 0x13, 0x14, true};
    job->m_stopTime = platform::UtcNow();
    ASSERT_TRUE(job->WriteConditions());
  }
  const std::string whole = Read(path.c_str());
  const size_t weather = whole.find("<weather");
  const size_t conditions = whole.find("<fieldcond");
  ASSERT_NE(weather, std::string::npos) << whole;
  ASSERT_NE(conditions, std::string::npos) << whole;
  // The cuts end two digits into the date; after the temperature, the first value inside the
  // weather; after the whole weather; after the soil type inside the field conditions; and after
  // the whole field conditions. The added numbers are the lengths of the closing tags, so a part
  // is expected exactly when its own closing tag is in the file.
  const struct {
    size_t size;
    bool weather, conditions;
  } cuts[] = {{whole.find("<date>") + 8, false, false},
              {whole.find("</temperature>", weather) + 14, false, false},
              {whole.find("</weather>") + 10, true, false},
              {whole.find("</soiltype>", conditions) + 11, true, false},
              {whole.find("</fieldcond>") + 12, true, true}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(whole.substr(0, cut.size));
    // Even the last cut leaves the root element open, so no case may amount to the complete file.
    ASSERT_LT(cut.size, whole.size());
    Write(path.c_str(), whole.substr(0, cut.size));
    // Used twice, on the cut file and again after another job has rewritten it, with the same
    // expectations: the rewrite may neither lose a whole part nor complete a cut one.
    auto expect = [&](const char* when) {
      SCOPED_TRACE(when);
      auto job = NewJob();
      job->SetOperationTypeId(0x0064);
      job->ReadConditions();
      EXPECT_EQ(job->GetWeather().m_isSet, cut.weather);
      EXPECT_EQ(job->GetWeather().m_temperature, cut.weather ? 18 : 0);
      EXPECT_EQ(job->GetWeather().m_humidity, cut.weather ? 40 : 0);
      EXPECT_EQ(job->GetFieldConditions().m_isSet, cut.conditions);
      EXPECT_EQ(job->GetFieldConditions().m_soilType, cut.conditions ? 0x11u : kRecordIdNone);
      EXPECT_EQ(job->GetFieldConditions().m_growthStage, cut.conditions ? 0x14u : kRecordIdNone);
    };
    expect("read");
    // A job of the same day that set neither saves: what was whole stays.
    auto job = NewJob();
    job->SetOperationTypeId(0x0064);
    job->m_stopTime = platform::UtcNow();
    ASSERT_TRUE(job->WriteConditions());
    ExpectXmlValid({"Projects/North.prj/jobconditions.xml"});
    expect("saved again");
  }
}

TEST_F(JobFileTest, LastOperationStartsTheNextJobsRegion) {
  sprayer_->SetMetered(true);
  lists_->GetEquipmentList()->Add(u"Spreader", 0x3002);
  {
    auto job = StartJob();
    // With no crop stored, the next job has to ask for one, which leads to the Select Crop dialog
    // scripted further down.
    job->SetCropId(kRecordIdNone);
    CJobRegion* region = job->AddOperation(nullptr);
    region->AddPerson(anna_);
    CJobEquipment* sprayer = region->AddEquipment(sprayer_);
    // The meter reading at the end of this operation becomes both the start and the end reading of
    // the next job's entry.
    sprayer->m_endMeter = 250.0;
    CJobSupply* urea = region->AddSupply(urea_, sprayer, 0x3101, false);
    urea->m_expectedRate = 3.0;
    urea->SetCarrier(carrier_->GetId());
    urea->m_carrierRate = 7.0;
    region->AddSupply(potash_, sprayer, 0x3101, false)->m_expectedRate = 4.0;
    region->AddTankMix(mix_, sprayer, kRecordIdNone, false);
    job->GetHarvest().SetCrop(true, crop_);
    job->SetOperationTypeId(0x0064);
    ASSERT_TRUE(job->WriteLastOp(region));
  }
  Refetch();
  ExpectXmlValid({"Projects/North.prj/lastop.xml"});
  auto job = NewJob();
  job->ReadLastOpIds();
  EXPECT_EQ(job->GetOperationTypeId(), 0x64u);
  EXPECT_EQ(job->GetCropId(), kRecordIdNone);

  // The mix is gone from its list meanwhile; the Select Crop dialog is cancelled.
  lists_->GetTankMixList()->Remove(mix_);
  CJobRegion* region = job->AddOperation(nullptr);
  // Present before the last operation is read and gone afterwards: reading it replaces the
  // region's people instead of adding to them.
  region->AddPerson(ben_);
  CXmlDocument document;
  document.Load(u"\\Projects\\North.prj\\lastop.xml");
  // The dialog opens inside ReadLastOp, so its answer has to be scripted before that call.
  platform::test::ScriptDialog(IDD_ADD_EDIT, [](platform::test::DialogDriver& d) { d.Press(IDCANCEL); });
  job->ReadLastOp(region, document);
  ASSERT_EQ(region->GetPeople().size(), 1u);
  EXPECT_EQ(region->GetPeople()[0]->GetPerson(), anna_);
  ASSERT_EQ(region->GetEquipment().size(), 1u);
  const CJobEquipment& sprayer = *region->GetEquipment()[0];
  EXPECT_EQ(sprayer.m_startMeter, 250.0);
  EXPECT_EQ(sprayer.m_endMeter, 250.0);
  ASSERT_EQ(sprayer.GetSupplies().size(), 2u);
  EXPECT_TRUE(sprayer.GetTankMixes().empty());
  EXPECT_EQ(sprayer.GetSupplies()[0]->GetCarrier(), carrier_);
  EXPECT_EQ(sprayer.GetSupplies()[0]->m_carrierRate, 7.0);
  EXPECT_EQ(sprayer.GetSupplies()[1]->GetCarrier(), nullptr);
  EXPECT_EQ(sprayer.GetSupplies()[1]->m_expectedRate, 4.0);
  // Cancelling the crop choice leaves the people and equipment preset but takes no harvest over.
  EXPECT_FALSE(job->GetHarvest().HasHarvest());

  // The crop chosen in Select Crop is the job's; its commodity, which has
  // no conversion yet, opens its setup; the harvest is taken over.
  commodity_->SetUnitConv(0.0);
  platform::test::ScriptDialog(IDD_ADD_EDIT, [](platform::test::DialogDriver& d) {
    CTreeCtrl& tree = dynamic_cast<CAddEditDlg*>(CWnd::FromHandle(d.Window()))->Tree();
    std::string why;
    EXPECT_TRUE(touch_day::TapTreePath({tree.GetItemText(tree.GetRootItem()), u"2026 Wheat"}, &why)) << why;
    d.Press(IDOK);
  });
  bool commoditySetup = false;
  platform::test::ScriptDialog(IDD_COMMODITY, [&](platform::test::DialogDriver& d) {
    commoditySetup = true;
    d.Press(IDCANCEL);
  });
  // Reads the same document into the same region again, so the two runs differ just in the dialog
  // answers and the commodity's conversion.
  job->ReadLastOp(region, document);
  EXPECT_EQ(job->GetCrop(), crop_);
  EXPECT_TRUE(commoditySetup);
  EXPECT_TRUE(job->GetHarvest().HasHarvest());
}

}  // namespace
