#include "run/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "support/stop.hpp"

namespace driver {

FolderLock::FolderLock() {
  fd_ = ::open(kFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) fd_ = ::open(kFileName, O_RDONLY | O_CLOEXEC);  // a lock file we may not write
  // A folder where not even the lock file can be made holds no result file
  // either: opening them reports that, naming the file.
  if (fd_ < 0) return;
  int r;
  do {
    r = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return;
  const int err = errno;
  ::close(fd_);
  fd_ = -1;
  if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) return;  // a file system without locks
  std::error_code ec;
  const std::string folder = std::filesystem::current_path(ec).string();
  if (err == EWOULDBLOCK) {
    throw support::Failure(support::kStatusFile, "another run is using the folder " + folder +
                                                     " (it holds the lock " + kFileName +
                                                     "); run there when it has ended, or in another folder");
  }
  throw support::Failure(support::kStatusFile,
                         "cannot lock the folder " + folder + " (" + kFileName + ": " + std::strerror(err) + ")");
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace driver
