// Records, units and quantities in XML: the elements written, what reads back,
// and xmllint reading a saved unit list and quantities.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/formats/xml_document.h"
#include "foundation/formats/xml_writer.h"
#include "foundation/records/records_test_env.h"
#include "foundation/records/xml_numbers.h"
#include "foundation/text/decimal.h"
#include "platform/files.h"

namespace {

using namespace unit_ids;
constexpr DWORD kNone = kRecordIdNone;

std::string Utf8(const char16_t* text) { return text ? platform::ToUtf8(text) : std::string("(null)"); }

// One child as (name, text, attribute flag), for comparing node lists.
struct Child {
  std::string name;
  std::string text;
  bool attribute;
  bool operator==(const Child&) const = default;
};
// GoogleTest prints failed comparisons through this: an attribute as id='0x0004', an element as
// desc>acres<.
std::ostream& operator<<(std::ostream& os, const Child& c) {
  return os << c.name << (c.attribute ? "='" : ">") << c.text << (c.attribute ? "'" : "<");
}

// Takes direct children only, in node order. Attributes and child elements share that one list, so
// a comparison also checks their order.
std::vector<Child> ChildrenOf(const CXmlNode& node) {
  std::vector<Child> out;
  for (const CXmlNode* child : node.GetChildren())
    out.push_back({Utf8(child->GetName()), Utf8(child->GetText()), child->IsAttribute()});
  return out;
}

// Gives WriteBaseXml the element name and the choice between attribute and element form. It holds
// no records.
class FormList : public CRecordListInfo {
 public:
  explicit FormList(bool attributeForm) : attributeForm_(attributeForm) {}
  const CString& GetRecordElementName() const override { return name_; }
  bool IsAttributeForm() const override { return attributeForm_; }
  bool ContainsRecordId(DWORD) const override { return false; }

 private:
  CString name_{u"unit"};
  bool attributeForm_;
};

class RecordsXmlTest : public UnitsTest {
 protected:
  CXmlDocument doc_;
  // The root stands above the document element: a child added here is addressed in XPath as
  // /unit_list or /job.
  CXmlNode& Root() { return *doc_.GetRoot(); }

