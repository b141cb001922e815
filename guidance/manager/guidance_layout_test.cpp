// The guidance dialogs (Start Guidance and the guidance actions), opened at
// each screen size the program takes: nothing lies outside its dialog or the
// screen, no two controls overlap, nothing that takes a tap is covered and
// no label is cut.
#include <gtest/gtest.h>

#include "guidance/manager/guidance_dialogs.h"
#include "guidance/manager/guidance_test_env.h"
#include "testing/layout_check.h"

namespace {

class GuidanceLayoutTest : public GuidanceTest {};

TEST_F(GuidanceLayoutTest, EveryDialogFitsEveryScreen) {
  std::uint32_t pattern = 1;
  double width = 12.0;
  const std::vector<testing_env::LayoutCase> cases = {
      {"start_guidance", IDD_START_GUIDANCE, [&] { CStartGuidanceDlg(nullptr, &pattern, &width, manager.get()).DoModal(); }},
      {"guidance_actions", IDD_GUIDANCE_ACTIONS, [&] { CGuidanceActionsDlg(nullptr, *manager).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
