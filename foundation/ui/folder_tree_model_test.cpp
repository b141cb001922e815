/*
 * Checks the folder tree against real folders made by the fixture, read through the default
 * lister. One test passes a lambda with fixed entries instead, where order and attributes matter.
 * Expectations mostly compare labels and paths of the nodes that Expand and WalkPath leave behind.
 */
#include "foundation/ui/folder_tree_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/settings/settings_test_env.h"

namespace {

// Joins the children's labels with commas and adds "+" to a child that still holds a placeholder,
// so one string shows both the order and the expand buttons.
std::string Labels(const FolderTreeNode* node) {
  std::string out;
  for (const auto& c : node->children) {
    if (!out.empty()) out += ",";
    out += platform::ToUtf8(c->label.view());
    if (CFolderTreeModel::HasPlaceholder(c.get())) out += "+";
  }
  return out;
}

class FolderTreeModelTest : public SettingsTest {
 protected:
  // Each folder stands for a case: "Jobs" has a subfolder, "Empty" has none, "Dotted" has only a
  // dot folder, and ".config" is a dot folder at the root.
  void SetUp() override {
    SettingsTest::SetUp();
    MakeFolder(u"\\Storage Card\\Jobs\\2024\\North");
    MakeFolder(u"\\Storage Card\\Empty");
    MakeFolder(u"\\Storage Card\\Dotted\\.git");
    MakeFolder(u"\\.config");
    MakeFile(u"\\Storage Card\\readme.txt");
  }
};

TEST_F(FolderTreeModelTest, TopItemStartsWithAPlaceholder) {
  CFolderTreeModel m;
  EXPECT_EQ(m.Top()->label, u"\\");
  EXPECT_EQ(m.Top()->path, u"");
  EXPECT_TRUE(CFolderTreeModel::HasPlaceholder(m.Top()));
  EXPECT_EQ(m.Top()->children.front()->label, u"<>");
  EXPECT_EQ(CFolderTreeModel::SelectionText(m.Top()), u"\\");
}

TEST_F(FolderTreeModelTest, ExpandingReadsOneLevelAndMarksFoldersWithSubfolders) {
  CFolderTreeModel m;
  std::unique_ptr<FolderTreeNode> removed = m.Expand(m.Top());
  ASSERT_NE(removed, nullptr);
  EXPECT_TRUE(removed->placeholder);
  EXPECT_EQ(Labels(m.Top()), "Storage Card+");  // ".config" left out
  EXPECT_EQ(m.Expand(m.Top()), nullptr);           // read once

  // The first child can be taken blindly, since the labels above proved it to be the only one.
  FolderTreeNode* card = m.Top()->children.front().get();
  m.Expand(card);
  // Folders only; "Dotted" holds only ".git" and so shows no expand button.
  std::string labels = Labels(card);
  // Searched for piece by piece because the order of the device's listing is not fixed here.
  EXPECT_NE(labels.find("Jobs+"), std::string::npos);
  EXPECT_NE(labels.find("Empty"), std::string::npos);
  EXPECT_EQ(labels.find("Empty+"), std::string::npos);
  EXPECT_EQ(labels.find("Dotted+"), std::string::npos);
  EXPECT_EQ(labels.find("readme"), std::string::npos);
  // The backslash, twelve characters of "Storage Card" and the next backslash make 14.
  EXPECT_EQ(card->children.front()->path.Left(14), u"\\Storage Card\\");
}

TEST_F(FolderTreeModelTest, HiddenFoldersAreListedInListingOrder) {
  auto lister = [](const CString& folder) {
    std::vector<FolderEntry> e;
    // Only the root has entries, so no child has a subfolder and the expected labels carry no "+".
    if (folder.IsEmpty())
      e = {{CString(u"Zed"), FILE_ATTRIBUTE_DIRECTORY},
           {CString(u"Hidden"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
           {CString(u"Sys"), FILE_ATTRIBUTE_DIRECTORY | kAttributeSystem},
           {CString(u".dot"), FILE_ATTRIBUTE_DIRECTORY},
           {CString(u"file"), FILE_ATTRIBUTE_ARCHIVE}};
    return e;
  };
  CFolderTreeModel m(lister);
  m.Expand(m.Top());
  EXPECT_EQ(Labels(m.Top()), "Zed,Hidden,Sys");
}

TEST_F(FolderTreeModelTest, StartPathWalksDownToTheDeepestExistingFolder) {
  struct Case {
    const char16_t* path;
    std::vector<std::u16string> opened;  // labels of the nodes found, from the top
  };
  const Case cases[] = {
      {u"\\Storage Card\\Jobs\\2024", {u"\\", u"Storage Card", u"Jobs", u"2024"}},
      {u"\\storage card\\JOBS", {u"\\", u"Storage Card", u"Jobs"}},
      {u"\\Storage Card\\Missing\\Deeper", {u"\\", u"Storage Card"}},
      {u"\\Nowhere", {u"\\"}},
      {u"Storage Card\\Jobs", {}},  // no leading "\": nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.path));
    // A new model for each case, so folders read for an earlier path cannot help a later one.
    CFolderTreeModel m;
    int expansions = 0;
    std::vector<FolderTreeNode*> found = m.WalkPath(CString(c.path), [&](FolderTreeNode* n) {
      ++expansions;
      // WalkPath looks among this node's children next, so they must be read here.
      m.Expand(n);
    });
    ASSERT_EQ(found.size(), c.opened.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i]->label, c.opened[i].c_str());
    // The deepest node is expanded too, though nothing below it is found.
    EXPECT_EQ(expansions, static_cast<int>(found.size()));
  }
}

TEST_F(FolderTreeModelTest, SelectionTextEndsWithABackslash) {
  CFolderTreeModel m;
  std::vector<FolderTreeNode*> found = m.WalkPath(CString(u"\\Storage Card\\Jobs\\2024"), [&](FolderTreeNode* n) { m.Expand(n); });
  // The top item and three folders.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(CFolderTreeModel::SelectionText(found.back()), u"\\Storage Card\\Jobs\\2024\\");
}

}  // namespace
