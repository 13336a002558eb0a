#include "internal/config/config.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <korvane/build_settings.hpp>

#include "os/fd.hpp"
#include "pkg/json/writer.hpp"

namespace probex::config {
namespace {

using errors::ErrorPtr;

std::string SysError(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// mkdir -p with 0755 for every folder it creates.
bool MakeDirs(const std::string& dir) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string Dirname(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes `content` to `path` through a private temporary file in the same folder, so the
// token is never readable by others and a crash never leaves a half-written file.
ErrorPtr WriteFileAtomically(const std::string& path, const std::string& content) {
  std::string tmp = Dirname(path) + "/.probex.json.XXXXXX";
  int fd = ::mkstemp(tmp.data());  // created 0600
  // Failures name the file the user knows of, not the temporary one.
  if (fd < 0) return errors::New(SysError("open", path, errno));
  bool ok = ::fchmod(fd, 0600) == 0;
  ok = ok && korvane::os::WriteAll(fd, content);
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return errors::New(SysError("write", path, saved));
  }
  return nullptr;
}

/// Takes an exclusive advisory lock on `path` (created 0600) for as long as it lives, so that
/// read-change-write rounds of several processes do not lose each other's changes.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // Without a lock file (a read-only folder) the write that follows fails on its own.
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

const std::string& DefaultAPIHost() {
  static const std::string* host = new std::string(korvane::build::kApiProdOrigin);
  return *host;
}

std::string Config::ConfigPathLocked() {
  if (!configPath_.empty()) return configPath_;
  std::optional<std::string> home = homeDir_ ? homeDir_() : std::nullopt;
  if (!home || home->empty()) return "probex.json";
  std::string dir = *home + "/.probex";
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    if (!MakeDirs(dir)) return "probex.json";
  }
  return dir + "/probex.json";
}

ErrorPtr Config::LoadLocked() {
  std::string path = ConfigPathLocked();
  std::string content;
  if (int err = korvane::os::ReadSmallRegularFile(path, &content)) {
    if (err == ENOENT) {
      defaultToken_.clear();
      configPath_ = path;
      return nullptr;
    }
    return errors::Wrapf("读取配置文件失败: ", errors::New(SysError("open", path, err)));
  }

  json::Value doc = json::Value::parse(content, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) {
    return errors::Wrapf("解析配置文件失败: ",
                         errors::New(doc.is_discarded() ? "invalid JSON" : "json: the file does not hold an object"));
  }
  std::string token = defaultToken_;
  std::string host = apiHost_;
  for (auto [key, field] : {std::pair{"default_token", &token}, std::pair{"api_host", &host}}) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return errors::Wrapf("解析配置文件失败: ", errors::New(std::string("json: cannot unmarshal ") + it->type_name() +
                                                             " into field " + key + " of type string"));
    }
    *field = it->get<std::string>();
  }
  defaultToken_ = std::move(token);
  apiHost_ = std::move(host);
  configPath_ = path;
  return nullptr;
}

ErrorPtr Config::SaveLocked() {
  std::string path = ConfigPathLocked();
  json::Value doc = json::Value::object();
  doc["default_token"] = defaultToken_;
  doc["api_host"] = apiHost_;
  std::string text, err;
  if (!json::Encode(doc, json::Style::Indented, &text, &err)) {
    return errors::Wrapf("序列化配置失败: ", errors::New(err));
  }
  if (ErrorPtr e = WriteFileAtomically(path, text)) return errors::Wrapf("写入配置文件失败: ", e);
  return nullptr;
}

std::string Config::HostOrDefaultLocked() const { return apiHost_.empty() ? DefaultAPIHost() : apiHost_; }

std::string Config::GetConfigPath() {
  std::lock_guard lock(mu_);
  return ConfigPathLocked();
}

ErrorPtr Config::Load() {
  std::lock_guard lock(mu_);
  return LoadLocked();
}

ErrorPtr Config::Save() {
  std::lock_guard lock(mu_);
  return SaveLocked();
}

ErrorPtr Config::UpdateLocked(const std::function<void()>& change) {
  std::string path = ConfigPathLocked();
  FileLock lock(path + ".lock");
  // What another process wrote meanwhile is kept; a file that cannot be read changes nothing here.
  LoadLocked();
  change();
  return SaveLocked();
}

ErrorPtr Config::SetDefaultToken(const std::string& token) {
  std::lock_guard lock(mu_);
  return UpdateLocked([&] { defaultToken_ = token; });
}

ErrorPtr Config::ClearDefaultToken() { return SetDefaultToken(""); }

ErrorPtr Config::SetAPIHost(const std::string& host) {
  std::lock_guard lock(mu_);
  return UpdateLocked([&] { apiHost_ = host; });
}

std::string Config::GetDefaultToken() {
  std::lock_guard lock(mu_);
  LoadLocked();
  return defaultToken_;
}

std::string Config::GetAPIHost() {
  std::lock_guard lock(mu_);
  LoadLocked();
  return HostOrDefaultLocked();
}

std::string Config::GetAPIEndpoint() {
  std::lock_guard lock(mu_);
  LoadLocked();
  return HostOrDefaultLocked() + kSkuPath;
}

std::string Config::DefaultToken() {
  std::lock_guard lock(mu_);
  return defaultToken_;
}

std::string Config::APIHost() {
  std::lock_guard lock(mu_);
  return apiHost_;
}

Config& GetConfig() {
  // Never destroyed: tasks may read it while the process exits.
  static Config* config = [] {
    auto* c = new Config();
    c->Load();
    return c;
  }();
  return *config;
}

std::string ResolveToken(const std::string& flagValue, Config& config) {
  if (!flagValue.empty()) return flagValue;
  if (const char* env = std::getenv("PROBEX_TOKEN"); env && *env) return env;
  return config.GetDefaultToken();
}

}  // namespace probex::config
