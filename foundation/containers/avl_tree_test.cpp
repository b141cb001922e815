/*
 * Tests the tree by comparing it with expected pictures, expected walks and a plain vector model.
 * Shape turns the node links into a string, so a test can pin the exact result of rotations, while
 * Walk flattens the tree through its iterator into key and value pairs. CheckInvariants recurses
 * over the raw nodes and ties parent links, heights and the node total to what the tree reports.
 * Build gives key k the value k * 10, which later checks rely on. The last tests cover the sensor
 * reading and named value containers through the same kind of calls.
 */
#include "foundation/containers/avl_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/named_value.h"
#include "foundation/containers/sensor_reading.h"

namespace {

using IntTree = CAvlTree<int, int>;

// Pre-order picture of the tree: key(left,right), "-" for a missing child,
// leaves without parentheses.
template <typename Node>
std::string Shape(const Node* n) {
  if (!n) return "-";
  std::string s = std::to_string(n->key);
  // A node with one child still prints both slots, so "1(-,3)" and "3(1,-)" tell a right child
  // from a left one.
  if (n->left || n->right) s += "(" + Shape(n->left) + "," + Shape(n->right) + ")";
  return s;
}

// Checks parent links, stored heights, order and count; returns the height.
template <typename Node>
int CheckSubtree(const Node* n, const Node* parent, int& nodes) {
  if (!n) return 0;
  EXPECT_EQ(n->parent, parent);
  ++nodes;
  // Equal keys are accepted on both sides, because a rotation can lift a later duplicate above an
  // earlier one and leave the earlier one on its left.
  if (n->left) {
    EXPECT_FALSE(n->key < n->left->key);
  }
  if (n->right) {
    EXPECT_FALSE(n->right->key < n->key);
  }
  // The two calls may run in either order; both only add to the shared node total. Sibling heights
  // are not compared, since a zig-zag insert may leave a difference of two: in 1(-,3(2,-)) the
  // left side has height 0 and the right side 2.
  const int h = 1 + std::max(CheckSubtree(n->left, n, nodes), CheckSubtree(n->right, n, nodes));
  EXPECT_EQ(n->height, h);
  return h;
}

template <typename Tree>
void CheckInvariants(const Tree& tree) {
  int nodes = 0;
  // The cast gives the null parent the same pointer type as root(), since the template cannot
  // deduce Node from a bare nullptr. It also makes the check require that the root has no parent.
  CheckSubtree(tree.root(), static_cast<decltype(tree.root())>(nullptr), nodes);
  EXPECT_EQ(nodes, tree.count());
}

template <typename Tree>
std::vector<std::pair<typename Tree::key_type, typename Tree::mapped_type>> Walk(const Tree& tree) {
  std::vector<std::pair<typename Tree::key_type, typename Tree::mapped_type>> out;
  typename Tree::ConstIterator it;
  // A null Current() ends the walk, so an empty tree yields an empty vector. The pairs are copies
  // and stay usable after the tree changes.
  for (it.First(tree); it.Current(); it.Next()) out.emplace_back(it.key(), it.value());
  return out;
}

IntTree Build(const std::vector<int>& keys) {
  IntTree tree;
  for (int k : keys) tree.Add(k, k * 10);
  return tree;
}

TEST(AvlTreeTest, EmptyTree) {
  IntTree tree;
  EXPECT_EQ(tree.root(), nullptr);
  EXPECT_EQ(tree.count(), 0);
  EXPECT_EQ(tree.FindNode(1), nullptr);
  EXPECT_FALSE(tree.Contains(1, tree.root()));
  EXPECT_FALSE(tree.HasKey(1));
  IntTree::Iterator it;
  it.First(tree);
  EXPECT_EQ(it.Current(), nullptr);
  // Removing from an empty tree must leave the count at 0 and not drive it negative.
  tree.Remove(1);
  EXPECT_EQ(tree.count(), 0);
  EXPECT_EQ(tree.root(), nullptr);
  tree.RemoveAll();
  EXPECT_EQ(tree.count(), 0);
}

// Shapes after insertion: single rotations only, so a zig-zag keeps a lean.
TEST(AvlTreeTest, InsertionShapes) {
  struct Case {
    std::vector<int> keys;
    const char* shape;
  };
  // Example of a rotation at the root: adding 6 to 2(1,4(3,5)) gives node 2 a left height of 1 and
  // a right height of 3. Node 4 rises, and its former left child 3 becomes the right child of 2,
  // giving 4(2(1,3),5(-,6)).
  const Case cases[] = {
      {{1}, "1"},
      {{1, 2, 3}, "2(1,3)"},
      {{3, 2, 1}, "2(1,3)"},
      {{3, 1, 2}, "1(-,3(2,-))"},   // right rotation at the root, no double rotation
      {{1, 3, 2}, "3(1(-,2),-)"},   // the mirror image
      {{1, 2, 3, 4}, "2(1,3(-,4))"},
      {{1, 2, 3, 4, 5}, "2(1,4(3,5))"},
      {{1, 2, 3, 4, 5, 6}, "4(2(1,3),5(-,6))"},
      {{1, 2, 3, 4, 5, 6, 7}, "4(2(1,3),6(5,7))"},
      {{7, 6, 5, 4, 3, 2, 1}, "4(2(1,3),6(5,7))"},
  };
  for (const Case& c : cases) {
    IntTree tree = Build(c.keys);
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(Shape(tree.root()), c.shape);
    CheckInvariants(tree);
  }
}

TEST(AvlTreeTest, ZigZagInsertStillIteratesInOrder) {
  IntTree tree = Build({3, 1, 2});
  std::vector<int> keys;
  for (auto& [k, v] : Walk(tree)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
}

TEST(AvlTreeTest, RemovalShapes) {
  struct Case {
    std::vector<int> keys;
    int remove;
    const char* shape;
  };
  const Case cases[] = {
      {{1, 2, 3}, 2, "1(-,3)"},                       // root: its left child (the predecessor) rises
      {{1, 2, 3}, 1, "2(-,3)"},                       // leaf
      {{1, 2, 3}, 9, "2(1,3)"},                       // absent: nothing changes
      {{1, 2, 3, 4}, 3, "2(1,4)"},                    // one child takes the place
      {{1, 2, 3, 4}, 1, "3(2,4)"},                    // rebalancing on the way up rotates
      {{1, 2, 3, 4, 5, 6, 7}, 4, "3(2(1,-),6(5,7))"},  // predecessor deeper in the left subtree
      {{1, 2, 3, 4, 5, 6, 7}, 6, "4(2(1,3),5(-,7))"},  // predecessor is the left child
  };
  // For the case that removes 1 from 2(1,3(-,4)), the root is left with heights 0 and 2, so 3
  // rises and takes 2 as its left child. Key 9 is the one absent key, hence the special case in
  // the count.
  for (const Case& c : cases) {
    IntTree tree = Build(c.keys);
    const int before = tree.count();
    tree.Remove(c.remove);
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(Shape(tree.root()), c.shape);
    EXPECT_EQ(tree.count(), before - (c.remove == 9 ? 0 : 1));
    CheckInvariants(tree);
  }
}

TEST(AvlTreeTest, DuplicateKeysKeepInsertionOrder) {
  // The second 5 goes to the right of the first, so the root holds "a" and the walk meets it
  // first. The key list holds distinct keys, so it counts 1 where the tree counts 2.
  CAvlTree<int, CString, CAvlMapPolicy<int, CKeyList>> tree;
  tree.Add(5, u"a");
  tree.Add(5, u"b");
  EXPECT_EQ(tree.count(), 2);
  auto walk = Walk(tree);
  ASSERT_EQ(walk.size(), 2u);
  EXPECT_EQ(walk[0].second, u"a");
  EXPECT_EQ(walk[1].second, u"b");
  // The first equal node met from the root; nothing is added.
  EXPECT_EQ(tree.FindOrInsert(5), u"a");
  EXPECT_EQ(tree.count(), 2);
  EXPECT_EQ(tree.GetKeyList().count(), 1);
}

// Of several equal keys, the entry of one value is found and erased, however
// the equal keys lie after rotations; the others keep their order.
TEST(AvlTreeTest, EraseTakesOutTheEntryOfItsValueAmongEqualKeys) {
  IntTree tree;
  // Multiples of 3 all get key 7, and i = 7 gets it too, which makes 15 equal keys with the values
  // 100, 103, 106, 107, 109 and so on up to 139. The values differ, so they identify the entries.
  for (int i = 0; i < 40; ++i) tree.Add(i % 3 == 0 ? 7 : i, 100 + i);
  std::vector<std::pair<int, int>> expected = Walk(tree);
  for (int value : {121, 100, 139, 160}) {
    IntTree::Node* node = tree.FindEntry(7, value);
    // Values stop at 139, so 160 has no entry although its key exists.
    if (value == 160) {
      EXPECT_EQ(node, nullptr);
      continue;
    }
    ASSERT_NE(node, nullptr) << value;
    EXPECT_EQ(node->value, value);
    tree.Erase(node);
    expected.erase(std::find(expected.begin(), expected.end(), std::make_pair(7, value)));
    EXPECT_EQ(Walk(tree), expected) << "after erasing " << value;
    CheckInvariants(tree);
  }
  // Key 8 exists with value 108, and value 109 exists under key 7; both parts must match in the
  // same node. Erasing null is then a no-op.
  EXPECT_EQ(tree.FindEntry(8, 109), nullptr);
  tree.Erase(nullptr);
  EXPECT_EQ(tree.count(), static_cast<int>(expected.size()));
}

// Random sequences with many equal keys, against a stable sort and a
// multiset model; every step keeps the invariants.
TEST(AvlTreeTest, RandomInsertAndRemoveMatchModel) {
  // The fixed seed gives the same sequence in every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    IntTree tree;
    std::vector<std::pair<int, int>> model;  // (key, sequence) in insertion order
    // Odd rounds draw from only 8 keys, -4 to 3, so 300 inserts are mostly duplicates; even rounds
    // draw from -500 to 499. The cast to int must come before the subtraction, or negative keys
    // would wrap in unsigned arithmetic.
    const int keyRange = round % 2 ? 8 : 1000;
    for (int i = 0; i < 300; ++i) {
      const int key = static_cast<int>(rng() % keyRange) - keyRange / 2;
      tree.Add(key, i);
      model.emplace_back(key, i);
    }
    CheckInvariants(tree);
    std::vector<std::pair<int, int>> sorted = model;
    // Comparing keys alone leaves equal keys in insertion order, which is the order the tree walk
    // has to match.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    ASSERT_EQ(Walk(tree), sorted);

    for (int i = 0; i < 200; ++i) {
      const int key = static_cast<int>(rng() % keyRange) - keyRange / 2;
      // Remove must take out the very node that FindNode reports. Its sequence number is therefore
      // read before the removal, and afterwards the pointer serves only as a flag for whether the
      // key was present.
      const auto* node = tree.FindNode(key);
      const int removedSeq = node ? node->value : -1;
      tree.Remove(key);
      if (node) {
        auto at = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == key && e.second == removedSeq; });
        ASSERT_NE(at, model.end());
        model.erase(at);
      }
      ASSERT_EQ(tree.count(), static_cast<int>(model.size()));
    }
    CheckInvariants(tree);
    std::vector<std::pair<int, int>> left = Walk(tree);
    std::vector<std::pair<int, int>> expected = model;
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // Equal keys stay in insertion order through removals too.
    ASSERT_EQ(left, expected);
  }
}

