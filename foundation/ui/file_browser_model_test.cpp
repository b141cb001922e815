/*
 * Checks the file browser model without a window, mostly against real folders and files that the
 * fixture lays out under device paths before each test. Tests that use the tree build a model from
 * fixed places, call Fill for a pattern, then look up nodes by label and pass them to the actions.
 * Fill has to come first, because the tree is empty until then. The node pointers are borrowed
 * from the model, so they hold only while their node stays in the tree. Results are compared twice
 * where it matters: in the tree, and on the host's file system through HostPath.
 */
#include "foundation/ui/file_browser_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/settings/settings_test_env.h"
#include "foundation/text/translate.h"
#include "platform/fault_injection.h"

namespace {

// The tree dump, the streamed failure texts and the searches of gtest's output need narrow
// strings, while labels and paths are UTF-16.
std::string U8(const CString& s) { return platform::ToUtf8(s.view()); }

// The tree as text: one line per node, indented two spaces per level, with
// the kind and the icon: "KSPMData [4/1]".
void Dump(const std::vector<std::unique_ptr<FileBrowserNode>>& nodes, int depth, std::string& out) {
  // Children are written straight after their parent and in their stored order, so comparing the
  // text also checks the nesting and the sorting. The icon for the selected state is not written
  // and needs its own check.
  for (const auto& n : nodes) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + U8(n->label) + " [" + std::to_string(n->kind) + "/" +
           std::to_string(n->image) + "]\n";
    Dump(n->children, depth + 1, out);
  }
}
std::string Dump(const CFileBrowserModel& m) {
  std::string out;
  Dump(m.Roots(), 0, out);
  return out;
}

// Depth first: a node is compared before its children, and one root's whole subtree before the
// next root. With equal labels the first one met wins, so tests search for labels that are unique
// in the tree or want the outermost one. Null when no node has the label.
FileBrowserNode* Find(const std::vector<std::unique_ptr<FileBrowserNode>>& nodes, const std::u16string& label) {
  for (const auto& n : nodes) {
    if (n->label == label.c_str()) return n.get();
    if (FileBrowserNode* f = Find(n->children, label)) return f;
  }
  return nullptr;
}

class FileBrowserModelTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The extensions come in mixed case to test matching that ignores case. Jobs holds one .vgp
    // and one .lgd file, so a filter for either type hides the other file. The folder whose name
    // starts with a dot must not turn up in the tree.
    for (const char16_t* f : {u"\\My Documents\\b.txt", u"\\My Documents\\a.lgd", u"\\My Documents\\Notes\\n.lgd",
                              u"\\KSPMData\\m.LGD", u"\\KSPMData\\Jobs\\north.vgp", u"\\KSPMData\\Jobs\\x.lgd",
                              u"\\KSPMData\\.cache\\c.lgd", u"\\Storage Card\\Maps\\Sub\\deep.lgd",
                              u"\\Storage Card\\top.LgD"})
      MakeFile(f);
    // Two folders without files, created out of alphabetical order. They show that folders appear
    // even when nothing in them matches, and they serve as targets for deletion.
    MakeFolder(u"\\KSPMData\\zeta");
    MakeFolder(u"\\KSPMData\\Alpha");
  }

  // Fixed places instead of Current(), so the expected trees do not depend on the device or
  // edition settings. The last three storage entries stay empty, and the data root is not listed
  // because the model adds it by itself.
  static FileBrowserPlaces Places() {
    FileBrowserPlaces p;
    p.documents = u"\\My Documents";
    p.storage[0] = u"\\Storage Card";
    return p;
  }
};

