/*
 * Runs a tree of commands with flags and generated help. Execute, called on the root, adds the
 * help command and flags, lets Find follow the words down to a command, and has ParseFlags split
 * the remaining words into flag values and positional words. The argument check, the nearest
 * pre-run hook and the command's run function then follow in that order. Flag values are written
 * straight into variables given at registration, which is where callbacks find them. A command
 * also sees the persistent flags of its ancestors, and a nearer flag hides a farther one of the
 * same name.
 */
#include "internal/cli/command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>

namespace probex::cli {
namespace {

using errors::ErrorPtr;

// Least width of the command-name column in usage texts; a longer name widens it.
constexpr size_t kMinNamePadding = 11;

// For a blank or empty text find_last_not_of gives npos, and adding 1 wraps it to 0, so everything
// is erased.
std::string TrimTrailingWhitespace(std::string s) {
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

// A text in double quotes with Go-style escapes, for parser messages ("%q").
std::string Quote(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned so that the bytes of UTF-8 text, 0x80 and up, do not turn negative and get
  // escaped as control characters.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02x}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Takes just the spellings listed, so "yes" or "tRUE" is refused. On refusal *out is left unset,
// and the caller must not read it.
bool ParseBool(std::string_view v, bool* out) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), v) != std::end(kTrue)) {
    *out = true;
    return true;
  }
  if (std::find(std::begin(kFalse), std::end(kFalse), v) != std::end(kFalse)) {
    *out = false;
    return true;
  }
  return false;
}

std::string FlagDisplayName(const Flag& f) {
  return f.shorthand ? fmt::format("-{}, --{}", f.shorthand, f.name) : "--" + f.name;
}

// Stores a value through the target that matches the flag's kind; the other target pointer is
// null. A refused boolean leaves both the target and the changed mark as they were.
ErrorPtr SetFlag(Flag& f, const std::string& value) {
  if (f.isBool) {
    bool b;
    if (!ParseBool(value, &b)) {
      return errors::New(fmt::format("invalid argument {} for {} flag: strconv.ParseBool: parsing {}: invalid syntax",
                                     Quote(value), Quote(FlagDisplayName(f)), Quote(value)));
    }
    *f.boolTarget = b;
  } else {
    *f.textTarget = value;
  }
  f.changed = true;
  return nullptr;
}

// Flag lines with their usage texts starting in one column, names sorted.
std::string FlagUsages(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const Flag* f : flags) {
    // Both forms put the "--" after six characters, so long names line up with or without a
    // shorthand.
    std::string left = f->shorthand ? fmt::format("  -{}, --{}", f->shorthand, f->name) : "      --" + f->name;
    if (!f->isBool) left += " string";
    std::string usage = f->usage;
    // Only a text flag with a non-empty default shows it; a boolean's default is not printed, even
    // when it is true.
    if (!f->isBool && !f->defValue.empty()) usage += " (default " + Quote(f->defValue) + ")";
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), std::move(usage));
  }
  std::string out;
  for (auto& [left, usage] : lines) {
    out += left;
    // The longest left part gets three spaces and shorter ones more: with a width of 12, a part of
    // 10 characters gets 5.
    out.append(width - left.size() + 3, ' ');
    out += usage;
    out += '\n';
  }
  return out;
}

// Whether a word that starts a flag takes the next word as its value, as the command-finding
// step sees it: texts do, booleans do not, unknown long flags without "=" are assumed to.
bool ConsumesNext(const std::string& s, const std::vector<Flag*>& flags) {
  if (s.find('=') != std::string::npos) return false;
  auto find = [&](auto pred) { return std::find_if(flags.begin(), flags.end(), pred); };
  if (s.rfind("--", 0) == 0) {
    std::string name = s.substr(2);
    auto it = find([&](const Flag* f) { return f->name == name; });
    return it == flags.end() || !(*it)->isBool;
  }
  // Only a single shorthand such as -t can claim the next word here, and an unknown one is assumed
  // to. A longer cluster counts as one complete word.
  if (s.size() == 2 && s[0] == '-') {
    auto it = find([&](const Flag* f) { return f->shorthand == s[1]; });
    return it == flags.end() || !(*it)->isBool;
  }
  return false;
}

}  // namespace

// Writes the default at once, so the variable is valid even if no words are ever parsed. The
// pointer is kept, so the target must outlive the flag set.
void FlagSet::Bool(bool* target, std::string name, char shorthand, bool def, std::string usage) {
  *target = def;
  flags_.push_back(std::make_unique<Flag>(
      Flag{std::move(name), shorthand, true, std::move(usage), def ? "true" : "false", target, nullptr, false}));
}