TEST(AvlTreeTest, LargeSortedInputStaysShallow) {
  IntTree tree;
  for (int i = 0; i < 100000; ++i) tree.Add(i, i);
  // A tree of 100,000 nodes needs a height of at least 17, since 16 levels hold only 65,535. The
  // bound of 20 leaves some slack, while sorted input without rotations would reach 100,000.
  EXPECT_LE(tree.root()->height, 20);
  CheckInvariants(tree);
  for (int i = 0; i < 100000; i += 2) tree.Remove(i);
  EXPECT_EQ(tree.count(), 50000);
  CheckInvariants(tree);
}

TEST(AvlTreeTest, KeyOrderOfEachKeyType) {
  CAvlTree<int, int> signedTree;
  CAvlTree<UINT, int> unsignedTree;
  CAvlTree<CString, int> textTree;
  // The same four bit patterns go into both trees. As int, 0x80000000 is the smallest value and -1
  // comes next; as UINT they are the two largest.
  for (int k : {1, -1, 0x7fffffff, static_cast<int>(0x80000000u)}) {
    signedTree.Add(k, 0);
    unsignedTree.Add(static_cast<UINT>(k), 0);
  }
  for (const char16_t* t : {u"b", u"B", u"a", u"\u00e4", u"A"}) textTree.Add(t, 0);

  std::vector<int> s;
  for (auto& e : Walk(signedTree)) s.push_back(e.first);
  EXPECT_EQ(s, (std::vector<int>{static_cast<int>(0x80000000u), -1, 1, 0x7fffffff}));
  std::vector<UINT> u;
  for (auto& e : Walk(unsignedTree)) u.push_back(e.first);
  EXPECT_EQ(u, (std::vector<UINT>{1, 0x7fffffffu, 0x80000000u, 0xffffffffu}));
  // Ordinal and case-sensitive: by UTF-16 code unit.
  std::u16string t;
  for (auto& e : Walk(textTree)) t += e.first.str();
  EXPECT_EQ(t, u"ABab\u00e4");
}

