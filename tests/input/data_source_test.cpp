// What standard input may be connected to when it carries the data file:
// anything readable line by line, but not a directory, a closed descriptor or
// one open for writing only.
#include "input/data_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/stop.hpp"

namespace {

namespace fs = std::filesystem;

// The message of the refusal, "" when the descriptor is accepted.
std::string refusal(int fd) {
  try {
    input::check_data_source(fd, "standard input");
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusInput);
    return f.what();
  }
  return "";
}

class DataSource : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rockfem_data_source_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    file_ = (dir_ / "data.dat").string();
    std::ofstream(file_) << "10.0\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string file_;
};

TEST_F(DataSource, AcceptsFilesPipesAndDevices) {
  const int file = ::open(file_.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  EXPECT_EQ(refusal(file), "");
  ::close(file);

  const int read_write = ::open(file_.c_str(), O_RDWR);
  ASSERT_GE(read_write, 0);
  EXPECT_EQ(refusal(read_write), "");
  ::close(read_write);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(refusal(pipe_fds[0]), "");  // `cat file.dat | comptest`
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int fifo_fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo_fd, 0);
  EXPECT_EQ(refusal(fifo_fd), "");
  ::close(fifo_fd);

  const int null_device = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_device, 0);
  EXPECT_EQ(refusal(null_device), "");  // a character device: reads as an empty file
  ::close(null_device);
}

TEST_F(DataSource, RefusesADirectoryAClosedOrAWriteOnlyDescriptor) {
  const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(refusal(dir), "standard input: is a directory; the data file must be a file or a pipe");
  ::close(dir);

  const int closed = ::open(file_.c_str(), O_RDONLY);
  ASSERT_GE(closed, 0);
  ::close(closed);
  EXPECT_EQ(refusal(closed), "standard input: cannot be read (Bad file descriptor)");

  const int write_only = ::open(file_.c_str(), O_WRONLY);
  ASSERT_GE(write_only, 0);
  EXPECT_EQ(refusal(write_only), "standard input: is open for writing only; the data file must be readable");
  ::close(write_only);
}

}  // namespace
