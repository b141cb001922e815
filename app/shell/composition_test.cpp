// The seam table against the program: every member of every services struct
// and every free setter is a row, the real start-up (the program itself, run
// headless) fills every row it must, and its exit empties them all again.
#include "app/shell/composition.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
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
    const std::size_t covered = rows[group.name] * sizeof(std::function<void()>);
    EXPECT_EQ(covered, group.size) << group.name << ": the table's rows do not cover the struct";
    rows.erase(group.name);
  }
  for (const char* kind : {"setter", "global"}) rows.erase(kind);
  EXPECT_TRUE(rows.empty()) << rows.begin()->first << " has rows but is not a group of the table";
}

// ---- the program's free setters, found by what they keep ----------------------------------------

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text from the bracket at `open` to its partner (both included), or
// empty when it is not closed.
std::string Balanced(const std::string& text, std::size_t open) {
  const char opening = text[open], closing = opening == '(' ? ')' : '}';
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == opening) ++depth;
    if (text[i] == closing && --depth == 0) return text.substr(open, i - open + 1);
  }
  return std::string();
}

// The starts of the lines that hold `word`, in order, each once: where an
// expression that begins a line and names the word may match. Run from there
// alone (match_continuous), it finds what it would find over the whole text
// from a line's start, without trying every other place of a long file.
std::vector<std::size_t> LinesMentioning(const std::string& text, const std::string& word) {
  std::vector<std::size_t> starts;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    if (starts.empty() || starts.back() != start) starts.push_back(start);
  }
  return starts;
}

// The parameters of a parameter list "(...)": each one's type and name.
std::vector<std::pair<std::string, std::string>> Parameters(const std::string& list) {
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string current;
  int depth = 0;
  auto flush = [&] {
    std::string p = current.substr(0, current.find('='));
    current.clear();
    while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back()))) p.pop_back();
    std::size_t name = p.size();
    while (name > 0 && (std::isalnum(static_cast<unsigned char>(p[name - 1])) || p[name - 1] == '_')) --name;
    // A type without a name (a declaration may leave it out) keeps it all.
    const std::string type = p.substr(0, name);
    if (type.find_first_not_of(" \t\n") == std::string::npos || p.back() == '>' || p.back() == ')')
      parameters.emplace_back(p, "");
    else
      parameters.emplace_back(type, p.substr(name));
  };
  for (std::size_t i = 1; i + 1 < list.size(); ++i) {
    const char c = list[i];
    if (c == '(' || c == '<' || c == '{') ++depth;
    if (c == ')' || c == '>' || c == '}') --depth;
    if (c == ',' && depth == 0) flush();
    else current += c;
  }
  if (current.find_first_not_of(" \t\nvoid") != std::string::npos) flush();
  return parameters;
}

// The root identifier of an expression that is stored into ("*slot",
// "Links().member", "g_map[id]"), or empty.
std::string RootName(std::string lhs) {
  const std::size_t start = lhs.find_first_not_of(" \t\n*(&");
  if (start == std::string::npos) return std::string();
  lhs = lhs.substr(start);
  std::size_t end = 0;
  while (end < lhs.size() && (std::isalnum(static_cast<unsigned char>(lhs[end])) || lhs[end] == '_' || lhs[end] == ':'))
    ++end;
  return lhs.substr(0, end);
}

