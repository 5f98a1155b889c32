/*
 * Keeps the data file for the realizations: its whole text and, when it arrives on standard input,
 * a name each realization can reopen. That name is the regular file behind descriptor 0, with the
 * offset reached so far, or else a memory file holding a copy of the text.
 */
#include "ensemble/realization_input.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <system_error>

#include "support/stop.hpp"

namespace ensemble {

DataForRealizations::DataForRealizations(const driver::EnsembleCall& call) {
  const bool from_standard_input = call.options.reads_standard_input();
  if (from_standard_input) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/fd/0", ec);
    // The offset is taken before the text is read below, so a realization starts where this
    // process started in the file.
    const off_t at = ::lseek(0, 0, SEEK_CUR);  // before anything is read
    if (!ec && target.is_absolute() && std::filesystem::is_regular_file(target, ec) && at >= 0) {
      path_ = target.string();
      offset_ = at;
    }
  }
  text_.assign(std::istreambuf_iterator<char>(call.data.in), std::istreambuf_iterator<char>());
  // A data file given as an argument, or a regular file found above, needs no copy.
  if (!from_standard_input || !path_.empty()) return;
  const std::string failed = "cannot keep the data file of standard input for the realizations";
  memory_ = ::memfd_create("data file", MFD_CLOEXEC);
  if (memory_ < 0) throw support::Failure(support::kStatusFile, failed);
  for (std::size_t written = 0; written < text_.size();) {
    const ssize_t w = ::write(memory_, text_.data() + written, text_.size() - written);
    if (w <= 0) throw support::Failure(support::kStatusFile, failed);
    written += static_cast<std::size_t>(w);
  }
  // The memfd stays open until the destructor, so this name can be opened by any realization
  // started while the object lives.
  path_ = "/proc/self/fd/" + std::to_string(memory_);
}

DataForRealizations::~DataForRealizations() {
  if (memory_ >= 0) ::close(memory_);
}

}  // namespace ensemble
