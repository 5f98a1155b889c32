#pragma once
// The command line of every program, from one table of options: the same
// parsing rules everywhere ("--name VALUE" or "--name=VALUE", a short alias
// such as "-o", one optional file argument, "-" for standard input) and the
// option part of --help generated from the same table, so that the usage
// cannot drift from what is accepted.
//
// Refused, with a Failure of status kStatusInput whose message names the
// argument: an unknown option, a missing value, a value given to a switch,
// an option given twice (under any of its names), a second file argument or
// one the program does not take, and whatever an option's own setter refuses.
#include <functional>
#include <string>
#include <vector>

namespace support {

struct OptionEntry {
  std::vector<std::string> names;  // e.g. {"-o", "--output"}; the first long name is used in messages
  std::string value;               // name of the value in the usage ("N", "DIR"); empty for a switch
  std::string help;                // the usage text; '\n' starts a new line
  std::string required;            // empty, or how it is required ("required", "required unless --from")
  // Called with the value (empty for a switch); may throw the status-2 Failure for a bad value.
  std::function<void(const std::string& value)> set;
};

class CommandLine {
 public:
  // Adds an option to the table.
  CommandLine& option(OptionEntry entry);
  // A line of text in the usage between options (a group heading); parses nothing.
  CommandLine& heading(std::string text);
  // The one positional argument (a file name, "-" included); without it any
  // argument that is not an option is refused.
  CommandLine& argument(std::string name, std::function<void(const std::string&)> set);

  // Parses the arguments after the program name.
  void parse(const std::vector<std::string>& args) const;

  // The arguments (already accepted by parse) without the options named in
  // `names` and their values, in whichever form they were given; the rest
  // keep their order and form.
  std::vector<std::string> without(const std::vector<std::string>& args, const std::vector<std::string>& names) const;

  // The table as the "Options:" part of a usage text, one option per entry,
  // its help aligned in a second column.
  std::string usage() const;

 private:
  struct Entry {
    bool is_heading = false;
    OptionEntry option;
  };
  const OptionEntry* find(const std::string& name) const;
  std::vector<Entry> entries_;
  std::string argument_name_;
  std::function<void(const std::string&)> argument_set_;
};

// The arguments of main() after the program name.
std::vector<std::string> arguments_of(char** argv);

}  // namespace support