// Whether the body keeps one of the parameters named in `hooks` beyond the
// call: it assigns (or exchanges) it into something that is neither a
// parameter nor a local variable declared in the body, or hands it on to
// another setter.
bool KeepsBeyondTheCall(const std::string& body, const std::set<std::string>& hooks,
                        const std::set<std::string>& parameters) {
  auto mentions = [&](const std::string& text) {
    for (const std::string& hook : hooks)
      if (std::regex_search(text, std::regex("\\b" + hook + "\\b"))) return true;
    return false;
  };
  // Handed on: SetOther(..., hook, ...).
  const std::regex handedOn(R"((^|[^\w.>:])Set\w+\s*\(([^;]*))");
  for (std::sregex_iterator m(body.begin(), body.end(), handedOn), end; m != end; ++m)
    if (mentions((*m)[2].str())) return true;
  const std::regex exchange(R"(std::(exchange|swap)\s*\(([^,;]+),([^;]*))");
  for (std::sregex_iterator m(body.begin(), body.end(), exchange), end; m != end; ++m)
    if (mentions((*m)[3].str()) && !parameters.count(RootName((*m)[2].str()))) return true;
  // Statements "lhs = rhs": the first '=' outside brackets that is not part
  // of a comparison. A control statement's condition ("if (...)") goes
  // first; a declaration ("Type name = ...") makes a local.
  std::string statement;
  auto check = [&](std::string s) {
    for (const char* control : {"if", "while", "for", "else"}) {
      const std::size_t at = s.find_first_not_of(" \t\n");
      if (at != std::string::npos && s.compare(at, std::strlen(control), control) == 0) {
        const std::size_t open = s.find('(', at);
        const std::string condition = std::strcmp(control, "else") && open != std::string::npos ? Balanced(s, open) : "";
        s = s.substr(std::strcmp(control, "else") ? open + condition.size() : at + 4);
      }
    }
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '(' || c == '[') ++depth;
      if (c == ')' || c == ']') --depth;
      if (c != '=' || depth != 0) continue;
      if (i + 1 < s.size() && s[i + 1] == '=') return false;
      if (i > 0 && std::strchr("=!<>+-", s[i - 1])) return false;
      std::string lhs = s.substr(0, i);
      const std::string rhs = s.substr(i + 1);
      if (!mentions(rhs)) return false;
      lhs.erase(0, lhs.find_first_not_of(" \t\n"));
      lhs.erase(lhs.find_last_not_of(" \t\n") + 1);
      // A type (ending in a name or a template's '>') before the name.
      static const std::regex declaration(R"(^[\w:<>,\s]*[\w>][\s\*&]+\w+$)");
      if (std::regex_match(lhs, declaration) && RootName(lhs) != "return") return false;
      return !parameters.count(RootName(lhs));
    }
    return false;
  };
  for (const char c : body) {
    if (c == ';' || c == '{' || c == '}') {
      if (check(statement)) return true;
      statement.clear();
    } else {
      statement += c;
    }
  }
  return false;
}

