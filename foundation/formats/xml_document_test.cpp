/*
 * Exercises the XML reader, document tree and writer with small documents whose tree, events,
 * error positions or written text are known exactly. Bytes go in from memory or from a file below
 * the device root, become nodes or logged events, and are compared directly or written out and
 * read back. Where an outside opinion counts, the tests run xmllint, python3 or iconv through the
 * shell on the host path of a device file, so those tools must be installed. The helpers at the
 * top carry most tests: loading from memory, writing with a check by xmllint, and catching the
 * messages meant for the user.
 */
#include "foundation/formats/xml_document.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/formats/xml_reader.h"
#include "foundation/formats/xml_writer.h"
#include "platform/files.h"
#include "testing/test_env.h"

namespace {

using XmlTest = DeviceTest;

// A null text becomes the word (null), so an expectation on a missing text fails with a readable
// message; building a std::string from a null pointer would be undefined.
std::string U8(const char16_t* text) { return text ? platform::ToUtf8(text) : std::string("(null)"); }
std::string U8(const CString& text) { return platform::ToUtf8(text.view()); }

// The path is just the name that error texts give, as the bytes come from memory. Passing the
// size, and not relying on a terminator, lets zero bytes inside the text reach the parser.
bool LoadText(CXmlDocument& doc, const std::string& text) {
  return doc.LoadFromMemory(text.data(), text.size(), u"\\test.xml");
}

// The shell's own "command -v" ends with status 0 when it finds the program, so nothing is run to
// find out.
bool HaveXmllint() { return testing_env::RunCommand("command -v xmllint") == 0; }

// xmllint's verdict on a file below the device root.
void ExpectWellFormed(const CString& devicePath) {
  // ASSERT_TRUE returns from this helper alone, which is why the helper returns void; the calling
  // test goes on after the failure.
  ASSERT_TRUE(HaveXmllint()) << "libxml2-utils missing (scripts/setup.sh)";
  std::string out;
  // The quotes keep a host path with blanks in one argument. What xmllint prints goes into the
  // failure message.
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + platform::DeviceToHostPath(devicePath.view()) + "'", &out), 0)
      << out;
}

// The document as the writer writes it, checked by xmllint.
std::string Written(const CXmlDocument& doc) {
  // A function that returns a value can't use the ASSERT macros, so a failed write is recorded and
  // the text is returned all the same. Each call replaces \written.xml, and a caller may go on
  // using that file until the next call.
  std::string out;
  EXPECT_TRUE(CXmlWriter::WriteToString(doc.GetRoot(), out));
  testing_env::WriteDeviceFile(u"\\written.xml", out);
  ExpectWellFormed(u"\\written.xml");
  return out;
}

// Captures what the file formats report to the user.
class ReportCapture {
 public:
  // The reporter is one shared setting, so the constructor swaps it and keeps the former one. The
  // lambda holds this, so the object must stay at its address while installed, and nested captures
  // must end in reverse order to restore the right reporter.
  ReportCapture() {
    previous_ = SetFileErrorReporter([this](const CString& text, const CString& caption) {
      reports.emplace_back(U8(text), U8(caption));
    });
  }
  ~ReportCapture() { SetFileErrorReporter(previous_); }
  // Message text first, caption second, both in UTF-8, in the order they were reported. Tests may
  // clear the list between cases.
  std::vector<std::pair<std::string, std::string>> reports;

 private:
  FileErrorReporter previous_;
};

TEST_F(XmlTest, LoadsElementsAttributesAndTexts) {
  CXmlDocument doc;
  ASSERT_TRUE(LoadText(doc, "<job id='5'><name>North</name></job>"));
  // Names are matched without regard to case: JOB finds job, and GetName still gives the spelling
  // of the document.
  CXmlNode* job = doc.GetRoot()->FindChild(u"JOB");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(U8(job->GetName()), "job");
  EXPECT_EQ(job->GetText(), nullptr);
  // Attributes are kept as child nodes in the same list as elements, so id and name make two, with
  // the attribute at the head because it was read first.
  ASSERT_EQ(job->GetChildren().count(), 2);
  const CXmlNode* id = job->GetChildren().head()->value();
  EXPECT_EQ(U8(id->GetName()), "id");
  EXPECT_EQ(U8(id->GetText()), "5");
  EXPECT_TRUE(id->IsAttribute());
  EXPECT_FALSE(job->FindChild(u"name")->IsAttribute());
  // GetValue returns the text of the named child, and the second argument when there is no such
  // child.
  EXPECT_EQ(U8(job->GetValue(u"NAME", u"-")), "North");
  EXPECT_EQ(U8(job->GetValue(u"missing", u"-")), "-");
}

// A document cut short: the elements read so far stay, and the ones the
// file ends inside are named as cut, so that a reader of records can leave
// out the record the cut runs through. A load that succeeds names none.
TEST_F(XmlTest, ACutDocumentNamesTheElementsItEndsInside) {
  CXmlDocument doc;
  // The text stops inside the end tag of value, so list, the second item and value are still open,
  // while the first item was closed before the cut.
  EXPECT_FALSE(LoadText(doc, "<list><item>1</item><item><value>2</va"));
  const CXmlNode* list = doc.GetRoot()->FindChild(u"list");
  ASSERT_NE(list, nullptr);
  std::vector<const CXmlNode*> items;
  for (const CXmlNode* child : list->GetChildren()) items.push_back(child);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(doc.IsCut(list));
  EXPECT_FALSE(doc.IsCut(items[0]));
  EXPECT_TRUE(doc.IsCut(items[1]));
  EXPECT_TRUE(doc.IsCut(items[1]->FindChild(u"value")));
  CXmlDocument whole;
  ASSERT_TRUE(LoadText(whole, "<list><item>1</item></list>"));
  EXPECT_FALSE(whole.IsCut(whole.GetRoot()->FindChild(u"list")));
  // Zero bytes where the file's bytes were (a write cut off) break it there
  // as a cut does, in a text, a tag or between elements.
  for (const std::string& damaged :
       {std::string("<list><item>1</item><item>2\0\0\0</item></list>", 44),
        std::string("<list><item>1</item><item a='\0\0'>2</item></list>", 48),
        std::string("<list><item>1</item><item>\0\0</item></list>", 42)}) {
    // The strings above are built with explicit lengths, since a literal alone would end at its
    // first zero byte: 27 bytes, three zeros and two end tags of seven make 44. The three lengths
    // differ, so the size in the trace tells the cases apart.
    SCOPED_TRACE(damaged.size());
    CXmlDocument zeros;
    EXPECT_FALSE(LoadText(zeros, damaged));
    EXPECT_NE(zeros.GetErrorText().Find(u"test.xml"), -1);
    const CXmlNode* zeroList = zeros.GetRoot()->FindChild(u"list");
    ASSERT_NE(zeroList, nullptr);
    std::vector<const CXmlNode*> read;
    for (const CXmlNode* child : zeroList->GetChildren()) read.push_back(child);
    // The second item is in the tree even when the damage lies in its start tag, inside the value
    // of a, and is then marked as cut like the others.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_FALSE(zeros.IsCut(read[0]));
    EXPECT_TRUE(zeros.IsCut(read[1]));
  }
}

