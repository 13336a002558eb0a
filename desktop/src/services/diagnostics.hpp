#pragma once

// Console diagnostics of the device bridge: whole lines, written in one piece so that lines of
// several threads never interleave.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace korvane::services {

enum class DiagStream { Out, Err };

/// Writes one line (a line feed is added) to standard error.
void Diag(std::string_view line);
/// Writes one line to standard output.
void DiagOut(std::string_view line);

/// Tests catch the lines here instead of the console; an empty function restores the console.
void SetDiagnosticSink(std::function<void(DiagStream, std::string_view)> sink);

/// An elapsed time in the largest of s, ms, µs and ns in which it is at least 1, with only the
/// fraction digits it needs: 1.5s, 12.25ms, 830µs, 0ns.
std::string FormatElapsed(std::chrono::nanoseconds elapsed);

}  // namespace korvane::services
