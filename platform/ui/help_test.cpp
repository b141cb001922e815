// The help viewer: the help file's form read into topics, and the viewer that
// lists the topics and scrolls the chosen one's text.
#include "platform/ui/help.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/testhooks.h"
#include "testing/layout_check.h"
#include "testing/test_env.h"

namespace {

using platform::HelpBlock;
using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class HelpTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    platform::test::ResetUi();
    platform::SetScreenSize(240, 320);
  }
  void TearDown() override {
    platform::test::ResetUi();
    DeviceTest::TearDown();
  }
};

TEST_F(HelpTest, TheFormIsReadIntoTopicsOfHeadingsParagraphsBulletsAndLines) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    const char* title;
    std::vector<std::pair<const char*, std::vector<std::pair<HelpBlock::Kind, const char*>>>> topics;
  } cases[] = {
      // Text before the first topic belongs to a topic named by the title.
      {"<title>Manual</title><p>Intro</p><h1>One</h1><p>a\n  b</p>",
       "Manual",
       {{"Manual", {{HelpBlock::kParagraph, "Intro"}}}, {"One", {{HelpBlock::kParagraph, "a b"}}}}},
      // Closing tags may be left out; unknown tags and comments vanish; entities.
      {"<H1>Batch</H1><p>Use <b>&lt;path&gt;</b> &amp; more<li>first<li>second</ul><!-- <h1>no</h1> -->tail",
       "",
       {{"Batch",
         {{HelpBlock::kParagraph, "Use <path> & more"},
          {HelpBlock::kBullet, "first"},
          {HelpBlock::kBullet, "second"},
          {HelpBlock::kParagraph, "tail"}}}}},
      // Preformatted lines keep their breaks and spaces; h2 and h3 are headings.
      {"<h1>Cmd</h1><h2>Usage</h2><pre>\nPMB1\n  CMD_SCOUT_START\n</pre><h3>More</h3>",
       "",
       {{"Cmd",
         {{HelpBlock::kHeading, "Usage"},
          {HelpBlock::kPreformatted, "PMB1\n  CMD_SCOUT_START"},
          {HelpBlock::kHeading, "More"}}}}},
      // Every leading line feed of a block of lines goes, inner blank lines
      // stay; a block of nothing but line feeds is no block.
      {"<h1>Cmd</h1><pre>\n\n\r\n\n  a\n\n b\n\n</pre><pre>\n\n\n</pre>",
       "",
       {{"Cmd", {{HelpBlock::kPreformatted, "  a\n\n b"}}}}},
      // Zeros in the file are dropped: a block of nothing else is no block.
      {"<h1>Z</h1><p>\0\0</p><p>a\0b</p>"sv, "", {{"Z", {{HelpBlock::kParagraph, "ab"}}}}},
      // A tag that never closes is text; an empty topic list stays empty.
      {"plain < text", "", {{"", {{HelpBlock::kParagraph, "plain < text"}}}}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const platform::HelpFile file = platform::ParseHelpText(c.text);
    EXPECT_EQ(file.title, platform::FromUtf8(c.title));
    ASSERT_EQ(file.topics.size(), c.topics.size());
    for (size_t t = 0; t < c.topics.size(); ++t) {
      EXPECT_EQ(file.topics[t].title, platform::FromUtf8(c.topics[t].first));
      ASSERT_EQ(file.topics[t].blocks.size(), c.topics[t].second.size());
      for (size_t b = 0; b < c.topics[t].second.size(); ++b) {
        EXPECT_EQ(file.topics[t].blocks[b].kind, c.topics[t].second[b].first);
        EXPECT_EQ(file.topics[t].blocks[b].text, platform::FromUtf8(c.topics[t].second[b].second));
      }
    }
  }
}

