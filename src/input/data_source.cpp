/*
 * Refuses the data descriptor with a kStatusInput Failure that names the source when fstat or
 * fcntl cannot query it, when it is a directory, or when it is open for writing only.
 */
#include "input/data_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "support/stop.hpp"

namespace input {

void check_data_source(int fd, const std::string& name) {
  auto refuse = [&](const std::string& why) { throw support::Failure{support::kStatusInput, name + ": " + why}; };
  auto refuse_errno = [&](int err) { refuse(std::string("cannot be read (") + std::strerror(err) + ")"); };

  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse_errno(errno);
  if (S_ISDIR(st.st_mode)) refuse("is a directory; the data file must be a file or a pipe");

  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) refuse_errno(errno);
  // O_ACCMODE isolates the access mode, so read-only and read-write descriptors both pass.
  if ((flags & O_ACCMODE) == O_WRONLY) refuse("is open for writing only; the data file must be readable");
}

}  // namespace input
