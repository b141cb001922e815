// The help call: shows a help file to the user in the program's own help
// viewer, a dialog with the file's contents (its topics) above the text of the
// chosen topic, which scrolls by its scroll bar, by dragging and by the keys.
//
// A help file is UTF-8 text in a small HTML-like form:
//
//     <title>Plotmark Help</title>
//     <h1>Logging</h1>            a topic: one line of the contents
//     <h2>Paths</h2>              a heading inside the topic
//     <p>Text ...</p>             a paragraph (line breaks inside are spaces)
//     <li>One point</li>          a bullet
//     <pre>plotmark --help</pre>  lines kept as they are
//
// &lt; &gt; &amp; and &quot; stand for < > & and ". Text before the first
// <h1> belongs to a first topic named by the title. Tests see every request
// through HelpRequests() instead.
#pragma once

#include <string_view>
#include <vector>

#include "platform/cstring.h"

namespace platform {

// The template id of the help viewer (for the dialog scripts of tests).
constexpr unsigned kHelpViewerTemplateId = 0xFFE0;
// Control ids of the viewer: the contents list, the topic's text and its scroll bar.
constexpr int kHelpContentsId = 100;
constexpr int kHelpTextId = 101;
constexpr int kHelpScrollId = 102;

struct HelpBlock {
  enum Kind { kHeading, kParagraph, kBullet, kPreformatted } kind = kParagraph;
  CString text;
};
struct HelpTopic {
  CString title;
  std::vector<HelpBlock> blocks;
};
struct HelpFile {
  CString title;
  std::vector<HelpTopic> topics;
};

// Reads the text of a help file.
HelpFile ParseHelpText(std::string_view utf8);
// The topic's text as the viewer's text window holds it (headings, paragraphs
// and bullets one to a line).
CString HelpTopicText(const HelpTopic& topic);

// Opens the help file (a device path) in the viewer, modally, over the
// program's windows. False when the file does not exist, is not a help file
// or holds no topic; nothing is shown then.
bool ShowHelpFile(const CString& devicePath);

namespace test {
// Every help file asked for since RecordHelpRequests(true) (tests only:
// while requests are recorded no viewer is opened).
void RecordHelpRequests(bool record);
const std::vector<CString>& HelpRequests();
}  // namespace test

}  // namespace platform
