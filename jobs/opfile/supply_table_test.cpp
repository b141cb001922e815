/*
 * Checks the supply table's arithmetic, its remembered quantities and its reading of a job's
 * element. The tests of remembered quantities save through one job and read through a new one, so
 * the values must have come from supplytable.xml. They then run xmllint on the written file to
 * confirm that it is well-formed.
 */
#include <gtest/gtest.h>

#include "foundation/formats/xml_document.h"
#include "jobs/opfile/jobs_test_env.h"

namespace {

class SupplyTableTest : public JobRecordsTest {};

// Going from 10 to 12 is a change of 2, so the total of 25 becomes 27 and the current quantity of
// 7 becomes 9.
TEST_F(SupplyTableTest, CorrectingTheInitialQuantityShiftsTotalAndCurrent) {
  CSupplyTableItem item(1, 2, 3);
  item.SetInitialQty(10.0);
  item.SetTotalQty(25.0);
  item.SetCurrentQty(7.0);
  item.SetInitialQty(12.0);
  EXPECT_EQ(item.GetInitialQty(), 12.0);
  EXPECT_EQ(item.GetTotalQty(), 27.0);
  EXPECT_EQ(item.GetCurrentQty(), 9.0);
}

TEST_F(SupplyTableTest, LeftoverCarriesIntoTheNextJobAndTankMixesAreTheirOwnKind) {
  {
    auto job = NewJob();
    CSupplyTable& table = job->GetSupplyTable();
    CSupplyTableItem* fresh = table.FindOrAdd(0x3001, 0x3101, 0x4001);
    // Nothing has been remembered yet, so a new item starts at 0.
    EXPECT_EQ(fresh->GetTotalQty(), 0.0);
    fresh->SetCurrentQty(12.5);
    // The same supply in the other container is a record of its own.
    table.FindOrAdd(0x3001, 0x3102, 0x4001)->SetCurrentQty(-3.0);
    // 0x5001 is the fixture's tank mix, so this becomes a tankmix record beside the supply record
    // of the same container.
    table.FindOrAdd(0x3001, 0x3101, 0x5001)->SetCurrentQty(4.0);
    ASSERT_TRUE(table.SaveRemainingQuantities()) << table.GetErrorText();
  }
  const std::string text = Read(u"\\Projects\\North.prj\\supplytable.xml");
  EXPECT_NE(text.find("<tankmix equip='0x00003001' container='0x00003101' tankmix='0x00005001'>"), std::string::npos)
      << text;
  auto next = NewJob();
  CSupplyTableItem* item = next->GetSupplyTable().FindOrAdd(0x3001, 0x3101, 0x4001);
  EXPECT_EQ(item->GetInitialQty(), 12.5);
  EXPECT_EQ(item->GetTotalQty(), 12.5);
  EXPECT_EQ(item->GetCurrentQty(), 12.5);
  EXPECT_EQ(next->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3102, 0x4001), 0.0);  // negative kept as 0
  EXPECT_EQ(next->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3101, 0x5001), 4.0);
  // Potash was never saved for this container, so the lookup finds no record.
  EXPECT_EQ(next->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3101, 0x4002), 0.0);

  // A second save updates the element in place and keeps the others.
  item->SetCurrentQty(2.0);
  // This table holds one item, yet the tank mix's record must survive, because the save edits the
  // loaded file instead of writing the table alone.
  ASSERT_TRUE(next->GetSupplyTable().SaveRemainingQuantities());
  EXPECT_EQ(NewJob()->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3101, 0x4001), 2.0);
  EXPECT_EQ(NewJob()->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3101, 0x5001), 4.0);
  std::string out;
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + Host("Projects/North.prj/supplytable.xml") + "'", &out), 0)
      << out;
}

