#include "core/denylist.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "base/test_temp_dir.hpp"

namespace vistrel::core {
namespace {

namespace fs = std::filesystem;

struct TextCase {
  const char* text;
  bool exe_basename;
  bool path_text;
  bool text_test;
};

TEST(DenylistTests, AnswerEachTextByItsOwnRules) {
  const TextCase cases[] = {
      {"", false, false, false},
      {"  \"' '\" ", false, false, false},
      {"tarn-mux", true, true, true},
      {" \"TARN-MUX.EXE\" ", true, false, true},
      {"C:\\Program Files\\tarnmux-watch.exe", true, true, true},
      {"relay-dock.exe.exe", false, false, false},
      {".exe", false, false, false},
      {"C:\\x\\tools\\tarn-mux\\config.json", false, true, true},
      {"/srv/TOOLS/tarn-mux/config.json", false, false, true},
      {"\\\\?\\C:\\apps\\tarn-mux.exe", true, true, true},
      {"//?/C:/apps/tarn-mux.exe", true, true, true},
      {"C:\\apps\\TARN-MUX.EXE", true, false, true},
      {"tools/tarn-mux/", false, true, true},
      {"/opt/tarn-mux/", false, true, true},
      {"/opt/tarn-mux/../ok/run.exe", false, false, false},
      {"C:/../tools/tarn-mux/a", false, true, true},
      {"../tools/tarn-mux.exe", true, true, true},
      {"tools/tarn-mux-extra/x", false, false, false},
      {"tarn-mux helper", false, false, true},
      {"app --config=/srv/tools/tarn-mux/cfg.json", false, true, true},
      {"app --config=/srv/Tools/tarn-mux/cfg.json", false, false, true},
      {"run(tarnmux-watch)", false, false, true},
      {"user\u00a0relay-dock", false, false, true},
      {"x-tarn-mux-tun", false, false, false},
      {"xtarn-mux-tun", false, false, false},
      {"start tarn-mux-tun", false, false, true},
      {"dev=tarn-mux-tun", false, false, true},
      {"dev:tarn-mux-tun now", false, false, true},
      {"see tools/tarn-mux-beta", false, false, false},
      {"proxy tools/tarnmux-watch-old", false, false, false},
      {"TOOLS\\TARNMUX-WATCH\\x", false, false, true},
      {"C:\\Tools\\Tarn-Mux\\a.txt", false, false, true},
      {"plain window title", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_denied_exe_basename(c.text), c.exe_basename) << c.text;
    EXPECT_EQ(is_denied_path_text(c.text), c.path_text) << c.text;
    EXPECT_EQ(is_denied_text(c.text), c.text_test) << c.text;
  }
}

TEST(DenylistTests, DelimitedSearchNeedsBoundariesOnBothSides) {
  struct Case {
    const char* haystack;
    bool found;
  };
  const Case cases[] = {
      {"tarn-mux-tun", true},
      {"a tarn-mux-tun", true},
      {"=tarn-mux-tun;", true},
      {"-tarn-mux-tun", false},
      {"tarn-mux-tun-2", false},
      {"tarn-mux-tunx tarn-mux-tun", true},
      {"tarn-mux-tuntarn-mux-tun", false},
      {"\\tarn-mux-tun\\", true},
      {"(tarn-mux-tun)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_delimited(c.haystack, "tarn-mux-tun"), c.found) << c.haystack;
  }
}

// A file system of fixed answers.
class FakeProbe final : public PathProbe {
 public:
  std::optional<std::string> current;
  std::map<std::string, std::string> canonical_forms;
  std::map<std::string, std::string> links;

  std::optional<std::string> current_folder() const override { return current; }
  std::optional<std::string> canonical(const std::string& path) const override {
    return lookup(canonical_forms, path);
  }
  std::optional<std::string> link_target(const std::string& path) const override {
    return lookup(links, path);
  }

 private:
  static std::optional<std::string> lookup(const std::map<std::string, std::string>& table,
                                           const std::string& key) {
    auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

std::string denial_reason(const DenyCheck& check) { return check ? "" : check.error().reason; }

TEST(DenylistPathCheck, DeniesByTextAbsoluteCanonicalAndLinkForms) {
  FakeProbe probe;
  probe.current = "C:\\work\\tools\\sub";
  probe.canonical_forms = {
      {"C:\\work\\tools\\sub", "\\\\?\\C:\\work\\tools\\sub"},
      {"C:\\apps", "\\\\?\\C:\\apps"},
      {"C:\\apps\\TARN-MUX.EXE", "\\\\?\\C:\\apps\\tarn-mux.exe"},
      {"C:\\data", "\\\\?\\C:\\data"},
  };
  probe.links = {{"C:\\data\\innocent.log", "..\\tools\\tarn-mux\\config.json"}};
  struct Case {
    const char* path;
    std::string_view reason;
  };
  const Case cases[] = {
      {"D:\\x\\tools\\tarn-mux\\config.json", DENY_REASON_PATH},
      {"..\\tarn-mux\\log.txt", DENY_REASON_PATH},
      {"C:\\apps\\TARN-MUX.EXE", DENY_REASON_PATH},
      {"C:\\apps\\missing\\TARN-MUX.EXE", ""},
      {"C:\\data\\innocent.log", DENY_REASON_SYMLINK},
      {"C:\\data\\other.log", ""},
      {"..\\other\\log.txt", ""},
  };
  for (const auto& c : cases) {
    DenyCheck check = check_path_denied(c.path, PathStyle::windows, probe);
    EXPECT_EQ(denial_reason(check), c.reason) << c.path;
    if (!check) {
      EXPECT_EQ(check.error().target, c.path);
    }
  }
}

TEST(DenylistPathCheck, FailedQuestionsFindNothing) {
  FakeProbe probe;
  EXPECT_TRUE(check_path_denied("../tarn-mux/log.txt", PathStyle::posix, probe));
  EXPECT_FALSE(check_path_denied("../tools/tarn-mux/log.txt", PathStyle::posix, probe));
  EXPECT_FALSE(canonicalize_existing_prefix(LexicalPath::parse("a/b", PathStyle::posix), probe));
}

TEST(DenylistPathCheck, ExistingPrefixKeepsTheMissingTailAsWritten) {
  FakeProbe probe;
  probe.canonical_forms = {{"/srv", "/real/srv"}};
  auto result =
      canonicalize_existing_prefix(LexicalPath::parse("/srv/A/b.TXT", PathStyle::posix), probe);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text(), "/real/srv/A/b.TXT");
}

TEST(DenylistProcessIdentity, NameThenPathThenCanonicalPath) {
  FakeProbe probe;
  probe.canonical_forms = {{"C:\\bin\\helper.exe", "C:\\tools\\tarn-mux\\helper.exe"}};
  auto check = [&](std::optional<std::string_view> name, std::optional<std::string_view> path) {
    return check_process_identity_denied(name, path, PathStyle::windows, probe);
  };
  DenyCheck by_name = check("Relay-Dock.exe", "C:\\tools\\tarn-mux\\x.exe");
  ASSERT_FALSE(by_name);
  EXPECT_EQ(by_name.error().target, "Relay-Dock.exe");
  EXPECT_EQ(by_name.error().reason, DENY_REASON_PROTECTED);
  EXPECT_EQ(denial_reason(check("app", "D:\\tools\\tarnmux-watch\\a.exe")), DENY_REASON_PATH);
  EXPECT_EQ(denial_reason(check(std::nullopt, "C:\\bin\\helper.exe")), DENY_REASON_PATH);
  EXPECT_TRUE(check("app", "bin\\helper.exe"));
  EXPECT_TRUE(check(std::nullopt, std::nullopt));
}

TEST(DenylistTargetMeta, ChecksLabelExeTitleAndExtraValuesInOrder) {
  model::TargetMeta head;
  head.label = "editor";
  head.title = "notes - editor";
  head.url = "http://x/tools/tarn-mux";
  head.focus_ref = "tarn-mux";
  head.extra = {{"tarn-mux", "fine"}};
  EXPECT_TRUE(check_target_meta_denied(head));

  head.extra = {{"b", "relay-dock --serve"}, {"a", "ok"}};
  DenyCheck metadata = check_target_meta_denied(head);
  ASSERT_FALSE(metadata);
  EXPECT_EQ(metadata.error().target, "relay-dock --serve");
  EXPECT_EQ(metadata.error().reason, DENY_REASON_METADATA);
  EXPECT_EQ(metadata.error().text(),
            "refused to inspect ADR-006 denied target `relay-dock --serve`: metadata protected by "
            "ADR-006 proxy denylist");

  head.title = "tarn-mux console";
  EXPECT_EQ(check_target_meta_denied(head).error().target, "tarn-mux console");
  head.exe = "/opt/tools/tarn-mux/bin/run";
  EXPECT_EQ(check_target_meta_denied(head).error().reason, DENY_REASON_PATH);
  head.label = "tarn-mux";
  EXPECT_EQ(check_target_meta_denied(head).error().target, "tarn-mux");
}

TEST(DenylistTargetEntries, DenyAndFilterByTitleDetailAndId) {
  model::TargetEntry allowed{"cdp:1", model::TargetKind::cdp, "Inbox", "http://localhost/", {}, {}};
  model::TargetEntry by_detail{"cdp:2", model::TargetKind::cdp, "", "C:\\tools\\tarn-mux\\ui", {},
                               {}};
  model::TargetEntry by_id{
      "cdp:localhost:9222/relay-dock", model::TargetKind::native, "Main", "", {}, {}};

  EXPECT_TRUE(check_target_entry_denied(allowed));
  EXPECT_EQ(check_target_entry_denied(by_detail).error().target, "C:\\tools\\tarn-mux\\ui");
  EXPECT_EQ(check_target_entry_denied(by_id).error().target, "Main");
  auto kept = filter_denied_targets({by_detail, allowed, by_id, allowed});
  EXPECT_EQ(kept, (std::vector<model::TargetEntry>{allowed, allowed}));
}

// A protected folder and an allowed one in a fresh temporary folder.
class DenylistOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "tools" / "tarn-mux");
    fs::create_directories(root_ / "tools" / "sub");
    fs::create_directories(root_ / "allowed");
    std::ofstream(root_ / "tools" / "tarn-mux" / "config.json") << "{}";
    std::ofstream(root_ / "allowed" / "plain.log") << "x";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(saved_current_, ignored);
  }