TEST_F(XmlTest, TextsOfElements) {
  // A node holds one text. A later run replaces an earlier one, so "first<b/>second" leaves
  // "second", but a run of blanks replaces nothing, so "one" stays. Blanks at both ends are
  // dropped, and an element with nothing but blanks has a null text. A CDATA section joins the
  // text around it, with its markup taken literally.
  const struct {
    const char* xml;
    const char* text;  // null: no text
  } cases[] = {
      {"<a>first<b/>second</a>", "second"},
      {"<a> one <b/>  \n\t </a>", "one"},
      {"<a>  \r\n  </a>", nullptr},
      {"<a>x &amp; y &lt;&gt;&apos;&quot;</a>", "x & y <>'\""},
      {"<a>&#xe9;&#233;&#x20AC;</a>", "\xc3\xa9\xc3\xa9\xe2\x82\xac"},
      {"<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</a>", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"<a>x<![CDATA[ <b>&amp; ]]]>y</a>", "x <b>&amp; ]y"},
      {"<a><!-- c --> kept <?pi data?></a>", "kept"},
      {"\xef\xbb\xbf<a>after a byte-order mark</a>", "after a byte-order mark"},
      // A zero character ends a text, as it ends every text of the program.
      {"<a> kept &#0;dropped</a>", "kept"},
      {"<a>&#0;   dropped</a>", nullptr},
  };
  for (const auto& c : cases) {
    CXmlDocument doc;
    ASSERT_TRUE(LoadText(doc, c.xml)) << c.xml << "\n" << U8(doc.GetErrorText());
    const CXmlNode* a = doc.GetRoot()->FindChild(u"a");
    ASSERT_NE(a, nullptr);
    if (c.text) EXPECT_EQ(U8(a->GetText()), c.text) << c.xml;
    else EXPECT_EQ(a->GetText(), nullptr) << c.xml;
  }
  CXmlDocument zero;
  // An attribute value ends at a zero character in the same way as an element's text.
  ASSERT_TRUE(LoadText(zero, "<a b='x&#0;y'/>"));
  EXPECT_EQ(U8(zero.GetRoot()->FindChild(u"a")->GetValue(u"b", u"")), "x");
  CXmlDocument doc;
  ASSERT_TRUE(LoadText(doc, "<a><b>   </b></a>"));
  // The element b exists but has no text, and GetValue treats that like a missing child and
  // returns the default.
  EXPECT_EQ(U8(doc.GetRoot()->FindChild(u"a")->GetValue(u"b", u"default")), "default");
}

// One document that must fail, with the code and the place the reader must name. The place is the
// character at which the reader noticed the error, often a little after the cause.
struct ErrorCase {
  const char* xml;
  int code;
  int line;
  int column;
};

TEST_F(XmlTest, SyntaxErrorsGiveTheirCodeAndPosition) {
  const ErrorCase cases[] = {
      // The column counts the characters before the current one on the first
      // line, and from 1 after a line feed; the end of the file is not counted.
      {"   ", XML_EXPECTED_LESS_THAN, 1, 2},
      {"<a/><b/>", XML_EXPECTED_END_OF_FILE, 1, 4},
      {"<a/>\n<!-- after -->\n<b/>", XML_EXPECTED_END_OF_FILE, 3, 1},
      {"<a/><?pi x?>tail", XML_EXPECTED_END_OF_FILE, 1, 12},
      {"<a>x</a>tail", XML_EXPECTED_END_OF_FILE, 1, 8},
      {"<a>\n  <b></c>\n</a>", XML_END_TAG_MISMATCH, 2, 9},
      {"<a></A>", XML_END_TAG_MISMATCH, 1, 6},
      {"<a>\xc3\xa9\xe2\x82\xac</b>", XML_END_TAG_MISMATCH, 1, 8},
      {"<a>&#65536;</a>", XML_CHARACTER_REFERENCE_TOO_LARGE, 1, 9},
      {"<a>&#x10000;</a>", XML_CHARACTER_REFERENCE_TOO_LARGE, 1, 10},
      {"<a>&nbsp;</a>", XML_UNKNOWN_REFERENCE, 1, 8},
      {"<a>&;</a>", XML_EXPECTED_NAME_START_OR_POUND, 1, 4},
      {"<a>&#q;</a>", XML_EXPECTED_X_OR_DIGIT, 1, 5},
      {"<a>&#x;</a>", XML_EXPECTED_X_OR_DIGIT, 1, 6},
      {"<a>&amp</a>", XML_EXPECTED_SEMICOLON, 1, 7},
      {"<a x=1/>", XML_EXPECTED_APOSTROPHE_OR_QUOTE, 1, 5},
      {"<a x'1'/>", XML_EXPECTED_EQUAL_SIGN, 1, 4},
      {"<a x='1/>", XML_EXPECTED_APOSTROPHE, 1, 8},
      {"<a x=\"1/>", XML_EXPECTED_QUOTE, 1, 8},
      {"<a x='1'y", XML_EXPECTED_EQUAL_SIGN, 1, 8},
      {"<a>text", XML_EXPECTED_LESS_THAN, 1, 6},
      {"<a></a", XML_EXPECTED_GREATER_THAN, 1, 5},
      {"<a><1/></a>", XML_EXPECTED_SLASH, 1, 4},
      {"<a x='1'#>", XML_EXPECTED_SLASH_OR_GREATER_THAN, 1, 8},
      {"<1/>", XML_EXPECTED_NAME_START, 1, 1},
      {"<!DOCTYPE a><a/>", XML_DOCUMENT_TYPE_NOT_READ, 1, 2},
      {"<![CDATA[x]]><a/>", XML_EXPECTED_DASH, 1, 2},
      {"<a><![CDAT[x]]></a>", XML_EXPECTED_CDATA, 1, 10},
      {"<a><![CDATA[x</a>", XML_UNEXPECTED_END_OF_FILE, 1, 16},
      {"<!-- open", XML_UNEXPECTED_END_OF_FILE, 1, 8},
      {"<a><!-- x -- y --></a>", XML_EXPECTED_GREATER_THAN, 1, 12},
      {"<?pi open", XML_UNEXPECTED_END_OF_FILE, 1, 8},
      {"<?pi-x>", XML_EXPECTED_QUESTION_MARK_OR_WHITE_SPACE, 1, 6},
      {"<?pi?x><a/>", XML_EXPECTED_GREATER_THAN, 1, 5},
      {"<a>\xff</a>", XML_INVALID_CHARACTER, 1, 2},
      {"<a>\x80</a>", XML_INVALID_CHARACTER, 1, 2},
      {"<a>\xc0\x80</a>", XML_INVALID_CHARACTER, 1, 2},
      {"<a>\xed\xa0\x80</a>", XML_INVALID_CHARACTER, 1, 2},
      {"<a>\xc3(</a>", XML_INVALID_CHARACTER, 1, 2},
      {"<a>\xe2\x82", XML_INVALID_CHARACTER, 1, 2},
      {"\t<a x='\n'>", XML_EXPECTED_LESS_THAN, 2, 2},
      // Runs of plain characters, blanks and names move the line and column
      // as single characters do.
      {"<a>\tx\ty\n\tz&bad;</a>", XML_UNKNOWN_REFERENCE, 2, 14},
      {"<a b='x\ty' c='p q&zz;'/>", XML_UNKNOWN_REFERENCE, 1, 27},
      {"<abc>\n  \t <d>text</dx>\n</abc>", XML_END_TAG_MISMATCH, 2, 23},
      {"<abc>\t\n\t</abd>", XML_END_TAG_MISMATCH, 2, 14},
      {"<ab>text</a>", XML_END_TAG_MISMATCH, 1, 11},
      {"<a>text</ab>", XML_END_TAG_MISMATCH, 1, 11},
      {"<a:b.c-d>x</a:b.c-d_>", XML_END_TAG_MISMATCH, 1, 20},
      {"<a>\r\n\tx\r  y <</a>", XML_EXPECTED_SLASH, 3, 6},
      {"<ab\tc='1' d\n=\n'2'\te=3/>", XML_EXPECTED_APOSTROPHE_OR_QUOTE, 3, 14},
      {"<trkpt lat=\"52.1\" lon=\"13.4\">\n  <ele>4</ele>\n</trkpt \n><x/>", XML_EXPECTED_END_OF_FILE, 4, 2},
      {"<a>\n<b>x</b >\t</a\t>\n\n  <", XML_EXPECTED_END_OF_FILE, 4, 3},
      {"<a x='&lt;\t\n<'>\n\t\t</a><", XML_EXPECTED_END_OF_FILE, 3, 21},
  };
  for (const auto& c : cases) {
    // A new reader and document for each case keep the code and position of one failure from
    // showing up in the next.
    CXmlReader reader;
    CXmlDocument doc;
    EXPECT_FALSE(reader.ParseMemory(c.xml, std::strlen(c.xml), u"\\t.xml", &doc, false)) << c.xml;
    EXPECT_EQ(reader.GetErrorCode(), c.code) << c.xml;
    EXPECT_EQ(reader.GetErrorLine(), c.line) << c.xml;
    EXPECT_EQ(reader.GetErrorColumn(), c.column) << c.xml;
  }
}

