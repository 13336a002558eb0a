/*
 * Checks the acceleration policy with tables of inputs and, on machines without a render node, the
 * real software GL answer. A last test, on the window icons of the built application context,
 * checks their sizes and pixels.
 */
#include "shell/gl_policy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/app_context.hpp"

namespace korvane::shell {
namespace {

TEST(GlPolicyTest, SoftwareGlNeverAcceleratesAndTheEnvironmentSettingWins) {
  using P = AccelerationPolicy;
  struct Case {
    std::optional<std::string_view> override;
    std::optional<bool> softwareOnly;
    P want;
  };
  // The two "Never" rows belong together: with software GL the result is Never because of the GL,
  // and with hardware it is the default, which shows that the capitalized word is not an override.
  const Case cases[] = {
      {std::nullopt, true, P::Never},
      {std::nullopt, false, P::EngineDefault},
      {std::nullopt, std::nullopt, P::EngineDefault},
      {"never", false, P::Never},
      {"always", true, P::Always},
      {"default", true, P::EngineDefault},
      {"", true, P::Never},
      {"Never", true, P::Never},
      {"Never", false, P::EngineDefault},
      {"sometimes", false, P::EngineDefault},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseAcceleration(c.override, c.softwareOnly), c.want)
        << (c.override ? *c.override : "(unset)") << " software=" << (c.softwareOnly ? *c.softwareOnly : -1);
  }
}

// What can be known before GL is loaded: only "never" or a missing render node settle it.
TEST(GlPolicyTest, NeverIsKnownUpFrontFromTheSettingOrAMissingRenderNode) {
  struct Case {
    std::optional<std::string_view> override;
    bool renderNode;
    bool want;
  };
  // "sometimes" is ignored, so its result follows the render node, whereas "always" and "default"
  // give false even without one.
  const Case cases[] = {
      {std::nullopt, false, true}, {std::nullopt, true, false}, {"never", true, true},      {"always", false, false},
      {"default", false, false},   {"sometimes", false, true},  {"sometimes", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeverAcceleratesUpFront(c.override, c.renderNode), c.want)
        << (c.override ? *c.override : "(unset)") << " renderNode=" << c.renderNode;
  }
}

TEST(GlPolicyTest, AMachineWithoutRenderNodesHasOnlySoftwareGl) {
  bool renderNode = false;
  std::error_code ec;
  // With the error code overload a missing /dev/dri gives an empty range instead of an exception,
  // so the test goes on to the check below.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) renderNode = true;
  }
  if (renderNode) GTEST_SKIP() << "this machine has a render node";
  EXPECT_EQ(SoftwareGlOnly(), true);
}

TEST(WindowIconTest, EverySizeIsTheWholePictureAsPlainPixels) {
  Result<AppContext> ctx = BuildAppContext();
  ASSERT_TRUE(ctx.ok());
  std::vector<int> sizes;
  for (const IconImage& icon : ctx.value().windowIcons) {
    sizes.push_back(icon.size);
    // Four bytes per pixel and no row padding, so 16 needs 1024 bytes. The offsets computed in
    // `pixel` rely on this.
    ASSERT_EQ(icon.rgba.size(), static_cast<size_t>(icon.size) * icon.size * 4) << icon.size;
    // Green square with a white logo: the middle row holds both, fully opaque.
    const auto pixel = [&](int x, int y) { return icon.rgba.substr((static_cast<size_t>(y) * icon.size + x) * 4, 4); };
    bool green = false, white = false;
    for (int x = 0; x < icon.size; ++x) {
      std::string_view p = pixel(x, icon.size / 2);
      // char may be signed, and a byte of 255 would then read as -1 without the casts.
      auto [r, g, b, a] = std::tuple(uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3]));
      // The sums are done in int and cannot wrap. A pixel of 40, 170, 90 passes, as 170 exceeds
      // both 80 and 130.
      if (a == 255 && g > r + 40 && g > b + 40) green = true;
      if (a == 255 && r > 230 && g > 230 && b > 230) white = true;
    }
    EXPECT_TRUE(green && white) << icon.size;
  }
  // The order is checked as well as the set of sizes.
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128}));
}

}  // namespace
}  // namespace korvane::shell
