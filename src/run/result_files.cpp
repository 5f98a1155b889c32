/*
 * Prepares, hands out and finishes the result files of a run, and prints sweep progress. A fresh
 * run first drops graded-mesh files it will not write and removes every earlier table and its
 * NAME.part, and only then opens each file, with tables opened under NAME.part. A resumed run
 * removes nothing and reopens each file keeping its recorded byte count. close() closes everything
 * and then renames each NAME.part to its own name, so only a run that reaches close leaves
 * finished-looking tables.
 */
#include "run/result_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "support/stop.hpp"

namespace driver {
namespace {

// Removes a file of an earlier run (status 5 when it stays).
void remove_earlier(const std::string& name) {
  // A file that is already absent is what removal wants, so ENOENT is not a failure.
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
    throw support::Failure(support::kStatusFile,
                           name + ": cannot remove the file of an earlier run (" + std::strerror(errno) + ")");
  }
}

// The files this run writes: the files of graded meshes only on them; one
// of an earlier run that this run does not write is removed.
std::vector<ResultFile> written_by_run(const std::vector<ResultFile>& files, bool graded) {
  std::vector<ResultFile> written;
  for (const ResultFile& f : files) {
    // Removing the earlier copy keeps a stale graded-mesh file from sitting beside this run's
    // files.
    if (f.of_graded_mesh && !graded) {
      remove_earlier(f.name);
    } else {
      written.push_back(f);
    }
  }
  return written;
}

// The tables of an earlier run go before any file of this run is opened.
std::vector<ResultFile> without_earlier_tables(std::vector<ResultFile> files) {
  for (const ResultFile& f : files) {
    if (!f.table) continue;
    remove_earlier(f.name);
    // Both names go, so neither a finished nor a partial table of an earlier run survives.
    remove_earlier(incomplete_name(f.name));
  }
  return files;
}

}  // namespace

std::string incomplete_name(const std::string& table) { return table + ".part"; }

bool finished_tables_here(const std::vector<ResultFile>& files) {
  bool any = false;
  for (const ResultFile& f : files) {
    if (!f.table) continue;
    std::error_code ec;
    // With an error_code, exists reports false instead of throwing, so an unreadable entry counts
    // as not finished.
    if (!std::filesystem::exists(f.name, ec) || std::filesystem::exists(incomplete_name(f.name), ec)) return false;
    any = true;
  }
  // A list with no tables gives false: there is no finished table to find.
  return any;
}

std::string kept_table(const std::string& table) {
  // Read in binary so the kept rows come back byte for byte.
  std::ifstream in(incomplete_name(table), std::ios::binary);
  std::stringstream rows;
  rows << in.rdbuf();
  return rows.str();
}

ResultFiles::ResultFiles(const std::vector<ResultFile>& files, bool graded)
    : files_([&] {
        std::vector<Entry> opened;
        // The list is filtered and cleared of earlier tables before the first OutputFile opens, so
        // every removal precedes every open.
        for (const ResultFile& f : without_earlier_tables(written_by_run(files, graded)))
          opened.push_back({f, std::make_unique<OutputFile>(f.table ? incomplete_name(f.name) : f.name)});
        return opened;
      }()),
      map_("matnum_p33"),
      map_gnu_("matnum_p33_gnu") {}

ResultFiles::ResultFiles(const std::vector<ResultFile>& files, bool graded,
                         const std::map<std::string, std::uintmax_t>& kept)
    : files_([&] {
        std::vector<Entry> opened;
        // Nothing is removed here, because the NAME.part files hold the rows of the kept cycles.
        for (const ResultFile& f : written_by_run(files, graded)) {
          const std::string name = f.table ? incomplete_name(f.name) : f.name;
          const auto k = kept.find(name);
          // A name missing from `kept` is reopened with 0 bytes kept.
          opened.push_back({f, std::make_unique<OutputFile>(name, k == kept.end() ? 0 : k->second)});
        }
        return opened;
      }()),
      map_("matnum_p33"),
      map_gnu_("matnum_p33_gnu") {}

std::vector<std::string> ResultFiles::names_on_disk() const {
  std::vector<std::string> names;
  for (const Entry& e : files_) names.push_back(e.file->name());
  return names;
}

std::ostream& ResultFiles::stream(const std::string& name) {
  for (Entry& e : files_)
    if (e.declared.name == name) return e.file->stream();
  throw std::logic_error("no result file " + name + " is open");
}

void ResultFiles::flush() {
  for (Entry& e : files_) e.file->flush();
  map_gnu_.flush();  // the map file itself is closed after the map is written
}

void ResultFiles::close() {
  // All files are closed before any rename, so each renamed table holds every row written.
  for (Entry& e : files_) e.file->close();
  map_gnu_.close();
  for (Entry& e : files_) {
    if (!e.declared.table) continue;
    if (::rename(e.file->name().c_str(), e.declared.name.c_str()) != 0) {
      throw support::Failure(support::kStatusFile, e.file->name() + ": cannot rename to " + e.declared.name + " (" +
                                                       std::strerror(errno) + ")");
    }
  }
}

std::string ResultFiles::incomplete_tables() const {
  std::vector<std::string> names;
  for (const Entry& e : files_)
    if (e.declared.table) names.push_back(e.file->name());
  if (names.size() == 1) return "the incomplete sweep table is " + names[0];
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return "the incomplete tables are " + list;
}

Progress::Progress(int cycles, int first)
    : cycles_(cycles), first_(first), start_(std::chrono::steady_clock::now()), terminal_(isatty(2) != 0) {}

void Progress::cycle_done(int i, double frec) {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // With first 1, cycle 4 done after 20 s of 10 cycles: 20 / 4 * 6 = 30 s left. Only cycles
  // computed in this run are counted.
  const double left = elapsed / (i - first_ + 1) * (cycles_ - i);
  char line[160];
  std::snprintf(line, sizeof line, "cycle %d of %d, %.6g Hz, elapsed %.1f s, about %.1f s left", i, cycles_, frec,
                elapsed, left);
  if (terminal_) {
    // \r returns to the line start, ESC[K clears what is left of the old line, and a newline
    // follows only the last cycle.
    std::cerr << '\r' << line << "\033[K" << (i == cycles_ ? "\n" : "") << std::flush;
  } else {
    std::cerr << line << '\n' << std::flush;
  }
}

}  // namespace driver
