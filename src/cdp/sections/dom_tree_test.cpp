/*
 * Feeds small documents and walker entries through the two fallback conversions and compares the
 * resulting UI nodes. Document cases go through read_dom_document and then convert_dom_document,
 * while walker cases parse a JSON array and hand it straight to convert_walker_entries. Both end
 * in the same helper that flattens a result to one string per node, so a mismatch shows role,
 * name, value, states and depth together. The inputs are inline JSON, apart from one recorded
 * reply read from the source tree.
 */
#include "cdp/sections/dom_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cdp/client.hpp"
#include "json/reader.hpp"

namespace vistrel::cdp {
namespace {

// Takes the value without checking for a parse error, so `text` must be well-formed JSON.
json::Value parse(std::string_view text) {
  return json::parse_value(text, CDP_JSON_OPTIONS).value();
}

// The conversion of a DOM.getDocument result whose root is `root`.
UiSectionResult convert(const std::string& root) {
  std::string result = R"({"root":)" + root + "}";
  auto tree = read_dom_document(result);
  // An ASSERT needs a void function, so the failure is only recorded here and the next line
  // returns an empty result before an absent tree could be dereferenced.
  EXPECT_TRUE(tree && *tree);
  if (!tree || !*tree) return {};
  return convert_dom_document(**tree);
}

// A node prints as role, quoted name, bracketed value, states in their stored order and depth, as
// in "link 'Home' current @1". An absent value prints no brackets, while an empty one would print
// " []".
std::vector<std::string> lines(const UiSectionResult& result) {
  std::vector<std::string> out;
  for (const model::UiNode& node : result.nodes) {
    std::string line = node.role + " '" + node.name + "'";
    if (node.value) line += " [" + *node.value + "]";
    for (const std::string& state : node.states) line += " " + state;
    out.push_back(line + " @" + std::to_string(node.depth));
  }
  return out;
}

TEST(DomTree, ConvertsTheRecordedFixturePage) {
  std::ifstream file(std::string(VISTREL_SOURCE_DIR) + "/tests/fixtures/cdp/recorded/page_dom.json",
                     std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  auto tree = read_dom_document(text.str());
  ASSERT_TRUE(tree && *tree);
  UiSectionResult result = convert_dom_document(**tree);
  // Containers take their name from the text below them, so the text of the "Close" button ends
  // the name of `main`, two levels up. The password keeps its brackets but shows only the mask.
  EXPECT_EQ(lines(result), (std::vector<std::string>{
                               "nav 'Home Other' @0",
                               "link 'Home' current @1",
                               "link 'Other' @1",
                               "main 'Fixture shop User Password Remember me Sign in Cookies are "
                               "used here Close' @0",
                               "heading 'Fixture shop' @1",
                               "form 'User Password Remember me Sign in' @1",
                               "input '' [alice] @2",
                               "password '' [<REDACTED>] protected @2",
                               "checkbox '' checked @2",
                               "button 'Sign in' @2",
                               "dialog 'Notice' @1",
                               "button 'Close' @2",
                           }));
}

TEST(DomTree, DerivesRolesNamesAndFrames) {
  // The cases cover a skipped head, a tag known only by its upper-case nodeName, types and roles
  // in mixed case, blank attributes, a frame, and an attribute list of odd length.
  std::string root = R"({"nodeType":9,"children":[
    {"nodeType":1,"localName":"head","children":[{"nodeType":1,"localName":"a"}]},
    {"nodeType":1,"nodeName":"SELECT","attributes":["value","v"]},
    {"nodeType":1,"localName":"input","attributes":["type","Search","value","q","autofocus",""]},
    {"nodeType":1,"localName":"input","attributes":["type","hidden"]},
    {"nodeType":1,"localName":"input","attributes":["type","reset"]},
    {"nodeType":1,"localName":"div","attributes":["role","  ","aria-label"," ","placeholder","p"]},
    {"nodeType":1,"localName":"a","attributes":["ROLE"," Image ","aria-label"," ","placeholder","p","aria-expanded","TRUE","aria-invalid","false"],
     "children":[{"nodeType":3,"nodeValue":" x "},{"nodeType":1,"localName":"script","children":[{"nodeType":3,"nodeValue":"code"}]}]},
    {"nodeType":1,"localName":"iframe","contentDocument":{"nodeType":9,"children":[{"nodeType":1,"localName":"button","attributes":["title","inside"]}]}},
    {"nodeType":1,"localName":"input","attributes":["type","checkbox","value","on","odd"]}
  ]})";
  // The link in the head, the hidden input and the div with a blank role leave no line. " Image "
  // becomes img, and its blank aria-label gives way to the text below, script text included,
  // before the placeholder "p" is considered. Neither the document nor the iframe adds a level,
  // hence "inside" at depth 0. The checkbox does not show its value "on".
  EXPECT_EQ(lines(convert(root)), (std::vector<std::string>{
                                      "combobox '' [v] @0",
                                      "searchbox '' [q] focused @0",
                                      "button '' @0",
                                      "img 'x code' expanded @0",
                                      "button 'inside' @0",
                                      "checkbox '' @0",
                                  }));
}

TEST(DomTree, BoundsNestingAndTextPieces) {
  std::string nested = R"({"nodeType":1,"localName":"button","attributes":[]})";
  // After 200 wraps the button sits at nesting level 200, past DOM_MAX_NESTING of 128, so nothing
  // is converted.
  for (int i = 0; i < 200; ++i)
    nested = R"({"nodeType":1,"localName":"div","children":[)" + nested + "]}";
  EXPECT_TRUE(convert(nested).nodes.empty());

  std::string pieces;
  // Twenty text nodes against DOM_TEXT_MAX_PIECES of 16: the name must stop after p16.
  for (int i = 1; i <= 20; ++i) {
    pieces += (i > 1 ? "," : "") + std::string(R"({"nodeType":3,"nodeValue":"p)") +
              std::to_string(i) + "\"}";
  }
  EXPECT_EQ(lines(convert(R"({"nodeType":1,"localName":"h1","children":[)" + pieces + "]}")),
            std::vector<std::string>{
                "heading 'p1 p2 p3 p4 p5 p6 p7 p8 p9 p10 p11 p12 p13 p14 p15 p16' @0"});
}