TEST(AvlTreeTest, MapStyleKeyListInFirstInsertionOrder) {
  CAvlTree<CString, int, CAvlMapPolicy<CString, CTextList>> tree;
  tree.FindOrInsert(u"b") = 1;
  tree.FindOrInsert(u"a") = 2;
  tree.FindOrInsert(u"b") += 10;
  tree.FindOrInsert(u"c");
  tree.Add(u"a", 3);   // a duplicate node, not a second key
  tree.Add(u"d", 4);   // a new key through Add also joins the list
  // The list is read anew at each call, so the same lambda shows the keys after each change.
  auto keys = [&] {
    std::u16string s;
    for (const CString& k : tree.GetKeyList()) s += k.str();
    return s;
  };
  EXPECT_EQ(keys(), u"bacd");
  EXPECT_EQ(*tree.Find(u"b"), 11);
  EXPECT_EQ(*tree.Find(u"c"), 0);
  EXPECT_EQ(tree.Find(u"x"), nullptr);
  // The nodes are b, a, c, the second a, and d; the key list has only four entries.
  EXPECT_EQ(tree.count(), 5);

  tree.Remove(u"a");  // one of two "a" nodes: the key stays
  EXPECT_EQ(keys(), u"bacd");
  tree.Remove(u"a");
  EXPECT_EQ(keys(), u"bcd");
  tree.Remove(u"x");
  EXPECT_EQ(keys(), u"bcd");
  tree.RemoveAll();
  EXPECT_EQ(tree.count(), 0);
  EXPECT_TRUE(tree.GetKeyList().IsEmpty());
}

