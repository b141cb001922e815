/*
 * Checks the ticket arithmetic, the choice between entered quantity and ticket sum, and what
 * reading does when elements are missing. The harvest tests take a crop with a commodity from the
 * fixture, and the XML is either written by the classes themselves or parsed from short literals,
 * so no test here opens a file.
 */
#include <gtest/gtest.h>

#include "foundation/formats/xml_document.h"
#include "jobs/opfile/jobs_test_env.h"

namespace {

class HarvestTest : public JobRecordsTest {};

// The expected values rest on the crop's commodity giving dry moisture 15, shrink amount 0.135 and
// a weight factor of 1.
TEST_F(HarvestTest, ScaleTicketShrinksByStartedMoistureSteps) {
  struct Case {
    double gross, tare, moisture, foreign, shrinkStep, net;
  };
  const Case cases[] = {
      {1000, 0, 16.0, 2, 0.1, 966.5},   // 10 steps: 0.0135 + 0.02
      {1000, 0, 15.0, 2, 0.1, 980.0},   // at the dry moisture only foreign material
      {1000, 0, 15.05, 0, 0.1, 998.65}, // a started step counts whole
      {1000, 0, 18.0, 0, 0.0, 1000.0},  // no shrink step: no moisture shrink
      {1200, 200, 15.0, 0, 0.1, 1000.0},
  };
  for (const Case& c : cases) {
    CHarvestInfo harvest;
    harvest.SetCrop(true, crop_);
    // Set after SetCrop, which would otherwise replace it with the commodity's step.
    harvest.m_shrinkStep = c.shrinkStep;
    CScaleTicket* ticket = harvest.AddScaleTicket();
    ticket->m_gross = c.gross;
    ticket->m_tare = c.tare;
    ticket->m_moisture = c.moisture;
    ticket->m_foreignMaterial = c.foreign;
    EXPECT_NEAR(ticket->GetNetQuantity(), c.net, 1e-9) << c.moisture << " " << c.shrinkStep;
  }
}

TEST_F(HarvestTest, QuantityIsTheTicketSumWhileTheElementKeepsTheEnteredValue) {
  CHarvestInfo harvest;
  harvest.SetCrop(true, crop_);
  harvest.m_quantity = 55.0;
  harvest.m_area = Ac(12.0);
  EXPECT_DOUBLE_EQ(harvest.GetQuantity(), 55.0);
  // These tickets keep moisture 0, below the dry moisture, and no foreign material, so net equals
  // gross and the sum is 100 + 50.
  harvest.AddScaleTicket()->m_gross = 100.0;
  harvest.AddScaleTicket()->m_gross = 50.0;
  EXPECT_DOUBLE_EQ(harvest.GetQuantity(), 150.0);

  CXmlDocument document;
  CXmlNode* element = document.GetRoot()->AddChild(u"harvest");
  harvest.WriteXml(*element);
  EXPECT_EQ(CString(element->GetValue(u"quantity", u"")), CString(u"55.0"));

  CHarvestInfo read;
  read.ReadXml(*element, crop_);
  EXPECT_TRUE(read.HasHarvest());
  EXPECT_EQ(read.GetScaleTicketCount(), 2);
  EXPECT_DOUBLE_EQ(read.GetQuantity(), 150.0);
  EXPECT_DOUBLE_EQ(read.m_area.ConvertTo(kAcres).GetValue(), 12.0);
}

TEST_F(HarvestTest, ReadingWithoutAreaOrTicketInfo) {
  const char bare[] = "<harvest><quantity>40</quantity></harvest>";
  CXmlDocument document;
  ASSERT_TRUE(document.LoadFromMemory(bare, sizeof bare - 1, u"h"));
  CHarvestInfo harvest;
  harvest.ReadXml(*document.GetRoot()->FindChild(u"harvest"), crop_);
  // A quantity alone does not make a harvest; the area is missing.
  EXPECT_FALSE(harvest.HasHarvest());

  const char text[] = "<harvest><area unit='0x0004'>3</area><quantity>40</quantity></harvest>";
  CXmlDocument withArea;
  ASSERT_TRUE(withArea.LoadFromMemory(text, sizeof text - 1, u"h"));
  harvest.ReadXml(*withArea.GetRoot()->FindChild(u"harvest"), crop_);
  EXPECT_TRUE(harvest.HasHarvest());
  // The commodity's settings do not show through: without ticket info the reader leaves zeros.
  EXPECT_EQ(harvest.m_dryMoisture, 0.0);
  EXPECT_EQ(harvest.m_shrinkAmount, 0.0);
  EXPECT_EQ(harvest.m_shrinkStep, 0.0);

  // Without a crop or a commodity nothing but the empty element is written.
  CXmlDocument out;
  CXmlNode* element = out.GetRoot()->AddChild(u"harvest");
  // The flag is true and area 3 and quantity 40 are still held from the read, so only the missing
  // crop can keep the element empty.
  harvest.SetCrop(true, nullptr);
  harvest.WriteXml(*element);
  EXPECT_TRUE(element->GetChildren().IsEmpty());
}

TEST_F(HarvestTest, ConditionsReadOnlyWhatIsPresent) {
  CFieldConditions conditions;
  // Both values are set beforehand to show the difference: the absent id is kept, the absent flag
  // falls back to false.
  conditions.m_soilCondition = 0x22;
  conditions.m_isSet = true;
  const char text[] = "<fieldcond><soiltype>0x0011</soiltype></fieldcond>";
  CXmlDocument document;
  ASSERT_TRUE(document.LoadFromMemory(text, sizeof text - 1, u"c"));
  conditions.ReadXml(*document.GetRoot()->FindChild(u"fieldcond"));
  EXPECT_EQ(conditions.m_soilType, 0x11u);
  EXPECT_EQ(conditions.m_soilCondition, 0x22u);
  EXPECT_FALSE(conditions.m_isSet);

  CWeatherConditions weather;
  weather.m_temperature = -4;
  weather.m_windDirection = 0x0031;
  weather.m_isSet = true;
  // A round trip into a fresh object, with a negative temperature to show that the sign survives.
  CXmlNode* element = document.GetRoot()->AddChild(u"weather");
  weather.WriteXml(*element);
  CWeatherConditions read;
  read.ReadXml(*element);
  EXPECT_EQ(read.m_temperature, -4);
  EXPECT_EQ(read.m_windDirection, 0x31u);
  EXPECT_TRUE(read.m_isSet);
}

}  // namespace