// Same contract as Bool. The default is copied into the target first, because it is then moved
// into the flag.
void FlagSet::String(std::string* target, std::string name, char shorthand, std::string def, std::string usage) {
  *target = def;
  flags_.push_back(std::make_unique<Flag>(
      Flag{std::move(name), shorthand, false, std::move(usage), std::move(def), nullptr, target, false}));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

// A flag without a shorthand stores 0 here, so look up real letters only.
Flag* FlagSet::LookupShort(char shorthand) const {
  for (const auto& f : flags_) {
    if (f->shorthand == shorthand) return f.get();
  }
  return nullptr;
}

std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  return out;
}

ArgsFn NoArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) -> ErrorPtr {
    if (!args.empty()) {
      return errors::New(fmt::format("unknown command {} for {}", Quote(args[0]), Quote(cmd.CommandPath())));
    }
    return nullptr;
  };
}

ArgsFn ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> ErrorPtr {
    if (static_cast<int>(args.size()) != n) {
      return errors::New(fmt::format("accepts {} arg(s), received {}", n, args.size()));
    }
    return nullptr;
  };
}

ArgsFn ArbitraryArgs() {
  return [](const Command&, const std::vector<std::string>&) -> ErrorPtr { return nullptr; };
}

// The child keeps a plain pointer to this command, so a parent must stay at its address once it
// has children. The returned reference survives later additions because each child is allocated
// separately.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// "battery [UDID]" gives "battery"; without a space find returns npos and the whole text is the
// name.
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const { return parent_ ? parent_->CommandPath() + " " + Name() : Name(); }

Command& Command::Root() { return parent_ ? parent_->Root() : *this; }

// Only the command on which Execute was called holds the streams, and they belong to that call's
// parameter. Use this from callbacks while Execute is running, and call Execute on the root.
IO& Command::io() { return *Root().io_; }

