/*
 * Checks the accessibility-tree path from JSON text to UI nodes. Each tree test hands a reply to
 * `convert`, which runs read_ax_tree and then convert_ax_tree, and most of them compare the
 * outcome as the one-line strings made by `lines`. Ids number the emitted nodes in walk order, so
 * an expected list fixes filtering, order and depth at once. The UiRules tests call the role and
 * flag helpers and the storing step directly, without a tree.
 */
#include "cdp/sections/ax_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/reader.hpp"

namespace vistrel::cdp {
namespace {

// A file that can't be opened isn't reported here: the returned text is then empty, and the
// failure shows up in the test that uses it. Binary mode keeps the recorded bytes as they are on
// platforms that translate line ends.
std::string recorded(const char* name) {
  std::ifstream file(std::string(VISTREL_SOURCE_DIR) + "/tests/fixtures/cdp/recorded/" + name,
                     std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Two layers are checked: whether the read succeeded, and whether it found a tree. ASSERT_TRUE
// can't be used in a function that returns a value, so a failed check is recorded and the early
// return keeps the dereference below from running.
UiSectionResult convert(const std::string& result) {
  auto tree = read_ax_tree(result);
  EXPECT_TRUE(tree && *tree);
  if (!tree || !*tree) return {};
  return convert_ax_tree(**tree);
}

// "role name [value] {states} @depth" per node.
std::vector<std::string> lines(const UiSectionResult& result) {
  std::vector<std::string> out;
  for (const model::UiNode& node : result.nodes) {
    std::string line = node.id + " " + node.role + " '" + node.name + "'";
    // The brackets appear only when a value is set, so an expected line without them asserts that
    // there is none. A value that was set but empty would print as [].
    if (node.value) line += " [" + *node.value + "]";
    for (const std::string& state : node.states) line += " " + state;
    line += " @" + std::to_string(node.depth);
    out.push_back(line);
  }
  return out;
}

TEST(AxTree, ConvertsTheRecordedFixturePage) {
  UiSectionResult result = convert(recorded("page_ax.json"));
  std::vector<std::string> expected = {
      "e1 nav '' @0",
      "e2 link 'Home' @1",
      "e3 link 'Other' @1",
      "e4 main '' @0",
      "e5 heading 'Fixture shop' @1",
      "e6 form '' @1",
      "e7 labeltext '' @2",
      "e8 text 'User' @3",
      "e9 input 'User' [alice] @2",
      "e10 text 'alice' @3",
      "e11 labeltext '' @2",
      "e12 text 'Password' @3",
      "e13 password 'Password' [<REDACTED>] protected @2",
      "e14 checkbox 'Remember me' checked @2",
      "e15 button 'Sign in' @2",
      "e16 dialog 'Notice' @1",
      "e17 paragraph '' @2",
      "e18 text 'Cookies are used here' @3",
      "e19 button 'Close' @2",
  };
  EXPECT_EQ(lines(result), expected);
  EXPECT_EQ(result.total, expected.size());
  EXPECT_FALSE(result.truncated);
  // Browsers show this bullet in place of password characters. A name holding it would mean that
  // the masked content of the password field had come through as a text node of its own.
  for (const model::UiNode& node : result.nodes) {
    EXPECT_EQ(node.name.find("\u2022"), std::string::npos) << node.id;
  }
}

TEST(AxTree, RebuildsLinksFromDuplicatesParentsAndCycles) {
  // Node "2" is listed twice; links reach the later entry and the earlier one is a root. "5" has
  // only a parentId. "3" is a child of two parents and is walked under the first.
  UiSectionResult linked = convert(R"({"nodes":[
    {"nodeId":"1","role":{"value":"RootWebArea"},"childIds":["2","4",7,"missing","1"]},
    {"nodeId":"2","role":{"value":"button"},"name":{"value":"early"}},
    {"nodeId":"2","role":{"value":"button"},"name":{"value":" late "},"childIds":["3"]},
    {"nodeId":"3","role":{"value":"StaticText"},"name":{"value":"shared"}},
    {"nodeId":"4","role":{"value":"list"},"childIds":["3"]},
    {"nodeId":"5","role":{"value":"link"},"name":{"value":"orphan"},"parentId":"4"}
  ]})");
  // The RootWebArea isn't emitted, so its children start at depth 0. Of its child ids, 7 is no
  // string, "missing" names no node and "1" is the node itself; none of them adds anything. The
  // later "2" comes first with "3" below it, then "4" with "5", which is attached through its
  // parentId alone. The early "2" is left over as a root and comes last.
  EXPECT_EQ(lines(linked),
            (std::vector<std::string>{"e1 button 'late' @0", "e2 text 'shared' @1", "e3 list '' @0",
                                      "e4 link 'orphan' @1", "e5 button 'early' @0"}));

  // Each of the two nodes is the other's child, so neither is a root by its links. The expected
  // lines require that the walk still starts at the first one and doesn't enter it again from "b".
  UiSectionResult cycle = convert(R"({"nodes":[
    {"nodeId":"a","role":{"value":"group"},"childIds":["b"]},
    {"nodeId":"b","role":{"value":"group"},"childIds":["a"]}
  ]})");
  EXPECT_EQ(lines(cycle), (std::vector<std::string>{"e1 group '' @0", "e2 group '' @1"}));
}

