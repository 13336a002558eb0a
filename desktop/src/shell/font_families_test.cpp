/*
 * Checks the narrowing of font lists in two layers. The FontFamiliesTest cases use a fake machine
 * whose predicate answers from a set of names, so they need no fonts and can also see which names
 * were asked for. The FontLookupTest cases ask real fontconfig, with a private configuration built
 * in SetUp, and need the DejaVu fonts in the folder it names. Expected texts are compared whole,
 * so a changed space or comma fails a test.
 */
#include "shell/font_families.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shell/font_lookup.hpp"
#include "test_folder.hpp"

namespace korvane::shell {
namespace {

// Absent: every named family except the ones given; records what was asked.
struct Machine {
  // Compared exactly, including case, unlike the real look-up.
  std::set<std::string> present;
  std::vector<std::string> asked;
  // The predicate holds a pointer to this Machine, which must therefore outlive it and stay in
  // place while it is used.
  FamilyAbsent Absent() {
    return [this](std::string_view family) {
      asked.emplace_back(family);
      return !present.contains(std::string(family));
    };
  }
};

// Kept entries are trimmed and joined by bare commas but otherwise retain their spelling. In the
// DejaVu Sans case the spaces around the quoted name vanish, while its quotes and the capitals of
// Sans-Serif remain.
TEST(FontFamiliesTest, DropsOnlyNamedFamiliesTheMachineLacks) {
  const std::string stack =
      "-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,Oxygen,Ubuntu,Cantarell,Fira Sans,Droid Sans,Helvetica "
      "Neue,sans-serif";
  struct Case {
    std::string value;
    std::set<std::string> present;
    std::string want;
  };
  const Case cases[] = {
      {stack, {}, "-apple-system,sans-serif"},
      {stack, {"Cantarell", "Helvetica Neue"}, "-apple-system,Cantarell,Helvetica Neue,sans-serif"},
      {"Roboto, \"DejaVu Sans\" , Ubuntu, Sans-Serif", {"DejaVu Sans"}, "\"DejaVu Sans\",Sans-Serif"},
      {"'Segoe UI',ui-monospace,Menlo,Consolas,monospace", {}, "ui-monospace,monospace"},
      {"-webkit-body, Roboto", {}, "-webkit-body"},
      {"inherit", {}, "inherit"},
      // Nothing left but what the machine lacks: the value stays, as an empty one would not parse.
      {"Roboto, Oxygen", {}, "Roboto, Oxygen"},
      // What is not plainly a list of names is left alone.
      {"Roboto, var(--stack)", {}, "Roboto, var(--stack)"},
      {"Roboto, serif !important", {}, "Roboto, serif !important"},
      {"Roboto /* brand */, serif", {}, "Roboto /* brand */, serif"},
      {"\"Ro\\\"boto\", serif", {}, "\"Ro\\\"boto\", serif"},
      {"\"Roboto, serif", {}, "\"Roboto, serif"},
      {"Roboto,,serif", {}, "Roboto,,serif"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    // A new Machine per case keeps one case's fonts from counting as present in the next.
    Machine machine{c.present, {}};
    EXPECT_EQ(NarrowFamilyList(c.value, machine.Absent()), c.want) << c.value;
  }
}

TEST(FontFamiliesTest, AsksForEachNameAsTheEngineReadsIt) {
  Machine machine;
  NarrowFamilyList(" Segoe\t  UI , \"Fira  Sans\",'x',serif,-apple-system, Système", machine.Absent());
  // Keywords and the name with a leading hyphen are kept without asking, so they are missing here.
  // White space collapses in the unquoted name but not between quotes, and the non-ASCII letter
  // counts as part of a name.
  EXPECT_EQ(machine.asked, (std::vector<std::string>{"Segoe UI", "Fira  Sans", "x", "Système"}));
}

// Places that must stay untouched sit beside ones that must change: an @font-face rule, a string
// that reads like a declaration, a style attribute and body text. "FONT-FAMILY : Oxygen, serif"
// becomes "FONT-FAMILY :serif", because text is copied through the colon and the list is written
// without its leading space.
TEST(FontFamiliesTest, NarrowsDeclarationsOfStyleElementsOnly) {
  const std::string html =
      "<html lang=\"zh-CN\"><head><style>html,body{margin:0;font-family:Roboto,sans-serif;line-height:1.5}"
      "@font-face{font-family:Roboto;src:local(Roboto)}"
      "@media (width>1px){.a{color:red;FONT-FAMILY : Oxygen, serif}}"
      ".b:before{content:\"font-family:Roboto,serif;\"}.c{font-family:Roboto,monospace}</style>"
      "<STYLE media=\"print\">.d{font-family:Ubuntu,serif}</STYLE></head>"
      "<body><p style=\"font-family:Roboto,serif\">font-family:Roboto,serif;</p></body></html>";
  Machine machine;
  EXPECT_EQ(NarrowDocumentFonts(html, machine.Absent()),
            "<html lang=\"zh-CN\"><head><style>html,body{margin:0;font-family:sans-serif;line-height:1.5}"
            "@font-face{font-family:Roboto;src:local(Roboto)}"
            "@media (width>1px){.a{color:red;FONT-FAMILY :serif}}"
            ".b:before{content:\"font-family:Roboto,serif;\"}.c{font-family:monospace}</style>"
            "<STYLE media=\"print\">.d{font-family:serif}</STYLE></head>"
            "<body><p style=\"font-family:Roboto,serif\">font-family:Roboto,serif;</p></body></html>");

  // A selector that happens to read like the declaration, strings and comments left open, an
  // unclosed element, no element.
  for (const std::string& doc :
       {std::string("<style>font-family:hover{color:red}</style>"), std::string("<style>a{content:\"x}</style>"),
        std::string("<style>/* a{font-family:Roboto,serif}</style>"),
        std::string("<style>a{font-family:\"Roboto\\</style>"), std::string("<style>a{font-family:Roboto,serif}"),
        std::string("<p>Roboto</p>")}) {
    // Input that is cut short must come back byte for byte. An open string or comment runs to the
    // end of the style body, and without a "</style" the body is not scanned at all.
    EXPECT_EQ(NarrowDocumentFonts(doc, machine.Absent()), doc);
  }
}

// A fontconfig configuration of its own: the DejaVu fonts and aliases of every kind. The
// language is a Chinese locale's, as the engine's look-ups take it from the environment.
class FontLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    // Fontconfig reads FC_LANG ahead of the locale variables when it fills in a pattern's
    // language. This makes the zh-cn rule below apply and the en rule not, whatever locale the
    // tests run in.
    setenv("FC_LANG", "zh-cn", 1);
    // A created configuration starts without the system's rules, so the aliases in the XML are the
    // ones in force.
    config_ = FcConfigCreate();
    cache_ = testing_support::NewTestFolder("korvane-fontcache");
    const std::string xml = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>)" + cache_.string() +
                            R"(</cachedir>
  <alias binding="same"><family>SameAlias</family><accept><family>DejaVu Serif</family></accept></alias>
  <alias binding="strong"><family>StrongAlias</family><default><family>DejaVu Serif</family></default></alias>
  <alias><family>PreferAlias</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias><family>WeakAlias</family><accept><family>DejaVu Serif</family></accept></alias>
  <match>
    <test name="lang" compare="contains"><string>zh-cn</string></test>
    <test name="family"><string>ChineseAlias</string></test>
    <edit name="family" mode="prepend"><string>DejaVu Serif</string></edit>
  </match>
  <match>
    <test name="lang" compare="contains"><string>en</string></test>
    <test name="family"><string>EnglishAlias</string></test>
    <edit name="family" mode="prepend"><string>DejaVu Serif</string></edit>
  </match>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>)";
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config_, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue));
    // Scans the font folders, which come from the XML, so it has to follow the parse.
    ASSERT_TRUE(FcConfigBuildFonts(config_));
  }
  void TearDown() override {
    FcConfigDestroy(config_);
    std::filesystem::remove_all(cache_);
  }

  FcConfig* config_ = nullptr;
  std::filesystem::path cache_;
};

