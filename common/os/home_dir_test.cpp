/*
 * Checks the lookup order by changing HOME one scope at a time and comparing with the account
 * entry read directly.
 */
#include "os/home_dir.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace korvane::os {
namespace {

// Sets HOME (or removes it) for one test and puts the old value back.
class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    // Copied, because a later setenv may invalidate getenv's pointer; old_ stays empty when HOME
    // was unset, and the destructor then removes it again.
    if (const char* old = std::getenv("HOME")) old_ = old;
    value ? ::setenv("HOME", value, 1) : ::unsetenv("HOME");
  }
  ~ScopedHome() { old_ ? ::setenv("HOME", old_->c_str(), 1) : ::unsetenv("HOME"); }

 private:
  std::optional<std::string> old_;
};

TEST(HomeDirTest, HomeFirstThenTheAccountDatabase) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(nullptr, pw);
  // An empty or missing folder becomes none, to match what HomeDir returns.
  const std::optional<std::string> account = pw->pw_dir && pw->pw_dir[0] ? std::optional<std::string>(pw->pw_dir)
                                                                         : std::nullopt;
  {
    ScopedHome home("/somewhere/else");
    EXPECT_EQ("/somewhere/else", HomeDir());
  }
  {
    ScopedHome home("");
    EXPECT_EQ(account, HomeDir());
  }
  {
    ScopedHome home(nullptr);
    EXPECT_EQ(account, HomeDir());
  }
}

}  // namespace
}  // namespace korvane::os
