/*
 * Checks CRecordList through its public calls: lookup by id in a balanced tree, adding and
 * creating records, and the exchange with the job's and the project's XML. The tree tests change a
 * list through Put and Remove, then InOrder walks the whole tree and the ids are compared with the
 * expected ones. The XML tests build two documents from text, load a list, save it and search the
 * written text. Random ids come from the fixture's scripted source, which restarts for each test,
 * so the expected ids are exact.
 */
#include "records/record_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "records/record_dialogs.h"
#include "records/record_kinds.h"
#include "records/records_test_env.h"

namespace {

using ClientList = CRecordList<CClientRecord>;
using Tree = ClientList::Tree;

// In-order ids of the tree, checking links, heights and the count as it goes.
void Walk(const Tree::Node* node, const Tree::Node* parent, std::vector<DWORD>& ids, int& height) {
  // Heights are worked out again from the bottom up, with 0 for an empty subtree, so a leaf must
  // store 1. A height left stale by a rotation or removal shows up here.
  if (node == nullptr) {
    height = 0;
    return;
  }
  EXPECT_EQ(node->parent, parent);
  int left = 0, right = 0;
  Walk(node->left, node, ids, left);
  EXPECT_EQ(node->key, node->value->GetId());
  ids.push_back(node->key);
  Walk(node->right, node, ids, right);
  height = 1 + std::max(left, right);
  EXPECT_EQ(node->height, height);
}

// The null parent passed for the root catches an old link left above a new root. The count checks
// catch a record held by the list but not the tree, or the reverse.
std::vector<DWORD> InOrder(const ClientList& list, int* height = nullptr) {
  std::vector<DWORD> ids;
  int h = 0;
  Walk(list.GetTree().root(), nullptr, ids, h);
  EXPECT_EQ(static_cast<int>(ids.size()), list.GetTree().count());
  EXPECT_EQ(list.GetCount(), list.GetTree().count());
  if (height) *height = h;
  return ids;
}

// Insert, unlike Add, takes an id the list already holds, and the random test depends on that.
CClientRecord* Put(ClientList& list, DWORD id) {
  CClientRecord record;
  record.SetId(id);
  record.SetDesc(FormatString(u"c%u", id));
  return list.Insert(record);
}

class RecordListTest : public RecordListsTest {};

TEST_F(RecordListTest, AscendingInsertsStayShallowAndOrdered) {
  ClientList list(u"Clients", u"client", false);
  // Ascending ids would turn an unbalanced tree into a chain 1000 nodes high. A full tree of
  // height 10 holds 1023 nodes, so 10 is the least possible and the limit of 20 leaves slack.
  for (DWORD id = 1025; id < 1025 + 1000; ++id) Put(list, id);
  int height = 0;
  const std::vector<DWORD> ids = InOrder(list, &height);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_LE(height, 20);
  for (DWORD id = 1025; id < 1025 + 1000; ++id) ASSERT_NE(list.FindById(id), nullptr) << id;
  EXPECT_EQ(list.FindById(5), nullptr);
}

TEST_F(RecordListTest, RemovingLeafOneChildTwoChildAndRootKeepsTheOrder) {
  ClientList list(u"Clients", u"client", false);
  // The ids arrive level by level, so no insertion needs a rotation and 50 stays the root.
  for (DWORD id : {50u, 30u, 70u, 20u, 40u, 60u, 80u, 10u, 45u, 65u}) Put(list, id);
  // 10 is a leaf, 20 has one child (10), 30 two children, and 50 the root.
  const Tree::Node* root = list.GetTree().root();
  ASSERT_EQ(root->key, 50u);
  std::multiset<DWORD> expected{50, 30, 70, 20, 40, 60, 80, 10, 45, 65};
  for (DWORD id : {10u, 20u, 30u, 50u, 65u, 70u}) {
    CClientRecord* record = list.FindById(id);
    ASSERT_NE(record, nullptr);
    list.Remove(record);
    expected.erase(expected.find(id));
    const std::vector<DWORD> ids = InOrder(list);
    EXPECT_EQ(ids, std::vector<DWORD>(expected.begin(), expected.end())) << "after removing " << id;
    for (DWORD left : expected) EXPECT_NE(list.FindById(left), nullptr);
    EXPECT_EQ(list.FindById(id), nullptr);
  }
}

TEST_F(RecordListTest, RandomInsertsAndRemovesMatchASet) {
  ClientList list(u"Clients", u"client", false);
  std::mt19937 random(7);
  std::multiset<DWORD> expected;
  for (int step = 0; step < 3000; ++step) {
    // Two steps in three insert, so about 1000 records remain at the end. An empty set forces an
    // insertion, as the modulo by its size below would divide by zero.
    if (expected.empty() || random() % 3 != 0) {
      // Only 1000 different ids can occur, so duplicates are frequent and the set must be a
      // multiset. Half the ids have the top bit set; a signed comparison in the tree would sort
      // those first, unlike the set.
      const DWORD id = random() % 500 + (random() % 2 ? 0x80000000u : 0u);
      Put(list, id);
      expected.insert(id);
    } else {
      auto it = expected.begin();
      std::advance(it, random() % expected.size());
      CClientRecord* record = list.FindById(*it);
      ASSERT_NE(record, nullptr);
      list.Remove(record);
      // Erasing by iterator drops one copy, as Remove does; erasing by value would drop every
      // equal id.
      expected.erase(it);
    }
  }
  int height = 0;
  EXPECT_EQ(InOrder(list, &height), std::vector<DWORD>(expected.begin(), expected.end()));
  EXPECT_LE(height, 40);
}

TEST_F(RecordListTest, AddFindAndMarkDeleted) {
  ClientList list(u"Clients", u"client", false);
  EXPECT_EQ(list.FindById(7), nullptr);
  EXPECT_EQ(list.FindByDesc(u"x", true), nullptr);
  list.Clear();
  CClientRecord* corn = list.Add(u"corn", 1100);
  EXPECT_TRUE(corn->IsChanged());
  EXPECT_EQ(corn->GetOwnerList(), static_cast<CRecordListInfo*>(&list));
  // Adding a taken id returns the existing record and leaves its description alone.
  EXPECT_EQ(list.Add(u"other", 1100), corn);
  EXPECT_EQ(corn->GetDesc(), u"corn");
  // Id 0 makes Add draw an id: the first four draws are all 1, one for each byte, giving
  // 0x01010101.
  CClientRecord* random = list.Add(u"corn", 0);
  EXPECT_EQ(random->GetId(), 0x01010101u);
  CClientRecord* none = list.Add(u"none", kRecordIdNone);
  EXPECT_FALSE(none->HasId());
  EXPECT_EQ(list.Add(u"again", kRecordIdNone), none);
  EXPECT_EQ(list.FindByDesc(u"Corn", false), nullptr);
  EXPECT_EQ(list.FindByDesc(u"Corn", true), corn);
  list.MarkDeleted(corn);
  EXPECT_TRUE(corn->IsDeleted());
  EXPECT_EQ(list.FindById(1100), corn);
  EXPECT_EQ(list.FindByDesc(u"corn", false), corn);
}

TEST_F(RecordListTest, NewDrawsAgainWhileTheIdIsTaken) {
  ClientList list(u"Clients", u"client", false);
  // This takes the first id the script yields, so New must reject 0x01010101 and use the next four
  // draws.
  Put(list, 0x01010101u);
  platform::test::ScriptDialog(IDD_CLIENT, [](platform::test::DialogDriver& d) {
    d.SetText(101, u"Smith");
    d.Press(static_cast<int>(kCeOkCommand));
  });
  CClientRecord* record = list.New(nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetId(), 0x02020202u);
  EXPECT_TRUE(record->IsChanged());
  EXPECT_EQ(list.GetRecords().tail()->value, record);
  platform::test::ScriptDialog(IDD_CLIENT, [](platform::test::DialogDriver& d) { d.Press(IDCANCEL); });
  EXPECT_EQ(list.New(nullptr), nullptr);
  EXPECT_EQ(list.GetCount(), 2);
}

// ---- loading and saving ----

struct Docs {
  // The documents own the nodes that loaded records point to, so the tests declare Docs before the
  // list and it outlives the list.
  CXmlDocument job;
  CXmlDocument project;
  CXmlNode* jobVls = nullptr;
  CXmlNode* projectVls = nullptr;
  Docs(const char* jobText, const char* projectText) {
    job.LoadFromMemory(jobText, strlen(jobText), u"job");
    project.LoadFromMemory(projectText, strlen(projectText), u"project");
    jobVls = job.GetRoot()->GetChildren().head()->value();
    projectVls = project.GetRoot()->GetChildren().head()->value();
  }
};

std::string Text(CXmlDocument& doc) {
  CString path(u"\\out.xml");
  EXPECT_TRUE(doc.Save(path, false));
  return testing_env::ReadDeviceFile(path);
}

// Five elements give three records: 0x500 is in both documents and becomes one record with the
// job's description, and the element spelled with a capital C is skipped.
TEST_F(RecordListTest, JobAndProjectElementsMerge) {
  Docs docs("<vls><client_list><client id='0x00000500'><desc>Job name</desc></client>"
            "<client id='0x00000600'><desc>Only job</desc></client></client_list></vls>",
            "<vls><client_list><client id='0x00000500'><desc>Project name</desc></client>"
            "<client id='0x00000700' extid='E7'><desc>Only project</desc><deleted>0</deleted></client>"
            "<Client id='0x00000800'/></client_list></vls>");
  ClientList list(u"Clients", u"client", false);
  list.LoadFromXml(docs.jobVls, docs.projectVls);
  ASSERT_EQ(list.GetCount(), 3);
  CClientRecord* both = list.FindById(0x500);
  EXPECT_EQ(both->GetDesc(), u"Job name");
  EXPECT_TRUE(both->IsUsed());
  EXPECT_NE(both->GetAttachedNode(), nullptr);
  EXPECT_NE(both->GetProjectNode(), nullptr);
  CClientRecord* onlyProject = list.FindById(0x700);
  EXPECT_FALSE(onlyProject->IsUsed());
  EXPECT_EQ(onlyProject->GetExtId(), u"E7");
  EXPECT_FALSE(onlyProject->IsDeleted());
  EXPECT_EQ(onlyProject->GetAttachedNode(), nullptr);
  // Loading twice does nothing.
  list.LoadFromXml(docs.jobVls, docs.projectVls);
  EXPECT_EQ(list.GetCount(), 3);

  // A job-only record goes into the project; a record the job starts to use
  // goes into the job.
  onlyProject->MarkUsed(true);
  list.Save();
  const std::string project = Text(docs.project);
  EXPECT_NE(project.find("Only job"), std::string::npos);
  const std::string job = Text(docs.job);
  EXPECT_NE(job.find("Only project"), std::string::npos);
  // A second save without changes writes nothing new.
  list.Save();
  EXPECT_EQ(Text(docs.project), project);
  EXPECT_EQ(Text(docs.job), job);
}

// Elements without an id must not merge into one record, so each draws its own. They count as
// changed after loading, which makes Save write the new ids back.
TEST_F(RecordListTest, ElementsWithoutIdBecomeOneRecordEach) {
  Docs docs("<vls/>",
            "<vls><optype_list><optype desc='Plant'/><optype desc='Spray'/><optype/></optype_list></vls>");
  CRecordList<COperationTypeRecord> list(u"Operation Types", u"optype", true);
  list.LoadFromXml(nullptr, docs.projectVls);
  ASSERT_EQ(list.GetCount(), 3);
  std::set<DWORD> ids;
  for (CRecord* record : list.GetRecords()) {
    EXPECT_GT(record->GetId(), kFirstRunTimeRecordId);
    EXPECT_TRUE(record->IsChanged());
    EXPECT_EQ(list.FindById(record->GetId()), record);
    ids.insert(record->GetId());
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(list.GetRecords().tail()->value->GetDesc(), u"<unknown>");
  list.Save();
  const std::string text = Text(docs.project);
  EXPECT_NE(text.find("<optype id='0x01010101' desc='Plant'/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<optype id='0x03030303' desc='&lt;unknown&gt;'/>"), std::string::npos) << text;
}

// Decimal id 1026 is written back as 0x00000402. The deleted mark is a number where anything but
// zero counts, so 0.5 is set and the unreadable x is not. An empty description stays empty; only a
// missing one gets the placeholder.
TEST_F(RecordListTest, BaseValuesInBothFormsAndTheDeletedMark) {
  Docs docs("<vls/>",
            "<vls><pest_list><pest id='0x0401' desc='' deleted='0.5'/><pest id='1026'><desc>Aphid</desc>"
            "<deleted>0</deleted></pest><pest id='0x0403' deleted='x'/></pest_list></vls>");
  CRecordList<CPestRecord> list(u"Pests", u"pest", true);
  list.LoadFromXml(nullptr, docs.projectVls);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.FindById(0x401)->GetDesc(), u"");
  EXPECT_TRUE(list.FindById(0x401)->IsDeleted());
  EXPECT_EQ(list.FindById(1026)->GetDesc(), u"Aphid");
  EXPECT_FALSE(list.FindById(1026)->IsDeleted());
  EXPECT_EQ(list.FindById(0x403)->GetDesc(), u"<unknown>");
  EXPECT_FALSE(list.FindById(0x403)->IsDeleted());
  for (CRecord* record : list.GetRecords()) record->SetChanged(true);
  list.Save();
  const std::string text = Text(docs.project);
  EXPECT_NE(text.find("<pest id='0x00000401' desc='' deleted='1'/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<pest id='0x00000402' desc='Aphid'/>"), std::string::npos) << text;
}

}  // namespace