TEST(DomTree, ReadsOnlyTheLaterOfRepeatedMembersAndSkipsMalformedNodes) {
  // A repeated member counts only in its last form, even when that is malformed: "children":7
  // removes the inner link. The numeric localName does not fall back to nodeName, and nodeType 1.0
  // is not taken as 1, so both nodes vanish. In the heading, the bare string and the numeric
  // nodeValue add no text.
  EXPECT_EQ(lines(convert(R"({"nodeType":9,"children":[
    {"nodeType":1,"localName":"a","localName":"button","nodeName":"A"},
    {"nodeType":1,"localName":7,"nodeName":"BUTTON"},
    {"nodeType":1,"nodeName":"BUTTON","attributes":["title","first"],
     "children":[{"nodeType":1,"localName":"a","attributes":["title","inner"]}],
     "attributes":["title","later",3,"x"],"children":7},
    {"nodeType":1.0,"localName":"button"},
    {"nodeType":1,"localName":"h1","children":[
      "text",{"nodeType":3,"nodeValue":" one "},{"nodeType":3,"nodeValue":7},
      {"nodeType":1,"localName":"b","children":[{"nodeType":3,"nodeValue":"two"}]}]},
    {"nodeType":1,"localName":"iframe","contentDocument":[],"contentDocument":
      {"nodeType":1,"localName":"a","attributes":["aria-label","framed"]}}
  ]})")),
            (std::vector<std::string>{"button '' @0", "button 'later' @0", "heading 'one two' @0",
                                      "link 'framed' @0"}));
  // A missing root is not a read error: the outer result succeeds and holds an empty optional,
  // whatever the JSON type of the reply.
  for (const char* empty : {R"({"other":1})", "[]", "7"}) {
    auto tree = read_dom_document(empty);
    ASSERT_TRUE(tree) << empty;
    EXPECT_FALSE(*tree) << empty;
  }
}

TEST(DomTree, ConvertsWalkerEntries) {
  // Covers both ends of the depth range, 40 and -1, a state that is not a string, a role that is
  // not a string, and a blank role, which is still a string and so keeps its entry.
  json::Value entries = parse(R"([
    {"role":"textbox","name":" Name ","value":"v","states":["focused",3,"required"],"depth":40},
    {"role":7,"name":"skipped"},
    {"role":"password","name":"Secret","value":"leaked?","states":["protected"],"depth":-1},
    {"role":"   ","states":"no"}
  ])");
  UiSectionResult result = convert_walker_entries(*entries.as_array(), 4, true);
  EXPECT_EQ(lines(result), (std::vector<std::string>{
                               "input 'Name' [v] focused required @16",
                               "password 'Secret' [<REDACTED>] protected @0",
                               "    '' @0",
                           }));
  EXPECT_EQ(result.focus_ref, "e1");
  // Four elements were seen and the one with the numeric role was skipped, which leaves 3. A
  // skipped entry does not count as truncation.
  EXPECT_EQ(result.total, 3u);
  EXPECT_FALSE(result.truncated);
}

// The script lists its first 2000 elements and counts the rest; so does the section.
TEST(DomTree, CountsTheElementsTheWalkerSawBeyondItsEntries) {
  // Exactly as many entries as the limit allows, so the truncation below can only come from the
  // `seen` count.
  json::Value::Array entries(CDP_UI_MAX_NODES, parse(R"({"role":"button","name":"B"})"));
  UiSectionResult result = convert_walker_entries(entries, 50001, false);
  EXPECT_EQ(result.nodes.size(), CDP_UI_MAX_NODES);
  EXPECT_EQ(result.total, 50001u);
  EXPECT_TRUE(result.truncated);
}

// The script marks what it cut: a cut inside a URL's password before its "@" leaves what no rule
// recognises, so that end is masked when asked; texts not marked stay as they are.
TEST(DomTree, MasksTheCutEndsTheWalkerMarksWhenAsked) {
  // Both entries hold the same texts and only the first carries the cut marks, so any difference
  // in the output comes from the marks.
  json::Value entries = parse(R"([
    {"role":"input","name":"n postgresql://app:Lv6KqZ8xW","nameCut":true,
     "value":"v postgresql://app:Lv6KqZ8xW","valueCut":true},
    {"role":"input","name":"n postgresql://app:Lv6KqZ8xW","value":"v postgresql://app:Lv6KqZ8xW"}
  ])");
  EXPECT_EQ(lines(convert_walker_entries(*entries.as_array(), 2, true)),
            (std::vector<std::string>{
                "input 'n postgresql://<REDACTED>' [v postgresql://<REDACTED>] @0",
                "input 'n postgresql://app:Lv6KqZ8xW' [v postgresql://app:Lv6KqZ8xW] @0",
            }));
  // With masking off the marks have no effect and both entries come out alike.
  EXPECT_EQ(lines(convert_walker_entries(*entries.as_array(), 2, false)),
            (std::vector<std::string>{
                "input 'n postgresql://app:Lv6KqZ8xW' [v postgresql://app:Lv6KqZ8xW] @0",
                "input 'n postgresql://app:Lv6KqZ8xW' [v postgresql://app:Lv6KqZ8xW] @0",
            }));
}

}  // namespace
}  // namespace vistrel::cdp