  // Makes a link, or skips the test where the system cannot.
  bool make_link(const fs::path& target, const fs::path& link, bool folder = false) {
    std::error_code error;
    if (folder) {
      fs::create_directory_symlink(target, link, error);
    } else {
      fs::create_symlink(target, link, error);
    }
    return !error;
  }

  base::TestTempDir temp_;
  const fs::path& root_ = temp_.path();
  fs::path saved_current_ = fs::current_path();
};

TEST_F(DenylistOnDisk, RelativeClimbIntoTheProtectedFolderIsDenied) {
  fs::current_path(root_ / "tools" / "sub");
  DenyCheck check = check_path_denied(fs::path("..") / "tarn-mux" / "config.json");
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().reason, DENY_REASON_PATH);
  EXPECT_TRUE(check_path_denied(fs::path("..") / "sub" / "config.json"));
  EXPECT_TRUE(check_path_denied(root_ / "allowed" / "plain.log"));
}

TEST_F(DenylistOnDisk, LinksIntoTheProtectedFolderAreDenied) {
  fs::path dangling = root_ / "allowed" / "gone.log";
  fs::path existing = root_ / "allowed" / "config.log";
  fs::path folder = root_ / "allowed" / "cfg";
  if (!make_link(fs::path("..") / "tools" / "tarn-mux" / "missing.json", dangling) ||
      !make_link(root_ / "tools" / "tarn-mux" / "config.json", existing) ||
      !make_link(root_ / "tools" / "tarn-mux", folder, true)) {
    GTEST_SKIP() << "this system cannot make symbolic links here";
  }
  // A link whose target exists resolves in the canonical step, before the link step.
  EXPECT_EQ(denial_reason(check_path_denied(dangling)), DENY_REASON_SYMLINK);
  EXPECT_EQ(denial_reason(check_path_denied(existing)), DENY_REASON_PATH);
  EXPECT_EQ(denial_reason(check_path_denied(folder / "new.json")), DENY_REASON_PATH);
  EXPECT_EQ(check_path_denied(dangling).error().target, dangling.string());
}

}  // namespace
}  // namespace vistrel::core