std::vector<Command*> Command::SortedChildren() const {
  std::vector<Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  std::sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

// Walks from the parent upwards and keeps the first flag of each name, so the nearest ancestor
// wins. Checking out as well as the command's own sets is what hides the farther ones.
std::vector<Flag*> Command::InheritedFlags() {
  std::vector<Flag*> out;
  auto shadowed = [&](const Flag* f) {
    if (local_.Lookup(f->name) || persistent_.Lookup(f->name)) return true;
    return std::any_of(out.begin(), out.end(), [&](const Flag* o) { return o->name == f->name; });
  };
  for (Command* p = parent_; p; p = p->parent_) {
    for (Flag* f : p->persistent_.All()) {
      if (!shadowed(f)) out.push_back(f);
    }
  }
  return out;
}

// The command's own flags, local and persistent; if a name is in both sets, the local one is kept.
std::vector<Flag*> Command::LocalFlagsForHelp() {
  std::vector<Flag*> out = local_.All();
  for (Flag* f : persistent_.All()) {
    if (!local_.Lookup(f->name)) out.push_back(f);
  }
  return out;
}

std::vector<Flag*> Command::MergedFlags() {
  std::vector<Flag*> out = LocalFlagsForHelp();
  for (Flag* f : InheritedFlags()) out.push_back(f);
  return out;
}

Flag* Command::LookupFlag(std::string_view name) {
  for (Flag* f : MergedFlags()) {
    if (f->name == name) return f;
  }
  return nullptr;
}

std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  // Every command has at least its help flag.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::UsageString() {
  std::string s = "Usage:";
  if (run) s += "\n  " + UseLine();
  if (HasSubCommands()) s += "\n  " + CommandPath() + " [command]";
  if (!example.empty()) s += "\n\nExamples:\n" + example;
  if (HasSubCommands()) {
    size_t padding = kMinNamePadding;
    for (const auto& c : children_) padding = std::max(padding, c->Name().size());
    s += "\n\nAvailable Commands:";
    for (const Command* c : SortedChildren()) {
      std::string name = c->Name();
      // With a padding of 11, "battery" gets 4 fill spaces and then the separating one.
      s += "\n  " + name + std::string(padding - name.size(), ' ') + " " + c->shortText;
    }
  }
  if (auto local = LocalFlagsForHelp(); !local.empty()) {
    s += "\n\nFlags:\n" + TrimTrailingWhitespace(FlagUsages(local));
  }
  if (auto inherited = InheritedFlags(); !inherited.empty()) {
    s += "\n\nGlobal Flags:\n" + TrimTrailingWhitespace(FlagUsages(inherited));
  }
  if (HasSubCommands()) {
    s += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return s + "\n";
}

// Prefers the long text over the short one. A command with neither a run function nor children has
// no usage part.
std::string Command::HelpString() {
  std::string head = TrimTrailingWhitespace(longText.empty() ? shortText : longText);
  std::string s = head.empty() ? std::string() : head + "\n\n";
  if (run || HasSubCommands()) s += UsageString();
  return s;
}

void Command::AddGeneratedFlags() {
  if (!local_.Lookup("help")) {
    // A command that already uses -h for a local flag keeps it, and its help flag is then
    // reachable only as --help; 0 stands for no shorthand.
    local_.Bool(&helpFlag_, "help", local_.LookupShort('h') ? 0 : 'h', false, "help for " + Name());
  }
  if (!parent_ && !version.empty() && !local_.Lookup("version")) {
    local_.Bool(&versionFlag_, "version", 0, false, "version for " + Name());
  }
  for (auto& c : children_) c->AddGeneratedFlags();
}

// A "help" child that already exists is kept, which also makes a repeated call harmless.
void Command::AddHelpCommand() {
  if (!HasSubCommands()) return;
  for (const auto& c : children_) {
    if (c->Name() == "help") return;
  }
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->shortText = "Help about any command";
  help->longText = "Help provides help for any command in the application.\nSimply type " + Name() +
                   " help [path to command] for full details.";
  // Looks the words up from the root, so "help battery" shows that command's help and no words
  // show the root's. An unknown topic goes to the error stream but returns null, so the exit code
  // is still 0.
  help->run = [](Command& self, const std::vector<std::string>& words) -> ErrorPtr {
    Command& root = self.Root();
    Found found = root.Find(words);
    if (!found.cmd || found.err) {
      std::string topics;
      for (size_t i = 0; i < words.size(); ++i) topics += (i ? " `" : "`") + words[i] + "`";
      self.io().err << "Unknown help topic [" << topics << "]\n" << root.UsageString();
      return nullptr;
    }
    self.io().out << found.cmd->HelpString();
    return nullptr;
  };
  AddCommand(std::move(help));
}

// Takes command names out of the words and leaves everything else in order. From the root,
// {"battery", "--json", "X"} ends at battery with {"--json", "X"}: X matches no child, so it stays
// as an argument.
Command::Found Command::Find(std::vector<std::string> words) {
  Command* cmd = this;
  for (;;) {
    // Gathered anew at each level, because the known flags decide which words are values and so
    // cannot be command names.
    std::vector<Flag*> flags = cmd->MergedFlags();
    // The first word that is neither a flag nor a flag's value names the next sub-command.
    size_t pos = 0;
    std::optional<size_t> word;
    while (pos < words.size()) {
      const std::string& s = words[pos];
      // Words after "--" are not considered as command names.
      if (s == "--") break;
      if (s.size() > 1 && s[0] == '-') {
        pos += ConsumesNext(s, flags) ? 2 : 1;
        continue;
      }
      word = pos;
      break;
    }
    if (!word) break;
    Command* next = nullptr;
    for (const auto& c : cmd->children_) {
      if (c->Name() == words[*word]) next = c.get();
    }
    if (!next) {
      // A root with sub-commands takes no words of its own.
      if (!cmd->parent_ && cmd->HasSubCommands() && !cmd->args) {
        return {cmd, words,
                errors::New(fmt::format("unknown command {} for {}", Quote(words[*word]), Quote(cmd->CommandPath())))};
      }
      break;
    }
    // Removes only the name, so flags written before it are still there for ParseFlags, which
    // checks them against the final command.
    words.erase(words.begin() + static_cast<long>(*word));
    cmd = next;
  }
  return {cmd, std::move(words), nullptr};
}

// Sets flags as it meets them: a repeated flag keeps its last value, and flags set before a bad
// word stay set. Words after "--" become positional untouched.
ErrorPtr Command::ParseFlags(const std::vector<std::string>& words, std::vector<std::string>* positional) {
  std::vector<Flag*> flags = MergedFlags();
  auto byName = [&](std::string_view n) -> Flag* {
    for (Flag* f : flags)
      if (f->name == n) return f;
    return nullptr;
  };
  auto byShort = [&](char c) -> Flag* {
    for (Flag* f : flags)
      if (f->shorthand == c) return f;
    return nullptr;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& s = words[i];
    if (s == "--") {
      positional->insert(positional->end(), words.begin() + static_cast<long>(i) + 1, words.end());
      return nullptr;
    }
    if (s.size() < 2 || s[0] != '-') {
      positional->push_back(s);
      continue;
    }
    if (s[1] == '-') {
      std::string body = s.substr(2);
      // Refuses forms such as "---x" and "--=x", which leave no usable name.
      if (body.empty() || body[0] == '-' || body[0] == '=') return errors::New("bad flag syntax: " + s);
      size_t eq = body.find('=');
      std::string name = body.substr(0, eq);
      Flag* f = byName(name);
      if (!f) return errors::New("unknown flag: --" + name);
      std::string value;
      // An "=" settles the value, even an empty one as in "--name=". Without it a boolean does not
      // take the next word, so in "--json false" the word "false" becomes positional.
      if (eq != std::string::npos) {
        value = body.substr(eq + 1);
      } else if (f->isBool) {
        value = "true";
      } else if (i + 1 < words.size()) {
        // The next word is taken whatever it looks like, even if it begins with "-".
        value = words[++i];
      } else {
        return errors::New("flag needs an argument: --" + name);
      }
      if (ErrorPtr err = SetFlag(*f, value)) return err;
      continue;
    }
    // One or more shorthands: -v, -vq, -tvalue, -t value, -v=false.
    std::string shorts = s.substr(1);
    for (size_t k = 0; k < shorts.size(); ++k) {
      char c = shorts[k];
      Flag* f = byShort(c);
      if (!f) return errors::New(fmt::format("unknown shorthand flag: '{}' in -{}", c, shorts));
      std::string rest = shorts.substr(k + 1);
      std::string value;
      // For "-vq=false" with two booleans, v sees "q=false" and becomes true; q then sees
      // "=false", takes "false", and moving k to the end stops the loop.
      if (!rest.empty() && rest[0] == '=') {
        value = rest.substr(1);
        k = shorts.size();
      } else if (f->isBool) {
        value = "true";
      } else if (!rest.empty()) {
        // The rest of the cluster is the value: "-tabc" gives t the text "abc".
        value = rest;
        k = shorts.size();
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        return errors::New(fmt::format("flag needs an argument: '{}' in -{}", c, shorts));
      }
      if (ErrorPtr err = SetFlag(*f, value)) return err;
    }
  }
  return nullptr;
}

int Command::Execute(const std::vector<std::string>& words, IO io) {
  io_ = &io;
  // Comes before the generated flags so that the new help command gets its own --help as well.
  AddHelpCommand();
  AddGeneratedFlags();

  Found found = Find(words);
  Command& cmd = *found.cmd;
  if (found.err) {
    io.err << "Error: " << found.err->Text() << "\n"
           << "Run '" << cmd.CommandPath() << " --help' for usage.\n";
    return 1;
  }
  auto fail = [&](const ErrorPtr& err) {
    io.err << "Error: " << err->Text() << "\n" << cmd.UsageString() << "\n";
    return 1;
  };

  std::vector<std::string> positional;
  if (ErrorPtr err = cmd.ParseFlags(found.rest, &positional)) return fail(err);
  // Checked after parsing but before the argument check: --help works with a wrong number of
  // words, while an unknown flag beside it is still an error.
  if (Flag* help = cmd.LookupFlag("help"); help && *help->boolTarget) {
    io.out << cmd.HelpString();
    return 0;
  }
  if (&cmd == this && versionFlag_) {
    io.out << Name() << " version " << version << "\n";
    return 0;
  }
  // A command that only groups others shows its help and counts as a success.
  if (!cmd.run) {
    io.out << cmd.HelpString();
    return 0;
  }
  if (cmd.args) {
    if (ErrorPtr err = cmd.args(cmd, positional)) return fail(err);
  }
  // Only the nearest hook runs, starting with the command itself, so a hook on a sub-command
  // replaces its ancestors' hooks. It is handed the command being run, not the one that owns the
  // hook.
  for (Command* c = &cmd; c; c = c->parent_) {
    if (c->persistentPreRun) {
      if (ErrorPtr err = c->persistentPreRun(cmd, positional)) return fail(err);
      break;
    }
  }
  if (ErrorPtr err = cmd.run(cmd, positional)) return fail(err);
  io.out.flush();
  return 0;
}

}  // namespace probex::cli