// The aliases differ in where they put DejaVu Serif and how firmly. StrongAlias uses `default`,
// which adds it at the end of the list, yet the strong binding alone makes the family count as
// present. The empty name is answered before fontconfig is asked.
TEST_F(FontLookupTest, OnlyAFamilyNothingCanStandInForIsAbsent) {
  const std::pair<std::string, bool> cases[] = {
      {"DejaVu Sans", false},
      {"dejavu sans", false},  // names match ignoring case
      {"DejaVu Sans Mono", false},
      {"Roboto", true},
      {"SameAlias", false},  // strongly bound: the engine takes DejaVu Serif for it
      {"StrongAlias", false},
      {"PreferAlias", false},  // another family comes first
      {"WeakAlias", true},     // a weak fallback the engine refuses
      {"ChineseAlias", false},
      {"EnglishAlias", true},  // not the environment's language
      {"", false},
  };
  for (const auto& [family, absent] : cases) EXPECT_EQ(FamilyCertainlyAbsent(config_, family), absent) << family;
}

// The body list loses Roboto and WeakAlias and keeps the aliases that fontconfig resolves to
// another font. The p list would lose both its families, so it stays whole.
TEST_F(FontLookupTest, NarrowsThePageForTheMachine) {
  const std::string html =
      "<html><style>body{font-family:ChineseAlias,Roboto,\"DejaVu Sans\",WeakAlias,SameAlias,sans-serif}"
      "p{font-family:Roboto,Oxygen}</style></html>";
  EXPECT_EQ(NarrowFontsForMachine(html, config_),
            "<html><style>body{font-family:ChineseAlias,\"DejaVu Sans\",SameAlias,sans-serif}"
            "p{font-family:Roboto,Oxygen}</style></html>");
}

}  // namespace
}  // namespace korvane::shell
