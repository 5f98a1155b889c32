/*
 * Parses a program's arguments against a table of entries built by option, heading and argument,
 * which must all be registered before parse, without or usage run. parse resolves each argument
 * starting with '-' through find, refuses unknown, repeated or wrongly valued options by throwing
 * a Failure of status kStatusInput, and calls the matching setter. without does the same lookup
 * over already accepted arguments to drop chosen options with their values. usage renders that
 * same table, so help and parsing share one source.
 */
#include "support/command_line.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "support/stop.hpp"

namespace support {

namespace {

[[noreturn]] void refuse(const std::string& message) { throw Failure{kStatusInput, message}; }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The name an option is known by in messages: its first long name.
std::string display_name(const OptionEntry& entry) {
  // An entry with only short names is shown by its first name, e.g. {"-o"} gives "-o".
  for (const std::string& n : entry.names)
    if (n.rfind("--", 0) == 0) return n;
  return entry.names.front();
}

}  // namespace

CommandLine& CommandLine::option(OptionEntry entry) {
  entries_.push_back(Entry{false, std::move(entry)});
  return *this;
}

CommandLine& CommandLine::heading(std::string text) {
  Entry e;
  e.is_heading = true;
  e.option.help = std::move(text);
  entries_.push_back(std::move(e));
  return *this;
}

CommandLine& CommandLine::argument(std::string name, std::function<void(const std::string&)> set) {
  argument_name_ = std::move(name);
  argument_set_ = std::move(set);
  return *this;
}

// Linear scan skipping headings; the first entry listing the name wins.
const OptionEntry* CommandLine::find(const std::string& name) const {
  for (const Entry& e : entries_) {
    if (e.is_heading) continue;
    if (std::find(e.option.names.begin(), e.option.names.end(), name) != e.option.names.end()) return &e.option;
  }
  return nullptr;
}

void CommandLine::parse(const std::vector<std::string>& args) const {
  // Keyed by entry rather than by name, so "-o x --output y" is refused as given twice.
  std::set<const OptionEntry*> given;
  std::string argument_given;
  bool has_argument = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" has size 1, so it is not option-like and becomes the positional argument
    // (standard input).
    const bool option_like = arg.size() > 1 && arg[0] == '-';
    if (!option_like) {
      if (!argument_set_) refuse("unexpected argument " + quoted(arg) + " (this program takes options only)");
      if (has_argument) {
        refuse("more than one " + argument_name_ + " given: " + quoted(argument_given) + " and " + quoted(arg));
      }
      has_argument = true;
      argument_given = arg;
      argument_set_(arg);
      continue;
    }
    std::string name = arg;
    std::string value;
    bool inline_value = false;
    // Only long names split at the first '=': "--out=a=b" gives value "a=b", while "-o=x" is
    // looked up whole and refused as unknown.
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inline_value = true;
      }
    }
    const OptionEntry* entry = find(name);
    if (entry == nullptr) refuse("unknown option " + quoted(name));
    const std::string shown = display_name(*entry);
    if (!given.insert(entry).second) refuse("option " + shown + " given twice");
    if (entry->value.empty()) {
      if (inline_value) refuse("option " + shown + " takes no value (found " + quoted(arg) + ")");
    } else if (!inline_value) {
      if (i + 1 >= args.size()) refuse("option " + shown + " needs a value (" + entry->value + ")");
      // The next argument is taken as the value even when it starts with '-', e.g. "--shift -3".
      value = args[++i];
    }
    // A switch's setter receives an empty string.
    entry->set(value);
  }
}

std::vector<std::string> CommandLine::without(const std::vector<std::string>& args,
                                              const std::vector<std::string>& names) const {
  std::vector<const OptionEntry*> dropped;
  // Names that are not in the table are ignored.
  for (const std::string& n : names)
    if (const OptionEntry* e = find(n)) dropped.push_back(e);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      kept.push_back(arg);
      continue;
    }
    const bool inline_value = arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos;
    // An unknown option gives nullptr, which dropped never holds, so it is kept as given.
    const OptionEntry* entry = find(inline_value ? arg.substr(0, arg.find('=')) : arg);
    // the value of "--name VALUE" is the next argument, whatever it looks like
    const bool takes_next = entry != nullptr && !entry->value.empty() && !inline_value && i + 1 < args.size();
    if (std::find(dropped.begin(), dropped.end(), entry) != dropped.end()) {
      if (takes_next) ++i;
      continue;
    }
    kept.push_back(arg);
    if (takes_next) kept.push_back(args[++i]);
  }
  return kept;
}

std::string CommandLine::usage() const {
  constexpr std::size_t kColumn = 26;  // where the help text starts
  std::string out;
  for (const Entry& e : entries_) {
    if (e.is_heading) {
      out += "\n" + e.option.help + "\n";
      continue;
    }
    const OptionEntry& s = e.option;
    std::string left = "  ";
    for (std::size_t k = 0; k < s.names.size(); ++k) left += (k > 0 ? ", " : "") + s.names[k];
    if (!s.value.empty()) left += " " + s.value;
    const std::string help = s.required.empty() ? s.help : s.help + "\n(" + s.required + ")";
    // Keeps at least one blank before the help: "  -o, --output DIR" (18 characters) is padded to
    // column 26, while a left part of 26 or more puts the help on the next line.
    if (left.size() + 1 > kColumn) {
      out += left + "\n" + std::string(kColumn, ' ');
    } else {
      out += left + std::string(kColumn - left.size(), ' ');
    }
    // Each new line inside the help, including the parenthesised requirement, is indented to the
    // help column.
    for (char c : help) {
      out.push_back(c);
      if (c == '\n') out += std::string(kColumn, ' ');
    }
    out += "\n";
  }
  return out;
}

std::vector<std::string> arguments_of(char** argv) {
  std::vector<std::string> args;
  // argv[0] is the program name and is skipped; a null or empty argv gives no arguments.
  if (argv == nullptr || *argv == nullptr) return args;
  for (char** a = argv + 1; *a != nullptr; ++a) args.emplace_back(*a);
  return args;
}

}  // namespace support
