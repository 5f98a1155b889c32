#pragma once
// One run at a time in a working folder: a run holds an exclusive lock
// (flock) on the file .rockfem.lock of the folder from before it touches its
// result files until it ends, so that two runs in one folder cannot write
// their rows into the same files. The lock ends with the process, however it
// ends; the file itself stays.
#include <string>

namespace driver {

class FolderLock {
 public:
  // Takes the lock of the working folder; throws the status-5 Failure,
  // naming the folder, when another run holds it.
  FolderLock();
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  static constexpr const char* kFileName = ".rockfem.lock";

 private:
  int fd_ = -1;
};

}  // namespace driver
