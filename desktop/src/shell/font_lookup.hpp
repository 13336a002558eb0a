#pragma once

#include <string>
#include <string_view>

using FcConfig = struct _FcConfig;

namespace korvane::shell {

/// Whether the engine certainly finds no font for `family` under fontconfig's `config` (null:
/// the current one): no installed font carries the name, and the configuration neither puts
/// another family before it nor binds one to it strongly, the two ways the engine takes another
/// font in its place. Like the engine, it asks in the environment's language (a Chinese locale
/// binds the CJK fonts strongly, and the engine then takes one for any family). Anything in
/// doubt counts as present.
bool FamilyCertainlyAbsent(FcConfig* config, std::string_view family);

/// The page document with its <style> font lists narrowed to what the machine can draw with:
/// the named families `FamilyCertainlyAbsent` rules out dropped.
std::string NarrowFontsForMachine(std::string_view html, FcConfig* config);

}  // namespace korvane::shell
