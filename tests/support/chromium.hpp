#pragma once

// Headless Chromium for tests: a fresh profile folder, a debugging port chosen by the browser
// (read back from DevToolsActivePort), and a teardown that ends the whole browser process tree
// and removes the profile. Linux only: include it from *_linux_test.cpp files and benchmarks.
//
// GoogleTest tests take the browser through `VISTREL_REQUIRE_CHROMIUM` (or `..._AT` with a start
// URL), which skips the test with the reason when the browser cannot start, and fails it instead
// when the variable CI is set (include gtest first; benchmarks use `launch` alone).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/result.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace vistrel::test {

inline const char* const CHROMIUM_BINARY = "/usr/bin/chromium";

class HeadlessChromium {
 public:
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;
  ~HeadlessChromium() {
    end_process_tree();
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }

  // Starts the browser on `start_url` (a fixture server's page, for instance).
  static base::Result<std::unique_ptr<HeadlessChromium>, std::string> launch(
      const std::string& start_url = "about:blank",
      std::chrono::seconds startup = std::chrono::seconds(30)) {
    if (::access(CHROMIUM_BINARY, X_OK) != 0) {
      return base::fail(std::string(CHROMIUM_BINARY) + " is not installed");
    }
    char folder[] = "/tmp/vistrel-chromium-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
      return base::fail(std::string("cannot make a profile folder"));
    std::unique_ptr<HeadlessChromium> browser(new HeadlessChromium(folder));
    browser->pid_ = browser->spawn(start_url);
    if (browser->pid_ <= 0) return base::fail(std::string("cannot start ") + CHROMIUM_BINARY);
    auto port = browser->wait_for_port(startup);
    if (!port) return base::fail(std::move(port).error());
    browser->port_ = *port;
    return browser;
  }

  std::uint16_t port() const { return port_; }
  std::string http_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // What teardown must leave behind: no live process of the browser and no profile folder.
  struct Traces {
    std::filesystem::path profile;
    pid_t group = -1;
  };
  Traces traces() const { return {profile_, pid_}; }
  static bool traces_remain(const Traces& traces) {
    return !processes_using(traces.profile, traces.group).empty() ||
           std::filesystem::exists(traces.profile);
  }

 private:
  explicit HeadlessChromium(std::filesystem::path profile) : profile_(std::move(profile)) {}

  // The live processes (zombies excluded) of the group or with the profile on their command line.
  static std::vector<pid_t> processes_using(const std::filesystem::path& profile, pid_t group) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      pid_t pid = static_cast<pid_t>(std::stol(name));
      if (belongs(pid, profile, group)) found.push_back(pid);
    }
    return found;
  }

  pid_t spawn(const std::string& start_url) const {
    std::string profile_arg = "--user-data-dir=" + profile_.string();
    std::vector<std::string> args = {CHROMIUM_BINARY,
                                     "--headless",
                                     profile_arg,
                                     "--remote-debugging-port=0",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-gpu"};
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back(start_url);
    std::vector<std::string> environment = child_environment();
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);
    // Everything is prepared before fork: the child only calls async-signal-safe functions.
    pid_t pid = ::fork();
    if (pid != 0) {
      if (pid > 0) ::setpgid(pid, pid);
      return pid;
    }
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::execve(CHROMIUM_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }

  // The test's environment with the browser's configuration and caches inside the profile.
  std::vector<std::string> child_environment() const {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view text(*entry);
      if (text.starts_with("XDG_CONFIG_HOME=") || text.starts_with("XDG_CACHE_HOME=")) continue;
      environment.emplace_back(text);
    }
    environment.push_back("XDG_CONFIG_HOME=" + (profile_ / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (profile_ / "cache").string());
    return environment;
  }

  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }

  base::Result<std::uint16_t, std::string> wait_for_port(std::chrono::seconds startup) {
    auto deadline = std::chrono::steady_clock::now() + startup;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return base::fail(std::string("chromium exited during start-up"));
      }
      std::ifstream file(profile_ / "DevToolsActivePort");
      std::string line;
      if (file && std::getline(file, line) && !line.empty() &&
          line.find_first_not_of("0123456789") == std::string::npos) {
        return static_cast<std::uint16_t>(std::stoul(line));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return base::fail(std::string("chromium wrote no DevToolsActivePort within the start-up time"));
  }

  // A file of /proc; empty when the process went away before or while it was read (the stream
  // then throws, whatever its exception mask).
  static std::string read_proc_file(const std::string& path) {
    try {
      std::ifstream file(path);
      return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      return {};
    }
  }

  static bool belongs(pid_t pid, const std::filesystem::path& profile, pid_t group) {
    std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    char state = text[close + 2];
    if (state == 'Z' || state == 'X') return false;
    long parent = 0, process_group = 0;
    std::sscanf(text.c_str() + close + 3, "%ld %ld", &parent, &process_group);
    if (group > 0 && process_group == group) return true;
    std::string args = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    return args.find(profile.string()) != std::string::npos;
  }

  // A polite SIGTERM to the group, then SIGKILL to every process of the group or the profile.
  void end_process_tree() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      auto polite = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      int status = 0;
      while (std::chrono::steady_clock::now() < polite && ::waitpid(pid_, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<pid_t> left = processes_using(profile_, pid_);
      if (pid_ > 0) ::kill(-pid_, SIGKILL);
      for (pid_t pid : left) ::kill(pid, SIGKILL);
      for (pid_t pid : left) ::waitpid(pid, nullptr, WNOHANG);
      if (pid_ > 0) ::waitpid(pid_, nullptr, WNOHANG);
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::filesystem::path profile_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Whether a browser that cannot start fails the test (CI) instead of skipping it.
inline bool chromium_required() { return std::getenv("CI") != nullptr; }

}  // namespace vistrel::test

#define VISTREL_REQUIRE_CHROMIUM_AT(browser, start_url)                              \
  auto browser##_launch = ::vistrel::test::HeadlessChromium::launch(start_url);      \
  if (!browser##_launch) {                                                           \
    if (::vistrel::test::chromium_required()) {                                      \
      FAIL() << "headless Chromium did not start: " << browser##_launch.error();     \
    }                                                                                \
    GTEST_SKIP() << "headless Chromium did not start: " << browser##_launch.error(); \
  }                                                                                  \
  ::vistrel::test::HeadlessChromium& browser = *browser##_launch.value()

#define VISTREL_REQUIRE_CHROMIUM(browser) VISTREL_REQUIRE_CHROMIUM_AT(browser, "about:blank")