  // Saves the document and asks xmllint for an XPath expression's value.
  std::string XPath(const char* expression) {
    // Each call saves again, so a query also sees nodes added since the last one.
    const CString devicePath(u"\\records.xml");
    EXPECT_TRUE(doc_.Save(devicePath, false));
    const std::string host = platform::DeviceToHostPath(devicePath.view());
    std::string output;
    // The shell gets the expression in single quotes, so it must use double quotes itself, as in
    // [@id="0x0004"]. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_EQ(testing_env::RunCommand(std::string("xmllint --xpath '") + expression + "' " + host, &output), 0)
        << output;
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }
};

// The list's form moves only desc and deleted between attribute and child element; id, extid and
// the unit's own fields stay attributes. An empty external id and a false deleted flag are not
// written.
TEST_F(RecordsXmlTest, BaseFieldsGoIntoTheElementInTheListsForm) {
  const struct {
    bool attributeForm;
    const char16_t* extId;
    bool deleted;
    std::vector<Child> expected;
  } cases[] = {
      {true, u"", false,
       {{"id", "0x0004", true}, {"desc", "acres", true}}},
      {true, u"E-17", true,
       {{"id", "0x0004", true}, {"extid", "E-17", true}, {"desc", "acres", true}, {"deleted", "1", true}}},
      {false, u"E-17", true,
       {{"id", "0x0004", true}, {"extid", "E-17", true}, {"desc", "acres", false}, {"deleted", "1", false}}},
  };
  for (const auto& c : cases) {
    CUnitRecord acre(kAcre, CString(u"acres"), CString(u"ac"), CString(u"acre"), CString(u"area"), 0, 4046.85642);
    acre.SetExtId(CString(c.extId));
    acre.SetDeleted(c.deleted);
    CXmlNode* node = Root().AddChild(u"old");
    // The node starts with another name and a leftover attribute; WriteBaseXml must replace both,
    // or the exact comparison below fails.
    node->AddValue(u"stale", u"x", true);
    WriteBaseXml(FormList(c.attributeForm), acre, *node);

    EXPECT_EQ(Utf8(node->GetName()), "unit");
    std::vector<Child> expected = c.expected;
    // The kind's own fields follow the base fields.
    for (Child own : std::vector<Child>{{"short", "ac", true},
                                        {"singular", "acre", true},
                                        {"type", "area", true},
                                        {"metric", "0", true},
                                        {"unitconv", "4046.85642", true}})
      expected.push_back(own);
    EXPECT_EQ(ChildrenOf(*node), expected);
  }
}

TEST_F(RecordsXmlTest, AUnitListReadsBackThroughXmllint) {
  CXmlNode* list = Root().AddChild(u"unit_list");
  const FormList form(true);
  // GetUnitTable fills the table that SetUp emptied, so this must come before the loop. It also
  // proves that no job's list is in use.
  ASSERT_EQ(GetUnitTable(), &GetStaticUnitTable());
  for (const auto& unit : GetStaticUnitTable().GetUnits())
    WriteBaseXml(form, *unit, *list->AddChild(u"unit"));

  EXPECT_EQ(XPath("count(/unit_list/unit)"), "19");
  EXPECT_EQ(XPath("string(/unit_list/unit[@id=\"0x0004\"]/@unitconv)"), "4046.85642");
  EXPECT_EQ(XPath("string(/unit_list/unit[@id=\"0x0010\"]/@unitconv)"), "0.000277777778");
  // Ids are matched as written, in hexadecimal: square foot is 422, which is 1*256 + 10*16 + 6,
  // hence 0x01A6.
  EXPECT_EQ(XPath("string(/unit_list/unit[@id=\"0x01A6\"]/@short)"), "ft\u00B2");
  EXPECT_EQ(XPath("string(/unit_list/unit[@id=\"0x01AA\"]/@desc)"), "liters");
  EXPECT_EQ(XPath("string(/unit_list/unit[@id=\"0x0012\"]/@metric)"), "2");
}

// Attribute names match whatever their case. The metric value is cut toward zero, so 1.9 gives 1,
// and -1 passes without a range check. The comma in 1,234.5 does not end the number.
TEST_F(RecordsXmlTest, UnitFieldsReadWithTheirDefaults) {
  const struct {
    std::vector<std::pair<const char16_t*, const char16_t*>> attributes;
    const char16_t* shortName;
    int metric;
    double unitConv;
  } cases[] = {
      {{}, u"", 0, 1.0},  // no metric: a customary unit; no factor: 1.0
      {{{u"short", u"bu"}, {u"metric", u"1.9"}, {u"unitconv", u"35.2390702"}}, u"bu", 1, 35.2390702},
      {{{u"SHORT", u"bu"}, {u"Metric", u"2"}, {u"UNITCONV", u"0.000278"}}, u"bu", 2, 0.000278},
      {{{u"metric", u"-1"}, {u"unitconv", u"1,234.5"}}, u"", -1, 1234.5},
  };
  for (const auto& c : cases) {
    CXmlNode* node = Root().AddChild(u"unit");
    for (const auto& [name, value] : c.attributes) node->AddValue(name, value, true);
    // Starts as a complete acre, so a field that ReadXml left alone would show ac, acre, area or
    // 4046.85642 instead of its default.
    CUnitRecord unit(kAcre, CString(u"acres"), CString(u"ac"), CString(u"acre"), CString(u"area"), 0, 4046.85642);
    unit.ReadXml(*node);
    EXPECT_EQ(unit.GetShortName(), CString(c.shortName));
    EXPECT_EQ(unit.GetSingularName(), CString());
    EXPECT_EQ(unit.GetType(), CString());
    EXPECT_EQ(unit.GetMetric(), c.metric);
    EXPECT_EQ(unit.GetUnitConv(), c.unitConv);
  }
}

// Calls WriteXml and ReadXml directly, so id and description take no part. Each factor must return
// as the identical double.
TEST_F(RecordsXmlTest, EveryBuiltInUnitReadsBackWithItsExactFactor) {
  ASSERT_EQ(GetUnitTable(), &GetStaticUnitTable());
  for (const auto& unit : GetStaticUnitTable().GetUnits()) {
    CXmlNode* node = Root().AddChild(u"unit");
    unit->WriteXml(*node);
    CUnitRecord back;
    back.ReadXml(*node);
    EXPECT_EQ(back.GetShortName(), unit->GetShortName());
    EXPECT_EQ(back.GetSingularName(), unit->GetSingularName());
    EXPECT_EQ(back.GetType(), unit->GetType());
    EXPECT_EQ(back.GetMetric(), unit->GetMetric());
    EXPECT_EQ(back.GetUnitConv(), unit->GetUnitConv()) << Utf8(unit->GetShortName());
  }
}

TEST(XmlNumbersTest, NumbersAreWrittenSoTheyReadBackUnchanged) {
  const struct {
    double value;
    const char* exact6;  // FormatExactDecimal with six decimals at least
    const char* factor;  // FormatFactorText
  } cases[] = {
      {2.5, "2.500000", "2.5"},
      {1.0, "1.000000", "1.0"},
      {4046.85642, "4046.856420", "4046.85642"},
      {0.45359237, "0.45359237", "0.45359237"},
      {0.000277777778, "0.000277777778", "0.000277777778"},
      {1e-7, "0.0000001", "0.0000001"},
      {-0.75, "-0.750000", "-0.75"},
      {123456789.0, "123456789.000000", "123456789.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ToUtf8(FormatExactDecimal(c.value, 6).view()), c.exact6);
    EXPECT_EQ(platform::ToUtf8(FormatFactorText(c.value).view()), c.factor);
  }
  // These have no short decimal form, so the text must carry enough digits for ParseDecimal to
  // reach the same double.
  for (double value : {1.0 / 3.0, 2.0 / 3.0, 1234.5678901234, 0.1 + 0.2, 3.7854118 / 0.40468564224}) {
    const CString text = FormatExactDecimal(value, 6);
    EXPECT_EQ(ParseDecimal(text), value) << platform::ToUtf8(text.view());
  }
}

// The value is the element's text, ids and factors are attributes, and labels are child elements.
// Factors appear only where the quantity stores one. Without a denominator nothing is written for
// it, but the unitless case still gets an empty unit attribute.
TEST_F(RecordsXmlTest, QuantityElementHoldsValueUnitIdsFactorsAndLabels) {
  CXmlNode* job = Root().AddChild(u"job");
  const struct {
    // Arguments are value, unit, denominator unit, unit factor, the unit that factor is counted
    // in, and denominator factor. In the third case 50 pounds become 50 * 0.45359237 = 22.6796185
    // kilograms, while the denominator's 2.0 is written as given.
    CQuantity q;
    std::vector<Child> expected;
    const char* text;
  } cases[] = {
      {{2.5, kAcre}, {{"unit", "0x0004", true}, {"unitdesc", "ac", false}}, "2.500000"},
      {{10, kPound, kAcre},
       {{"unit", "0x0009", true}, {"unitdesc", "lbs", false}, {"denomunit", "0x0004", true},
        {"denomunitdesc", "ac", false}},
       "10.000000"},
      {{3, kPound, kHectare, 50, kPound, 2.0},
       {{"unit", "0x0009", true}, {"unitdesc", "lbs", false}, {"unitconv", "22.6796185", true},
        {"denomunit", "0x0002", true}, {"denomunitdesc", "ha", false}, {"denomunitconv", "2.0", true}},
       "3.000000"},
      {{7, kNone, kNone, 4.0}, {{"unit", "", true}, {"unitconv", "4.0", true}}, "7.000000"},
  };
  for (const auto& c : cases) {
    CXmlNode* element = c.q.WriteQuantityXml(*job, u"amount");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(Utf8(element->GetName()), "amount");
    EXPECT_FALSE(element->IsAttribute());
    EXPECT_EQ(Utf8(element->GetText()), c.text);
    EXPECT_EQ(ChildrenOf(*element), c.expected);
    EXPECT_EQ(job->GetChildren().count(), 1);  // the element is replaced, not added again
  }
}

TEST_F(RecordsXmlTest, QuantitiesRoundTripThroughASavedFile) {
  // Several values would expose a lossy writer: with six decimals 1e-7 would turn into 0, and 1.0
  // / 3.0 needs full double precision.
  const CQuantity cases[] = {
      {2.5, kAcre},
      {10, kPound, kAcre},
      {1e-7, kGallon, kSquareFoot},
      {1.0 / 3.0, kHour},
      {-12.75, kMeter},
      {0, kHectare},
      Multiply({10, kPound, kAcre}, {2, kHectare}),           // carries a stored factor
      Divide({100, kPound}, {2, kAcre}),                      // carries a stored denominator factor
      {3, kSecond, kNone, 0.000277777778},                    // a factor that six decimals would spoil
      {5, kNone},
  };
  CXmlNode* job = Root().AddChild(u"job");
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Names run from qa to qj, because writing under a name already present replaces that element.
    // The reading loop must build the same names.
    const std::u16string name = u"q" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    cases[i].WriteQuantityXml(*job, name.c_str());
  }
  ASSERT_TRUE(doc_.Save(CString(u"\\job.xml"), false));
  CXmlDocument loaded;
  ASSERT_TRUE(loaded.Load(CString(u"\\job.xml")));
  CXmlNode* loadedJob = loaded.GetRoot()->FindChild(u"job");
  ASSERT_NE(loadedJob, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::u16string name = u"q" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    // The 99 tons held before and the default of 42 miles fit none of the cases, so a value or
    // unit that was not read cannot pass. The unitless 5 must come back without a unit, not in
    // miles.
    CQuantity back(99, kTon);
    ASSERT_NE(back.ReadQuantityXml(loadedJob, name.c_str(), 42, kMile), nullptr) << i;
    const CQuantity& q = cases[i];
    EXPECT_EQ(back.GetValue(), q.GetValue()) << i;
    EXPECT_EQ(back.GetUnitId(), q.GetUnitId()) << i;
    EXPECT_EQ(back.GetDenomUnitId(), q.GetDenomUnitId()) << i;
    EXPECT_EQ(back.GetStoredUnitFactor(), q.GetStoredUnitFactor()) << i;
    EXPECT_EQ(back.GetStoredDenomFactor(), q.GetStoredDenomFactor()) << i;
  }
}

// Where an element has a unit attribute, the defaults play no part: empty has no text and reads as
// 0 acres, not 7. Without that attribute, unit, denominator and factor all come from the defaults.
TEST_F(RecordsXmlTest, ReadingFillsInDefaults) {
  // Ids may be decimal or hexadecimal: 416 is foot, and 0x0012 is 18, hour. unitconvref names the
  // unit in which unitconv is counted, so bags holds 50 * 0.45359237; foreign has none, and its
  // factor stands as given.
  const char* xml =
      "<job>"
      "<plain>12.5</plain>"
      "<empty unit='0x0004'/>"
      "<decimal unit='416' denomunit='0x0012'>3</decimal>"
      "<bags unit='0x0009' unitconv='50' unitconvref='0x0009'>2</bags>"
      "<unknown unit='0x00001234' denomunit=''>4</unknown>"
      "<foreign unit='0x0004' unitconv='4046.856422'>2.5<unitdesc>acres</unitdesc></foreign>"
      "</job>";
  ASSERT_TRUE(doc_.LoadFromMemory(xml, std::strlen(xml), CString(u"job.xml")));
  CXmlNode* job = Root().FindChild(u"job");
  ASSERT_NE(job, nullptr);
  const struct {
    CXmlNode* parent;
    const char16_t* name;
    bool found;
    double value;
    DWORD unit, denom;
    double unitFactor;
  } cases[] = {
      {job, u"plain", true, 12.5, kHectare, kHour, 0.5},    // no unit: the defaults' units and factors
      {job, u"empty", true, 0, kAcre, kNone, 0},
      {job, u"decimal", true, 3, kFoot, kHour, 0},
      {job, u"bags", true, 2, kPound, kNone, 50 * 0.45359237},
      {job, u"unknown", true, 4, kNone, kNone, 0},          // an id the table lacks counts as none
      {job, u"foreign", true, 2.5, kAcre, kNone, 4046.856422},
      {job, u"missing", false, 7, kHectare, kHour, 0.5},    // no element: everything from the defaults
      {nullptr, u"plain", false, 7, kHectare, kHour, 0.5},
  };
  for (const auto& c : cases) {
    CQuantity q;
    // The returned pointer tells whether the element was there; q is filled in either case.
    CXmlNode* element = q.ReadQuantityXml(c.parent, c.name, 7, kHectare, kHour, 0.5);
    EXPECT_EQ(element != nullptr, c.found) << Utf8(c.name);
    EXPECT_EQ(q.GetValue(), c.value) << Utf8(c.name);
    EXPECT_EQ(q.GetUnitId(), c.unit) << Utf8(c.name);
    EXPECT_EQ(q.GetDenomUnitId(), c.denom) << Utf8(c.name);
    EXPECT_DOUBLE_EQ(q.GetStoredUnitFactor(), c.unitFactor) << Utf8(c.name);
  }
}

TEST_F(RecordsXmlTest, XmllintReadsTheQuantityAsWritten) {
  CXmlNode* job = Root().AddChild(u"job");
  CQuantity(2.5, kAcre).WriteQuantityXml(*job, u"area");
  CQuantity(10, kPound, kSquareFoot).WriteQuantityXml(*job, u"rate");
  // text() picks the element's own text; string(/job/area) would also take in the label from the
  // unitdesc child.
  EXPECT_EQ(XPath("normalize-space(/job/area/text())"), "2.500000");
  EXPECT_EQ(XPath("string(/job/area/@unit)"), "0x0004");
  EXPECT_EQ(XPath("string(/job/area/unitdesc)"), "ac");
  // Counted, since string() gives the same empty text for a missing attribute and an empty one.
  EXPECT_EQ(XPath("count(/job/area/@unitconv)"), "0");
  EXPECT_EQ(XPath("string(/job/rate/@denomunit)"), "0x01A6");
  EXPECT_EQ(XPath("string(/job/rate/denomunitdesc)"), "ft\u00B2");
}

}  // namespace