TEST_F(XmlTest, NestingIsLimitedToWhatALoadCanHold) {
  // Builds depth start tags followed by as many end tags, so the document is well formed and
  // nothing but its depth can make it fail.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  CXmlDocument ok;
  // The limit itself is still allowed; one level more is refused.
  EXPECT_TRUE(LoadText(ok, nested(kXmlMaxDepth)));
  CXmlReader reader;
  CXmlDocument deep;
  const std::string text = nested(kXmlMaxDepth + 1);
  EXPECT_FALSE(reader.ParseMemory(text.data(), text.size(), u"\\t.xml", &deep, false));
  EXPECT_EQ(reader.GetErrorCode(), XML_NESTED_TOO_DEEPLY);
  // The document built so far stays.
  const CXmlNode* n = deep.GetRoot();
  // The root node is a holder above the top element, so the walk starts with its child and the
  // root is not counted. The count comes to the limit exactly: the element that went too deep was
  // not added.
  int depth = 0;
  while ((n = n->FindChild(u"e"))) ++depth;
  EXPECT_EQ(depth, kXmlMaxDepth);
}

TEST_F(XmlTest, ErrorTextNamesReasonLineColumnAndFile) {
  testing_env::WriteDeviceFile(u"\\Data\\bad.xml", "<a>\n<b></a>");
  ReportCapture capture;
  CXmlDocument quiet;
  // Without the second argument a failed load keeps silent, and the reason can be had from
  // GetErrorText.
  EXPECT_FALSE(quiet.Load(u"\\Data\\bad.xml"));
  EXPECT_TRUE(capture.reports.empty());
  EXPECT_EQ(U8(quiet.GetErrorText()),
            "XML Error\nReason: End token doesn't mach start token\nDetails: In XML on line 2, column 7\n"
            "File: \\Data\\bad.xml");
  CXmlDocument shown;
  // With true the same text goes to the reporter once, under the caption ERROR.
  EXPECT_FALSE(shown.Load(u"\\Data\\bad.xml", true));
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].first, U8(quiet.GetErrorText()));
  EXPECT_EQ(capture.reports[0].second, "ERROR");
  // A missing file: false, and nothing to tell.
  CXmlDocument missing;
  EXPECT_FALSE(missing.Load(u"\\Data\\none.xml", true));
  EXPECT_TRUE(missing.GetErrorText().IsEmpty());
  // Still the one report from the load before, so the missing file added none.
  EXPECT_EQ(capture.reports.size(), 1u);
  // A code with no reason of its own gets a general one, and a text made from details alone has no
  // line for the file.
  EXPECT_EQ(U8(FormatXmlErrorText(XmlErrorReason(99), u"d")), "XML Error\nReason: Unknown Error\nDetails: d");
}

// Turns each callback of the parser into one short string, marked by its first character: < for a
// start tag, @ for an attribute, ? for a processing instruction, ! for a comment. Two parses can
// then be compared as whole lists, order included. The end of an element brings no name, so it is
// logged as a bare slash.
class EventLog : public CXmlParseHandler {
 public:
  std::vector<std::string> events;
  void OnStartDocument() override { events.push_back("start-document"); }
  // Logged in its place among the others, so two parses that fail must also have got equally far.
  void OnParseError() override { events.push_back("error"); }
  void OnEndDocument() override { events.push_back("end-document"); }
  void OnStartElement(std::u16string_view n) override { events.push_back("<" + platform::ToUtf8(n)); }
  void OnAttribute(std::u16string_view n, std::u16string_view v) override {
    events.push_back("@" + platform::ToUtf8(n) + "=" + platform::ToUtf8(v));
  }
  void OnStartTagClosed() override { events.push_back(">"); }
  void OnEndElement() override { events.push_back("/"); }
  // The quotes make an empty text visible as two apostrophes.
  void OnCharacterData(std::u16string_view t) override { events.push_back("'" + platform::ToUtf8(t) + "'"); }
  void OnProcessingInstruction(std::u16string_view t, std::u16string_view d) override {
    events.push_back("?" + platform::ToUtf8(t) + "|" + platform::ToUtf8(d));
  }
  void OnComment(std::u16string_view t) override { events.push_back("!" + platform::ToUtf8(t)); }
};

