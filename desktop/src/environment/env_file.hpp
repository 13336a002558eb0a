#pragma once

#include <string>

#include "error/app_error.hpp"

namespace korvane {

/// Loads an environment file (KEY=value lines) into the process environment, line by line.
/// A variable already set to valid text is never overridden. Blank lines and lines starting
/// with "#" are skipped; "export " before a key is allowed; values may be bare (a " #" starts a
/// comment), in single quotes (taken literally) or in double quotes (\n, \t, \r, \", \\, \$).
/// The first line that does not parse, or that is not UTF-8 text, ends the load with an error;
/// what was set stays set.
Status LoadEnvFile(const std::string& path);

/// The loader's error text.
std::string EnvFileErrorText(const AppError& error);

}  // namespace korvane