// Every free setter of a program header that keeps a hook (a function, a
// function pointer, an alias of either, a pointer to an object or a services
// struct, as any of its parameters) in a global or static is a row of the
// table, unless its comment calls it a test seam: a seam that no start-up
// fills fails here, whatever its kind.
TEST(CompositionTable, EveryFreeSetterOfTheProgramsHeadersIsARow) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("PLOTMARK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // What the rows set: a setter row by its setter, a global by its setter, a
  // services struct by its setter.
  std::set<std::string> covered;
  for (const SeamRow& row : GetSeamTable()) {
    const std::string name = row.name;
    if (row.kind == SeamKind::kSetter) covered.insert(name.substr(0, name.find(' ')));
    if (row.kind == SeamKind::kGlobal) covered.insert("Set" + name);
    if (row.kind == SeamKind::kMember) covered.insert(std::string("Set") + row.group);
  }
  std::vector<std::pair<std::string, std::string>> headers;  // path, text
  std::vector<std::string> sources;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().string().substr(std::string(source).size());
    if (it->is_directory() && (relative.find("/build") == 0 || relative == "/testing" || relative == "/bench" ||
                               relative == "/.git" || relative == "/scripts")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = it->path().filename().string();
    // Tests' helpers, and a library's internal headers, whose seams are its own.
    if (!it->is_regular_file() || name.find("test") != std::string::npos || name.find("_fuzz") != std::string::npos)
      continue;
    if (it->path().extension() == ".cpp") sources.push_back(ReadText(it->path()));
    if (it->path().extension() == ".h" && name.find("_internal.h") == std::string::npos && name != "pty_peer.h")
      headers.emplace_back(relative, ReadText(it->path()));
  }
  // The hook types: aliases of functions, and structs of hooks only.
  std::set<std::string> hookTypes;
  const std::regex alias(R"(using\s+(\w+)\s*=\s*(std::function<|[\w:<>\s\*]*\(\s*\*\s*\)))");
  const std::regex typedefed(R"(typedef\s+[\w:<>\s\*]*\(\s*\*\s*(\w+)\s*\))");
  const std::regex structure(R"((^|\n)struct\s+(\w+)\s*\{)");
  for (const auto& [path, text] : headers) {
    for (const std::regex* r : {&alias, &typedefed})
      for (std::sregex_iterator m(text.begin(), text.end(), *r), end; m != end; ++m) hookTypes.insert((*m)[1].str());
    for (std::sregex_iterator m(text.begin(), text.end(), structure), end; m != end; ++m) {
      // Its members, comments aside, one declaration each.
      const std::string body = std::regex_replace(Balanced(text, m->position() + m->length() - 1),
                                                  std::regex("//[^\n]*"), "");
      int hooks = 0, others = 0;
      std::istringstream members(body.substr(1, body.size() > 2 ? body.size() - 2 : 0));
      for (std::string member; std::getline(members, member, ';');) {
        const std::size_t at = member.find_first_not_of(" \t\n");
        if (at == std::string::npos) continue;
        if (member.compare(at, 14, "std::function<") == 0) ++hooks;
        else ++others;
      }
      if (hooks > 0 && others == 0) hookTypes.insert((*m)[2].str());
    }
  }
  auto isHook = [&](const std::string& type) {
    if (type.find("std::function<") != std::string::npos || type.find("(*") != std::string::npos) return true;
    std::smatch m;
    for (std::string rest = type; std::regex_search(rest, m, std::regex(R"(\w+)")); rest = m.suffix())
      if (hookTypes.count(m[0].str())) return true;
    // A pointer to an object: not to text, a number or a plain record of the
    // window system (RECT, SCROLLINFO: all capitals).
    static const std::regex pointer(R"(^\s*(const\s+)?([\w:]+)\s*\*\s*$)");
    if (!std::regex_match(type, m, pointer)) return false;
    const std::string base = m[2].str().substr(m[2].str().rfind(':') == std::string::npos ? 0 : m[2].str().rfind(':') + 1);
    static const std::set<std::string> plain = {"char", "char16_t", "wchar_t", "void", "int", "unsigned", "long",
                                                "short", "float", "double", "bool", "size_t"};
    return !plain.count(base) && base.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos &&
           base.find("int") != 0 && base.find("uint") != 0;
  };
  // The definition of a free function, in a source or a header: its
  // parameter list and its body.
  using Definition = std::pair<std::string, std::string>;
  auto definition = [&](const std::string& name) {
    // From a line's start.
    const std::regex head("[\\w:<>\\*& ]*\\b" + name + "\\s*\\(");
    auto find = [&](const std::string& text) -> Definition {
      for (const std::size_t line : LinesMentioning(text, name)) {
        std::smatch m;
        if (!std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(line), text.end(), m, head,
                               std::regex_constants::match_continuous))
          continue;
        const std::size_t open = line + static_cast<std::size_t>(m.length()) - 1;
        const std::string list = Balanced(text, open);
        const std::size_t brace = text.find_first_not_of(" \t\n", open + list.size());
        if (!list.empty() && brace != std::string::npos && text[brace] == '{') return {list, Balanced(text, brace)};
      }
      return {};
    };
    for (const std::string& text : sources)
      if (Definition found = find(text); !found.second.empty()) return found;
    for (const auto& [path, text] : headers)
      if (Definition found = find(text); !found.second.empty()) return found;
    return Definition();
  };
  // A free function's declaration starts its line (a member is indented);
  // matched from the start of each line that says "Set".
  const std::regex declaration(R"((inline[ \t]+)?[\w:<>\*&]+[\w:<>\*&, \t]*?\b(Set\w+)[ \t]*\()");
  // Timers are no seams: the timer service is one of the program's meeting
  // points, with one timer per owner and id that its owner stops.
  const std::set<std::string> timers = {"SetTimer", "SetClientTimer"};
  std::set<std::string> seams;
  std::vector<std::string> missing;
  for (const auto& [path, text] : headers) {
    for (const std::size_t line : LinesMentioning(text, "Set")) {
      std::smatch m;
      if (!std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(line), text.end(), m, declaration,
                             std::regex_constants::match_continuous))
        continue;
      const std::string name = m[2].str();
      const std::size_t at = line + static_cast<std::size_t>(m.length()) - 1;
      bool takesHook = false;
      for (const auto& [type, parameter] : Parameters(Balanced(text, at))) takesHook |= isHook(type);
      if (!takesHook) continue;
      // The definition's own list names the parameters its body uses.
      const auto [list, body] = definition(name);
      std::set<std::string> hooks, names;
      for (const auto& [type, parameter] : Parameters(list)) {
        names.insert(parameter);
        if (isHook(type) && !parameter.empty()) hooks.insert(parameter);
      }
      if (body.empty() || !KeepsBeyondTheCall(body, hooks, names)) continue;
      seams.insert(name);
      // The 300 characters before the line's end of line.
      const std::size_t position = line == 0 ? 0 : line - 1;
      const std::string before = text.substr(position > 300 ? position - 300 : 0, std::min<std::size_t>(position, 300));
      if (before.find("test seam") != std::string::npos || timers.count(name)) continue;
      if (!covered.count(name)) missing.push_back(path + ": " + name);
    }
  }
  EXPECT_GT(headers.size(), 100u);
  // Seams of every kind are found: hooks, objects, services, keyed setters.
  for (const char* seam : {"SetFieldLayersQuery", "SetGpsMessageBoxHook", "SetMapDocument", "SetRecordEditors",
                           "SetDocumentServices", "SetObjectKindFactory", "SetImplementSwitchHooks"})
    EXPECT_TRUE(seams.count(seam)) << seam << " is not found as a seam";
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
  // From the start of a line that names the function: the expression runs
  // only where the name is.
  const std::regex head("[\\w:*& <>]*\\b" + qualified + "\\s*\\([^;{]*\\)\\s*(:[^;{]*)?\\{");
  for (const std::string& text : sources) {
    for (const std::size_t line : LinesMentioning(text, qualified)) {
      std::smatch m;
      if (!std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(line), text.end(), m, head,
                             std::regex_constants::match_continuous))
        continue;
      std::size_t at = line + static_cast<std::size_t>(m.length()), depth = 1, end = at;
      for (; end < text.size() && depth; ++end) depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
      return text.substr(at, end - at);
    }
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
    sources.push_back(ReadText(entry.path()));
  }
  const std::regex seam(R"(seam (\w+) (\w+)\.([^:]+): ([\w:]+))");
  int checked = 0, listed = 0;
  std::vector<std::string> wrong;
  std::istringstream lines(output);
  for (std::string text; std::getline(lines, text);) {
    if (text.rfind("seam ", 0) == 0 && text.find(": EMPTY") == std::string::npos) ++listed;
    std::smatch m;
    if (!std::regex_match(text, m, seam) || m[4] == "EMPTY") continue;
    const std::string kind = m[1], name = m[3], installer = m[4];
    const std::string body = FunctionBody(sources, installer);
    // A row's name is its member, setter or action ("SetXxx (what)" for a
    // setter of two hooks); a global is set through SetName.
    const std::string token = kind == "global" ? "Set" + name : name.substr(0, name.find(' '));
    if (body.find(token) == std::string::npos) wrong.push_back(m[2].str() + "." + name + ": " + installer);
    ++checked;
  }
  // The listing was read: most of its installed rows name their installer
  // in the form above (a floor of a fixed count would fall as rows become
  // direct calls).
  EXPECT_GT(checked, listed / 2);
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
                           "seam setter setter.SetMessageOwnerSource: InstallHooks\n",
                           "seam setter setter.SetOperationTypeAddedHook: InstallOperationTypeHook\n",
                           "seam member DocumentServices.fieldBoundaryCommand: InstallProjectHooks\n",
                           "seam setter setter.SetAdvancedVraOptionsRunner: InstallShellActions\n",
                           "seam setter setter.SetSwathPatternsDialogHook: InstallGuidanceMenu\n",
                           "seam member DocumentServices.runFieldLayersDialog: InstallBackgroundLayerDialogs\n",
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