// A file is read in windows of 64 KB: every piece of a document reads the
// same wherever a window ends, also inside a name, a value, a text or an end
// tag, and an error is placed the same.
TEST_F(XmlTest, ReadsTheSameWhereverTheFileWindowEnds) {
  constexpr size_t kWindow = 64 * 1024;
  const std::string pieces[] = {
      "<trkpt lat=\"52.100009100\" lon='13.4'>\n      <ele>41.510</ele>\n    </trkpt>",
      "<name.with-all:chars_1 a='x\ty\nz'>t\te\nx\r\nt &amp; \xc3\xa9</name.with-all:chars_1 >",
      "<a>\n\t  \r\n  <b/>  \t\n</a\n\t>",
      "<abc>text</abd>",
      "<abc>text</ab>",
      "<abcd>text</abc>",
      "<abc>text</abcd>",
      "<a x='1\t2 &lt; 3'y='2'/>",
      "<a>text &bad; more</a>",
      "<a>\n   \t text\xe2\x82\xac\xf0\x9f\x8c\xbe</a\t  >",
  };
  for (const std::string& piece : pieces) {
    // One byte of the piece lies in the first window at the start; in the last round the piece
    // ends exactly where the window does. In between, the window's end falls after each byte of
    // the piece in turn.
    for (size_t before = 1; before <= piece.size(); ++before) {
      // The piece begins `before` bytes ahead of the first window's end.
      const std::string head = "<r>\n<!--";
      // A comment of x characters fills the space. The head has 8 bytes and the comment's end 3,
      // so for before = 1 the filler has 65536 - 1 - 8 - 3 = 65524 bytes and the piece starts at
      // offset 65535. Changing the head needs no new numbers, as its size is taken into account.
      const std::string xml = head + std::string(kWindow - before - head.size() - 3, 'x') + "-->" + piece + "</r>\n";
      testing_env::WriteDeviceFile(u"\\window.xml", xml);
      EventLog fromFile, fromMemory;
      CXmlReader fileReader, memoryReader;
      const bool fileOk = fileReader.Parse(u"\\window.xml", &fromFile, false);
      const bool memoryOk = memoryReader.ParseMemory(xml.data(), xml.size(), u"\\window.xml", &fromMemory, false);
      SCOPED_TRACE(piece + " split " + std::to_string(before) + " bytes in");
      // Some pieces are malformed on purpose, so the two results are compared with each other and
      // success is not required.
      EXPECT_EQ(fileOk, memoryOk);
      EXPECT_EQ(fromFile.events, fromMemory.events);
      EXPECT_EQ(fileReader.GetErrorCode(), memoryReader.GetErrorCode());
      EXPECT_EQ(fileReader.GetErrorLine(), memoryReader.GetErrorLine());
      EXPECT_EQ(fileReader.GetErrorColumn(), memoryReader.GetErrorColumn());
    }
  }
}

TEST_F(XmlTest, ReportsEventsInDocumentOrder) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a - b -->\n<r a=\"1\"b='&lt;2'><!--c-->t<e/></r>\n";
  EventLog log;
  CXmlReader reader;
  ASSERT_TRUE(reader.ParseMemory(xml.data(), xml.size(), u"x", &log, false));
  // Inside the root, a text event comes before each tag or comment, even when the text is empty:
  // '' before the comment, 't' before e, '' before the end tag. The self-closing e gets a start
  // and an end but no event for a closed start tag. The XML declaration arrives as a processing
  // instruction named xml, and line feeds outside the root bring no event.
  const std::vector<std::string> expected = {
      "start-document", "?xml|version=\"1.0\" encoding=\"UTF-8\"", "! a - b ", "<r", "@a=1", "@b=<2", ">", "''",
      "!c", "'t'", "<e", "/", "''", "/", "end-document"};
  EXPECT_EQ(log.events, expected);
  CXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromMemory(xml.data(), xml.size(), u"x"));
  // The tree keeps neither comments nor processing instructions, so they are missing from the
  // written form.
  EXPECT_EQ(Written(doc), "<r a='1' b='&lt;2'>\n  t\n  <e/>\n</r>\n");
}

TEST_F(XmlTest, DoubleAndLongValuesAreFormatted) {
  // The texts agree with six decimals whose trailing zeros are cut back to one digit after the
  // point: 100.000000 gives 100.0, and 1.25e-7 rounds to 0.000000 and gives 0.0. Large values are
  // written out in full with no exponent, and negative zero keeps its sign.
  const struct {
    double value;
    const char* text;
  } cases[] = {{2.5, "2.5"},      {100, "100.0"},       {1.25e-7, "0.0"},      {12.5, "12.5"},
               {3, "3.0"},        {-0.0, "-0.0"},       {-1.5, "-1.5"},        {1234.56789, "1234.56789"},
               {0.1, "0.1"},      {1e20, "100000000000000000000.0"}};
  CXmlDocument doc;
  CXmlNode* r = doc.GetRoot()->AddChild(u"r");
  for (const auto& c : cases) EXPECT_EQ(U8(r->AddDoubleValue(u"v", c.value, true)->GetText()), c.text) << c.value;
  // The least 32-bit value, written as a difference because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(U8(r->AddLongValue(u"n", -2147483647 - 1, false)->GetText()), "-2147483648");
  CXmlNode* d = r->AddChild(u"d");
  // Unlike AddDoubleValue, SetDoubleText leaves all six decimals in place. Its flag also turns
  // this node, added as an element, into an attribute.
  d->SetDoubleText(2.5, true);
  EXPECT_EQ(U8(d->GetText()), "2.500000");
  EXPECT_TRUE(d->IsAttribute());
}