TEST(FileBrowserTypes, TypeListsInBarAndPairForms) {
  // The text up to the colon has to be gone before parsing, since the expected description starts
  // at "Legend". The bars then become zero characters inside the string, so its stored length
  // counts, not the first zero.
  CString list = TypeListFromBars(CString(TranslateText(u"#10048846:Legend Templates (*.lgd)|*.lgd||")));
  std::vector<FileTypeEntry> one = ParseTypeList(list);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].description, u"Legend Templates (*.lgd)");
  EXPECT_EQ(one[0].pattern, u"*.lgd");

  // Only bars separate the fields; the semicolon stays inside the first pattern. The fields are
  // "Logs", "*.vgp;*.gpl", "All Files" and "*.*", and the empty description after them ends the
  // list.
  std::vector<FileTypeEntry> two = ParseTypeList(TypeListFromBars(CString(u"Logs|*.vgp;*.gpl|All Files|*.*||")));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].description, u"All Files");
  EXPECT_EQ(two[1].pattern, u"*.*");

  // Both forms start with an empty description, which already is the end mark, so there is no
  // entry at all.
  EXPECT_TRUE(ParseTypeList(CString()).empty());
  EXPECT_TRUE(ParseTypeList(TypeListFromBars(CString(u"||"))).empty());
  // A list cut after a description still gives that entry, with no pattern.
  std::vector<FileTypeEntry> cut = ParseTypeList(TypeListFromBars(CString(u"Logs")));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(cut[0].pattern.IsEmpty());
}

TEST(FileBrowserTypes, PatternExtensionsAreTheLastThreeCharactersOfEachPart) {
  std::vector<CString> e = PatternExtensions(CString(u"*.shp;*.gpl"));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], u"shp");
  EXPECT_EQ(e[1], u"gpl");
  // Exactly three characters are kept, so a longer extension loses its beginning: "*.tiff" gives
  // "iff".
  EXPECT_EQ(PatternExtensions(CString(u"*.tiff"))[0], u"iff");
  // Twelve parts go in and the last two are dropped. Parts shorter than three characters still
  // count.
  EXPECT_EQ(PatternExtensions(CString(u"a;b;c;d;e;f;g;h;i;j;k;l")).size(), 10u);
}

