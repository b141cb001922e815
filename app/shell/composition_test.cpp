// The seam table against the program: every member of every services struct
// and every free setter is a row, the real start-up (the program itself, run
// headless) fills every row it must, and its exit empties them all again.
#include "app/shell/composition.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/settings_test_env.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/ui/testhooks.h"
#include "records/resource_lists.h"
#include "testing/test_env.h"

namespace {

TEST(CompositionTable, ListsEveryHookOfEveryServicesStructOnce) {
  std::map<std::string, std::size_t> rows;
  std::set<std::string> seen;
  for (const SeamRow& row : GetSeamTable()) {
    ++rows[row.group];
    const std::string key = std::string(row.group) + "." + row.name;
    EXPECT_TRUE(seen.insert(key).second) << key << " is in the table twice";
    EXPECT_TRUE(row.isSet && row.clear && row.save && row.restore && row.print) << key;
    if (row.testSeam) {
      EXPECT_NE(row.emptyReason, nullptr) << key;
    }
  }
  // A member added to a struct without a row changes the struct's size.
  for (const CompositionGroup& group : GetCompositionGroups()) {
    const bool enumeration = std::string(group.name) == "SettingsAction";
    const std::size_t covered = rows[group.name] * (enumeration ? 1 : sizeof(std::function<void()>));
    EXPECT_EQ(covered, group.size) << group.name << ": the table's rows do not cover the struct";
    rows.erase(group.name);
  }
  for (const char* kind : {"setter", "command", "global"}) rows.erase(kind);
  EXPECT_TRUE(rows.empty()) << rows.begin()->first << " has rows but is not a group of the table";
}

// Every free setter of a program header (a function SetXxx taking a
// std::function, a function pointer or an alias of either) is a row of the
// table, unless its comment calls it a test seam: a seam that no start-up
// fills fails here.
TEST(CompositionTable, EveryFreeSetterOfTheProgramsHeadersIsARow) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("PLOTMARK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::set<std::string> setters;
  for (const SeamRow& row : GetSeamTable())
    if (row.kind == SeamKind::kSetter) setters.insert(std::string(row.name).substr(0, std::string(row.name).find(' ')));
  std::vector<std::pair<std::string, std::string>> headers;  // path, text
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    const std::string path = entry.path().string();
    const std::string relative = path.substr(std::string(source).size());
    if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
    if (relative.find("/build") == 0 || relative.find("/testing/") == 0 || relative.find("/bench/") == 0 ||
        relative.find("/.git/") == 0 || relative.find("/scripts/") == 0)
      continue;
    const std::string name = entry.path().filename().string();
    // Tests' helpers, and a library's internal headers, whose seams are its own.
    if (name.find("test") != std::string::npos || name.find("_internal.h") != std::string::npos ||
        name == "pty_peer.h")
      continue;
    std::ifstream in(path);
    headers.emplace_back(relative, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  std::string aliases = "std::function<";
  const std::regex alias(R"(using\s+(\w+)\s*=\s*(std::function<|[\w:<>\s\*]*\(\s*\*\s*\)))");
  for (const auto& [path, text] : headers)
    for (std::sregex_iterator m(text.begin(), text.end(), alias), end; m != end; ++m) aliases += "|" + (*m)[1].str() + "\\b";
  const std::regex setter("(^|\\n)[\\w:]+\\s+(Set\\w+)\\s*\\(\\s*(const\\s+)?(" + aliases + "|[\\w:]+\\s*\\(\\s*\\*)");
  std::vector<std::string> missing;
  for (const auto& [path, text] : headers) {
    for (std::sregex_iterator m(text.begin(), text.end(), setter), end; m != end; ++m) {
      const std::string before = text.substr(m->position() > 300 ? m->position() - 300 : 0, std::min<std::size_t>(m->position(), 300));
      if (before.find("test seam") != std::string::npos) continue;
      if (!setters.count((*m)[2].str())) missing.push_back(path + ": " + (*m)[2].str());
    }
  }
  EXPECT_GT(headers.size(), 100u);
  EXPECT_TRUE(missing.empty()) << "free setters that are not rows of the table:\n" << testing::PrintToString(missing);
}

// An install step is recorded: the rows it fills name it, a hook it wraps
// keeps what it wrapped, and undoing the steps in reverse gives each row back
// what it held, down to empty.
TEST(CompositionTable, InstallStepsAreRecordedAndUndoneInReverse) {
  const std::vector<SeamRow>& table = GetSeamTable();
  std::size_t row = table.size();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (std::string(table[i].name) == "SetFieldLayersQuery") row = i;
  ASSERT_LT(row, table.size());
  ASSERT_FALSE(table[row].isSet());
  RunInstallStep({"FirstStep", [] { SetFieldLayersQuery([] { return true; }); }, nullptr});
  EXPECT_STREQ(SeamInstaller(row), "FirstStep");
  RunInstallStep({"Wrapper", [] { SetFieldLayersQuery([previous = GetFieldLayersQuery()] { return !previous(); }); },
                  nullptr});
  EXPECT_STREQ(SeamInstaller(row), "Wrapper");
  EXPECT_FALSE(GetFieldLayersQuery()());
  static int released = 0;
  released = 0;
  RunInstallStep({"NothingSet", [] {}, [] { ++released; }});
  UndoInstallSteps();
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(table[row].isSet());
  EXPECT_EQ(SeamInstaller(row), nullptr);
  // A row can be cleared on its own.
  SetFieldLayersQuery([] { return true; });
  table[row].clear();
  EXPECT_FALSE(static_cast<bool>(GetFieldLayersQuery()));
}

// The body of the function `name` ("Class::Member", a class's constructor by
// its name, or a free function) in the program's sources, or empty.
std::string FunctionBody(const std::vector<std::string>& sources, const std::string& name) {
  const std::string qualified = name.find("::") != std::string::npos ? name
                                : name[0] == 'C' && std::isupper(static_cast<unsigned char>(name[1])) ? name + "::" + name
                                                                                                     : name;
  const std::regex head("(^|\\n)[\\w:*& <>]*\\b" + qualified + "\\s*\\([^;{]*\\)\\s*(:[^;{]*)?\\{");
  // The plain name first: the expression runs only over the few sources that
  // mention the function.
  const std::string plain = qualified.substr(qualified.rfind("::") == std::string::npos ? 0 : qualified.rfind("::") + 2);
  for (const std::string& text : sources) {
    if (text.find(plain) == std::string::npos) continue;
    std::smatch m;
    if (!std::regex_search(text, m, head)) continue;
    std::size_t at = m.position() + m.length(), depth = 1, end = at;
    for (; end < text.size() && depth; ++end) depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
    return text.substr(at, end - at);
  }
  return std::string();
}

// Every row of the --check-hooks listing that names an install function
// names one whose own body assigns the hook (the member, the setter, the
// action or the global's setter appears in it), so the name is the function
// that filled the row and not one that merely called it.
void ExpectInstallersAssignTheirRows(const std::string& output) {
  namespace fs = std::filesystem;
  const char* root = std::getenv("PLOTMARK_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::vector<std::string> sources;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::directory_entry& entry = *it;
    const std::string path = entry.path().string().substr(std::string(root).size());
    // Build trees (with their fuzzing corpora) and the history hold no program source.
    if (entry.is_directory() && (path.find("/build") == 0 || path == "/.git" || path == "/testing")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp" || path.find("_test") != std::string::npos)
      continue;
    std::ifstream in(entry.path());
    sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::regex seam(R"(seam (\w+) (\w+)\.([^:]+): ([\w:]+))");
  int checked = 0;
  std::vector<std::string> wrong;
  std::istringstream lines(output);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, seam) || m[4] == "EMPTY") continue;
    const std::string kind = m[1], name = m[3], installer = m[4];
    const std::string body = FunctionBody(sources, installer);
    // A row's name is its member, setter or action ("SetXxx (what)" for a
    // setter of two hooks); a global is set through SetName.
    const std::string token = kind == "global"    ? "Set" + name
                              : kind == "command" ? "SetMainCommandHandler"
                                                  : name.substr(0, name.find(' '));
    if (body.find(token) == std::string::npos) wrong.push_back(m[2].str() + "." + name + ": " + installer);
    ++checked;
  }
  EXPECT_GT(checked, 200);
  EXPECT_TRUE(wrong.empty()) << "rows whose installer does not assign them:\n" << testing::PrintToString(wrong);
}

// The program's own start-up, headless, as main runs it: every seam that
// start-up must fill is filled once the main window and the project exist,
// and after the exit every seam is empty again.
TEST(CompositionTable, TheProgramsStartUpFillsEverySeamAndItsExitEmptiesThem) {
  const std::string root = testing_env::MakeTempFolder("composition");
  std::string output;
  const int status = testing_env::RunCommand(std::string("'") + PLOTMARK_PROGRAM + "' --root '" + root +
                                                 "' --headless --check-hooks 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\n0 empty hooks of "), std::string::npos) << output;
  EXPECT_EQ(output.find("empty hook:"), std::string::npos) << output;
  EXPECT_NE(output.find("\n0 hooks filled after the exit\n"), std::string::npos) << output;
  // Each row names the innermost install function that filled it, as the
  // start-up recorded it: a function a step calls names itself.
  for (const char* line : {"seam setter setter.SetGpsMessageBoxHook: InstallGpsScreens\n",
                           "seam setter setter.SetLogRunningQuery: InstallMapLoggingServices\n",
                           "seam setter setter.SetOperationTypeAddedHook: InstallSettingsActions\n",
                           "seam member DocumentServices.fieldBoundaryCommand: InstallProjectHooks\n",
                           "seam action SettingsAction.kDeviceSetups: InstallShellActions\n",
                           "seam command command.1020 Open VRA: InstallMainCommands\n",
                           "seam global global.GpsCommandTarget: InstallBatchCommandTarget\n",
                           "seam member MapViewServices.canvasWindow: InstallHooks\n",
                           "seam member DocumentServices.isJobOpen: InstallDocumentJobServices\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  ExpectInstallersAssignTheirRows(output);
}

// The hooks the program installs, driven as the Lists dialog drives them: a
// new operation type finds or adds the attribute template of its name, asks
// whether to edit it, and the templates are saved.
class ProgramHooksTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    platform::test::ResetUi();
    MakeFolder(kProgramFolder);
    RunInstallStep({"InstallAttributeTemplates", InstallAttributeTemplates, RemoveAttributeTemplates});
    RunInstallStep({"InstallProgramHooks", InstallProgramHooks, nullptr});
  }
  void TearDown() override {
    UndoInstallSteps();
    platform::test::ResetUi();
    SettingsTest::TearDown();
  }
};

TEST_F(ProgramHooksTest, ANewOperationTypeGetsItsAttributeTemplateAndTheOfferToEditIt) {
  platform::test::AnswerMessageBox(IDNO);
  NotifyOperationTypeAdded(u"Spraying", nullptr);
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Would you like to edit the Spraying template?");
  EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"Add Template");
  ASSERT_NE(GetAttributeTemplates()->Find(u"Spraying"), nullptr);
  // Saved at once: a store read from the file knows it.
  CTemplateStore reread;
  EXPECT_NE(reread.Find(u"Spraying"), nullptr);
  // A type whose template exists finds it without asking.
  NotifyOperationTypeAdded(u"spraying", nullptr);
  EXPECT_EQ(platform::test::MessageBoxes().size(), 1u);
}

}  // namespace