TEST_F(XmlTest, WritesTheProgramsForm) {
  CXmlDocument doc;
  CXmlNode* job = doc.GetRoot()->AddChild(u"job");
  job->AddValue(u"id", u"5", true);
  job->AddValue(u"name", u"North", false);
  // The written form is compared byte for byte: two blanks for each level, single quotes around
  // attributes, an element with just a text on one line, and a line feed at the end.
  EXPECT_EQ(Written(doc), "<job id='5'>\n  <name>North</name>\n</job>\n");

  CXmlDocument empty;
  empty.GetRoot()->AddChild(u"empty");
  EXPECT_EQ(Written(empty), "<empty/>\n");

  CXmlDocument mixed;
  CXmlNode* a = mixed.GetRoot()->AddChild(u"a");
  // Both kinds of quote are escaped in a text too, and the euro sign, being outside ASCII, is
  // written as a hexadecimal reference.
  a->SetText(u"&< \u20ac'\"", false);
  // A null value makes an attribute with an empty value and does not drop the attribute.
  a->AddValue(u"x", nullptr, true);
  a->AddChild(u"b")->AddChild(u"c");
  EXPECT_EQ(Written(mixed), "<a x=''>\n  &amp;&lt; &#x20ac;&apos;&quot;\n  <b>\n    <c/>\n  </b>\n</a>\n");
}