TEST(FileBrowserTypes, FilesMatchByTheirLastThreeCharacters) {
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    bool shown;
  };
  // "a.lgdx" ends in "gdx" and so misses "lgd", while "photo.tiff" matches because name and
  // pattern are both cut to "iff". "*.*" shows everything only as the whole pattern: in
  // "*.*;*.lgd" it is just another ending to compare, so "x.txt" is hidden and "x.lgd" is shown by
  // the second part.
  const Case cases[] = {
      {u"a.txt", u"*.TXT", true},       {u"A.LGD", u"*.lgd", true},        {u"a.lgdx", u"*.lgd", false},
      {u"readme", u"*.*", true},        {u"x.shp", u"*.shp;*.gpl", true},  {u"x.gpl", u"*.shp;*.gpl", true},
      {u"x.vgp", u"*.shp;*.gpl", false}, {u"photo.tiff", u"*.tiff", true}, {u"x.lgd", u"*.*;*.lgd", true},
      {u"x.txt", u"*.*;*.lgd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileMatchesPattern(CString(c.name), CString(c.pattern)), c.shown)
        << U8(CString(c.name)) << " " << U8(CString(c.pattern));
}

TEST(FileBrowserTypes, IconsByKind) {
  struct Case {
    const char16_t* name;
    int icon;
  };
  // The dot plays no part: a file named just "gpl" gets the log icon. "a.tiff" ends in "iff", not
  // "tif", and falls back to the icon for other files.
  const Case cases[] = {{u"a.gpl", 3}, {u"a.VGP", 3}, {u"a.shp", 4}, {u"Registry.pmb", 5}, {u"a.bmp", 6},
                        {u"a.JPG", 6}, {u"a.tif", 6}, {u"a.tiff", 0}, {u"a.txt", 0},      {u"gpl", 3}};
  for (const Case& c : cases) EXPECT_EQ(FileIconIndex(CString(c.name)), c.icon) << U8(CString(c.name));
}

TEST(FileBrowserTypes, NamesThatLeaveTheirFolderAreRefused) {
  struct Case {
    const char16_t* name;
    bool ok;
  };
  // Dots are refused only when they make up the whole name "." or "..". "..a" and "a.." are
  // ordinary names that stay in their folder. A separator is refused wherever it stands, and the
  // tab stands for the control characters.
  const Case cases[] = {
      {u"Field", true},   {u"north.vgp", true}, {u"a b (2)", true}, {u"..a", true},     {u"a..", true},
      {u".", false},      {u"..", false},       {u"a\\b", false},   {u"a/b", false},    {u"\\", false},
      {u"..\\x", false},  {u"a:b", false},      {u"*.vgp", false},  {u"a?", false},     {u"a\"b", false},
      {u"<a>", false},    {u"a|b", false},      {u"a\tb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAcceptableFileName(CString(c.name)), c.ok) << U8(CString(c.name));
}

TEST_F(FileBrowserModelTest, TreeShowsPlacesFoldersAndMatchingFilesSorted) {
  CFileBrowserModel m(Places());
  // No node has the path "\", so nothing is chosen, yet the tree is still built in full.
  EXPECT_EQ(m.Fill(CString(u"*.lgd"), CString(u"\\")), nullptr);
  // The places keep their fixed order, with the documents before the data root, and are not sorted
  // by name. Inside a folder the subfolders come before the files. b.txt and north.vgp fail the
  // pattern, and Alpha and zeta stay although they are empty. The first storage folder has kind 16
  // + 0.
  EXPECT_EQ(Dump(m),
            "My Documents [1/1]\n"
            "  Notes [4/1]\n"
            "    n.lgd [256/0]\n"
            "  a.lgd [256/0]\n"
            "KSPMData [4/1]\n"
            "  Alpha [4/1]\n"
            "  Jobs [4/1]\n"
            "    x.lgd [256/0]\n"
            "  zeta [4/1]\n"
            "  m.LGD [256/0]\n"
            "Storage Card [16/1]\n"
            "  Maps [4/1]\n"
            "    Sub [4/1]\n"
            "      deep.lgd [256/0]\n"
            "  top.LgD [256/0]\n");
  for (const auto& root : m.Roots()) EXPECT_EQ(root->selectedImage, kIconFolderSelected);
}

TEST_F(FileBrowserModelTest, EverythingWithStarDotStar) {
  CFileBrowserModel m(Places());
  m.Fill(CString(u"*.*"), CString());
  FileBrowserNode* north = Find(m.Roots(), u"north.vgp");
  ASSERT_NE(north, nullptr);
  EXPECT_EQ(north->image, kIconLogFile);
  EXPECT_NE(Find(m.Roots(), u"b.txt"), nullptr);
  // The pattern lets every file name through here, so it is the folder's own name that keeps it
  // out.
  EXPECT_EQ(Find(m.Roots(), u".cache"), nullptr);
}

TEST_F(FileBrowserModelTest, PlacesThatDoNotExistAreLeftOut) {
  FileBrowserPlaces p = Places();
  p.storage[1] = u"\\";                   // the root is never a place
  p.storage[2] = u"\\Missing Card";       // does not exist
  p.showDocuments = false;                // Tarnwell and Zephal console editions
  CFileBrowserModel m(p);
  m.Fill(CString(u"*.lgd"), CString());
  ASSERT_EQ(m.Roots().size(), 2u);
  EXPECT_EQ(m.Roots()[0]->label, u"KSPMData");
  EXPECT_EQ(m.Roots()[1]->label, u"Storage Card");

  // The data root is left out too when its folder is gone. This second model shows the documents
  // again, which leaves the documents and the card, so the storage folder is at index 1.
  std::filesystem::remove_all(HostPath(u"\\KSPMData"));
  CFileBrowserModel noData(Places());
  noData.Fill(CString(u"*.lgd"), CString());
  ASSERT_EQ(noData.Roots().size(), 2u);
  EXPECT_EQ(noData.Roots()[1]->kind, kBrowseStorage);
}

// A place whose check fails for another reason than its absence (a card that
// cannot be read) is left out as a missing one is, but named, so the dialog
// can say why it is not there.
TEST_F(FileBrowserModelTest, APlaceThatCannotBeReadIsNamed) {
  namespace faults = platform::faults;
  FileBrowserPlaces p = Places();
  p.storage[2] = u"\\Missing Card";
  CFileBrowserModel m(p);
  faults::Arm(faults::Kind::kFolderList, 1);  // the first place's check: My Documents
  m.Fill(CString(u"*.lgd"), CString());
  const long injected = faults::Injected();
  // Disarmed before the first ASSERT, because a failing ASSERT leaves the test at once and would
  // leave the fault armed for the tests after it. The count is read earlier, so it does not matter
  // whether disarming clears it.
  faults::Disarm();
  ASSERT_EQ(injected, 1);
  // The documents are left out by the fault and the third storage folder by its absence, but only
  // the documents may be named as unreadable.
  ASSERT_EQ(m.Roots().size(), 2u);
  EXPECT_EQ(m.Roots()[0]->label, u"KSPMData");
  EXPECT_EQ(m.Unreadable(), std::vector<CString>{CString(u"\\My Documents")});
  // Filled again when it reads: nothing is named, and a missing place never is.
  m.Fill(CString(u"*.lgd"), CString());
  EXPECT_EQ(m.Roots().size(), 3u);
  EXPECT_TRUE(m.Unreadable().empty());
}

TEST_F(FileBrowserModelTest, EditionsWithoutTheDocumentsPlace) {
  EXPECT_TRUE(FileBrowserPlaces::Current().showDocuments);
  // The program name is changed between the calls, so Current() has to work out the edition anew
  // on every call.
  SetProgramName(CString(u"Tarnwell"));
  EXPECT_FALSE(FileBrowserPlaces::Current().showDocuments);
  SetProgramName(CString(u"Velmora Plotmark - Zephal"));
  EXPECT_FALSE(FileBrowserPlaces::Current().showDocuments);
}

TEST_F(FileBrowserModelTest, InitialFolderChoosesTheItemToSelect) {
  struct Case {
    const char16_t* initial;
    const char16_t* chosen;  // null: nothing chosen
  };
  const Case cases[] = {
      {u"\\Storage Card\\Maps", u"Maps"},
      {u"\\Storage Card\\Maps\\Sub", u"Sub"},
      {u"\\Storage Card", u"Storage Card"},
      {u"\\My Documents", u"My Documents"},
      {u"\\KSPMData\\Jobs", u"Jobs"},
      {u"\\KSPMData", nullptr},             // the data root itself is never chosen
      {u"\\kspmdata\\jobs", nullptr},       // case counts
      {u"\\KSPMData\\Nowhere", nullptr},
      {u"", nullptr},
  };
  // A new model for each row, so that no choice or tree carries over from the row before.
  for (const Case& c : cases) {
    CFileBrowserModel m(Places());
    FileBrowserNode* chosen = m.Fill(CString(u"*.lgd"), CString(c.initial));
    if (!c.chosen) {
      EXPECT_EQ(chosen, nullptr) << U8(CString(c.initial));
    } else {
      ASSERT_NE(chosen, nullptr) << U8(CString(c.initial));
      EXPECT_EQ(chosen->label, c.chosen);
      // The way back must agree: the path put together from the chosen node has to equal the
      // folder that was asked for, including the leading "\" that the labels do not carry.
      EXPECT_EQ(m.ItemPath(chosen), c.initial);
    }
  }
}

TEST_F(FileBrowserModelTest, ItemPaths) {
  CFileBrowserModel m(Places());
  m.Fill(CString(u"*.*"), CString());
  struct Case {
    const char16_t* label;
    const char16_t* path;
  };
  const Case cases[] = {
      {u"KSPMData", u"\\KSPMData"},
      {u"north.vgp", u"\\KSPMData\\Jobs"},  // a file gives its folder
      {u"Jobs", u"\\KSPMData\\Jobs"},
      {u"Notes", u"\\My Documents\\Notes"},
      {u"My Documents", u"\\My Documents"},
      {u"deep.lgd", u"\\Storage Card\\Maps\\Sub"},
      {u"top.LgD", u"\\Storage Card"},
  };
  for (const Case& c : cases) {
    FileBrowserNode* n = Find(m.Roots(), c.label);
    ASSERT_NE(n, nullptr) << U8(CString(c.label));
    EXPECT_EQ(m.ItemPath(n), c.path) << U8(CString(c.label));
  }
  EXPECT_EQ(m.ItemPath(nullptr), u"");

  CString path;
  // The selected item is itself a file, so its folder's path is the base: "\KSPMData\Jobs" + "\" +
  // "north.vgp", with the file name appearing once.
  EXPECT_TRUE(m.ResultPath(Find(m.Roots(), u"north.vgp"), CString(u"north.vgp"), path));
  EXPECT_EQ(path, u"\\KSPMData\\Jobs\\north.vgp");
  // Either missing part is enough to fail: first the name is empty, then there is no node to give
  // a folder path.
  EXPECT_FALSE(m.ResultPath(Find(m.Roots(), u"Jobs"), CString(), path));
  EXPECT_FALSE(m.ResultPath(nullptr, CString(u"a.vgp"), path));
}

TEST_F(FileBrowserModelTest, NewFolderTakesTheNextFreeSuffix) {
  MakeFolder(u"\\KSPMData\\Jobs\\Field");
  MakeFolder(u"\\KSPMData\\Jobs\\Field (2)");
  CFileBrowserModel m(Places());
  m.Fill(CString(u"*.vgp"), CString());
  // A file is selected, so the new folder has to go beside it, into Jobs.
  FileBrowserNode* north = Find(m.Roots(), u"north.vgp");
  ASSERT_TRUE(m.CanCreateFolderUnder(north));
  CFileBrowserModel::CreateResult r = m.CreateFolder(north, CString(u"Field"));
  ASSERT_EQ(r.outcome, CFileBrowserModel::Outcome::kDone);
  ASSERT_NE(r.node, nullptr);
  // "Field" and "Field (2)" exist on disk, so the third try is the first free name. The label must
  // carry the suffix too, because paths are built from labels.
  EXPECT_EQ(r.node->label, u"Field (3)");
  EXPECT_EQ(r.node->kind, kBrowseFolder);
  EXPECT_TRUE(HostFolderExists(u"\\KSPMData\\Jobs\\Field (3)"));
  // Added at the end of the folder's children, not sorted in.
  FileBrowserNode* jobs = Find(m.Roots(), u"Jobs");
  EXPECT_EQ(jobs->children.back().get(), r.node);
  EXPECT_EQ(m.ItemPath(r.node), u"\\KSPMData\\Jobs\\Field (3)");
}

TEST_F(FileBrowserModelTest, NewFolderRefusesBadNamesAndReportsFailures) {
  CFileBrowserModel m(Places());
  m.Fill(CString(u"*.lgd"), CString());
  FileBrowserNode* jobs = Find(m.Roots(), u"Jobs");
  // Compared after each kind of failure: a refused or failed creation must not leave a node for a
  // folder that does not exist.
  const size_t before = jobs->children.size();

  for (const char16_t* bad : {u"..", u".", u"a\\b", u"..\\..\\escape", u"x/y"}) {
    CFileBrowserModel::CreateResult r = m.CreateFolder(jobs, CString(bad));
    EXPECT_EQ(r.outcome, CFileBrowserModel::Outcome::kMessage) << U8(CString(bad));
    EXPECT_EQ(r.node, nullptr);
    EXPECT_EQ(r.message.text, RefusedFileNameMessage());
  }
  EXPECT_EQ(jobs->children.size(), before);
  // Starting from "\KSPMData\Jobs", the name "..\..\escape" would climb two levels and land in the
  // root, so that is where the test looks.
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\escape")));
  // A name the medium cannot hold.
  CFileBrowserModel::CreateResult tooLong = m.CreateFolder(jobs, CString(std::u16string(300, u'f').c_str()));
  // 300 letters take 300 bytes in UTF-8, above the limit of 255 - 16 = 239 bytes.
  EXPECT_EQ(tooLong.outcome, CFileBrowserModel::Outcome::kMessage);
  EXPECT_EQ(tooLong.message.text, NameTooLongMessage());
  EXPECT_EQ(jobs->children.size(), before);

  // The folder vanished behind the browser's back: the creation fails, the
  // file error is shown and nothing is added.
  std::filesystem::remove_all(HostPath(u"\\KSPMData\\Jobs"));
  CFileBrowserModel::CreateResult r = m.CreateFolder(jobs, CString(u"Field"));
  ASSERT_EQ(r.outcome, CFileBrowserModel::Outcome::kMessage);
  EXPECT_EQ(r.message.caption, u"File Error");
  // The message names the full path that was tried, not only the name typed in.
  EXPECT_NE(r.message.text.Find(u"\\KSPMData\\Jobs\\Field"), -1);
  EXPECT_NE(r.message.text.Find(u"Error Code: "), -1);
  EXPECT_EQ(jobs->children.size(), before);

  // No folder for a top-level place that has no path: beep.
  EXPECT_FALSE(m.CanCreateFolderUnder(nullptr));
  // CreateFolder makes the same check itself, so a caller that skips CanCreateFolderUnder gets a
  // beep and not a crash.
  EXPECT_EQ(m.CreateFolder(nullptr, CString(u"x")).outcome, CFileBrowserModel::Outcome::kBeep);
}

TEST_F(FileBrowserModelTest, DeletePlans) {
  CFileBrowserModel m(Places());
  m.Fill(CString(u"*.lgd"), CString());

  // Jobs still shows x.lgd, and a folder with child nodes is refused before the user is asked
  // anything.
  CFileBrowserModel::DeletePlan full = m.PlanDelete(Find(m.Roots(), u"Jobs"));
  EXPECT_EQ(full.outcome, CFileBrowserModel::Outcome::kMessage);
  EXPECT_EQ(full.message.text, u"Cannot delete file: folder not empty.");
  EXPECT_EQ(full.message.caption, u"Error Deleting File or Folder");

  EXPECT_EQ(m.PlanDelete(Find(m.Roots(), u"My Documents")).outcome, CFileBrowserModel::Outcome::kBeep);
  EXPECT_EQ(m.PlanDelete(Find(m.Roots(), u"Storage Card")).outcome, CFileBrowserModel::Outcome::kBeep);

  // For a file the plan's path includes the file name, unlike ItemPath, which stops at the folder.
  // This is the path handed to Delete after the user agrees.
  CFileBrowserModel::DeletePlan file = m.PlanDelete(Find(m.Roots(), u"x.lgd"));
  EXPECT_EQ(file.outcome, CFileBrowserModel::Outcome::kDone);
  EXPECT_EQ(file.path, u"\\KSPMData\\Jobs\\x.lgd");
  EXPECT_EQ(file.message.text, u"Are you sure you want to delete the file: \\KSPMData\\Jobs\\x.lgd");
  EXPECT_EQ(file.message.caption, u"Delete File or Folder");

  CFileBrowserModel::DeletePlan empty = m.PlanDelete(Find(m.Roots(), u"zeta"));
  EXPECT_EQ(empty.outcome, CFileBrowserModel::Outcome::kDone);
  EXPECT_EQ(empty.path, u"\\KSPMData\\zeta");
}

TEST_F(FileBrowserModelTest, DeleteRemovesFilesAndEmptyFoldersOnly) {
  CFileBrowserModel m(Places());
  m.Fill(CString(u"*.lgd"), CString());
  BrowserMessage failure;

  FileBrowserNode* x = Find(m.Roots(), u"x.lgd");
  // After a successful Delete the node has left the tree and x must not be used again, which is
  // why the check below searches by label.
  ASSERT_TRUE(m.Delete(x, m.PlanDelete(x).path, failure));
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\x.lgd")));
  EXPECT_EQ(Find(m.Roots(), u"x.lgd"), nullptr);

  // Jobs now looks empty (north.vgp is hidden by the filter): the removal
  // fails and the folder and its file stay.
  FileBrowserNode* jobs = Find(m.Roots(), u"Jobs");
  // The plan looks at the nodes and not at the disk, so a folder with only hidden files passes and
  // the user is asked. What keeps north.vgp is that removing a folder that is not empty fails.
  CFileBrowserModel::DeletePlan plan = m.PlanDelete(jobs);
  ASSERT_EQ(plan.outcome, CFileBrowserModel::Outcome::kDone);
  EXPECT_FALSE(m.Delete(jobs, plan.path, failure));
  EXPECT_EQ(failure.text, u"Could not delete file.");
  EXPECT_EQ(failure.caption, u"Error Deleting File or Folder");
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\north.vgp")));
  // The same node has to remain, since a failed deletion must leave the tree as it was.
  EXPECT_EQ(Find(m.Roots(), u"Jobs"), jobs);

  FileBrowserNode* zeta = Find(m.Roots(), u"zeta");
  EXPECT_TRUE(m.Delete(zeta, m.PlanDelete(zeta).path, failure));
  EXPECT_FALSE(HostFolderExists(u"\\KSPMData\\zeta"));
}

TEST_F(FileBrowserModelTest, RenameChecksTheNameThenMoves) {
  // Gives Jobs two .vgp files, so that one can be renamed onto the name of the other.
  MakeFile(u"\\KSPMData\\Jobs\\a.vgp");
  CFileBrowserModel m(Places());
  m.Fill(CString(u"*.vgp"), CString());
  FileBrowserNode* a = Find(m.Roots(), u"a.vgp");
  BrowserMessage failure;

  // Same name in another case: refused as existing (the old label counts).
  EXPECT_FALSE(m.Rename(a, CString(u"A.VGP"), failure));
  EXPECT_EQ(failure.caption, u"Error Renaming File or Folder");
  // Only the first 18 characters, "Cannot rename file", are compared; the rest of the text is left
  // open.
  EXPECT_EQ(failure.text.Left(18), u"Cannot rename file");
  // This collides with the sibling north.vgp, because existing names are compared ignoring case.
  EXPECT_FALSE(m.Rename(a, CString(u"NORTH.vgp"), failure));

  for (const char16_t* bad : {u"..", u".", u"..\\a.vgp", u"sub/a.vgp"}) {
    EXPECT_FALSE(m.Rename(a, CString(bad), failure)) << U8(CString(bad));
    EXPECT_EQ(failure.text, RefusedFileNameMessage());
  }
  // A refusal has to come before the move, so the file is still under its old name.
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\a.vgp")));
  EXPECT_FALSE(m.Rename(a, CString(std::u16string(300, u'a').c_str()), failure));
  EXPECT_EQ(failure.text, NameTooLongMessage());
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\a.vgp")));

  EXPECT_TRUE(m.Rename(a, CString(), failure));  // an empty label changes nothing
  EXPECT_EQ(a->label, u"a.vgp");

  ASSERT_TRUE(m.Rename(a, CString(u"south.vgp"), failure));
  EXPECT_EQ(a->label, u"south.vgp");
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\south.vgp")));
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\KSPMData\\Jobs\\a.vgp")));

  // A folder rename carries its contents; their paths follow the label.
  FileBrowserNode* jobs = Find(m.Roots(), u"Jobs");
  // Only the label of Jobs changes. The nodes below it are kept, so the pointer a stays good for
  // the last step, and paths built from the parents' labels show the new name at once.
  ASSERT_TRUE(m.Rename(jobs, CString(u"Work"), failure));
  EXPECT_EQ(m.ItemPath(Find(m.Roots(), u"north.vgp")), u"\\KSPMData\\Work");
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\KSPMData\\Work\\north.vgp")));

  // The file went away: the move fails with its own message.
  std::filesystem::remove(HostPath(u"\\KSPMData\\Work\\south.vgp"));
  EXPECT_FALSE(m.Rename(a, CString(u"east.vgp"), failure));
  EXPECT_EQ(failure.text, u"Could not rename file.");
  // The label may change only after the move succeeded; otherwise the tree would show a name that
  // is not on disk.
  EXPECT_EQ(a->label, u"south.vgp");
}

TEST_F(FileBrowserModelTest, HiddenAndSystemFoldersAreLeftOut) {
  // A made-up listing stands in for the disk, so the attributes do not depend on the host's file
  // system. Any other folder reads as empty, which is why "Shown" has no children.
  auto lister = [](const CString& folder) {
    std::vector<FolderEntry> e;
    if (folder == u"\\KSPMData")
      e = {{CString(u"Shown"), FILE_ATTRIBUTE_DIRECTORY},
           {CString(u"Hidden"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
           {CString(u"System"), FILE_ATTRIBUTE_DIRECTORY | kAttributeSystem},
           {CString(u"hidden.lgd"), FILE_ATTRIBUTE_HIDDEN}};
    return e;
  };
  FileBrowserPlaces p;  // no documents, no cards
  p.showDocuments = false;
  CFileBrowserModel m(p, lister);
  m.Fill(CString(u"*.lgd"), CString());
  // The attributes keep out folders only: the hidden file is still listed because its name matches
  // the pattern.
  EXPECT_EQ(Dump(m), "KSPMData [4/1]\n  Shown [4/1]\n  hidden.lgd [256/0]\n");
}

TEST_F(FileBrowserModelTest, AFolderLinkThatLoopsEnds) {
  // The link leads from inside Alpha back to the data root, so every descent finds another
  // Alpha\loop below it. The walk has to end by itself; that Fill returns at all is part of the
  // proof.
  std::filesystem::create_directory_symlink(HostPath(u"\\KSPMData"), HostPath(u"\\KSPMData\\Alpha\\loop"));
  CFileBrowserModel m(Places());
  m.Fill(CString(u"*.lgd"), CString());
  FileBrowserNode* loop = Find(m.Roots(), u"loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_LT(m.ItemPath(loop).GetLength(), MAX_PATH);
}

}  // namespace
