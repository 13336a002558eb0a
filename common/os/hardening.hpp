#pragma once

// Process-wide protections a program sets at start-up, before any thread starts.

namespace korvane::os {

/// Keeps this process's memory (tokens included) out of core dumps and away from ptrace by
/// other processes of the same user.
void DisableCoreDumps();

/// Ignores SIGPIPE in this process, so a child that exits early cannot kill us through a
/// write to its closed standard input. Safe to call more than once.
void IgnoreSigpipe();

}  // namespace korvane::os
