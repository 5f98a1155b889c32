#include "fractal/porosity_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace fractal {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void cannot_write(const std::string& path, const std::string& why) {
  throw support::Failure{support::kStatusFile, path + ": cannot write (" + why + ")"};
}

// F12.10 of a water proportion in [0, 1], e.g. "0.2500000000": the layout of
// support::edit_f(value, 12, 10), made with std::to_chars because a field
// has millions of lines and the general edit descriptor is many times slower.
void append_f12_10(std::string& out, double value) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 10);
  const auto n = static_cast<std::size_t>(end - buf);
  if (ec != std::errc() || n > 12) {
    out += support::edit_f(value, 12, 10);  // not reached for values in [0, 1]
    return;
  }
  out.append(12 - n, ' ');
  out.append(buf, n);
}

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void write_porosity_file(const std::string& path, const support::CellArray<double>& phi) {
  for (int k = 1; k <= phi.ny(); ++k) {
    for (int j = 1; j <= phi.nx(); ++j) {
      if (!(phi(j, k) >= 0.0 && phi(j, k) <= 1.0)) {
        throw support::Failure{support::kStatusInput, path + ": cell (" + std::to_string(j) + "," +
                                                          std::to_string(k) + ") holds " +
                                                          std::to_string(phi(j, k)) +
                                                          ", not a water proportion in [0, 1]"};
      }
    }
  }
  // The file is read in element order: k outer (bottom to top), j inner.
  int k = 1;
  write_whole(path, [&](std::string& lines) {
    if (k > phi.ny()) return false;
    for (int j = 1; j <= phi.nx(); ++j) {
      append_f12_10(lines, phi(j, k));
      lines += '\n';
    }
    ++k;
    return true;
  });
}

void write_cell_properties(const std::string& path, const support::CellArray<double>& phi, double mean,
                           const std::optional<std::pair<double, double>>& permeability) {
  bool header = true;
  int k = 1;
  write_whole(path, [&](std::string& lines) {
    if (header) {
      lines += permeability ? "# j k phi_layer_m capa_1_0\n" : "# j k phi_layer_m\n";
      header = false;
      return true;
    }
    if (k > phi.ny()) return false;
    for (int j = 1; j <= phi.nx(); ++j) {
      char row[120];
      int n = std::snprintf(row, sizeof row, "%d %d %.10g", j, k, phi(j, k));
      if (permeability) {
        const double capa = permeability->first * std::pow(phi(j, k) / mean, permeability->second);
        n += std::snprintf(row + n, sizeof row - static_cast<std::size_t>(n), " %.10g", capa);
      }
      lines.append(row, static_cast<std::size_t>(n));
      lines += '\n';
    }
    ++k;
    return true;
  });
}

void write_whole(const std::string& path, const std::function<bool(std::string& chunk)>& next) {
  // The file replaces a regular file only: a device, a FIFO, a directory or
  // a symbolic link under that name is left as it is (renaming over it
  // would replace the node itself, e.g. /dev/null, with a regular file).
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    const char* what = S_ISLNK(existing.st_mode)   ? "a symbolic link"
                       : S_ISDIR(existing.st_mode) ? "a directory"
                       : S_ISFIFO(existing.st_mode) ? "a FIFO"
                       : S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode) ? "a device"
                                                                                 : "not a regular file";
    throw support::Failure{support::kStatusFile,
                           path + ": is " + std::string(what) + ", not a regular file; it is left as it is"};
  }
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A temporary name of our own beside the target (same file system, so the
  // final rename is atomic).
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) cannot_write(path, std::strerror(errno));
  const std::string temporary = pattern;
  std::unique_ptr<std::FILE, FileClose> file(::fdopen(fd, "w"));
  if (!file) {
    const int err = errno;
    ::close(fd);
    std::remove(temporary.c_str());
    cannot_write(path, std::strerror(err));
  }

  int err = 0;
  std::string lines;
  auto put = [&] {
    if (err == 0 && std::fwrite(lines.data(), 1, lines.size(), file.get()) != lines.size())
      err = errno != 0 ? errno : EIO;
    lines.clear();
  };
  while (next(lines)) {
    if (lines.size() >= (std::size_t{1} << 20)) put();
  }
  put();
  if (err == 0 && std::fflush(file.get()) != 0) err = errno;
  if (std::fclose(file.release()) != 0 && err == 0) err = errno;
  if (err != 0) {
    std::remove(temporary.c_str());
    cannot_write(path, std::strerror(err));
  }
  // mkstemp creates the file readable by its owner only; give it the usual
  // permissions of a new file (subject to the umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  std::error_code ec;
  fs::permissions(temporary, static_cast<fs::perms>(0666 & ~mask), ec);
  fs::rename(temporary, target, ec);
  if (ec) {
    std::remove(temporary.c_str());
    cannot_write(path, ec.message());
  }
}

}  // namespace fractal
