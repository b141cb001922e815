// Every dialog of layers, templates, legends and logging, opened at each
// screen size the program takes: nothing lies outside its dialog or the
// screen, no two controls overlap, nothing that takes a tap is covered and
// no label is cut; a layer's pick-list attribute, tapped, shows its default
// value's box, which the walk by touch types into too. The small legend window is made only for screens under
// 240 pixels high, which the program does not take.
#include <gtest/gtest.h>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/ui_colours.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/dialogs/legend_dialogs.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/ui/window_list.h"
#include "testing/layout_check.h"

namespace {

class MapDocLayoutTest : public MapDocTest {};

TEST_F(MapDocLayoutTest, EveryDialogFitsEveryScreen) {
  CDbfFile table;
  table.SetPath(u"\\t.dbf");
  table.AddField(DBF_CHARACTER, 10, u"NAME");
  table.AddField(DBF_NUMERIC, 10, u"YIELD");
  ASSERT_TRUE(table.Create());
  table.Close();
  CLegend legend;
  legend.AddBreak({10.0, RGB(255, 0, 0), 0.0});
  legend.AddBreak({20.0, RGB(0, 255, 0), 0.0});
  legend.AddBreak({kLegendSentinel, RGB(0, 0, 255), 0.0});
  legend.AddSample(5.0, 2.5);
  CLegendBreakList breaks = legend.GetBreaks();
  CAttributeDefList defs;
  CAttributeDefList pickListDefs;
  pickListDefs.AddDefinition(u"Crop", kAttribPickList, 41, u"Oats");
  HookScope hooks;
  hooks.Keep(PM_HOOK(PickListServices));
  PickListServices lists;
  lists.count = [] { return 1; };
  lists.name = [](int) { return CString(u"Crop"); };
  lists.entries = [](int) { return std::vector<CString>{u"Wheat", u"Barley"}; };
  SetPickListServices(lists);
  CAttributeTemplate tmpl;
  std::int16_t column = -1;
  bool display = false;
  CLogLayer log(nullptr);
  CSuspendedLogList suspended;
  int chosen = -1;
  const std::vector<testing_env::LayoutCase> cases = {
      {"layer_setup", IDD_LAYER_SETUP, [&] { CLayerSetupDlg(nullptr, defs).DoModal(); }},
      {"layer_setup_pick_list", IDD_LAYER_SETUP, [&] { CLayerSetupDlg(nullptr, pickListDefs).DoModal(); },
       [] { EXPECT_TRUE(platform::test::TapShown("ListItem", u"Crop")); }},
      {"template_setup", IDD_TEMPLATE_SETUP, [&] { CLayerSetupDlg(nullptr, tmpl).DoModal(); }},
      {"legend_window", IDD_LEGEND_WINDOW, [&] { CLegendWindow(nullptr, breaks, 42.0, legend).DoModal(); }},
      {"legend_setup", IDD_LEGEND_SETUP,
       [&] { CLegendSetupDlg(nullptr, u"\\t.dbf", false, &column, &display, legend).DoModal(); }},
      {"legend_colors", IDD_LEGEND_COLORS, [&] { CLegendColorsDlg(nullptr, legend).DoModal(); }},
      {"unsuspend_log", IDD_UNSUSPEND_LOG, [&] { CUnsuspendLogDlg(nullptr, &log, suspended, chosen).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
