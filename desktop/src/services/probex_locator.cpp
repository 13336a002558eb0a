/*
 * Decides which probe tool the program runs. ProbexSearch::System collects the inputs from the
 * environment, the running executable and `which`, and FindProbex turns them into a path by fixed
 * precedence without touching the system except through the given functions. GetProbexPath keeps
 * the first result in a mutex-guarded cell for the whole process.
 */
#include "services/probex_locator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "internal/process/process.hpp"
#include "util/utf8.hpp"

namespace korvane::services {
namespace {

// The path with its last component removed; none for the root. Text only: nothing is resolved.
std::optional<std::string> Parent(const std::string& path) {
  if (path.empty() || path == "/") return std::nullopt;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // With trailing slashes gone, the last slash ends the parent: /a/b/ gives /a, /a gives /, and a
  // name without a slash has no parent.
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string Join(const std::string& base, std::initializer_list<const char*> parts) {
  std::string out = base;
  for (const char* part : parts) {
    // Adds a slash only where one is needed, so that a base of / gives /binaries rather than
    // //binaries.
    if (out.empty() || out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

std::optional<std::string> ExecutablePath() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink adds no terminator and cuts long targets silently, so a completely filled buffer is
  // treated as a failure instead of a possibly shortened path.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::optional<std::string> WhichProbex() {
  probex::process::Result r = probex::process::Run({.argv = {"which", "probex"}, .captureStderr = true});
  // A missing `which`, a non-zero exit and a death by signal all end here as "not found", so the
  // search can go on to the bare name.
  if (!r.Succeeded()) return std::nullopt;
  std::string text(util::TrimUnicodeSpace(util::Utf8Lossy(r.out)));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

ProbexSearch ProbexSearch::System() {
  ProbexSearch s;
  if (const char* env = std::getenv("PROBEX_PATH"); env != nullptr && util::IsValidUtf8(env)) s.envPath = env;
  s.executable = ExecutablePath();
  s.exists = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;  // follows links: a dangling one is absent
  };
  s.which = WhichProbex;
  return s;
}

std::string FindProbex(const ProbexSearch& search) {
  // Returned without an existence check, so a wrong PROBEX_PATH is not replaced by a later
  // candidate.
  if (search.envPath) return *search.envPath;
  if (search.executable) {
    // For /r/a/b/c/app, e is /r/a/b/c, a1 is /r/a/b, a2 is /r/a and a3 is /r. Near the root the
    // chain ends early, and the candidates of missing levels are left out.
    std::optional<std::string> e = Parent(*search.executable);
    std::optional<std::string> a1 = e ? Parent(*e) : std::nullopt;
    std::optional<std::string> a2 = a1 ? Parent(*a1) : std::nullopt;
    std::optional<std::string> a3 = a2 ? Parent(*a2) : std::nullopt;
    std::vector<std::string> candidates;
    // The order of these pushes is the precedence, since the loop below returns the first path
    // that exists.
    if (a3) candidates.push_back(Join(*a3, {"src-desktop", "binaries", "probex"}));
    if (a1) candidates.push_back(Join(*a1, {"Resources", "binaries", "probex"}));
    if (e) candidates.push_back(Join(*e, {"binaries", "probex"}));
    if (a1) candidates.push_back(Join(*a1, {"binaries", "probex"}));
    if (a2) candidates.push_back(Join(*a2, {"binaries", "probex"}));
    if (a3) candidates.push_back(Join(*a3, {"binaries", "probex"}));
    for (const std::string& candidate : candidates) {
      if (search.exists && search.exists(candidate)) return util::Utf8Lossy(candidate);
    }
  }
  if (search.which) {
    if (std::optional<std::string> found = search.which()) return *found;
  }
  return "probex";
}

namespace {

struct PathCell {
  std::mutex mu;
  std::optional<std::string> path;  // guarded by mu
};

PathCell& ProbexPathCell() {
  // Never destroyed: tasks may ask for the path while the process exits.
  static PathCell* cell = new PathCell();
  return *cell;
}

}  // namespace

std::string GetProbexPath() {
  // Filled once by the first search that ends, then never changed.
  PathCell& cell = ProbexPathCell();
  {
    std::lock_guard lock(cell.mu);
    if (cell.path) return *cell.path;
  }
  // Searched without the lock, because it may start a process and wait for it. Several threads may
  // search at once.
  std::string found = FindProbex(ProbexSearch::System());
  std::lock_guard lock(cell.mu);
  // Another thread may have stored its result meanwhile; the first one stays, so all callers get
  // the same path.
  if (!cell.path) cell.path = found;
  return *cell.path;
}

void ResetProbexPathForTesting() {
  PathCell& cell = ProbexPathCell();
  std::lock_guard lock(cell.mu);
  cell.path.reset();
}

}  // namespace korvane::services