TEST_F(HelpTest, TheViewerListsTheTopicsAndScrollsTheChosenOne) {
  std::string help = "<title>Field Help</title><h1>Short</h1><p>Only a line.</p><h1>Long</h1>";
  for (int i = 0; i < 60; ++i) help += "<li>Entry " + std::to_string(i) + " of a topic longer than the screen</li>";
  testing_env::WriteDeviceFile(u"\\Program Files\\App\\App.htc", help);
  bool ran = false;
  ScriptDialog(platform::kHelpViewerTemplateId, [&](DialogDriver& d) {
    ran = true;
    CString caption;
    CWnd::FromHandle(d.Window())->GetWindowText(caption);
    EXPECT_EQ(caption, CString(u"Field Help"));
    auto* contents = static_cast<CListBox*>(CWnd::FromHandle(d.Control(platform::kHelpContentsId)));
    ASSERT_EQ(contents->GetCount(), 2);
    CString title;
    contents->GetText(1, title);
    EXPECT_EQ(title, CString(u"Long"));
    EXPECT_EQ(d.Text(platform::kHelpTextId), CString(u"Only a line."));
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(d.Control(platform::kHelpScrollId), SB_CTL, &si);
    EXPECT_LE(si.nMax + 1, static_cast<int>(si.nPage));  // nothing to scroll

    d.Select(platform::kHelpContentsId, 1);
    EXPECT_EQ(d.Text(platform::kHelpTextId).Left(9), CString(u"\x2022 Entry 0"));
    GetScrollInfo(d.Control(platform::kHelpScrollId), SB_CTL, &si);
    EXPECT_GT(si.nMax + 1, static_cast<int>(si.nPage) * 3);  // sixty bullets: several screens
    EXPECT_EQ(si.nPos, 0);
    // The scroll bar, a drag upwards and the page keys move the text; it stops at its end.
    SendMessageW(d.Window(), WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(d.Control(platform::kHelpScrollId)));
    GetScrollInfo(d.Control(platform::kHelpScrollId), SB_CTL, &si);
    const int afterPage = si.nPos;
    EXPECT_GT(afterPage, 0);
    RECT text{};
    GetWindowRect(d.Control(platform::kHelpTextId), &text);
    platform::test::Drag(text.left + 20, text.bottom - 10, text.left + 20, text.top + 10);
    GetScrollInfo(d.Control(platform::kHelpScrollId), SB_CTL, &si);
    EXPECT_GT(si.nPos, afterPage);
    for (int i = 0; i < 40; ++i) platform::test::PressKey(VK_NEXT);
    GetScrollInfo(d.Control(platform::kHelpScrollId), SB_CTL, &si);
    EXPECT_EQ(si.nPos, si.nMax + 1 - static_cast<int>(si.nPage));
    // Another topic starts at its top.
    d.Select(platform::kHelpContentsId, 0);
    GetScrollInfo(d.Control(platform::kHelpScrollId), SB_CTL, &si);
    EXPECT_EQ(si.nPos, 0);
    d.Press(IDOK);
  });
  EXPECT_TRUE(platform::ShowHelpFile(u"\\Program Files\\App\\App.htc"));
  EXPECT_TRUE(ran);
}

// The viewer fits each screen the program takes: its list, text and Close
// button lie inside it down to the screen's bottom (no empty command bar takes
// a band there), and nothing covers them.
TEST_F(HelpTest, TheViewerFitsEveryScreen) {
  testing_env::WriteDeviceFile(u"\\App.htc", "<title>Help</title><h1>One</h1><p>A line.</p><h1>Two</h1>");
  std::vector<std::string> faults;
  for (SIZE size : testing_env::kScreenSizes) {
    platform::SetScreenSize(size.cx, size.cy);
    ScriptDialog(platform::kHelpViewerTemplateId, [&](DialogDriver& d) {
      platform::PaintPendingWindows();
      testing_env::AddLayoutFaults(d.Window(), testing_env::ScreenName(), faults);
      // Below the Close button the screen shows the viewer's own face, not
      // the grey band of an empty command bar.
      const platform::Image screen = platform::test::CaptureScreen();
      RECT close{};
      GetWindowRect(d.Control(IDOK), &close);
      const std::uint32_t face = screen.pixels[static_cast<size_t>(close.top) * static_cast<size_t>(screen.width) + 1];
      const std::uint32_t below =
          screen.pixels[static_cast<size_t>(screen.height - 2) * static_cast<size_t>(screen.width) + static_cast<size_t>(screen.width / 2)];
      if (below != face) faults.push_back(testing_env::ScreenName() + ": a band below the Close button");
      if (screen.height - close.bottom > 12)
        faults.push_back(testing_env::ScreenName() + ": the Close button ends " + std::to_string(screen.height - close.bottom) +
                         " pixels above the screen's bottom");
      d.Press(IDOK);
    });
    EXPECT_TRUE(platform::ShowHelpFile(u"\\App.htc"));
  }
  platform::SetScreenSize(240, 320);
  EXPECT_TRUE(faults.empty()) << testing_env::JoinFaults(faults);
}

TEST_F(HelpTest, AMissingOrEmptyHelpFileOpensNoViewer) {
  testing_env::WriteDeviceFile(u"\\Empty.htc", "<title>Nothing</title>");
  for (const char16_t* path : {u"\\Missing.htc", u"\\Empty.htc"}) EXPECT_FALSE(platform::ShowHelpFile(path));
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

}  // namespace
