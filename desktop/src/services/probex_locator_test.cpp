/*
 * Checks the search order of FindProbex, the `which` step and the once-only path of GetProbexPath.
 * The fixture builds a real folder tree and points a fake executable path into it, so that
 * existence checks run against the file system while the environment and `which` are controlled.
 * Tests that change PATH or PROBEX_PATH do so for the whole process and set or clear them again at
 * the end.
 */
#include "services/probex_locator.hpp"
#include "test_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace korvane::services {
namespace {

namespace fs = std::filesystem;

class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::NewTestFolder("korvane-locator");
    // Four levels, so that the executable's folder and all three levels above it lie inside the
    // test folder.
    fs::create_directories(root_ / "r" / "a" / "b" / "c");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Touch(const fs::path& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "";
  }
  // The system's checks with a fake executable path and no `which`.
  ProbexSearch Search(std::optional<std::string> env = std::nullopt) {
    // Starts from the system's search to keep its real exists function, then replaces the three
    // other inputs, so a PROBEX_PATH or an installed tool on the machine cannot affect the result.
    ProbexSearch s = ProbexSearch::System();
    s.envPath = std::move(env);
    s.executable = (root_ / "r/a/b/c/app").string();
    s.which = [] { return std::nullopt; };
    return s;
  }
  std::string P(const char* rel) { return (root_ / rel).string(); }

  fs::path root_;
};

TEST_F(LocatorTest, CandidatesInOrder) {
  // From the last candidate to the first: each new one wins over those before it.
  struct Step {
    const char* create;
    const char* expected;
  } steps[] = {
      {"r/binaries/probex", "r/binaries/probex"},
      {"r/a/binaries/probex", "r/a/binaries/probex"},
      {"r/a/b/binaries/probex", "r/a/b/binaries/probex"},
      {"r/a/b/c/binaries/probex", "r/a/b/c/binaries/probex"},
      {"r/a/b/Resources/binaries/probex", "r/a/b/Resources/binaries/probex"},
      {"r/src-desktop/binaries/probex", "r/src-desktop/binaries/probex"},
  };
  // With no candidate created and `which` finding nothing, the bare name is left.
  EXPECT_EQ(FindProbex(Search()), "probex");
  for (const Step& s : steps) {
    // Files of earlier steps stay in place, so each step proves that the new path is preferred to
    // all those already created.
    Touch(s.create);
    EXPECT_EQ(FindProbex(Search()), P(s.expected)) << s.create;
  }
}

TEST_F(LocatorTest, FoldersCountAndDanglingLinksDoNot) {
  fs::create_directories(root_ / "r/a/b/c/binaries");
  // This link sits at a place tried before r/a/b/binaries/probex. Its target is absent, so the
  // search must pass over it and accept the folder created next.
  fs::create_symlink(root_ / "nowhere", root_ / "r/a/b/c/binaries/probex");
  fs::create_directories(root_ / "r/a/b/binaries/probex");
  EXPECT_EQ(FindProbex(Search()), P("r/a/b/binaries/probex"));
}

TEST_F(LocatorTest, EnvironmentWinsUncheckedEvenEmpty) {
  // A valid candidate exists, so both results below show that the environment value is taken
  // before the file system is looked at.
  Touch("r/a/b/c/binaries/probex");
  EXPECT_EQ(FindProbex(Search("/does/not/exist")), "/does/not/exist");
  EXPECT_EQ(FindProbex(Search("")), "");
}

TEST_F(LocatorTest, WhichThenTheBareName) {
  ProbexSearch s = Search();
  s.which = [] { return std::optional<std::string>("/opt/tools/probex"); };
  EXPECT_EQ(FindProbex(s), "/opt/tools/probex");
  // Without an executable path no candidates are built, and the search goes straight to `which`.
  s.executable = std::nullopt;
  EXPECT_EQ(FindProbex(s), "/opt/tools/probex");
  s.which = [] { return std::nullopt; };
  EXPECT_EQ(FindProbex(s), "probex");
}