// Everything the writer meets comes out well formed, and reads back.
TEST_F(XmlTest, SavesWellFormedDocumentsThatReadBack) {
  CXmlDocument doc;
  CXmlNode* root = doc.GetRoot()->AddChild(u"records");
  root->AddValue(u"quote", u"it's \"x\" & <y>", true);
  root->AddValue(u"lines", u"one\ntwo\tthree", true);
  CXmlNode* rec = root->AddChild(u"record");
  rec->AddValue(u"text", u"caf\u00e9 \u20ac \U0001F600 end", false);
  // The literal is split because a hexadecimal escape takes in all hex digits that follow: without
  // the break, b would become part of \x01.
  rec->AddValue(u"controls", u"a\x01" u"b\x1f" u"c", false);
  std::u16string lone = u"x";
  // Half of a surrogate pair is no character, so the string is put together unit by unit. D800 is
  // followed by y and DC00 by FFFF, so neither has its partner, and U+FFFF is not allowed in XML.
  // Each of the three must come back as U+FFFD.
  lone += static_cast<char16_t>(0xD800);
  lone += u"y";
  lone += static_cast<char16_t>(0xDC00);
  lone += static_cast<char16_t>(0xFFFF);
  rec->AddValue(u"surrogates", lone.c_str(), false);
  // Blanks in a name become underscores, and a name that starts with a digit gets one in front:
  // bad_name_1 and _9lives.
  rec->AddValue(u"bad name 1", u"v", true);
  rec->AddValue(u"9lives", u"v", false);
  rec->AddValue(u"dup", u"first", true);
  // XML forbids two attributes of one name in a tag, so the second must be written in another way
  // to lose neither value.
  rec->AddValue(u"dup", u"second", true);
  CXmlNode* both = rec->AddValue(u"both", u"text", true);  // an attribute with children is an element
  both->AddChild(u"inner");
  // An empty name is written as a single underscore, which the check further down looks for.
  rec->AddChild(u"");
  rec->AddValue(u"a b", u"1", true);
  rec->AddValue(u"a_b", u"2", true);  // written under the same name: a child element
  // Longer than the writer's buffer for a file, escaped in slices, with a
  // character beyond U+FFFF across the end of a slice.
  std::u16string longText(300000, u'&');
  // The pair D83D DE00 is U+1F600. With its halves at 16383 and 16384, the first 16384 units end
  // between them; a writer that escaped each slice alone would see two lone halves and replace
  // both.
  longText[16383] = 0xD83D;
  longText[16384] = 0xDE00;
  rec->AddValue(u"long", longText.c_str(), false);
  CXmlNode* deep = root;
  // The top element records is level 1, so counting from 2 puts the deepest node exactly at the
  // limit, the deepest document that still loads.
  for (int i = 2; i <= kXmlMaxDepth; ++i) deep = deep->AddChild(u"d");

  // The folder has to exist first, since saving into a missing folder fails.
  testing_env::MakeDeviceFolder(u"\\Data");
  ASSERT_TRUE(doc.Save(u"\\Data\\records.xml"));
  ExpectWellFormed(u"\\Data\\records.xml");

  CXmlDocument back;
  ASSERT_TRUE(back.Load(u"\\Data\\records.xml")) << U8(back.GetErrorText());
  const CXmlNode* r = back.GetRoot()->FindChild(u"records");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(U8(r->GetValue(u"quote", u"")), "it's \"x\" & <y>");
  EXPECT_EQ(U8(r->GetValue(u"lines", u"")), "one\ntwo\tthree");
  const CXmlNode* b = r->FindChild(u"record");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(U8(b->GetValue(u"text", u"")), "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 end");
  // EF BF BD is U+FFFD in UTF-8: the control characters are replaced, not dropped, so the text
  // keeps its length in characters. The literal is split because b and c are hex digits.
  EXPECT_EQ(U8(b->GetValue(u"controls", u"")), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c");
  EXPECT_EQ(U8(b->GetValue(u"surrogates", u"")), "x\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(U8(b->GetValue(u"bad_name_1", u"")), "v");
  EXPECT_EQ(U8(b->GetValue(u"_9lives", u"")), "v");
  // The attribute is read before the child elements, so a search by name meets the first value.
  EXPECT_EQ(U8(b->GetValue(u"dup", u"")), "first");
  int dups = 0;
  for (const CXmlNode* c : b->GetChildren()) dups += platform::EqualsNoCase(c->GetName(), u"dup");
  EXPECT_EQ(dups, 2);  // the second one as a child element
  const CXmlNode* bothBack = b->FindChild(u"both");
  ASSERT_NE(bothBack, nullptr);
  // An attribute can't hold children, so the node comes back as an element with both its text and
  // its child.
  EXPECT_FALSE(bothBack->IsAttribute());
  EXPECT_EQ(U8(bothBack->GetText()), "text");
  EXPECT_NE(bothBack->FindChild(u"inner"), nullptr);
  EXPECT_NE(b->FindChild(u"_"), nullptr);
  const CString longBack = b->GetValue(u"long", u"");
  // Compared as a bool, so that a failure does not print two texts of 300000 units.
  EXPECT_TRUE(longBack.view() == longText);
  EXPECT_EQ(U8(b->GetValue(u"a_b", u"")), "1");
  int sameName = 0;
  for (const CXmlNode* c : b->GetChildren()) sameName += U8(c->GetName()) == "a_b";
  EXPECT_EQ(sameName, 2);
}

TEST_F(XmlTest, ReadsDocumentsOtherToolsWrite) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<!-- written elsewhere -->\n"
      "<farm name=\"Gr\xc3\xbcnhof\" code='&#x41;&#66;'>\n"
      "  <field id=\"7\">\n"
      "    <note><![CDATA[5 < 6 && \"quoted\"]]></note>\n"
      "    <crop>Wei\xc3\x9f" "en</crop>\n"
      "  </field>\n"
      "</farm>\n";
  testing_env::WriteDeviceFile(u"\\in\\farm.xml", xml);
  std::vector<std::string> files = {"farm.xml"};
  ASSERT_TRUE(HaveXmllint()) << "libxml2-utils missing (scripts/setup.sh)";
  {
    // The same document as libxml2 writes it again.
    const std::string folder = platform::DeviceToHostPath(u"\\in");
    ASSERT_EQ(testing_env::RunCommand("xmllint --format --output " + folder + "/formatted.xml " + folder + "/farm.xml"), 0);
    // The canonical form has no XML declaration and turns CDATA sections and character references
    // into plain text, so the reader gets the same content in quite different bytes.
    ASSERT_EQ(testing_env::RunCommand("xmllint --c14n " + folder + "/farm.xml > " + folder + "/c14n.xml"), 0);
    files.push_back("formatted.xml");
    files.push_back("c14n.xml");
  }
  for (const auto& f : files) {
    CXmlDocument doc;
    // The same expectations hold for all three files: the one written here, the indented one and
    // the canonical one.
    ASSERT_TRUE(doc.Load(CString(u"\\in\\") + platform::FromUtf8(f))) << f << "\n" << U8(doc.GetErrorText());
    const CXmlNode* farm = doc.GetRoot()->FindChild(u"farm");
    ASSERT_NE(farm, nullptr) << f;
    EXPECT_EQ(U8(farm->GetValue(u"name", u"")), "Gr\xc3\xbcnhof") << f;
    EXPECT_EQ(U8(farm->GetValue(u"code", u"")), "AB") << f;
    const CXmlNode* field = farm->FindChild(u"field");
    ASSERT_NE(field, nullptr) << f;
    EXPECT_EQ(U8(field->GetValue(u"note", u"")), "5 < 6 && \"quoted\"") << f;
    EXPECT_EQ(U8(field->GetValue(u"crop", u"")), "Wei\xc3\x9f" "en") << f;
  }
}

// Tabs, line feeds and carriage returns in values mean the same to other
// readers: libxml2's canonical form shows them as references, not blanks.
TEST_F(XmlTest, WhitespaceInValuesReadsTheSameElsewhere) {
  CXmlDocument doc;
  CXmlNode* v = doc.GetRoot()->AddChild(u"v");
  v->AddValue(u"a", u"x\ty\nz\r", true);
  v->SetText(u"l1\r\nl2\tend", false);
  const std::string written = Written(doc);
  // In an attribute, a raw tab or line feed would be read back as a blank, so all three characters
  // are written as references. In a text, just the carriage return needs one, since a parser turns
  // a raw CR LF into a single line feed.
  EXPECT_EQ(written, "<v a='x&#9;y&#10;z&#13;'>l1&#13;\nl2\tend</v>\n");
  std::string out;
  // Works on the file that Written left behind, so no other call of it may come in between.
  ASSERT_EQ(testing_env::RunCommand("xmllint --c14n '" + platform::DeviceToHostPath(u"\\written.xml") + "'", &out), 0)
      << out;
  EXPECT_EQ(out, "<v a=\"x&#x9;y&#xA;z&#xD;\">l1&#xD;\nl2\tend</v>");
  CXmlDocument back;
  ASSERT_TRUE(LoadText(back, written));
  const CXmlNode* w = back.GetRoot()->FindChild(u"v");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(U8(w->GetValue(u"a", u"")), "x\ty\nz\r");
  EXPECT_EQ(U8(w->GetText()), "l1\r\nl2\tend");
}

// Line ends and white space in values read as XML 1.0 has them, which is
// what expat (python3) reads from the same bytes; comments and processing
// instructions may follow the root element.
TEST_F(XmlTest, LineEndsAndValueBlanksReadAsOtherReadersReadThem) {
  // In an attribute, CR LF first becomes one line feed and then one blank, so "x\r\ny" gives "x
  // y"; in "y\n z" the line feed and the blank after it give two blanks. Characters given as
  // references are kept as they are, in values and texts alike.
  const struct {
    const char* xml;
    const char* attribute;
    const char* text;
  } cases[] = {
      {"<v a='x\r\ny'>l1\r\nl2</v>", "x y", "l1\nl2"},
      {"<v a='x\ry'>l1\rl2</v>\r\n", "x y", "l1\nl2"},
      {"<v a='x\ty\n z'>t</v>", "x y  z", "t"},
      {"<v a='&#13;&#10;&#9;'>x&#13;y</v>", "\r\n\t", "x\ry"},
      {"<v a='1'><![CDATA[p\r\nq]]></v><!-- end -->\n<?done yes?>\n", "1", "p\nq"},
  };
  ASSERT_EQ(testing_env::RunCommand("command -v python3"), 0);
  // Python reads every case's file in one run, each answer ended by a NUL.
  std::string files;
  int n = 0;
  for (const auto& c : cases) {
    CXmlDocument doc;
    ASSERT_TRUE(LoadText(doc, c.xml)) << c.xml << U8(doc.GetErrorText());
    const CXmlNode* v = doc.GetRoot()->FindChild(u"v");
    ASSERT_NE(v, nullptr) << c.xml;
    EXPECT_EQ(U8(v->GetValue(u"a", u"")), c.attribute) << c.xml;
    EXPECT_EQ(U8(v->GetText()), c.text) << c.xml;
    // The counter gives each case a file of its own, ends0.xml, ends1.xml and so on, as all of
    // them must exist when Python runs.
    const CString name = u"\\ends" + platform::FromUtf8(std::to_string(n++)) + u".xml";
    testing_env::WriteDeviceFile(name, c.xml);
    // The paths are collected in the order of the table, which is what pairs the answers with the
    // cases later on.
    files += " '" + platform::DeviceToHostPath(name.view()) + "'";
  }
  std::string out;
  // Values and texts may contain line feeds and carriage returns, so a NUL has to separate the
  // answers. The shell passes the backslash and zero on unchanged and Python makes the NUL of
  // them. Attribute and text are joined by a bar.
  ASSERT_EQ(testing_env::RunCommand("python3 -c \"import sys,xml.etree.ElementTree as E\n"
                                    "for f in sys.argv[1:]: r=E.parse(f).getroot(); sys.stdout.write(r.get('a')+'|'+r.text+'\\0')\"" +
                                        files,
                                    &out),
            0)
      << out;
  std::istringstream answers(out);
  for (const auto& c : cases) {
    std::string answer;
    // Fails when Python gave fewer answers than there are cases, rather than comparing an empty
    // string.
    ASSERT_TRUE(std::getline(answers, answer, '\0')) << c.xml << "\n" << out;
    EXPECT_EQ(answer, std::string(c.attribute) + "|" + c.text) << c.xml;
  }
  // A lone CR ends a line for the error position too.
  CXmlReader reader;
  CXmlDocument doc;
  const char bad[] = "<a>\r\r<b></c></a>";
  EXPECT_FALSE(reader.ParseMemory(bad, std::strlen(bad), u"\\t.xml", &doc, false));
  EXPECT_EQ(reader.GetErrorLine(), 3);
}

// Documents in other encodings are refused by name, as iconv writes them.
TEST_F(XmlTest, NamesTheEncodingOfDocumentsNotInUtf8) {
  // Conversion changes the bytes but not the declared name. The declared name is reported where
  // there is one, even if the declaration itself is in UTF-16 or IBM037; the UTF-16BE document has
  // none and is recognised by its bytes. A document declared as iso-8859-1 still reads when it
  // holds nothing but ASCII, as those bytes are the same in UTF-8.
  const struct {
    const char* encoding;  // for iconv
    std::string xml;       // in UTF-8 before conversion
    const char* named;     // "" when the document reads
  } cases[] = {
      {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><farm name='Gr\xc3\xbcnhof'/>", "ISO-8859-1"},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><farm name='plain'/>", ""},
      {"UTF-16LE", "<?xml version='1.0' encoding='UTF-16'?><farm/>", "UTF-16"},
      {"UTF-16BE", "<farm/>", "UTF-16BE"},
      {"IBM037", "<?xml version='1.0' encoding='IBM037'?><farm/>", "IBM037"},
  };
  const std::string folder = platform::DeviceToHostPath(u"\\");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    testing_env::WriteDeviceFile(u"\\utf8.xml", c.xml);
    // The shell writes the converted bytes to other.xml, so each round replaces the file of the
    // one before.
    ASSERT_EQ(testing_env::RunCommand(std::string("iconv -f UTF-8 -t ") + c.encoding + " '" + folder +
                                      "/utf8.xml' > '" + folder + "/other.xml'"),
              0);
    CXmlDocument doc;
    CXmlReader reader;
    const bool read = reader.Parse(u"\\other.xml", &doc, false);
    if (!*c.named) {
      EXPECT_TRUE(read) << U8(reader.GetErrorText());
      continue;
    }
    EXPECT_FALSE(read);
    EXPECT_EQ(reader.GetErrorCode(), XML_NOT_UTF8);
    // Looks for a part of the message, leaving the wording around it free to change.
    EXPECT_NE(U8(reader.GetErrorText()).find(std::string("not in UTF-8 (") + c.named + ")"), std::string::npos)
        << U8(reader.GetErrorText());
  }
}

