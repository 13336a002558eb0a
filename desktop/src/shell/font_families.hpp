#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvane::shell {

/// Whether a named font family is certainly not found by the engine on this machine.
using FamilyAbsent = std::function<bool(std::string_view family)>;

/// A `font-family` value without the named families that `absent` rules out. Generic families
/// and keywords stay; so does a value it cannot read plainly (escapes, comments, functions,
/// `!important`). A value that would lose every family is returned whole.
std::string NarrowFamilyList(std::string_view value, const FamilyAbsent& absent);

/// The document with the `font-family` declarations of its <style> elements narrowed;
/// @font-face rules are left alone. The engine looks every listed family up once per font size
/// and weight before it falls through to the next one: on a machine that has none of a long
/// stack, those look-ups hold the first paint back while changing nothing that is drawn.
std::string NarrowDocumentFonts(std::string_view html, const FamilyAbsent& absent);

}  // namespace korvane::shell