TEST(AxTree, FiltersRolesAndReadsProperties) {
  UiSectionResult result = convert(R"({"nodes":[
    {"nodeId":"1","role":{"value":"generic"},"childIds":["2","3","4","5","6","7","8","9"]},
    {"nodeId":"2","role":{"value":"generic"},"properties":[{"name":"busy","value":{"value":true}}]},
    {"nodeId":"3","ignored":true,"role":{"value":"button"}},
    {"nodeId":"4","role":{"value":"checkbox"},"properties":[{"name":"checked","value":{"value":"MIXED"}},{"name":"invalid","value":{"value":"spelling"}},{"name":"current","value":{"value":"False"}}]},
    {"nodeId":"5","role":{"value":"textbox"},"name":{"value":"Pin"},"value":{"value":"x"},"properties":[{"name":"inputType","value":{"value":"Password"}},{"name":"protected","value":{"value":true}}]},
    {"nodeId":"6","role":{"value":"slider"},"value":{"value":1.5},"properties":[{"name":"focused","value":{"value":true}},{"name":"disabled","value":{"value":"true"}}]},
    {"nodeId":"7","role":{"value":"button"},"properties":[{"name":"focused","value":{"value":true}}]},
    {"nodeId":"8","role":{"value":"image"},"name":{"value":"  "}},
    {"nodeId":"9","role":{"value":"StaticText"},"name":{"value":"  "}}
  ]})");
  // Node "1" is a plain generic and vanishes, leaving its children at depth 0, while "2" is a
  // generic kept for its busy state. "3" is ignored. In "4" the text "spelling" sets invalid but
  // "False" doesn't set current. The input type turns the textbox "5" into a password, whose value
  // is replaced. A blank name drops the StaticText "9" but not the image "8".
  EXPECT_EQ(lines(result), (std::vector<std::string>{
                               "e1 generic '' busy @0",
                               "e2 checkbox '' mixed invalid @0",
                               "e3 password 'Pin' [<REDACTED>] protected @0",
                               "e4 slider '' [1.5] focused disabled @0",
                               "e5 button '' focused @0",
                               "e6 img '' @0",
                           }));
  // Both the slider and the button report focus; the first in walk order is the one referred to.
  EXPECT_EQ(result.focus_ref, "e4");
}

TEST(AxTree, CapsNodesCountsTheRestAndClampsDepth) {
  std::string nodes = R"({"nodeId":"root","role":{"value":"list"},"childIds":[)";
  for (int i = 0; i < 2100; ++i) nodes += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  nodes += "]}";
  for (int i = 0; i < 2100; ++i) {
    // Only child 2050 has a child of its own, which puts the focused node deep in the part of the
    // walk that the cap cuts off.
    std::string child = i == 2050 ? R"(,"childIds":["deep"])" : "";
    nodes += R"(,{"nodeId":")" + std::to_string(i) + R"(","role":{"value":"button"})" + child + "}";
  }
  nodes +=
      R"(,{"nodeId":"deep","role":{"value":"button"},"properties":[{"name":"focused","value":{"value":true}}]})";
  UiSectionResult capped = convert("{\"nodes\":[" + nodes + "]}");
  EXPECT_EQ(capped.nodes.size(), CDP_UI_MAX_NODES);
  // The root, its 2100 buttons and the one nested button make 2102: nodes behind the cap are still
  // counted.
  EXPECT_EQ(capped.total, 2102u);
  EXPECT_TRUE(capped.truncated);
  // The focused button is the 2053rd node of the walk: the root, buttons 0 to 2050, then itself.
  // It isn't listed, so no reference may point to it.
  EXPECT_EQ(capped.focus_ref, std::nullopt);

  // The JSON itself is flat; the 20000 levels exist only in the child ids, so this strains the
  // walk and not the reader's nesting limit. The last group names a child that isn't there.
  std::string chain;
  for (int i = 0; i < 20000; ++i) {
    chain += (i ? "," : "") + std::string(R"({"nodeId":")") + std::to_string(i) +
             R"(","role":{"value":"group"},"childIds":[")" + std::to_string(i + 1) + "\"]}";
  }
  UiSectionResult deep = convert("{\"nodes\":[" + chain + "]}");
  EXPECT_EQ(deep.total, 20000u);
  // Node 20 lies 20 levels below the first, so its depth shows the clamp and not the real level.
  EXPECT_EQ(deep.nodes[20].depth, CDP_UI_DEPTH_CLAMP);
}

TEST(AxTree, ReadsValueTexts) {
  UiSectionResult result = convert(R"({"nodes":[
    {"nodeId":"1","role":"slider","value":"plain"},
    {"nodeId":"2","role":{"value":"slider"},"value":{"value":true}},
    {"nodeId":"3","role":{"value":"slider"},"value":{"value":3}},
    {"nodeId":"4","role":{"value":"slider"},"value":{"value":1e16}},
    {"nodeId":"5","role":{"value":"slider"},"value":{"value":[1]}},
    {"nodeId":"6","role":{"value":"slider"},"value":{}},
    {"nodeId":"7","role":{"value":"slider"},"value":{"value":"x"},"value":{"value":"later"}},
    {"nodeId":"8","role":{"value":"slider"},"value":{"value":"x","value":0.25}},
    {"nodeId":"9","role":{"value":"slider"},"value":{"value":"x"},"value":5},
    {"nodeId":"10","role":{"value":"slider"},"name":{"value":"a\u00e9"},"value":{"value":""}}
  ]})");
  // A value is read from a direct string or from the inner "value" member; an array or an empty
  // object gives none. Repeats are settled by the later member: "7" takes the whole later object,
  // "8" the later inner value. In "9" the later member is a bare 5, which isn't a readable form,
  // and it also wipes out the earlier "x". The empty string of "10" ends up as no value.
  EXPECT_EQ(lines(result), (std::vector<std::string>{
                               "e1 slider '' [plain] @0",
                               "e2 slider '' [true] @0",
                               "e3 slider '' [3] @0",
                               "e4 slider '' [1e+16] @0",
                               "e5 slider '' @0",
                               "e6 slider '' @0",
                               "e7 slider '' [later] @0",
                               "e8 slider '' [0.25] @0",
                               "e9 slider '' @0",
                               "e10 slider 'a\u00e9' @0",
                           }));
}

