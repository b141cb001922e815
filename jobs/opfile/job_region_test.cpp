/*
 * Drives jobs through chains of operation regions and checks what reaches the earlier regions when
 * a person, an equipment or a load leaves. Most cases follow one path: add entries to a region,
 * let AddOperation carry them into the next, set areas and elapsed time, then remove an entry or
 * call a Distribute method and read the shares back. The base fixture supplies the records and a
 * clock that moves by Advance. The later load fixture starts with a job whose first region already
 * holds the sprayer, because loads hang on an equipment entry and share items in the job's supply
 * table.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/formats/xml_document.h"
#include "jobs/opfile/jobs_test_env.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "platform/ui/testhooks.h"

namespace {

class JobRegionTest : public JobRecordsTest {
 protected:
  // Regions of the given covered hectares, each one operation after the last.
  CJobRegion* Regions(CJobBase& job, CJobRegion* region, std::initializer_list<double> hectares, int secondsEach) {
    // Areas are running totals over the job, not sizes per region. For {2, 1, 1} the regions run
    // 0-2, 2-3 and 3-4 ha, so stop minus start gives back the listed figures.
    double at = 0.0;
    for (double covered : hectares) {
      region = job.AddOperation(region);
      region->SetStartArea(Ha(at));
      at += covered;
      region->SetStopArea(Ha(at));
      region->SetElapsed(secondsEach);
    }
    // One more operation follows the listed ones. The returned region carries the entries on but
    // has no area or time yet, so removing an entry from it settles the regions before it.
    return job.AddOperation(region);
  }
};

TEST_F(JobRegionTest, PersonHoursSpreadOverTheChainByArea) {
  auto job = NewJob();
  CJobRegion* first = job->AddOperation(nullptr);
  first->AddPerson(anna_);
  // GetRegion counts from 1: region 1 is the empty first one, 2 to 4 get the listed areas, and 5
  // is the one returned here.
  CJobRegion* current = Regions(*job, first, {2, 1, 1}, 3600);
  ASSERT_EQ(job->GetRegionCount(), 5);
  // The first region did not cover any area; its own chain link counts too.
  ASSERT_TRUE(current->RemovePerson(current->FindPerson(anna_)));
  EXPECT_EQ(current->GetPeople().size(), 0u);
  // 3 regions of an hour each (and the first of none): 3 hours over 2/1/1 ha.
  EXPECT_NEAR(job->GetRegion(2)->FindPerson(anna_)->m_hours, 1.5, 1e-9);
  // 3 hours x 1 ha / 4 ha in total = 0.75; the 2 ha region before it gets 3 x 2 / 4 = 1.5.
  EXPECT_NEAR(job->GetRegion(3)->FindPerson(anna_)->m_hours, 0.75, 1e-9);
  EXPECT_NEAR(job->GetRegion(4)->FindPerson(anna_)->m_hours, 0.75, 1e-9);
  EXPECT_EQ(job->GetRegion(1)->FindPerson(anna_)->m_hours, 0.0);
}

TEST_F(JobRegionTest, FourHoursOverTwoOneOneHectares) {
  auto job = NewJob();
  CJobRegion* r1 = job->AddOperation(nullptr);
  r1->AddPerson(anna_);
  CJobRegion::DistributePersonHours(nullptr, nullptr, 4.0);  // nothing to spread
  // Setting the stop areas is enough, since a new operation starts where the last one stopped: 2,
  // 3 and 4 as running totals cover 2, 1 and 1 ha.
  r1->SetStopArea(Ha(2));
  CJobRegion* r2 = job->AddOperation(r1);
  r2->SetStopArea(Ha(3));
  CJobRegion* r3 = job->AddOperation(r2);
  r3->SetStopArea(Ha(4));
  // Called directly, the spread includes the region passed in, so r3 takes its own share.
  // RemovePerson, in contrast, settles the regions before the one the person leaves.
  CJobRegion::DistributePersonHours(r3, r3->FindPerson(anna_), 4.0);
  EXPECT_NEAR(r1->FindPerson(anna_)->m_hours, 2.0, 1e-9);
  EXPECT_NEAR(r2->FindPerson(anna_)->m_hours, 1.0, 1e-9);
  EXPECT_NEAR(r3->FindPerson(anna_)->m_hours, 1.0, 1e-9);

  // Regions that covered nothing share the hours by their time: the hour
  // of b is b's, and a, of no time, is charged none.
  auto idle = NewJob();
  CJobRegion* a = idle->AddOperation(nullptr);
  // The 7 hours are there to be overwritten: a spread replaces what an entry held and does not add
  // to it, so a ends at 0 below.
  a->AddPerson(ben_)->m_hours = 7.0;
  CJobRegion* b = idle->AddOperation(a);
  b->SetElapsed(3600);
  CJobRegion* c = idle->AddOperation(b);
  // The chain behind c is b with 3600 seconds and a with none. That makes 1 hour in total, and
  // with no area to weigh by, the time decides the shares.
  ASSERT_TRUE(c->RemovePerson(c->FindPerson(ben_)));
  EXPECT_EQ(a->FindPerson(ben_)->m_hours, 0.0);
  EXPECT_NEAR(b->FindPerson(ben_)->m_hours, 1.0, 1e-9);
  // The first region has nothing earlier to charge.
  ASSERT_TRUE(a->RemovePerson(a->FindPerson(ben_)));
  // An entry is matched against the region's own list, so a refuses one that belongs to b, even
  // though both stand for the same person.
  EXPECT_FALSE(a->RemovePerson(b->FindPerson(ben_)));
}

// A charge the user confirms is stored whatever the run covered: by area,
// else by time, else wholly on the region it was confirmed for.
TEST_F(JobRegionTest, AChargeOverRegionsThatCoveredNoAreaIsKept) {
  struct Case {
    const char* what;
    double hectares[2];
    LONG seconds[2];
    double expected[2];  // of the first region, then of the second (the one confirmed)
  };
  // Each row spreads 4 units. By area it is 4 x 1/4 and 4 x 3/4; the equal times would have given
  // 2 and 2, which shows that area goes first. By time it is 4 x 3600/4800 = 3 and 4 x 1200/4800 =
  // 1.
  const Case cases[] = {
      {"by area", {1, 3}, {600, 600}, {1.0, 3.0}},
      {"no area: by time", {0, 0}, {3600, 1200}, {3.0, 1.0}},
      {"no area, no time: the confirmed region", {0, 0}, {0, 0}, {0.0, 4.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto job = NewJob();
    CJobRegion* r1 = job->AddOperation(nullptr);
    r1->AddPerson(anna_);
    r1->AddEquipment(sprayer_);
    r1->SetStopArea(Ha(c.hectares[0]));
    r1->SetElapsed(c.seconds[0]);
    CJobRegion* r2 = job->AddOperation(r1);
    r2->SetStartArea(Ha(c.hectares[0]));
    r2->SetStopArea(Ha(c.hectares[0] + c.hectares[1]));
    r2->SetElapsed(c.seconds[1]);
    // Both calls get the entry of the later region; the entries in r1 are reached through the
    // previous links by their record. Hours and equipment quantity must follow the same rule,
    // hence one set of expected values.
    CJobRegion::DistributePersonHours(r2, r2->FindPerson(anna_), 4.0);
    CJobRegion::DistributeEquipmentCharge(r2, r2->FindEquipment(sprayer_), 4.0);
    EXPECT_NEAR(r1->FindPerson(anna_)->m_hours, c.expected[0], 1e-9);
    EXPECT_NEAR(r2->FindPerson(anna_)->m_hours, c.expected[1], 1e-9);
    EXPECT_NEAR(r1->FindEquipment(sprayer_)->m_quantity, c.expected[0], 1e-9);
    EXPECT_NEAR(r2->FindEquipment(sprayer_)->m_quantity, c.expected[1], 1e-9);
  }
}

TEST_F(JobRegionTest, MeteredEquipmentChargedInHours) {
  sprayer_->SetMetered(true);
  sprayer_->SetChargeUnit(lists_->GetChargeUnitList()->FindById(98));
  auto job = NewJob();
  CJobRegion* r1 = job->AddOperation(nullptr);
  CJobEquipment* entry = r1->AddEquipment(sprayer_);
  EXPECT_NEAR(job->GetOpWidth(), 40.0, 1e-6);  // widened to the sprayer
  // The meter reading belongs to the entry of the first region, which stays in r1 after the
  // sprayer leaves r2. That keeps this pointer usable for the checks at the end.
  entry->m_startMeter = 100.0;
  r1->SetStopArea(Ha(1));
  r1->SetElapsed(5400);
  CJobRegion* r2 = job->AddOperation(r1);
  ASSERT_TRUE(r2->RemoveEquipment(r2->FindEquipment(sprayer_)));
  // 5400 seconds are 1.5 hours, so the meter goes from 100 to 101.5. The reading is stored on the
  // entry and also on the equipment record as its last meter value.
  EXPECT_NEAR(entry->m_endMeter, 101.5, 1e-9);
  EXPECT_NEAR(sprayer_->GetLastMeterValue(), 101.5, 1e-9);
  EXPECT_TRUE(sprayer_->IsChanged());
  EXPECT_NEAR(entry->m_quantity, 1.5, 1e-9);
}

// With job quantities confirmed, an entry that leaves a region charged opens
// Units Charged over the earlier region's entry: cancelled, the entry stays;
// confirmed, it goes.
TEST_F(JobRegionTest, UnitsChargedDecidesWhetherAChargedEntryLeaves) {
  struct Case {
    const char* kind;
    // Puts the entry into the first region, which the second carries on.
    std::function<void(CJobRegion& first)> add;
    // Removes it from the second region; true when it went.
    std::function<bool(CJobRegion& second)> remove;
  };
  // Carried-over entries are separate objects per region, so the removers look theirs up in the
  // region they are given. The && order matters too: the check that the entry is gone has to run
  // after the removal.
  const Case cases[] = {
      {"person", [&](CJobRegion& r1) { r1.AddPerson(anna_); },
       [&](CJobRegion& r2) { return r2.RemovePerson(r2.FindPerson(anna_)) && r2.FindPerson(anna_) == nullptr; }},
      {"equipment", [&](CJobRegion& r1) { r1.AddEquipment(sprayer_); },
       [&](CJobRegion& r2) {
         return r2.RemoveEquipment(r2.FindEquipment(sprayer_)) && r2.FindEquipment(sprayer_) == nullptr;
       }},
      {"supply", [&](CJobRegion& r1) { r1.AddSupply(urea_, r1.AddEquipment(sprayer_), kRecordIdNone, false); },
       [&](CJobRegion& r2) {
         CJobEquipment* sprayer = r2.FindEquipment(sprayer_);
         return sprayer && sprayer->GetSupplies().size() == 1 &&
                r2.RemoveSupply(sprayer->GetSupplies()[0].get(), sprayer) && sprayer->GetSupplies().empty();
       }},
      {"tank mix", [&](CJobRegion& r1) { r1.AddTankMix(mix_, r1.AddEquipment(sprayer_), kRecordIdNone, false); },
       [&](CJobRegion& r2) {
         CJobEquipment* sprayer = r2.FindEquipment(sprayer_);
         return sprayer && sprayer->GetTankMixes().size() == 1 &&
                r2.RemoveTankMix(sprayer->GetTankMixes()[0].get(), sprayer) && sprayer->GetTankMixes().empty();
       }},
  };
  GetAppSettings()->m_userPrefs.m_ConfirmJobQtys = true;
  for (const Case& c : cases) {
    for (const int answer : {IDCANCEL, IDOK}) {
      // Without this flag the IDOK round would also pass if no dialog opened at all, because the
      // entry would simply leave.
      bool asked = false;
      // The script has to be in place before the removal, since the dialog opens inside that call.
      platform::test::ScriptDialog(IDD_UNITS_CHARGED, [&](platform::test::DialogDriver& d) {
        asked = true;
        d.Press(answer);
      });
      // A fresh job for each answer keeps charges and entries of one round out of the next.
      auto job = NewJob();
      CJobRegion* r1 = job->AddOperation(nullptr);
      c.add(*r1);
      CJobRegion* r2 = job->AddOperation(r1);
      EXPECT_EQ(c.remove(*r2), answer == IDOK) << c.kind << " " << answer;
      EXPECT_TRUE(asked) << c.kind;
    }
  }
}

TEST_F(JobRegionTest, ElapsedTimeCountsUpToTheStopTime) {
  auto job = NewJob();
  CJobRegion* region = job->AddOperation(nullptr);
  CXmlDocument document;
  // Writing a region also brings its elapsed time up to date, which is why WriteXml is not const.
  // This first write happens before the clock moves, the second one 60 seconds later.
  region->WriteXml(*document.GetRoot()->AddChild(u"region"));
  Advance(60);
  region->WriteXml(*document.GetRoot()->AddChild(u"region"));
  EXPECT_EQ(region->GetElapsed(), 60);
  // The stop time lies 30 seconds ahead while the clock then moves 120, so just 30 are added: 60 +
  // 30 = 90.
  region->SetStopTime(platform::UtcNow() + 30);
  Advance(120);
  region->UpdateElapsed();
  EXPECT_EQ(region->GetElapsed(), 90);
  platform::SetVirtualClock(true, kStartMs);  // the clock set back adds nothing
  region->UpdateElapsed();
  EXPECT_EQ(region->GetElapsed(), 90);
}

// A file whose earlier region has no stop time: only the region the job
// works in (the last one read) gains the time until the next save.
TEST_F(JobRegionTest, ARegionReadWithoutAStopTimeGainsNothingWhileAnotherIsCurrent) {
  Write(u"\\Projects\\North.prj\\two.vop",
        "<vop id='0x00007001'><op_list><op><region_list>"
        "<region id='1'><starttime utc='1700000000'/><stoptime/><elapsedtime>60</elapsedtime></region>"
        "<region id='2'><starttime utc='1700000060'/><stoptime/><elapsedtime>10</elapsedtime></region>"
        "</region_list></op></op_list></vop>");
  auto job = NewJob();
  job->LoadOperationFile(u"\\Projects\\North.prj\\two.vop");
  ASSERT_EQ(job->GetRegionCount(), 2);
  ASSERT_EQ(job->GetCurrentRegion(), job->GetRegion(2));
  // Region 2 gains 60 seconds per save: 10 + 3 x 60 = 190. A save must also move the point it
  // counts from; counting from the load each time would add 60 + 120 + 180 instead.
  for (int minute = 0; minute < 3; ++minute) {
    Advance(60);
    ASSERT_TRUE(job->WriteOperationFile(u"\\Projects\\North.prj\\two.vop"));
  }
  EXPECT_EQ(job->GetRegion(1)->GetElapsed(), 60);
  EXPECT_EQ(job->GetRegion(2)->GetElapsed(), 190);
  // Read again, the file says the same.
  auto again = NewJob();
  // Loading into a new job shows that the totals were written to the file and not just held in
  // memory.
  again->LoadOperationFile(u"\\Projects\\North.prj\\two.vop");
  ASSERT_EQ(again->GetRegionCount(), 2);
  EXPECT_EQ(again->GetRegion(1)->GetElapsed(), 60);
  EXPECT_EQ(again->GetRegion(2)->GetElapsed(), 190);
}

TEST_F(JobRegionTest, RegionReadsTimesGivenAsSecondsAndDropsUnknownRecords) {
  // The ids 0x9999, 0x9998 and 0x4444 match no record. Each stands next to a valid sibling, so the
  // test also shows that dropping one does not lose the other.
  const char text[] =
      "<region id='7'><starttime>1700000000</starttime><stoptime/>"
      "<elapsedtime>42</elapsedtime>"
      "<people_list><people id='0x00002001'><quantity>2.5</quantity></people><people id='0x00009999'/></people_list>"
      "<equipment_list><equipment id='0x00009998'/><equipment id='0x00003001'><quantity>3</quantity>"
      "<container_list><container id='0x00003101'><supply_list><supply id='0x00004001'/>"
      "<supply id='0x00004444'/></supply_list></container></container_list></equipment></equipment_list>"
      "<notes><notetype>0x0041</notetype><note>wet corner</note></notes></region>";
  CXmlDocument document;
  // The size leaves out the terminating zero that sizeof counts for a string literal.
  ASSERT_TRUE(document.LoadFromMemory(text, sizeof text - 1, u"r"));
  auto job = NewJob();
  CJobRegion* region = job->AddOperation(nullptr);
  region->ReadXml(*document.GetRoot()->FindChild(u"region"));
  EXPECT_EQ(region->GetId(), 7);
  EXPECT_EQ(region->GetStartTime(), 1700000000);
  // An empty stoptime element reads as 0, which stands for a region that has not been stopped.
  EXPECT_EQ(region->GetStopTime(), 0);
  EXPECT_EQ(region->GetElapsed(), 42);
  ASSERT_EQ(region->GetPeople().size(), 1u);
  EXPECT_EQ(region->GetPeople()[0]->m_hours, 2.5);
  ASSERT_EQ(region->GetEquipment().size(), 1u);
  const CJobEquipment& equipment = *region->GetEquipment()[0];
  ASSERT_EQ(equipment.GetSupplies().size(), 1u);
  EXPECT_EQ(equipment.GetSupplies()[0]->GetContainerId(), 0x3101u);
  // Bound to the table item of its equipment, container and supply; the
  // expected area defaults to nothing without a field.
  EXPECT_EQ(equipment.GetSupplies()[0]->GetTableItem(), job->GetSupplyTable().Find(0x3001, 0x3101, 0x4001));
  // The note type is read as hexadecimal and replaces the default of 64: 0x0041 is 65.
  EXPECT_EQ(region->GetNote().m_noteType, 0x41u);
  EXPECT_EQ(region->GetNote().m_text, CString(u"wet corner"));
}

// ---- loads --------------------------------------------------------------------------

class JobLoadTest : public JobRegionTest {
 protected:
  // The base set-up runs first because the job and the sprayer entry need its records.
  void SetUp() override {
    JobRegionTest::SetUp();
    job_ = NewJob();
    job_->WidenOpWidth(40.0, true);
    r1_ = job_->AddOperation(nullptr);
    sprayer1_ = r1_->AddEquipment(sprayer_);
  }
  std::unique_ptr<CJobBase> job_;
  // Both pointers refer to objects owned through job_. A test that removes the sprayer from the
  // first region must not use sprayer1_ afterwards.
  CJobRegion* r1_ = nullptr;
  CJobEquipment* sprayer1_ = nullptr;
};

TEST_F(JobLoadTest, SameSupplyAndContainerShareOneItem) {
  CJobSupply* a = r1_->AddSupply(urea_, sprayer1_, 0x3101, false);
  CJobSupply* other = r1_->AddSupply(potash_, sprayer1_, 0x3102, false);
  // Adding the same supply to the same container again makes a new entry but no new table item, so
  // three entries share two items. A lookup by supply returns the earlier entry.
  CJobSupply* b = r1_->AddSupply(urea_, sprayer1_, 0x3101, false);
  EXPECT_EQ(a->GetTableItem(), b->GetTableItem());
  EXPECT_EQ(job_->GetSupplyTable().GetCount(), 2);
  EXPECT_EQ(r1_->FindSupply(urea_, sprayer1_), a);
  // Entries of one container stay together.
  ASSERT_EQ(sprayer1_->GetSupplies().size(), 3u);
  // The new urea entry goes behind the last one of container 0x3101 and so ahead of potash,
  // although potash was added before it.
  EXPECT_EQ(sprayer1_->GetSupplies()[1].get(), b);
  EXPECT_EQ(sprayer1_->GetSupplies()[2].get(), other);
}

TEST_F(JobLoadTest, FillsChainAndAZeroFillOnlyClosesTheLastOne) {
  CJobSupply* urea = r1_->AddSupply(urea_, sprayer1_, 0x3101, false);
  // The arguments are the quantity loaded, the quantity left before it, the area at that moment
  // and the actual rate of the fill that this one closes.
  EXPECT_NE(urea->AddFill(100.0, 0.0, Ac(1), 0.0), nullptr);
  EXPECT_NE(urea->AddFill(50.0, 20.0, Ac(5), 12.0), nullptr);
  EXPECT_EQ(urea->AddFill(0.0, 30.0, Ac(8), 0.0), nullptr);
  ASSERT_EQ(urea->GetFills().size(), 2u);
  EXPECT_EQ(urea->GetFills()[0]->m_stopArea.GetValue(), 5.0);
  EXPECT_EQ(urea->GetFills()[0]->m_actualRate, 12.0);
  // The zero fill adds no entry, but it closes the second fill at 8 acres and sets the current
  // quantity to the 30 that were left. The total stays at 100 + 50.
  EXPECT_EQ(urea->GetFills()[1]->m_stopArea.GetValue(), 8.0);
  EXPECT_EQ(urea->GetFills()[1]->m_previous, urea->GetFills()[0]);
  EXPECT_EQ(urea->GetTotalQty(), 150.0);
  EXPECT_EQ(urea->GetCurrentQty(), 30.0);
  // The shared item moves its start area even for a zero fill, so later estimates count use from 8
  // acres on.
  EXPECT_EQ(urea->GetTableItem()->GetFillStartArea().GetValue(), 8.0);
}

TEST_F(JobLoadTest, RemainingQuantityEstimates) {
  struct Case {
    double factor, initial, rate, expected;
    bool autoFill;
  };
  // 10 acres worked since the fill.
  const Case cases[] = {
      {1.0, 100.0, 2.0, 80.0, false},  // 100 - 10 x 2
      {2.0, 100.0, 2.0, 90.0, false},  // distribution units per purchase unit
      {0.0, 100.0, 2.0, 100.0, false}, // no factor: no use taken out
      {1.0, 5.0, 2.0, -15.0, false},   // something was loaded: no automatic fill
      {1.0, 0.0, 2.0, 0.0, true},      // nothing loaded: the shortfall is filled
  };
  for (const Case& c : cases) {
    // The factor divides the expected use: 10 acres x 2 / 2 takes out 10 and leaves 90. The record
    // is shared by the rounds, so each one has to set its own factor.
    urea_->SetUnitConversion(c.factor);
    auto job = NewJob();
    job->WidenOpWidth(40.0, true);
    CJobRegion* region = job->AddOperation(nullptr);
    CJobSupply* urea = region->AddSupply(urea_, region->AddEquipment(sprayer_), kRecordIdNone, false);
    urea->SetInitialQty(c.initial);
    urea->m_expectedRate = c.rate;
    job->SetStopArea(Ac(10));
    EXPECT_NEAR(CJobRegion::EstimateRemaining(*urea), c.expected, 1e-9) << c.factor << " " << c.initial;
    // With nothing loaded, the estimate of 0 - 20 is short by 20. A fill of 20 covers it and
    // brings the result to 0, whereas 5 - 20 stays at -15 because a quantity had been loaded.
    EXPECT_EQ(urea->GetFills().size(), c.autoFill ? 1u : 0u);
    if (c.autoFill) { EXPECT_NEAR(urea->GetTotalQty(), 20.0, 1e-9); }
  }
}

TEST_F(JobLoadTest, SettlementSplitsUseByExpectedUseAlongTheChain) {
  CJobSupply* first = r1_->AddSupply(urea_, sprayer1_, 0x3101, false);
  first->SetInitialQty(100.0);
  first->m_expectedRate = 1.0;
  // The job's stop area moves the current region. The regions therefore cover 0-10, 10-15 and
  // 15-20 acres, and r4 covers nothing.
  job_->SetStopArea(Ac(10));
  CJobRegion* r2 = job_->AddOperation(r1_);
  job_->SetStopArea(Ac(15));
  CJobRegion* r3 = job_->AddOperation(r2);
  job_->SetStopArea(Ac(20));
  CJobRegion* r4 = job_->AddOperation(r3);
  CJobEquipment* sprayer4 = r4->FindEquipment(sprayer_);
  ASSERT_EQ(r4->FindSupply(urea_, sprayer4)->GetTableItem(), first->GetTableItem());
  // Removing the load from the newest region settles the three before it:
  // 20 acres at 1 per acre leaves 80; the 20 used split 10/5/5.
  ASSERT_TRUE(r4->RemoveSupply(r4->FindSupply(urea_, sprayer4), sprayer4));
  // The expected uses are 10, 5 and 5, so this region gets 20 x 10/20 = 10 and the others 20 x
  // 5/20 = 5. Its actual rate is then 10 over 10 acres, or 1.
  EXPECT_NEAR(first->m_actualQty, 10.0, 1e-9);
  EXPECT_NEAR(r2->FindSupply(urea_, r2->FindEquipment(sprayer_))->m_actualQty, 5.0, 1e-9);
  EXPECT_NEAR(r3->FindSupply(urea_, r3->FindEquipment(sprayer_))->m_actualQty, 5.0, 1e-9);
  EXPECT_NEAR(first->m_actualRate, 1.0, 1e-9);
  // The shared item left the table; the earlier entries see it gone.
  EXPECT_EQ(job_->GetSupplyTable().GetCount(), 0);
  // The earlier entries outlive the shared item, so they must report null and a quantity of 0 once
  // it is gone.
  EXPECT_EQ(first->GetTableItem(), nullptr);
  EXPECT_EQ(first->GetCurrentQty(), 0.0);
}

TEST_F(JobLoadTest, ChainStopsAtTheFirstRegionWithoutTheLoad) {
  CJobSupply* first = r1_->AddSupply(urea_, sprayer1_, 0x3101, false);
  // No settlement here would produce -1, so finding it unchanged at the end proves that the first
  // region was not touched.
  first->m_actualQty = -1.0;
  job_->SetStopArea(Ac(10));
  CJobRegion* r2 = job_->AddOperation(r1_);
  CJobEquipment* sprayer2 = r2->FindEquipment(sprayer_);
  // Deleting the entry straight from the equipment makes a gap in the chain without settling the
  // load.
  ASSERT_TRUE(sprayer2->DeleteSupply(r2->FindSupply(urea_, sprayer2)));
  job_->SetStopArea(Ac(20));
  CJobRegion* r3 = job_->AddOperation(r2);
  CJobEquipment* sprayer3 = r3->FindEquipment(sprayer_);
  CJobSupply* third = r3->AddSupply(urea_, sprayer3, 0x3101, false);
  third->SetInitialQty(50.0);
  third->m_expectedRate = 1.0;
  job_->SetStopArea(Ac(30));
  // 50 loaded and 40 left make 10 used. All of it stays on r3, although r1 holds the same supply
  // in the same container, because r2 between them has no entry.
  CJobRegion::DistributeSupplyUse(r3, third, sprayer3, 40.0);
  EXPECT_NEAR(third->m_actualQty, 10.0, 1e-9);
  EXPECT_EQ(first->m_actualQty, -1.0);
}

TEST_F(JobLoadTest, ZeroFactorAndZeroAreaSettleWithoutDividingByZero) {
  CJobTankMix* mix = r1_->AddTankMix(mix_, sprayer1_, kRecordIdNone, false);
  mix->SetInitialQty(10.0);
  // 10 loaded and 4 left would be 6 used, but with no expected use to weigh by, quantity and rate
  // both come out as 0 rather than as an invalid number.
  CJobRegion::DistributeTankMixUse(r1_, mix, sprayer1_, 4.0);  // no area covered
  EXPECT_EQ(mix->m_actualQty, 0.0);
  EXPECT_EQ(mix->m_actualRate, 0.0);
  urea_->SetUnitConversion(0.0);
  CJobSupply* urea = r1_->AddSupply(urea_, sprayer1_, kRecordIdNone, false);
  job_->SetStopArea(Ac(5));
  // Here an area is covered but the factor is 0, which covers the other possible zero divisor.
  CJobRegion::DistributeSupplyUse(r1_, urea, sprayer1_, 0.0);
  EXPECT_EQ(urea->m_actualQty, 0.0);
  EXPECT_EQ(urea->m_actualRate, 0.0);
}

TEST_F(JobLoadTest, RemovingEquipmentTakesItsLoadsAlong) {
  r1_->AddSupply(urea_, sprayer1_, 0x3101, false);
  r1_->AddTankMix(mix_, sprayer1_, kRecordIdNone, false);
  // A supply and a tank mix take one table item each, whether or not they have a container.
  EXPECT_EQ(job_->GetSupplyTable().GetCount(), 2);
  // Removing the equipment also has to release the table items of its loads; otherwise the table
  // would keep items that no entry uses.
  ASSERT_TRUE(r1_->RemoveEquipment(sprayer1_));
  EXPECT_EQ(job_->GetSupplyTable().GetCount(), 0);
  EXPECT_TRUE(r1_->GetEquipment().empty());
}

}  // namespace
