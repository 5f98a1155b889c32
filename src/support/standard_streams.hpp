#pragma once
// Standard input, output and error opened on /dev/null when the program was
// started with them closed, so that the first file a program opens cannot
// take descriptor 0, 1 or 2 and receive the trace or the progress lines.
// Called first thing in every program's main.
namespace support {

void open_closed_standard_streams();

}  // namespace support
