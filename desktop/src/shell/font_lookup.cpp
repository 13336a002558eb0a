#include "shell/font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <string>

#include "shell/font_families.hpp"
#include "util/ascii.hpp"

namespace korvane::shell {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

const FcChar8* Chars(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

// The engine takes a font for a family by its exact name, ASCII case aside: any other spelling
// counts as another family here.
bool SameFamily(const FcChar8* name, const std::string& family) {
  return util::EqualsIgnoringAsciiCase(reinterpret_cast<const char*>(name), family);
}

// After the configuration's substitutions, the family still comes first and every other family
// is only a weak fallback.
bool ConfigLeavesItAlone(FcConfig* config, const std::string& family) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, Chars(family))) return false;
  if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return false;
  FcDefaultSubstitute(pattern.get());
  for (int id = 0;; ++id) {
    FcValue value;
    FcValueBinding binding;
    if (FcPatternGetWithBinding(pattern.get(), FC_FAMILY, id, &value, &binding) != FcResultMatch) return id > 0;
    if (value.type != FcTypeString) return false;
    bool same = SameFamily(value.u.s, family);
    if (id == 0 && !same) return false;
    if (!same && binding != FcValueBindingWeak) return false;
  }
}

bool Installed(FcConfig* config, const std::string& family) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, Chars(family))) return true;
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (objects == nullptr) return true;
  FcFontSet* fonts = FcFontList(config, pattern.get(), objects);
  FcObjectSetDestroy(objects);
  if (fonts == nullptr) return true;
  bool any = fonts->nfont > 0;
  FcFontSetDestroy(fonts);
  return any;
}

}  // namespace

bool FamilyCertainlyAbsent(FcConfig* config, std::string_view family) {
  std::string name(family);
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  return ConfigLeavesItAlone(config, name) && !Installed(config, name);
}

std::string NarrowFontsForMachine(std::string_view html, FcConfig* config) {
  std::map<std::string, bool, std::less<>> known;  // a family is looked up once for all its lists
  return NarrowDocumentFonts(html, [&](std::string_view family) {
    auto found = known.find(family);
    if (found == known.end()) found = known.emplace(family, FamilyCertainlyAbsent(config, family)).first;
    return found->second;
  });
}

}  // namespace korvane::shell
