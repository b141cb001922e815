/*
 * Tests record ids and the base fields of records. Id texts are checked against tables and by
 * formatting and parsing back. For new ids a scripted source replaces std::rand, which makes each
 * rejected candidate visible, and a fake list answers which ids are taken. The base fields are
 * tested through CUnitRecord, as CRecord itself is abstract.
 */
#include "foundation/records/record.h"

#include <set>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "testing/test_env.h"

namespace {

TEST(RecordIdTest, FormatsFourDigitsBelow1024AndEightAbove) {
  const struct {
    DWORD id;
    const char16_t* text;
  } cases[] = {
      {kRecordIdNone, u""},           {0, u"0x0000"},         {5, u"0x0005"},
      {1023, u"0x03FF"},              {1024, u"0x00000400"},  {0xABCDEF, u"0x00ABCDEF"},
      {0x7FFFFFFF, u"0x7FFFFFFF"},    {0x80000001, u"0x80000001"}, {0xFFFFFFFF, u"0xFFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRecordId(c.id), CString(c.text)) << c.id;
}

TEST(RecordIdTest, ParsesHexadecimalAndDecimalTexts) {
  const struct {
    const char16_t* text;
    DWORD id;
  } cases[] = {
      {nullptr, kRecordIdNone},
      {u"", kRecordIdNone},
      {u"0x03FF", 1023},
      {u"0x3ff", 1023},
      {u"0x12G4", 0x1204},              // a non-digit counts as 0
      {u"0x", 0},
      {u"0x123456789", 0x23456789},     // only the last eight digits survive
      {u"0x80000000", kRecordIdNone},
      {u"1234", 1234},
      {u"0X1F", 1},                     // capital X: decimal rules read the digit 1 only
      {u"12.9", 12},                    // the fraction is dropped
      {u"-1", 0xFFFFFFFF},
      {u"-2147483648", kRecordIdNone},
      {u"4294967295", 0xFFFFFFFF},
      {u"4294967296", kRecordIdNone},   // out of range: no id
      {u"-2147483649", kRecordIdNone},
      {u"abc", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRecordId(c.text), c.id) << (c.text ? CString(c.text) : CString(u"null"));
}

TEST(RecordIdTest, FormatThenParseGivesTheIdBack) {
  // The fixed ids sit at the edges: where a hexadecimal digit is added, where the text grows from
  // 4 to 8 digits at 1024, and on both sides of the sign bit. kRecordIdNone is left out.
  std::vector<DWORD> ids = {0, 1, 15, 16, 255, 1023, 1024, 1025, 0x7FFFFFFF, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
  std::srand(12345);
  for (int i = 0; i < 1000; ++i) ids.push_back(NewRecordId());
  for (DWORD id : ids) EXPECT_EQ(ParseRecordId(FormatRecordId(id)), id) << id;
}

// Scripted draws for NewRecordId.
std::vector<int> g_draws;
// Also tells how many scripted draws were used, which shows how many candidates were tried.
size_t g_nextDraw = 0;
// Once the script runs out, 0x1234 is returned for good. Four of these fold to 0x26262634, a
// usable id, so a test with too short a script fails instead of looping forever.
int ScriptedRand() { return g_nextDraw < g_draws.size() ? g_draws[g_nextDraw++] : 0x1234; }

class NewRecordIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the swap below, so that TearDown brings back the source in use before the
    // test.
    hooks_.Keep(PM_EXCHANGED_HOOK(RecordIdRandomSource, SetRecordIdRandomSource));
    SetRecordIdRandomSource(ScriptedRand);
  }
  void TearDown() override { hooks_.Restore(); }
  HookScope hooks_;
  // Rewinds the position as well, as the draws are globals that outlive a single case.
  static void Script(std::vector<int> draws) {
    g_draws = std::move(draws);
    g_nextDraw = 0;
  }
};

// A list that answers for a fixed set of ids.
class FakeList : public CRecordListInfo {
 public:
  explicit FakeList(std::set<DWORD> ids) : ids_(std::move(ids)) {}
  const CString& GetRecordElementName() const override { return name_; }
  bool IsAttributeForm() const override { return true; }
  bool ContainsRecordId(DWORD id) const override {
    ++asked_;
    return ids_.count(id) != 0;
  }
  // Counts the questions; mutable because ContainsRecordId is const.
  mutable int asked_ = 0;

 private:
  std::set<DWORD> ids_;
  CString name_{u"thing"};
};

TEST_F(NewRecordIdTest, FoldsFourFifteenBitDrawsIntoOneId) {
  // The first draw is shifted by 24 bits in total, the second by 16, the third by 8. So 0x100 as
  // first draw becomes bit 32 and is lost, while 0x7FFF leaves 0xFF000000.
  const struct {
    std::vector<int> draws;
    DWORD id;
  } cases[] = {
      {{0x12, 0x34, 0x56, 0x78}, 0x12345678},
      {{0x100, 1, 1, 1}, 0x00010101},         // bits shifted out at the top are lost
      {{0x8012, 0x34, 0x56, 0x78}, 0x12345678},  // draws are taken as 15-bit values
      {{0x7FFF, 0, 0, 0}, 0xFF000000},
      {{0, 0x7FFF, 0, 0}, 0x7FFF0000},
  };
  for (const auto& c : cases) {
    Script(c.draws);
    EXPECT_EQ(NewRecordId(), c.id);
  }
}

TEST_F(NewRecordIdTest, DrawsAgainForSmallIdsAndTheNoneId) {
  Script({0, 0, 0, 5,           // 5: a built-in's range
          0, 0, 4, 0,           // 1024: not above 1024
          0x80, 0, 0, 0,        // 0x80000000: no id
          0, 0, 4, 1});         // 1025
  EXPECT_EQ(NewRecordId(), 1025u);
  // Four candidates of four draws each: a rejected one is dropped whole, and none of its draws is
  // reused.
  EXPECT_EQ(g_nextDraw, 16u);
}

TEST_F(NewRecordIdTest, NeverReturnsAnIdThatTheListHolds) {
  FakeList list({0x12345678, 0x0A0B0C0D});
  Script({0x12, 0x34, 0x56, 0x78,   // taken
          0, 0, 0, 9,               // too small
          0x0A, 0x0B, 0x0C, 0x0D,   // taken
          0x0A, 0x0B, 0x0C, 0x0E});
  EXPECT_EQ(NewRecordId(list), 0x0A0B0C0Eu);
  // Three of the four candidates reach the list; 9 is refused by the range test before that. More
  // questions would also be accepted.
  EXPECT_GE(list.asked_, 3);
}

TEST(NewRecordIdRandomTest, RandomIdsLieAbove1024AndAvoidTheListsIds) {
  std::srand(99);
  std::set<DWORD> seen;
  for (int i = 0; i < 2000; ++i) {
    const DWORD id = NewRecordId();
    EXPECT_GT(id, 1024u);
    EXPECT_NE(id, kRecordIdNone);
    seen.insert(id);
  }
  // The same sequence again: every id of the first run is now taken.
  FakeList list(seen);
  // Reseeding repeats the first run's draws, so the first call has to pass over all the ids made
  // there before it finds a free one.
  std::srand(99);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen.count(NewRecordId(list)), 0u);
}

TEST(RecordTest, SettersRaiseChangedEvenForTheSameText) {
  CUnitRecord record;
  EXPECT_FALSE(record.IsChanged());
  EXPECT_EQ(record.GetId(), kRecordIdNone);
  // The description is already empty, so the text does not change and only the call itself can
  // raise the flag.
  record.SetDesc(CString());
  EXPECT_TRUE(record.IsChanged());
  record.SetChanged(false);
  record.SetExtId(CString());
  EXPECT_TRUE(record.IsChanged());
}

TEST(RecordTest, CopyTakesEveryBaseField) {
  FakeList list({});
  CUnitRecord record(1234, CString(u"bags"), CString(u"bg"), CString(u"bag"), CString(u"weight"), 0, 22.68);
  record.SetOwnerList(&list);
  // This setter raises changed, which the copies below are expected to carry.
  record.SetExtId(CString(u"EXT-7"));
  record.SetDeleted(true);
  record.MarkUsed(true);
  // Made-up addresses are enough, since the record just keeps and copies these pointers and
  // nothing here follows them.
  auto* attached = reinterpret_cast<CXmlNode*>(0x1000);
  auto* project = reinterpret_cast<CXmlNode*>(0x2000);
  record.SetAttachedNode(attached);
  record.SetProjectNode(project);

  CUnitRecord assigned;
  assigned = record;
  const CUnitRecord copied(record);
  // Assignment and copy construction are separate functions, so both results are checked. The cast
  // gives the two pointers one type, without which the list's type could not be deduced.
  for (const CUnitRecord* r : {static_cast<const CUnitRecord*>(&assigned), &copied}) {
    EXPECT_EQ(r->GetOwnerList(), &list);
    EXPECT_EQ(r->GetId(), 1234u);
    EXPECT_TRUE(r->IsChanged());
    EXPECT_EQ(r->GetExtId(), CString(u"EXT-7"));
    EXPECT_EQ(r->GetDesc(), CString(u"bags"));
    EXPECT_TRUE(r->IsDeleted());
    EXPECT_TRUE(r->IsUsed());
    EXPECT_EQ(r->GetAttachedNode(), attached);
    EXPECT_EQ(r->GetProjectNode(), project);
    EXPECT_EQ(r->GetShortName(), CString(u"bg"));
    EXPECT_EQ(r->GetSingularName(), CString(u"bag"));
    EXPECT_EQ(r->GetType(), CString(u"weight"));
    EXPECT_EQ(r->GetMetric(), 0);
    EXPECT_EQ(r->GetUnitConv(), 22.68);
  }
}

}  // namespace