TEST(AvlTreeTest, CopyIsDeepWithSameShape) {
  IntTree empty;
  IntTree emptyCopy(empty);
  EXPECT_EQ(emptyCopy.count(), 0);
  EXPECT_EQ(emptyCopy.root(), nullptr);

  IntTree tree = Build({3, 1, 2, 7, 9, 8, 4});
  IntTree copy;
  // The target starts with a node of its own, so the assignment has to replace old content and not
  // merge with it.
  copy.Add(100, 0);
  copy = tree;
  EXPECT_EQ(copy.count(), tree.count());
  EXPECT_EQ(Shape(copy.root()), Shape(tree.root()));
  EXPECT_EQ(copy.root()->parent, nullptr);
  CheckInvariants(copy);
  EXPECT_NE(copy.FindNode(7), tree.FindNode(7));
  *tree.Find(7) = -1;
  // Build stored 7 * 10, and the write of -1 to the source must not reach the copy.
  EXPECT_EQ(*copy.Find(7), 70);

  copy = empty;
  EXPECT_EQ(copy.count(), 0);
  // Assigning through a reference to the tree itself must keep all seven nodes, so the old content
  // may not be released before it is read.
  IntTree& self = tree;
  tree = self;
  EXPECT_EQ(tree.count(), 7);
  CheckInvariants(tree);

  IntTree moved(std::move(tree));
  EXPECT_EQ(moved.count(), 7);
  EXPECT_EQ(tree.count(), 0);  // NOLINT(bugprone-use-after-move)
}

