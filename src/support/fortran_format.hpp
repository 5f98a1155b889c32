#pragma once
// Formatted text output in the forms the users of these programs already read
// and parse: list-directed lines (as gfortran writes them) and records made
// from edit descriptors (Iw, Fw.d, Ew.d, Gw.d, nX, /, quoted text).
//
// Stages say what to print; the layout of digits lives here only.
#include <complex>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace support {

// One item of a list-directed output statement:
//   text (character item), int (integer), double (double-precision real,
//   17 significant digits), float (single-precision real, 9 digits),
//   std::complex<double> (written as (re,im)).
using ListItem = std::variant<std::string_view, int, double, float, std::complex<double>>;

// The record of one list-directed output statement, without the newline.
// It starts with a blank; an empty list gives an empty record.
std::string list_directed(std::initializer_list<ListItem> items);

// The same for a list made at run time.
std::string list_directed_of(std::span<const ListItem> items);

// Writes list_directed(items) and a newline.
void list_line(std::ostream& os, std::initializer_list<ListItem> items);
void list_line_of(std::ostream& os, std::span<const ListItem> items);

// Single edit descriptors (no leading blank added); a value that does not fit
// fills the field with asterisks.
std::string edit_i(long long value, int w);         // Iw
std::string edit_f(double value, int w, int d);     // Fw.d
std::string edit_e(double value, int w, int d);     // Ew.d
std::string edit_g(double value, int w, int d);     // Gw.d

// A value for a formatted record.
using FormatValue = std::variant<int, double>;

// Interprets a format such as "(/1x,' ro1(Kgr/m^3)     =',e20.10)" or
// "(g15.5,2x,g15.5)" with the given values and returns the text of the
// record(s): every record ends with a newline ('/' ends a record).
// Supported: Iw, Fw.d, Ew.d, Gw.d, nX, /, quoted texts ('...' with '' for a
// quote), repeat counts before a descriptor (e.g. 2x, 3g10.5).
std::string format_record(std::string_view format, std::initializer_list<FormatValue> values);

// Writes format_record(format, values).
void write_formatted(std::ostream& os, std::string_view format, std::initializer_list<FormatValue> values);

}  // namespace support
