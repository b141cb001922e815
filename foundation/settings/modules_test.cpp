/*
 * Tests the switches through a table of getter and setter pointers, so the loops cover all six
 * alike. The switches are process-wide, so the fixture resets them after each test, and the start
 * values are copied during static initialisation, before a test can change them.
 */
#include "foundation/settings/modules.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct Switch {
  const char* name;
  bool (*get)();
  void (*set)(bool);
};

// kAtStart lists the getters in this same order, and the reset test pairs the two arrays by index.
const std::array<Switch, 6> kSwitches = {{
    {"FieldRecords", IsFieldRecordsModuleOn, SetFieldRecordsModuleOn},
    {"AttributeMapping", IsAttributeMappingModuleOn, SetAttributeMappingModuleOn},
    {"Vra", IsVraModuleOn, SetVraModuleOn},
    {"MultiProductVra", IsMultiProductVraModuleOn, SetMultiProductVraModuleOn},
    {"RealTimeVra", IsRealTimeVraModuleOn, SetRealTimeVraModuleOn},
    {"Mapping", IsMappingModuleOn, SetMappingModuleOn},
}};

// Taken before any test runs: the switches as the program starts with them.
const std::array<bool, 6> kAtStart = {IsFieldRecordsModuleOn(),    IsAttributeMappingModuleOn(),
                                      IsVraModuleOn(),             IsMultiProductVraModuleOn(),
                                      IsRealTimeVraModuleOn(),     IsMappingModuleOn()};

class ModuleSwitchesTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetModuleSwitches(); }
};

TEST_F(ModuleSwitchesTest, OnlyRealTimeVraIsOnBeforeTheFirstEvaluation) {
  EXPECT_EQ(kAtStart, (std::array<bool, 6>{false, false, false, false, true, false}));
  // Every switch is moved off its current value first, so a switch that the reset forgets differs
  // from kAtStart.
  for (const Switch& s : kSwitches) s.set(!s.get());
  ResetModuleSwitches();
  for (size_t i = 0; i < kSwitches.size(); ++i) EXPECT_EQ(kSwitches[i].get(), kAtStart[i]) << kSwitches[i].name;
}

TEST_F(ModuleSwitchesTest, EachSetterMovesOnlyItsOwnSwitch) {
  for (const Switch& on : kSwitches) {
    for (const Switch& s : kSwitches) s.set(false);
    on.set(true);
    // Entries are compared by address: only the getter of the entry just set may answer true.
    for (const Switch& s : kSwitches) EXPECT_EQ(s.get(), &s == &on) << "set " << on.name << ", read " << s.name;
  }
  // The loop above cannot notice a setter that also clears a neighbour, since the neighbours are
  // off already; here they start on.
  for (const Switch& off : kSwitches) {
    for (const Switch& s : kSwitches) s.set(true);
    off.set(false);
    for (const Switch& s : kSwitches) EXPECT_EQ(s.get(), &s != &off) << "cleared " << off.name << ", read " << s.name;
  }
}

TEST_F(ModuleSwitchesTest, VraEnabledIsTheVraSwitch) {
  SetVraModuleOn(true);
  EXPECT_TRUE(IsVraEnabled());
  SetVraModuleOn(false);
  EXPECT_FALSE(IsVraEnabled());
}

TEST_F(ModuleSwitchesTest, ProductCountFollowsMultiProductVraAlone) {
  struct Case {
    bool multiProduct;
    bool vra;
    int count;
  };
  // All four combinations are listed to show that VRA has no say: {true, false} still gives 2 and
  // {false, true} still gives 1.
  const Case cases[] = {
      {true, false, 2},
      {true, true, 2},
      {false, true, 1},
      {false, false, 1},
  };
  for (const Case& c : cases) {
    SetMultiProductVraModuleOn(c.multiProduct);
    SetVraModuleOn(c.vra);
    EXPECT_EQ(GetVraProductCount(), c.count) << "multi-product " << c.multiProduct << ", VRA " << c.vra;
  }
}

TEST_F(ModuleSwitchesTest, FixedFeatureAnswersIgnoreTheSwitches) {
  for (bool on : {false, true}) {
    for (const Switch& s : kSwitches) s.set(on);
    EXPECT_TRUE(IsRealTimeVraAvailable());
    EXPECT_TRUE(IsFixedFeatureOn());
    EXPECT_FALSE(FeatureOffSwitch());
  }
}

}  // namespace