TEST(AvlTreeTest, CopyCarriesKeyList) {
  CAvlTree<int, CString, CAvlMapPolicy<int, CKeyList>> tree;
  tree.FindOrInsert(3) = u"three";
  tree.FindOrInsert(1) = u"one";
  auto copy = tree;
  // First-insertion order 3, 1 differs from key order 1, 3, so this shows that the list itself was
  // copied and not rebuilt from a walk.
  std::vector<int> keys(copy.GetKeyList().begin(), copy.GetKeyList().end());
  EXPECT_EQ(keys, (std::vector<int>{3, 1}));
  EXPECT_EQ(*copy.Find(1), u"one");
}

TEST(AvlTreeTest, IteratorRewindAndMinimumMaximum) {
  IntTree tree = Build({5, 2, 8, 1, 9});
  IntTree::Iterator it(tree);
  EXPECT_EQ(it.key(), 1);
  it.Next();
  // value() refers to the stored value, so writing through the iterator changes the tree. The key
  // is not touched, and the order holds.
  it.value() = 99;
  EXPECT_EQ(*tree.Find(2), 99);
  while (it.Current()) it.Next();
  // The loop has run past the last node, so Rewind has to find the smallest key without a current
  // node to start from.
  it.Rewind();
  EXPECT_EQ(it.key(), 1);
  EXPECT_EQ(IntTree::Minimum(tree.root())->key, 1);
  EXPECT_EQ(IntTree::Maximum(tree.root())->key, 9);
  EXPECT_EQ(IntTree::Minimum(nullptr), nullptr);
}

TEST(SensorReadingTreeTest, KeyedBySignedSensorId) {
  CSensorReading blank;
  EXPECT_EQ(blank.sensorId, -1);
  EXPECT_EQ(blank.values[3], 0.0);
  EXPECT_EQ(blank.counters[1], 0u);

  CSensorReadingTree tree;
  for (int id : {7, -3, 2}) {
    CSensorReading r;
    r.sensorId = id;
    r.values[0] = id * 1.5;
    r.counters[1] = static_cast<UINT>(id + 10);
    // No key is passed; the tree takes it from the reading's sensorId, as the signed order of the
    // walk and Find(2) show. For id 2 the stored numbers are 2 * 1.5 = 3.0 and 2 + 10 = 12.
    tree.Add(r);
  }
  std::vector<int> ids;
  CSensorReadingTree::Iterator it;
  for (it.First(tree); it.Current(); it.Next()) ids.push_back(it.value().sensorId);
  EXPECT_EQ(ids, (std::vector<int>{-3, 2, 7}));

  CSensorReadingTree copy;
  copy = tree;
  CSensorReading* found = copy.Find(2);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->values[0], 3.0);
  EXPECT_EQ(found->counters[1], 12u);
  EXPECT_EQ(*found, *tree.Find(2));
  found->values[0] = 0;  // readings are changed in place; the original is apart
  EXPECT_EQ(tree.Find(2)->values[0], 3.0);
}

TEST(NamedValueTableTest, DefaultsAndNameOrder) {
  CNamedValueTable table;
  CNamedValue& target = table.FindOrInsert(u"Target");
  EXPECT_TRUE(target.currentText.IsEmpty());
  EXPECT_TRUE(target.defaultText.IsEmpty());
  EXPECT_TRUE(target.exportColumn.IsEmpty());
  EXPECT_EQ(target.kind, -1);
  EXPECT_EQ(target.fieldNumber, 0);
  target.currentText = u"12.50000000";
  table.FindOrInsert(u"Applied").kind = 2;
  table.FindOrInsert(u"Swath Width");

  std::vector<std::u16string> names;
  for (const CString& n : table.GetKeyList()) names.push_back(n.str());
  // The key list keeps first-insertion order; sorted by name, "Applied" would come first.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Target", u"Applied", u"Swath Width"}));
  EXPECT_EQ(table.Find(u"Target")->currentText, u"12.50000000");
  EXPECT_EQ(table.Find(u"target"), nullptr);  // names compare case-sensitively
  EXPECT_EQ(table.count(), 3);
}

}  // namespace