TEST_F(LocatorTest, AnExecutableBelowTheRootTestsOnlyBesideIt) {
  std::vector<std::string> asked;
  ProbexSearch s = Search();
  // The parent of /app is /, which has no parent itself, so a1, a2 and a3 are empty and one
  // candidate remains.
  s.executable = "/app";
  s.exists = [&](const std::string& p) {
    asked.push_back(p);
    return false;
  };
  EXPECT_EQ(FindProbex(s), "probex");
  // Also shows that joining onto / does not double the slash.
  EXPECT_EQ(asked, std::vector<std::string>{"/binaries/probex"});
}

// The system's `which` step runs the real program found on PATH: here a script standing in for it.
TEST_F(LocatorTest, WhichOutputIsTrimmedAndOnlyASuccessWithOutputCounts) {
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::create_directories(root_ / "bin");
  ::setenv("PATH", (root_ / "bin").c_str(), 1);
  // PATH now holds just the bin folder, so the scripts can use nothing beyond what the shell has
  // built in, such as printf and kill.
  struct Case {
    const char* body;  // shell commands; $1 is the argument `which` was given
    // The byte \377 is not valid UTF-8, so the second case expects the replacement character
    // U+FFFD in its place.
    std::optional<std::string> found;
  } cases[] = {
      {"printf ' \\t/opt/%s\\n' \"$1\"", "/opt/probex"},
      {"printf '/opt/\\377/probex\\n'", "/opt/\xEF\xBF\xBD/probex"},
      {"printf '/opt/%s\\n' \"$1\"; exit 1", std::nullopt},
      {"printf '\\n \\n'", std::nullopt},
      {"kill -9 $$", std::nullopt},
      {nullptr, std::nullopt},  // no `which` at all
  };
  for (const Case& c : cases) {
    // Removes the previous case's script, so the last case, which writes none, really runs without
    // a `which`. In the first round there is nothing to remove, which is not an error.
    fs::remove(root_ / "bin" / "which");
    if (c.body != nullptr) {
      std::ofstream(root_ / "bin" / "which") << "#!/bin/sh\n" << c.body << "\n";
      // Without the execute permission the script could not be started and every case would look
      // like a missing program.
      fs::permissions(root_ / "bin" / "which", fs::perms::owner_all);
    }
    EXPECT_EQ(ProbexSearch::System().which(), c.found) << (c.body ? c.body : "none");
  }
  ::setenv("PATH", savedPath.c_str(), 1);
}

TEST(GetProbexPathTest, DecidesOnceAndKeepsIt) {
  // An earlier test in the same process may already have filled the cell, which would hide the
  // value set next.
  ResetProbexPathForTesting();
  ::setenv("PROBEX_PATH", "/first/probex", 1);
  EXPECT_EQ(GetProbexPath(), "/first/probex");
  ::setenv("PROBEX_PATH", "/second/probex", 1);
  EXPECT_EQ(GetProbexPath(), "/first/probex");
  ::unsetenv("PROBEX_PATH");
  // Later tests of this process find the tool afresh.
  ResetProbexPathForTesting();
}

// The build puts the probe tool where the program finds it: binaries/ beside the executable.
TEST(LocatorBuildTest, FindsTheProbeToolThatTheBuildPlaced) {
  ProbexSearch s = ProbexSearch::System();
  // Cleared because a PROBEX_PATH in the test's environment would win over the built file.
  s.envPath = std::nullopt;
  s.executable = KORVANE_DESKTOP_EXE;
  std::string found = FindProbex(s);
  EXPECT_EQ(fs::path(found), fs::path(KORVANE_DESKTOP_EXE).parent_path() / "binaries" / "probex");
  // The search accepts anything that exists, so that the file can be executed is checked
  // separately.
  EXPECT_EQ(::access(found.c_str(), X_OK), 0);
}

}  // namespace
}  // namespace korvane::services
