#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "error/app_error.hpp"

namespace korvane::services {

/// How long a configuration run of the probe tool may take before it is killed, so that a hung
/// tool can never keep the window from opening.
inline constexpr std::chrono::seconds kProbexConfigTimeout{10};

/// Runs `probex config set-api-host -- <host>` once (host unchanged, empty too) and waits for it.
Status SetProbexApiHost(const std::string& host, const std::string& probexPath,
                        std::chrono::milliseconds timeout = kProbexConfigTimeout);
Status SetProbexApiHost(const std::string& host);

/// Runs `probex config set-token -` with the token on the tool's standard input, so that it never
/// shows on a command line.
Status SetProbexToken(const std::string& token, const std::string& probexPath,
                      std::chrono::milliseconds timeout = kProbexConfigTimeout);
Status SetProbexToken(const std::string& token);

/// The API host the probe tool gets for an API_ENV value: production for "prod" or unset (or not
/// valid text), development for anything else, the empty text included. The chosen server's
/// base URL (`prodBase` or `devBase`, from API_PROD_BASE_URL / API_DEV_BASE_URL) wins when it is
/// set, so a desktop pointed at another server sends the probe's lookups and token there too.
std::string ProbexApiHostFor(const std::optional<std::string>& apiEnv,
                             const std::optional<std::string>& prodBase = std::nullopt,
                             const std::optional<std::string>& devBase = std::nullopt);

/// The API host chosen by API_ENV and the base-URL settings of the environment.
std::string AutoProbexApiHost();

/// Points the probe tool at the API host chosen by API_ENV and the base-URL settings.
Status AutoSetProbexApiHost();

/// The start-up warning when the probe tool's API host could not be set; start-up goes on.
void WarnProbexHostFailed(const AppError& error, std::ostream& err);

}  // namespace korvane::services
