#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

namespace korvane::shell {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kAnswer[] = "ok\n";

std::optional<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

/// Listens at `path`, where a copy that ended without cleaning up may have left its socket.
os::Fd Listen(const std::string& path) {
  std::optional<sockaddr_un> address = SocketAddress(path);
  if (!address) return {};
  os::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ::unlink(path.c_str());  // only the lock's holder comes here
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    return {};
  }
  return fd;
}

enum class Asked { Answered, NotListening, Silent };

/// Asks the copy listening at `path` to present its window and waits for its answer until
/// `deadline`.
Asked AskRunningCopy(const std::string& path, Clock::time_point deadline) {
  std::optional<sockaddr_un> address = SocketAddress(path);
  if (!address) return Asked::Silent;  // too long a path: no copy listens there
  os::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0) {
    return Asked::NotListening;
  }
  std::string got;
  while (got.size() < std::strlen(kAnswer)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd.get(), POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) == 0) return Asked::Silent;
    char buffer[8];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Asked::NotListening;  // it ended without answering: the lock may be free
    got.append(buffer, static_cast<size_t>(n));
  }
  return got == kAnswer ? Asked::Answered : Asked::Silent;
}

}  // namespace

InstanceClaim ClaimInstance(const std::string& folder, int answerWithinMs) {
  InstanceClaim claim;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || ::chmod(folder.c_str(), 0700) != 0) {
    claim.error = "cannot make " + folder + " private: " + (ec ? ec.message() : std::strerror(errno));
    return claim;  // unusable
  }
  const std::string lockPath = folder + "/instance.lock";
  const std::string socketPath = folder + "/instance.sock";
  const auto deadline = Clock::now() + std::chrono::milliseconds(answerWithinMs);
  for (;;) {
    os::Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) {
      claim.error = "cannot open " + lockPath + ": " + std::strerror(errno);
      return claim;
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      claim.outcome = InstanceClaim::Outcome::First;
      claim.requests = Listen(socketPath);
      claim.lock = std::move(lock);
      return claim;
    }
    switch (AskRunningCopy(socketPath, deadline)) {
      case Asked::Answered: claim.outcome = InstanceClaim::Outcome::HandedOver; return claim;
      case Asked::Silent:
        claim.outcome = InstanceClaim::Outcome::Unanswered;
        claim.error = "it did not answer";
        return claim;
      case Asked::NotListening: break;  // it has the lock but not yet its socket, or is ending: look again
    }
    if (Clock::now() >= deadline) {
      claim.outcome = InstanceClaim::Outcome::Unanswered;
      claim.error = "it does not listen at " + socketPath;
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void AnswerLaterStarts(int requests, const std::function<void()>& present) {
  bool presented = false;
  for (;;) {
    os::Fd start(::accept4(requests, nullptr, nullptr, SOCK_CLOEXEC));
    if (!start.valid()) {
      if (errno == EINTR) continue;
      return;  // no more waiting (the socket does not block)
    }
    if (!presented) present();
    presented = true;
    [[maybe_unused]] auto n = ::send(start.get(), kAnswer, std::strlen(kAnswer), MSG_NOSIGNAL);
  }
}

}  // namespace korvane::shell
