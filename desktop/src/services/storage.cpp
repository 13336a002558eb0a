#include "services/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "json/writer.hpp"
#include "os/fd.hpp"
#include "os/home_dir.hpp"
#include "util/utf8.hpp"

namespace korvane::storage {
namespace {

using json::F;

}  // namespace

const json::RecordTable<AuthStorage>& AuthStorage::Table() {
  static const auto* table = new json::RecordTable<AuthStorage>{
      "AuthStorage",
      {F<&AuthStorage::token>("token"), F<&AuthStorage::nick_name>("nick_name"),
       F<&AuthStorage::expire_time>("expire_time"), F<&AuthStorage::login_time>("login_time")}};
  return *table;
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Result<std::filesystem::path> GetTokenFile() {
  const std::optional<std::string> home = os::HomeDir();
  if (!home) return AppError::Config("无法获取用户目录");
  const std::filesystem::path dir = std::filesystem::path(*home) / ".veltrane";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    // The cause is named, not the missing folder it leads to below.
    if (ec) return IoError::FromErrno(ec.value());
    // The folder holds the login token: owner only from the start.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return IoError::FromErrno(errno);
  }
  return dir / "auth_token.json";
}

Status SaveAuth(const api::VerifyData& data, std::int64_t now) {
  auto file = GetTokenFile();
  if (!file) return file.error();
  const AuthStorage record{data.token, data.nick_name, data.expire_time, now};
  const std::string text = json::WritePretty(json::ToJson(record));

  // Written beside the old file and renamed over it, so a reader never sees half a file and the
  // token never sits in a file with wider rights.
  std::string tmpl = file.value().string() + ".XXXXXX";
  os::Fd fd(::mkstemp(tmpl.data()));  // mode 0600
  if (!fd.valid()) return IoError::FromErrno(errno);
  Status written = Unit{};
  if (!os::WriteAll(fd.get(), text)) written = IoError::FromErrno(errno);
  if (written && ::fsync(fd.get()) != 0) written = IoError::FromErrno(errno);
  if (written) {
    if (int err = fd.Close()) written = IoError::FromErrno(err);
  }
  if (written && ::rename(tmpl.c_str(), file.value().c_str()) != 0) written = IoError::FromErrno(errno);
  if (!written) ::unlink(tmpl.c_str());
  return written;
}

Result<api::VerifyData> LoadAuth(std::int64_t now) {
  auto file = GetTokenFile();
  if (!file) return file.error();
  const std::string path = file.value().string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return AppError::Config("未找到登录信息");

  // A FIFO, a device or a huge file in its place is an unreadable file, not a hang or an abort.
  std::string text;
  if (int err = os::ReadSmallRegularFile(path, &text)) return IoError::FromErrno(err);
  if (!util::IsValidUtf8(text)) return IoError::Other("InvalidData", "stream did not contain valid UTF-8");

  auto record = json::FromText<AuthStorage>(text);
  if (!record) return record.error();
  const AuthStorage& a = record.value();
  // Signed 64-bit difference, wrapping on overflow.
  const auto elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(now) -
                                                 static_cast<std::uint64_t>(a.login_time));
  if (elapsed < a.expire_time) return api::VerifyData{a.expire_time, a.nick_name, a.token};
  ::unlink(path.c_str());
  return AppError::Config("登录已过期，请重新登录");
}

Status ClearAuth() {
  auto file = GetTokenFile();
  if (!file) return file.error();
  struct stat st {};
  if (::stat(file.value().c_str(), &st) != 0) return Unit{};
  if (::unlink(file.value().c_str()) != 0) return IoError::FromErrno(errno);
  return Unit{};
}

}  // namespace korvane::storage
