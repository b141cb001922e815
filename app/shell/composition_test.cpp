// The composition table against the program: every member of every
// services struct is a row, and the real start-up (the program itself, run
// headless) leaves no row with an installer empty.
#include "app/shell/composition.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/settings_test_env.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/ui/testhooks.h"
#include "records/resource_lists.h"
#include "testing/test_env.h"

namespace {

TEST(CompositionTable, ListsEveryHookOfEveryServicesStructOnceWithAnInstallerOrAReason) {
  std::map<std::string, std::size_t> rows;
  std::set<std::string> seen;
  for (const CompositionHook& hook : GetCompositionTable()) {
    ++rows[hook.group];
    const std::string key = std::string(hook.group) + "." + hook.name;
    EXPECT_TRUE(seen.insert(key).second) << key << " is in the table twice";
    // An installer, or else the reason the hook may stay empty; not both.
    EXPECT_NE(hook.installer == nullptr, hook.emptyReason == nullptr) << key;
  }
  // A member added to a struct without a row changes the struct's size.
  for (const CompositionGroup& group : GetCompositionGroups()) {
    const bool enumeration = std::string(group.name) == "SettingsAction";
    const std::size_t covered = rows[group.name] * (enumeration ? 1 : sizeof(std::function<void()>));
    EXPECT_EQ(covered, group.size) << group.name << ": the table's rows do not cover the struct";
    rows.erase(group.name);
  }
  rows.erase("global");
  EXPECT_TRUE(rows.empty()) << rows.begin()->first << " has rows but is not a group of the table";
}

// The program's own start-up, headless, as main runs it: every hook with an
// installer is filled once the main window and the project exist.
TEST(CompositionTable, TheProgramsStartUpLeavesNoHookEmpty) {
  const std::string root = testing_env::MakeTempFolder("composition");
  std::string output;
  const int status = testing_env::RunCommand(std::string("'") + PLOTMARK_PROGRAM + "' --root '" + root +
                                                 "' --headless --check-hooks 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\n0 empty hooks\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("empty hook:"), std::string::npos) << output;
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
    InstallAttributeTemplates();
    InstallProgramHooks();
  }
  void TearDown() override {
    RemoveProgramHooks();
    RemoveAttributeTemplates();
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