TEST_F(XmlTest, SaveReportsFailureAndKeepsTheOldFile) {
  testing_env::WriteDeviceFile(u"\\Data\\keep.xml", "<old/>\n");
  ReportCapture capture;
  // The tree is built from two numbers: how many elements stand below the root, and how deep each
  // goes, counting the top element as 1.
  const struct {
    const char* name;
    int topElements;
    int depth;
    const char16_t* path;
    const char* report;
  } cases[] = {
      {"no top element", 0, 1, u"\\Data\\keep.xml",
       "The XML document does not have exactly one top element.\n\\Data\\keep.xml\nError Code: 0"},
      {"two top elements", 2, 1, u"\\Data\\keep.xml",
       "The XML document does not have exactly one top element.\n\\Data\\keep.xml\nError Code: 0"},
      {"nested too deeply", 1, kXmlMaxDepth + 1, u"\\Data\\keep.xml",
       "The XML document nests its elements too deeply.\n\\Data\\keep.xml\nError Code: 0"},
      {"missing folder", 1, 1, u"\\No Such\\x.xml",
       "Unable to open the XML file for writing.\n\\No Such\\x.xml\nError Code: 3"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the count of one below belongs to this case alone.
    capture.reports.clear();
    CXmlDocument doc;
    for (int i = 0; i < c.topElements; ++i) {
      CXmlNode* n = doc.GetRoot()->AddChild(u"top");
      // Starts at 1 because the top element is already the first level; a depth of kXmlMaxDepth +
      // 1 therefore passes the limit by one.
      for (int d = 1; d < c.depth; ++d) n = n->AddChild(u"d");
    }
    EXPECT_FALSE(doc.Save(c.path)) << c.name;
    ASSERT_EQ(capture.reports.size(), 1u) << c.name;
    EXPECT_EQ(capture.reports[0].first, c.report) << c.name;
    EXPECT_EQ(capture.reports[0].second, "File Error") << c.name;
    // A save that fails must leave the file at its path as it was, so the document has to be
    // checked before the old content is given up.
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Data\\keep.xml"), "<old/>\n") << c.name;
    EXPECT_FALSE(doc.Save(c.path, false)) << c.name;
    EXPECT_EQ(capture.reports.size(), 1u) << c.name << ": asked not to report";
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(u"\\Data\\*.*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The folder must list keep.xml and nothing more. A temporary file left by one of the eight
  // failed saves would be found here as a second entry.
  EXPECT_FALSE(FindNextFileW(find, &data)) << "no temporary file is left";
  FindClose(find);
}

// Children stay in their order whichever are removed, and nodes added after
// a removal go to the end.
TEST_F(XmlTest, ChildListsKeepTheirOrderThroughRemovals) {
  // The numbers name the nodes as they were added, not places in the list as it shrinks: {1, 2}
  // takes out "1" and "2" and leaves "03". In {1, 1} the second removal finds its node gone and
  // changes nothing, hence "023+".
  struct Case {
    std::vector<int> removed;  // of the children 0..3, in this order
    const char* expected;      // the names left, then "+" and the one added
  };
  const Case cases[] = {
      {{}, "0123+"},        {{0}, "123+"},     {{3}, "012+"},      {{1, 2}, "03+"},
      {{3, 2, 1, 0}, "+"}, {{0, 3}, "12+"}, {{2, 0, 1, 3}, "+"}, {{1, 1}, "023+"},
  };
  for (const Case& c : cases) {
    CXmlDocument doc;
    CXmlNode* parent = doc.GetRoot()->AddChild(u"p");
    std::vector<CXmlNode*> children;
    for (const char16_t* name : {u"0", u"1", u"2", u"3"}) children.push_back(parent->AddChild(name));
    for (int i : c.removed) parent->RemoveChild(children[static_cast<size_t>(i)]);
    parent->AddChild(u"+");
    std::string names;
    for (const CXmlNode* child : parent->GetChildren()) names += U8(child->GetName());
    EXPECT_EQ(names, c.expected);
    // Each name is one character long, so the length of the joined names is the number of
    // children, and its first character is the name at the head.
    EXPECT_EQ(parent->GetChildren().count(), static_cast<int>(names.size()));
    EXPECT_EQ(U8(parent->GetChildren().head()->value()->GetName()), names.substr(0, 1));
    EXPECT_EQ(U8(parent->GetChildren().tail()->value()->GetName()), "+");
  }
  CXmlDocument doc;
  CXmlNode* parent = doc.GetRoot()->AddChild(u"p");
  parent->AddChild(u"a");
  parent->AddChild(u"b");
  // After RemoveAll the head must be null and the range empty, and the list must still take new
  // children: a stale tail would lose c or bring back b.
  parent->GetChildren().RemoveAll();
  EXPECT_TRUE(parent->GetChildren().IsEmpty());
  EXPECT_EQ(parent->GetChildren().head(), nullptr);
  EXPECT_EQ(parent->GetChildren().begin(), parent->GetChildren().end());
  parent->AddChild(u"c");
  EXPECT_EQ(Written(doc), "<p>\n  <c/>\n</p>\n");
}

TEST_F(XmlTest, LoadAppendsToTheTreeAndClearFreesIt) {
  testing_env::WriteDeviceFile(u"\\a.xml", "<a><x>1</x></a>");
  CXmlDocument doc;
  doc.GetRoot()->AddChild(u"first");
  ASSERT_TRUE(doc.Load(u"\\a.xml"));
  ASSERT_TRUE(doc.Load(u"\\a.xml"));
  // The node added by hand plus one a from each load: loading neither clears the tree nor merges
  // elements of the same name.
  ASSERT_EQ(doc.GetRoot()->GetChildren().count(), 3);
  EXPECT_EQ(U8(doc.GetRoot()->GetChildren().head()->value()->GetName()), "first");

  CXmlNode* a = doc.GetRoot()->GetChildren().tail()->value();
  CXmlNode* x = a->FindChild(u"x");
  a->RemoveChild(x);
  EXPECT_EQ(a->FindChild(u"x"), nullptr);
  a->RemoveChild(x);  // not in the list any more: nothing happens
  a->SetName(u"renamed");
  EXPECT_EQ(doc.GetRoot()->FindChild(u"RENAMED"), a);
  // Clear empties the node, name and children included, but the node stays in its parent's list
  // and can be used again.
  a->Clear();
  EXPECT_EQ(a->GetName(), nullptr);
  EXPECT_TRUE(a->GetChildren().IsEmpty());

  // Memory of cleared nodes is used again by the heap.
  CXmlDocument churn;
  CXmlNode* r = churn.GetRoot()->AddChild(u"r");
  for (int i = 0; i < 200; ++i) r->AddValue(u"v", u"some text of a value", false);
  // Measured after the first filling, so the rounds that follow are compared with the space one
  // full set of values needs.
  const size_t reserved = churn.GetHeap()->GetReservedBytes();
  for (int round = 0; round < 50; ++round) {
    r->Clear();
    // Clear took the name as well; setting it again gives each round the same contents as the
    // first. If cleared memory were not used again, 50 rounds of 200 values would make the heap
    // grow.
    r->SetName(u"r");
    for (int i = 0; i < 200; ++i) r->AddValue(u"v", u"some text of a value", false);
  }
  EXPECT_EQ(churn.GetHeap()->GetReservedBytes(), reserved);
}

TEST_F(XmlTest, NodesAndTextsShareBlocksWithoutOverlapping) {
  // A small document keeps its nodes and texts in one 16 KB block.
  CXmlDocument small;
  CXmlNode* job = small.GetRoot()->AddChild(u"job");
  job->AddValue(u"id", u"4711", true);
  job->AddValue(u"name", u"North field", false);
  EXPECT_EQ(small.GetHeap()->GetReservedBytes(), 16u * 1024);

  // Growing both kinds in turn splits the space left again and again; every
  // text must still read as written (an overlap would overwrite one).
  CXmlDocument large;
  CXmlNode* root = large.GetRoot()->AddChild(u"r");
  std::vector<std::u16string> texts;
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 1 to 97 letters, and the number of the node goes at the end, so no two
    // texts are equal. For i = 100 that is four times w and then 100: wwww100. The changing sizes
    // keep nodes and texts from falling into a regular pattern.
    std::u16string text(static_cast<size_t>(1 + i % 97), static_cast<char16_t>(u'a' + i % 26));
    text += platform::FromUtf8(std::to_string(i)).view();
    CXmlNode* node = root->AddChild(i % 3 ? u"v" : u"w");
    node->SetText(text.c_str(), false);
    texts.push_back(text);
  }
  int i = 0;
  for (CXmlNode* node : root->GetChildren()) {
    // Checked after all nodes are in place, because a later node or text could overwrite an
    // earlier one.
    ASSERT_EQ(std::u16string(node->GetText()), texts[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(node->GetHeap(), large.GetHeap());
    ++i;
  }
  // Catches nodes lost from the list, which the comparison in the loop would not notice at its
  // end.
  EXPECT_EQ(i, 3000);
}

TEST(XmlUtf8, DecodesOneSequence) {
  // The result is the length the first byte announces, not the bytes at hand: E2 82 with a count
  // of 2 gives 3, so a result above the count means the sequence goes on beyond the input. A byte
  // that can't start a sequence gives -1 for 80 and -2 for FE and FF, and an input of no bytes
  // gives 0.
  const struct {
    const char* bytes;
    int count;
    int result;
    char32_t value;
  } cases[] = {
      {"A", 1, 1, U'A'},          {"\xc3\xa9", 2, 2, 0xE9},     {"\xe2\x82\xac", 3, 3, 0x20AC},
      {"\xf0\x9f\x98\x80", 4, 4, 0x1F600}, {"\x80", 1, -1, 0},  {"\xfe", 1, -2, 0},
      {"\xff", 1, -2, 0},         {"", 1, 0, 0},                {"\xe2\x82", 2, 3, 0},
  };
  for (const auto& c : cases) {
    char32_t v = 0;
    EXPECT_EQ(DecodeUtf8Char(&v, reinterpret_cast<const unsigned char*>(c.bytes), c.count), c.result) << c.bytes;
    // The value is compared just for sequences that are complete; for the rest the table holds a
    // zero that says nothing about the output.
    if (c.result > 0 && c.result <= c.count) {
      EXPECT_EQ(v, c.value) << c.bytes;
    }
  }
  // A null source is an error, -1, even with a count of 0, unlike the empty input in the table,
  // which gives 0.
  EXPECT_EQ(DecodeUtf8Char(nullptr, nullptr, 0), -1);
}

}  // namespace
