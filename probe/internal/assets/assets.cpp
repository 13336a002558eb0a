/*
 * Locates the external tools the program depends on and describes where they were looked for. A
 * lookup tries the bundled tool folder first and falls back to PATH; both the validation and the
 * tool map are built on that lookup. The folder report works separately, probing directories and
 * recording failures as entries in its result. Nothing is cached, so every call reads the file
 * system again and results can change with the working folder or PATH.
 */
#include "internal/assets/assets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace probex::assets {
namespace fs = std::filesystem;
namespace {

constexpr char kExeSuffix[] = ".exe";

// The length check must come first: for a shorter string the subtraction would wrap and compare
// would throw.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A missing entry sets the error code, and so does one that cannot be reached; both count as
// absent. Links are followed, so a dangling link is absent too.
bool Exists(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

std::string WorkingDir() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

/// The tool in the tool folder under the working folder, then under the executable's folder.
/// Any kind of entry counts. The folder carries Windows builds of the tools named "<tool>.exe";
/// builds for this system have no suffix, so the plain name is looked for right after it.
std::string FindBundledBinary(const std::string& name) {
  // A name "foo" yields "foo.exe" and then "foo"; a name already ending in ".exe" yields just
  // itself.
  std::string exeName = EndsWith(name, kExeSuffix) ? name : name + kExeSuffix;
  std::vector<fs::path> names = {fs::path(kToolDir) / exeName};
  if (exeName != name) names.push_back(fs::path(kToolDir) / name);

  std::vector<fs::path> candidates = names;
  for (const auto& n : names) candidates.push_back(fs::path(GetExecutableDir()) / n);
  for (const auto& candidate : candidates) {
    if (!Exists(candidate)) continue;
    std::error_code ec;
    // Made absolute so that the result still points to the same file if the working folder changes
    // later.
    fs::path abs = fs::absolute(candidate, ec);
    return ec ? candidate.string() : abs.string();
  }
  return "";
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Any one of the three execute bits is enough: 0700 passes, 0644 does not. Folders are excluded
  // because they normally carry these bits as well.
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string StatError(const fs::path& p, const std::error_code& ec) {
  return "stat " + p.string() + ": " + ec.message();
}

/// One group of the folder report: whether `path` exists, its path, whether it is a folder.
bool ReportEntry(std::map<std::string, ReportValue>& out, const std::string& prefix, const std::string& existsKey,
                 const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) {
    // The key is passed separately because the platform group uses an "_exists" name, while the
    // other groups use the bare prefix. On failure no path or folder entry is written.
    out[existsKey] = false;
    out[prefix + "_error"] = StatError(path, ec);
    return false;
  }
  out[existsKey] = true;
  out[prefix + "_path"] = path.string();
  out[prefix + "_is_dir"] = fs::is_directory(st);
  return true;
}

}  // namespace

// Falls back to "." if the link cannot be read. If the target no longer resolves, for example
// because the binary was deleted while running, the folder comes from the raw link text.
std::string GetExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return ".";
  fs::path resolved = fs::canonical(exe, ec);
  if (ec) resolved = exe;
  return resolved.parent_path().string();
}

// Returns an empty string when nothing is found. A name containing a slash skips PATH and is
// checked as it stands, which ValidateAssets relies on to test a path it already has.
std::string LookPath(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  const char* pathEnv = std::getenv("PATH");
  std::string path = pathEnv ? pathEnv : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    // The last entry ends at the string's size, which moves `start` one past it and ends the loop:
    // for "/bin" it goes from 0 to 5.
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    // Relative entries (an empty one means the working folder) would let the folder a command
    // happens to run in decide which program starts; they are not searched.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return "";
}

// A bundled file wins over PATH and only has to exist, whereas a PATH match must be executable.
std::string GetExecutablePath(const std::string& name) {
  std::string bundled = FindBundledBinary(name);
  if (!bundled.empty()) return bundled;
  return LookPath(name);
}

bool IsBundled(const std::string& name) {
  std::string path = GetExecutablePath(name);
  return !path.empty() && path.find("assets") != std::string::npos;
}

// Returns null when every required tool is usable. Problems are collected for all tools first, so
// one message lists them together and tells a missing tool from one that is not executable.
errors::ErrorPtr ValidateAssets() {
  std::vector<std::string> problems;
  for (const char* tool : kRequiredTools) {
    std::string path = GetExecutablePath(tool);
    if (path.empty()) {
      problems.push_back(std::string(tool) + " (未找到)");
    } else if (LookPath(path).empty()) {
      problems.push_back(std::string(tool) + " (路径: " + path + ", 不可执行)");
    }
  }
  if (problems.empty()) return nullptr;
  std::string list;
  for (size_t i = 0; i < problems.size(); ++i) {
    // The first bullet is part of the final message, so separators go only between entries.
    if (i > 0) list += "\n  - ";
    list += problems[i];
  }
  return errors::New("缺少必要的依赖文件:\n  - " + list + "\n\n请参考 assets/README.md 安装依赖");
}

std::map<std::string, std::string> GetAssetInfo() {
  std::map<std::string, std::string> info;
  for (const char* tool : kRequiredTools) {
    std::string path = GetExecutablePath(tool);
    info[tool] = path.empty() ? "未找到" : path;
  }
  // Fixed labels, matching the windows/amd64 folder that GetAssetsDirInfo inspects.
  info["platform"] = "windows";
  info["arch"] = "amd64";
  info["executable_dir"] = GetExecutableDir();
  info["working_dir"] = WorkingDir();
  return info;
}

std::map<std::string, ReportValue> GetAssetsDirInfo() {
  std::map<std::string, ReportValue> info;
  ReportEntry(info, "current_dir_assets", "current_dir_assets", fs::path(WorkingDir()) / "assets");
  ReportEntry(info, "exec_dir_assets", "exec_dir_assets", fs::path(GetExecutableDir()) / "assets");

  fs::path platformDir = fs::path(GetExecutableDir()) / "assets" / "windows" / "amd64";
  if (!ReportEntry(info, "platform_assets", "platform_assets_exists", platformDir)) return info;
  std::vector<std::string> names;
  std::error_code ec;
  // The error-code forms keep a failed listing from throwing. The error is checked again after the
  // loop, so a partly read folder yields no count or names.
  for (fs::directory_iterator it(platformDir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return info;
  // Directory order is unspecified; sorting makes the report repeatable.
  std::sort(names.begin(), names.end());
  // The count has to be taken before the list is moved into the map.
  info["platform_assets_file_count"] = static_cast<std::int64_t>(names.size());
  info["platform_assets_files"] = std::move(names);
  return info;
}

}  // namespace probex::assets