TEST_F(SupplyTableTest, ReadingKeepsDuplicatesAndLeavesMissingTotalsAtZero) {
  const char text[] =
      "<supplyop_table>"
      "<tableitem><equip_id>0x3001</equip_id><supply_id>0x4001</supply_id><initialqty>5</initialqty>"
      "<startarea unit='0x0004'>1.5</startarea></tableitem>"
      "<other/>"
      "<tableitem><equip_id>0x3001</equip_id><supply_id>0x4001</supply_id><totalqty>9</totalqty></tableitem>"
      "</supplyop_table>";
  CXmlDocument document;
  // The size leaves out the array's closing null character.
  ASSERT_TRUE(document.LoadFromMemory(text, sizeof text - 1, u"t"));
  auto job = NewJob();
  job->GetSupplyTable().ReadXml(*document.GetRoot()->FindChild(u"supplyop_table"));
  ASSERT_EQ(job->GetSupplyTable().GetCount(), 2);
  CSupplyTableItem* first = job->GetSupplyTable().GetItem(0);
  // The element has no container_id, which reads as the none id.
  EXPECT_EQ(first->GetContainerId(), kRecordIdNone);
  EXPECT_EQ(first->GetInitialQty(), 5.0);
  // Setting the initial quantity of 5 lifts the total to 5 as well; the absent totalqty then puts
  // it back to 0.
  EXPECT_EQ(first->GetTotalQty(), 0.0);
  EXPECT_EQ(first->GetCurrentQty(), 0.0);
  EXPECT_EQ(first->GetStartArea().GetValue(), 1.5);
  // Both items match these ids; the lookup must return the earlier one.
  EXPECT_EQ(job->GetSupplyTable().FindOrAdd(0x3001, kRecordIdNone, 0x4001), first);
}

// A copy of the remembered quantities cut inside a record: the records
// written whole before the cut are remembered, the one the cut runs through
// remembers nothing (not the half of its quantity that is there).
TEST_F(SupplyTableTest, ACutCopyRemembersTheWholeRecordsOnly) {
  {
    auto job = NewJob();
    CSupplyTable& table = job->GetSupplyTable();
    table.FindOrAdd(0x3001, 0x3101, 0x4001)->SetCurrentQty(12.5);
    table.FindOrAdd(0x3001, 0x3101, 0x4002)->SetCurrentQty(4.25);
    ASSERT_TRUE(table.SaveRemainingQuantities()) << table.GetErrorText();
  }
  const std::u16string path = u"\\Projects\\North.prj\\supplytable.xml";
  const std::string whole = Read(path.c_str());
  const size_t second = whole.find("4.25");
  ASSERT_NE(second, std::string::npos) << whole;
  // The first cut leaves "12" of 12.5 and the second "4.2" of 4.25, so those records count as
  // absent. The third ends just after the last record's closing tag (9 characters), so both
  // records are whole and only the enclosing elements are open.
  const struct {
    size_t size;
    double first, second;
  } cuts[] = {{whole.find("12.5") + 2, 0.0, 0.0}, {second + 3, 12.5, 0.0}, {whole.rfind("</supply>") + 9, 12.5, 4.25}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.size);
    // Replaces what the previous pass saved, so each cut is made from the same whole text.
    Write(path.c_str(), whole.substr(0, cut.size));
    auto job = NewJob();
    EXPECT_EQ(job->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3101, 0x4001), cut.first);
    EXPECT_EQ(job->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3101, 0x4002), cut.second);
    // Saving another tank's quantity keeps the whole records of the cut copy.
    job->GetSupplyTable().FindOrAdd(0x3001, 0x3102, 0x4001)->SetCurrentQty(7.0);
    ASSERT_TRUE(job->GetSupplyTable().SaveRemainingQuantities()) << job->GetSupplyTable().GetErrorText();
    auto next = NewJob();
    // The save must not have turned the half record into a whole one: it still reads as 0.
    EXPECT_EQ(next->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3101, 0x4001), cut.first);
    EXPECT_EQ(next->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3101, 0x4002), cut.second);
    EXPECT_EQ(next->GetSupplyTable().ReadRememberedQuantity(0x3001, 0x3102, 0x4001), 7.0);
    std::string out;
    EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + Host("Projects/North.prj/supplytable.xml") + "'", &out), 0)
        << out;
  }
}

}  // namespace
