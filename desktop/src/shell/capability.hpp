#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane::shell {

/// The main window's capability: the framework operations its page may call, by their full
/// names ("plugin:event|listen"). The program's own commands need no grant.
class Capability {
 public:
  /// The grant of the window "main": 107 operations, no scopes, nothing denied.
  static const Capability& MainWindow();

  explicit Capability(std::span<const std::string_view> granted) : granted_(granted) {}

  bool Allows(std::string_view operation) const;
  std::span<const std::string_view> Granted() const { return granted_; }

 private:
  std::span<const std::string_view> granted_;
};

/// Whether a name calls a framework operation rather than one of the program's commands.
bool IsFrameworkOperation(std::string_view name);

/// The refusal of an operation the capability does not grant.
std::string AclDeniedText(std::string_view operation);

/// The opener's own rule for open: "mailto:", "tel:", "http://" or "https://", then at least one
/// word character, then at least one further character.
bool OpenerAllows(std::string_view target);

}  // namespace korvane::shell
