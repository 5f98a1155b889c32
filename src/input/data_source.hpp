#pragma once
// The data file arrives on standard input. What is connected there must be
// something a run can read line by line: a regular file, a pipe or FIFO, a
// terminal or another character device, a socket. A directory (`comptest <
// some_directory` is accepted by the shell) or a descriptor that is closed or
// open for writing only is refused before the first line is read, with a
// message that says what was found.
#include <string>

namespace input {

// Throws support::Failure (status kStatusInput) when descriptor `fd` cannot
// serve as the data file; `name` names it in the message ("standard input").
// Messages:
//   <name>: is a directory; the data file must be a file or a pipe
//   <name>: cannot be read (<reason of the operating system>)
//   <name>: is open for writing only; the data file must be readable
void check_data_source(int fd, const std::string& name);

}  // namespace input
