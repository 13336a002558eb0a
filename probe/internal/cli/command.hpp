#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.hpp"

namespace probex::cli {

/// One flag: a boolean or a text bound to a variable owned by the caller.
struct Flag {
  std::string name;
  char shorthand = 0;
  bool isBool = false;
  std::string usage;
  std::string defValue;
  bool* boolTarget = nullptr;
  std::string* textTarget = nullptr;
  bool changed = false;
};

/// An ordered set of flags; flags keep their address once added.
class FlagSet {
 public:
  void Bool(bool* target, std::string name, char shorthand, bool def, std::string usage);
  void String(std::string* target, std::string name, char shorthand, std::string def, std::string usage);
  Flag* Lookup(std::string_view name) const;
  Flag* LookupShort(char shorthand) const;
  std::vector<Flag*> All() const;
  bool Empty() const { return flags_.empty(); }

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

/// Where commands read and write: the process's streams, or a test's.
struct IO {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

class Command;
using RunFn = std::function<errors::ErrorPtr(Command& cmd, const std::vector<std::string>& args)>;
using ArgsFn = std::function<errors::ErrorPtr(const Command& cmd, const std::vector<std::string>& args)>;

/// Accepts no positional argument: "unknown command %q for %q".
ArgsFn NoArgs();
/// Accepts exactly n: "accepts %d arg(s), received %d".
ArgsFn ExactArgs(int n);
/// Accepts any number.
ArgsFn ArbitraryArgs();

/// A command of the tree: its texts, flags, argument check and action. Flags may stand before
/// or after the sub-command names; persistent flags reach every sub-command unless one of its
/// own flags has the same name. Help (`--help`/`-h`, `help`) and `--version` are generated.
class Command {
 public:
  std::string use;         ///< first word is the name: "set-token <token>"
  std::string shortText;   ///< one line for command lists
  std::string longText;    ///< shown at the top of the help
  std::string example;     ///< shown under "Examples:"
  std::string version;     ///< root only: enables --version
  ArgsFn args;             ///< null: a root with sub-commands refuses unknown words, others accept any
  RunFn run;               ///< null: the command only groups others and prints its help
  RunFn persistentPreRun;  ///< runs before the action of this command and its descendants

  FlagSet& Flags() { return local_; }
  FlagSet& PersistentFlags() { return persistent_; }

  /// Adds a sub-command and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);

  std::string Name() const;
  std::string CommandPath() const;
  std::string UseLine() const;
  std::string UsageString();
  std::string HelpString();
  Command* Parent() const { return parent_; }
  Command& Root();

  /// The streams of the running tree.
  IO& io();

  /// Looks a flag up as the parser sees it on this command (own flags first, then inherited).
  Flag* LookupFlag(std::string_view name);

  /// Runs the tree on the words after the program name; returns the exit status (0 or 1).
  /// Errors are written as "Error: <text>" followed by the usage (or a "Run ... --help" hint).
  int Execute(const std::vector<std::string>& words, IO io);

 private:
  struct Found {
    Command* cmd = nullptr;
    std::vector<std::string> rest;  ///< the words without the command names
    errors::ErrorPtr err;
  };
  Found Find(std::vector<std::string> words);
  errors::ErrorPtr ParseFlags(const std::vector<std::string>& words, std::vector<std::string>* positional);
  std::vector<Flag*> MergedFlags();
  std::vector<Flag*> InheritedFlags();
  std::vector<Flag*> LocalFlagsForHelp();
  std::vector<Command*> SortedChildren() const;
  bool HasSubCommands() const { return !children_.empty(); }
  void AddGeneratedFlags();
  void AddHelpCommand();

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet local_;
  FlagSet persistent_;
  bool helpFlag_ = false;
  bool versionFlag_ = false;
  IO* io_ = nullptr;
};

}  // namespace probex::cli
