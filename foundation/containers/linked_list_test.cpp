/*
 * Checks the linked list through its int, text and untyped-pointer instances. Values walks a list
 * from the head and compares the back links, the tail and the count as it goes, so a test that
 * compares contents through it also checks the linking. The tests driven by a case table build a
 * fresh list for each row, so no row depends on what an earlier one left behind.
 */
#include "foundation/containers/linked_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The values head to tail, checking the prev links and the count on the way.
std::vector<int> Values(const CObjectIdList& list) {
  std::vector<int> out;
  const CObjectIdList::Node* prev = nullptr;
  for (const CObjectIdList::Node* n = list.head(); n; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    out.push_back(n->value);
    prev = n;
  }
  // For an empty list prev is still null here, so the tail has to be null too.
  EXPECT_EQ(list.tail(), prev);
  EXPECT_EQ(static_cast<int>(out.size()), list.count());
  return out;
}

TEST(LinkedListTest, EmptyList) {
  CObjectIdList list;
  EXPECT_EQ(list.head(), nullptr);
  EXPECT_EQ(list.tail(), nullptr);
  EXPECT_EQ(list.count(), 0);
  list.RemoveAll();
  list.Remove(3);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.head(), nullptr);

  // The first node of a list has to become head and tail at once.
  auto* node = list.AddHead(4);
  EXPECT_EQ(list.head(), node);
  EXPECT_EQ(list.tail(), node);
  EXPECT_EQ(list.count(), 1);
}

TEST(LinkedListTest, AddAtBothEnds) {
  CObjectIdList list;
  list.AddTail(2);
  list.AddHead(1);
  list.AddTail(3);
  list.AddHead(0);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));
}

TEST(LinkedListTest, InsertBeforePositions) {
  struct Case {
    int position;
    bool inserted;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {0, true, {9, 1, 2, 3}},
      {1, true, {1, 9, 2, 3}},
      {2, true, {1, 2, 9, 3}},
      {3, false, {1, 2, 3}},   // no node there
      {-1, false, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    CObjectIdList list;
    for (int v : {1, 2, 3}) list.AddTail(v);
    SCOPED_TRACE(c.position);
    EXPECT_EQ(list.InsertBefore(9, c.position) != nullptr, c.inserted);
    EXPECT_EQ(Values(list), c.expected);
  }
  // With no node at position 0 nothing is inserted, unlike InsertBeforeNode, which appends when
  // its node is null.
  CObjectIdList empty;
  EXPECT_EQ(empty.InsertBefore(1, 0), nullptr);
  EXPECT_EQ(empty.count(), 0);
}

TEST(LinkedListTest, RemoveFirstEqualValue) {
  struct Case {
    int value;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {1, {2, 3, 2}},     // head
      {3, {1, 2, 2}},     // middle
      {2, {1, 3, 2}},     // the first of two equal values
      {7, {1, 2, 3, 2}},  // absent
  };
  for (const Case& c : cases) {
    CObjectIdList list;
    for (int v : {1, 2, 3, 2}) list.AddTail(v);
    SCOPED_TRACE(c.value);
    list.Remove(c.value);
    EXPECT_EQ(Values(list), c.expected);
  }
  CObjectIdList list;
  list.AddTail(5);
  list.AddTail(6);
  list.Remove(6);  // tail
  EXPECT_EQ(Values(list), (std::vector<int>{5}));
  list.Remove(5);  // the only node
  EXPECT_EQ(Values(list), (std::vector<int>{}));
  EXPECT_EQ(list.head(), nullptr);
}

TEST(LinkedListTest, TextListOwnsCopies) {
  CTextList list;
  CString text(u"north");
  list.AddTail(text);
  // The node holds its own copy, so changing the caller's text must leave "north" in the list.
  text = u"changed";
  list.AddHead(u"west");
  EXPECT_EQ(list.head()->value, u"west");
  EXPECT_EQ(list.tail()->value, u"north");

  // Copied before the source is cleared: the copy has nodes of its own and must keep both texts.
  CTextList copy(list);
  list.RemoveAll();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.head(), nullptr);
  EXPECT_EQ(list.tail(), nullptr);
  ASSERT_EQ(copy.count(), 2);
  std::u16string joined;
  for (const CString& s : copy) joined += s.str();
  EXPECT_EQ(joined, u"westnorth");
}

TEST(LinkedListTest, PointerListLeavesObjectsAlone) {
  int objects[2] = {1, 2};
  {
    // The inner scope runs the list's destructor before the sum below reads the objects.
    CPointerList list;
    list.AddTail(&objects[0]);
    list.AddTail(&objects[1]);
    list.Remove(&objects[0]);
    EXPECT_EQ(list.head()->value, &objects[1]);
  }
  EXPECT_EQ(objects[0] + objects[1], 3);
}

}  // namespace