TEST(AxTree, ReadsOnlyTheLaterOfRepeatedMembersAndSkipsMalformedEntries) {
  UiSectionResult result = convert(R"({"nodes":[{"nodeId":"x"}],"nodes":[
    7,
    {"nodeId":"1","role":{"value":"list"},"childIds":["3"],"childIds":["2",null,{"a":1}]},
    {"nodeId":"2","role":{"value":"button"},"ignored":true,"ignored":false,
     "properties":[{"name":"focused","value":{"value":true}}],
     "properties":[{"value":{"value":true},"name":"pressed"},{"name":7},{"name":"busy","value":true},
                   {"name":"selected","value":{"value":"TRUE"}},"odd"]},
    {"nodeId":"3","role":{"value":"link"},"parentId":"2"}
  ]})");
  // The second "nodes" replaces the first, so "x" is absent, and the second "childIds" leaves "3"
  // to be reached through its parentId below "2". Only the second "properties" counts: pressed is
  // read although its value precedes its name, busy fails because its value isn't wrapped in an
  // object, and "TRUE" matches regardless of case.
  EXPECT_EQ(lines(result),
            (std::vector<std::string>{"e1 list '' @0", "e2 button '' pressed selected @1",
                                      "e3 link '' @2"}));
  // The focused property stood in the replaced list, so it must leave no trace.
  EXPECT_EQ(result.focus_ref, std::nullopt);
  // These replies are all read successfully but hold no tree, which differs from a failed read. In
  // the last one the later null replaces an array that did have a node.
  for (const char* empty : {R"({"nodes":[]})", R"({"nodes":{}})", R"({"other":1})", "[]",
                            R"({"nodes":[{"nodeId":"1"}],"nodes":null})"}) {
    auto tree = read_ax_tree(empty);
    ASSERT_TRUE(tree) << empty;
    EXPECT_FALSE(*tree) << empty;
  }
}

TEST(UiRules, NormalizesRolesAndReadsFlags) {
  // The last pair shows that matching is case-sensitive, so callers have to lower-case a role
  // first. A role without a mapping comes back unchanged.
  const std::pair<const char*, const char*> roles[] = {
      {"image", "img"},           {"textbox", "input"},   {"gridcell", "cell"},
      {"navigation", "nav"},      {"statictext", "text"}, {"comboboxmenubutton", "combobox"},
      {"paragraph", "paragraph"}, {"Image", "Image"},
  };
  for (const auto& [in, out] : roles) EXPECT_EQ(normalize_role(in), out) << in;
  EXPECT_FALSE(aria_flag_set(""));
  EXPECT_FALSE(aria_flag_set("FALSE"));
  // The two helpers differ here: aria_flag_set accepts a token such as "page", while is_true_text
  // wants the word true.
  EXPECT_TRUE(aria_flag_set("page"));
  EXPECT_TRUE(is_true_text("True"));
  EXPECT_FALSE(is_true_text("yes"));
}

TEST(UiRules, StoresAResultAndKeepsAnEarlierFocus) {
  model::Snapshot snapshot;
  snapshot.target.focus_ref = "e9";
  UiSectionResult result;
  // This node isn't focused, so the result brings no focus of its own and storing it must leave
  // "e9" in place. Its depth of 30 is there to be clamped to 16.
  emit_ui_node({"button", "b", std::nullopt, {}, 30, false}, result);
  store_ui_section(result, snapshot);
  EXPECT_EQ(snapshot.ui.nodes.size(), 1u);
  EXPECT_EQ(snapshot.ui.nodes[0].depth, 16);
  EXPECT_EQ(snapshot.ui.total_count, 1u);
  EXPECT_EQ(snapshot.target.focus_ref, "e9");
}

}  // namespace
}  // namespace vistrel::cdp
