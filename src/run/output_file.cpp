/*
 * Writes result files through a buffered POSIX descriptor and turns any failed write into a run
 * failure. FileBuffer is a streambuf over a 64 KiB array. It drains to the descriptor when full or
 * on sync, retries interrupted and partial writes, and keeps the errno of the first write or close
 * that failed. OutputFile pairs one FileBuffer with an ostream; its flush and close, and
 * check_written for other streams, read that stored errno and throw a status-5 Failure naming the
 * file. For a relative name, the message also names the working directory.
 */
#include "run/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/stop.hpp"

namespace driver {

// The put area is the whole array, so overflow runs only when it is full.
FileBuffer::FileBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

FileBuffer::~FileBuffer() {
  // Only an owned descriptor is drained and closed here, and any error is dropped. Callers use
  // close() to learn of failures.
  if (owned_) close();
}

int FileBuffer::open(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // EIO stands in when errno is 0, so a failed open never returns 0, which means success.
  if (fd < 0) return errno != 0 ? errno : EIO;
  fd_ = fd;
  owned_ = true;
  return 0;
}

int FileBuffer::open_keeping(const std::string& name, std::uintmax_t keep) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno != 0 ? errno : EIO;
  // ftruncate cuts the file to keep bytes, and the seek puts the next writes right after them. On
  // failure the descriptor is closed and the buffer stays unopened.
  if (::ftruncate(fd, static_cast<off_t>(keep)) != 0 || ::lseek(fd, 0, SEEK_END) < 0) {
    const int err = errno != 0 ? errno : EIO;
    ::close(fd);
    return err;
  }
  fd_ = fd;
  owned_ = true;
  return 0;
}

void FileBuffer::attach(int fd) {
  fd_ = fd;
  owned_ = false;
}

bool FileBuffer::drain() {
  const char* p = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  // Once error_ is set, later drains write nothing, so the first reason is kept.
  while (left > 0 && error_ == 0) {
    const ssize_t w = ::write(fd_, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      error_ = errno != 0 ? errno : EIO;
    } else {
      p += w;
      left -= static_cast<std::size_t>(w);
    }
  }
  setp(buffer_, buffer_ + sizeof buffer_);  // what could not be written is dropped
  return error_ == 0;
}

FileBuffer::int_type FileBuffer::overflow(int_type c) {
  // After drain the array is empty, so c always fits. Returning eof on failure makes the ostream
  // set badbit.
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FileBuffer::sync() { return drain() ? 0 : -1; }

bool FileBuffer::close() {
  // The error from drain is already in error_. A close failure is recorded only when nothing
  // failed before it.
  drain();
  if (owned_ && fd_ >= 0) {
    if (::close(fd_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  fd_ = -1;
  owned_ = false;
  return error_ == 0;
}

namespace {

// " in FOLDER" for a result file named relative to the folder of the run (the
// output folder of -o, else the working directory): a message then says
// where; nothing for the trace or an absolute name.
std::string folder_of(const std::string& name) {
  // The trace is named "standard output"; it and absolute names get no folder. Relative names
  // resolve against the working directory.
  if (name == "standard output" || name.empty() || name[0] == '/') return "";
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string() : " in " + here.string();
}

}  // namespace

void throw_write_failure(const std::string& name, int err) {
  throw support::Failure(support::kStatusFile, name + ": cannot write (" +
                                                   (err != 0 ? std::strerror(err) : "input/output error") + ")" +
                                                   folder_of(name));
}

void check_written(std::ostream& out, const std::string& name) {
  out.flush();
  // For a stream not backed by a FileBuffer, only the stream's state decides the outcome.
  const auto* buffer = dynamic_cast<const FileBuffer*>(out.rdbuf());
  const int err = buffer != nullptr ? buffer->error() : 0;
  if (!out.good() || err != 0) throw_write_failure(name, err);
}

// buffer_ is declared before stream_, so it already exists when the ostream is bound to it.
OutputFile::OutputFile(std::string name) : name_(std::move(name)), stream_(&buffer_) {
  const int err = buffer_.open(name_);
  if (err != 0) {
    throw support::Failure(support::kStatusFile,
                           name_ + ": cannot open for writing (" + std::strerror(err) + ")" + folder_of(name_));
  }
}

OutputFile::OutputFile(std::string name, std::uintmax_t keep) : name_(std::move(name)), stream_(&buffer_) {
  const int err = buffer_.open_keeping(name_, keep);
  if (err != 0) {
    throw support::Failure(support::kStatusFile,
                           name_ + ": cannot open for writing (" + std::strerror(err) + ")" + folder_of(name_));
  }
}

void OutputFile::flush() { check_written(stream_, name_); }

void OutputFile::close() {
  flush();
  if (!buffer_.close()) throw_write_failure(name_, buffer_.error());
}

}  // namespace driver
