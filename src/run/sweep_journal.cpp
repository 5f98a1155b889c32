/*
 * Keeps a sweep journal in the working directory so an interrupted frequency sweep can resume.
 * TraceRecorder sits between the trace and its stream: it hashes every byte and, once asked, keeps
 * bytes for the journal's trace copy. A new SweepJournal clears old journals, records the starting
 * size of each result file and writes the head. start_cycles then adds the sample line, and each
 * cycle_done appends a cycle's trace block and a record of the file sizes. On resume, load parses
 * the journal and finds the last cycle all files still reach; check_same_run and
 * check_sample_and_continue refuse a different run, then cut back to that cycle.
 */
#include "run/sweep_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/stop.hpp"

namespace driver {
namespace {

namespace fs = std::filesystem;

// Relative names, so both files live in the current working directory.
constexpr const char* kJournal = ".rockfem.resume";
constexpr const char* kTraceCopy = ".rockfem.resume.trace";
constexpr const char* kFirstLine = "rockfem sweep journal 1";

// These are the 64-bit FNV-1a offset basis and prime.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// Each byte is XORed in, then multiplied. Passing h back in lets data hashed in pieces give the
// same result as hashing it whole.
std::uint64_t fnv(std::uint64_t h, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(s[i]);
    h *= kFnvPrime;
  }
  return h;
}

std::string hex(std::uint64_t h) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// An error yields an empty path; the value is used only in messages.
std::string folder() {
  std::error_code ec;
  return fs::current_path(ec).string();
}

[[noreturn]] void refuse(const std::string& why) {
  throw support::Failure(support::kStatusInput, "cannot resume the sweep in " + folder() + ": " + why);
}

[[noreturn]] void write_failed(const std::string& name, int err) {
  throw support::Failure(support::kStatusFile, name + ": cannot write (" + std::strerror(err) + ") in " + folder());
}

// Writes `bytes` at the end of `name` (made when missing), in one call for a
// short line, so that an interruption leaves a record whole or absent.
void append_to(const char* name, const std::string& bytes) {
  // With O_APPEND every write lands at the current end of the file.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) write_failed(name, errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 may leave errno at 0, so EIO is reported instead.
      const int err = errno != 0 ? errno : EIO;
      ::close(fd);
      write_failed(name, err);
    }
    // A partial write advances the pointer and the loop writes the rest.
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0) write_failed(name, errno);
}

void cut_to(const char* name, std::uintmax_t size) {
  if (::truncate(name, static_cast<off_t>(size)) != 0) write_failed(name, errno);
}

// A missing or unreadable file counts as size 0.
std::uintmax_t size_of(const std::string& name) {
  std::error_code ec;
  const std::uintmax_t s = fs::file_size(name, ec);
  return ec ? 0 : s;
}

// The words of a line.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

// A whole number of a journal line, or -1.
long long number(const std::string& word) {
  // Only unsigned digit strings of up to 18 digits are accepted, so stoll cannot overflow. A sign
  // or an empty word gives -1.
  if (word.empty() || word.size() > 18 || word.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(word);
}

// Control characters, newline included, become '?', so a value cannot split a journal line.
std::string one_line(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

// A record line is the tag, the size of each file in files_ order, then the trace copy's size,
// e.g. "cycle 2 1200 340 5120".
std::string record_line(const std::string& tag, const CycleSizes& s) {
  std::string line = tag;
  for (std::uintmax_t size : s.files) line += " " + std::to_string(size);
  return line + " " + std::to_string(s.trace) + "\n";
}

}  // namespace

// Collects the options that must match for a run to resume. Their order is fixed, so the same
// options always give the same text, and %.17g keeps the tolerance's exact double.
std::string deciding_options(const RunOptions& o) {
  std::string text = o.sweep ? "--sweep" : "";
  auto add = [&text](const std::string& option) { text += (text.empty() ? "" : " ") + option; };
  if (o.points > 0) add("--points " + std::to_string(o.points));
  if (o.mixed_precision) add("--mixed-precision");
  if (o.refine != 1) add("--refine " + std::to_string(o.refine));
  if (o.converge > 0.0) {
    char tol[40];
    std::snprintf(tol, sizeof tol, "%.17g", o.converge);
    add(std::string("--converge ") + tol + " --max-refine " + std::to_string(o.max_refine));
  }
  if (o.graded) add("--graded");
  if (o.graded && o.converge > 0.0) add("--max-level " + std::to_string(o.max_level));
  if (o.layer_stack) add("--layer-stack");
  if (!o.cell_properties.empty()) add("--cell-properties");
  if (o.reduced) add("--reduced");
  return text;
}

std::string fingerprint(const std::string& bytes) { return hex(fnv(kFnvOffset, bytes.data(), bytes.size())); }

// "-" stands for a file that cannot be opened. The gcount test hashes the last, partial block.
std::string file_fingerprint(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "-";
  std::uint64_t h = kFnvOffset;
  char buffer[1 << 15];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) h = fnv(h, buffer, static_cast<std::size_t>(in.gcount()));
  return hex(h);
}

// ---- the trace recorder ----

void TraceRecorder::record(const char* s, std::size_t n) {
  hash_ = fnv(hash_, s, n);
  if (keeping_) bytes_.append(s, n);
}

TraceRecorder::int_type TraceRecorder::overflow(int_type c) {
  // EOF is not a character: the call reports success and passes nothing on.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  record(&ch, 1);
  return trace_->sputc(ch);
}

std::streamsize TraceRecorder::xsputn(const char* s, std::streamsize n) {
  record(s, static_cast<std::size_t>(n));
  return trace_->sputn(s, n);
}

int TraceRecorder::sync() { return trace_->pubsync(); }

// The hash restarts, so each fingerprint covers the bytes written since the previous call.
std::string TraceRecorder::take_fingerprint() {
  const std::string f = hex(hash_);
  hash_ = kFnvOffset;
  return f;
}

// From here on every byte is kept, and each call hands over the bytes since the last one.
std::string TraceRecorder::take_bytes() {
  keeping_ = true;
  std::string b;
  b.swap(bytes_);
  return b;
}

// ---- the journal ----

void SweepJournal::discard_earlier() {
  for (const char* name : {kJournal, kTraceCopy}) {
    // A journal that was never there is not an error.
    if (::unlink(name) != 0 && errno != ENOENT) {
      throw support::Failure(support::kStatusFile, std::string(name) + ": cannot remove the journal of an earlier "
                                                                        "sweep (" + std::strerror(errno) + ") in " +
                                                       folder());
    }
  }
}

SweepJournal::SweepJournal(const RunRecord& record, const std::vector<std::string>& files)
    : record_(record), files_(files) {
  discard_earlier();
  CycleSizes start;
  // Sizes before the first cycle; a result file that does not exist yet counts as 0.
  for (const std::string& f : files_) start.files.push_back(size_of(f));
  cycles_.push_back(start);
  write_head(false);
  // An empty trace copy is created, so its existence marks a sweep under way.
  append_to(kTraceCopy, "");
}

void SweepJournal::write_head(bool with_sample) {
  std::string head = std::string(kFirstLine) + "\n";
  head += "program " + one_line(record_.program) + "\n";
  head += "data " + one_line(record_.data_label) + "\n";
  head += "options " + record_.options + "\n";
  head += "echo " + record_.echo + "\n";
  head += "porosity " + record_.porosity + "\n";
  head += "cell-properties " + record_.cell_properties + "\n";
  head += "cycles " + std::to_string(record_.cycles) + "\n";
  head += "files";
  for (const std::string& f : files_) head += " " + f;
  head += "\n" + record_line("start", cycles_[0]);
  if (with_sample) {
    head += "sample " + sample_ + "\n";
    for (std::size_t i = 1; i < cycles_.size(); ++i) head += record_line("cycle " + std::to_string(i), cycles_[i]);
  }
  // written whole under another name, then put in place
  const std::string temporary = std::string(kJournal) + ".new";
  ::unlink(temporary.c_str());
  append_to(temporary.c_str(), head);
  // rename replaces the journal in one step, so a reader sees either the old head or the new one.
  if (::rename(temporary.c_str(), kJournal) != 0) write_failed(kJournal, errno);
}

void SweepJournal::append(const std::string& line) { append_to(kJournal, line); }

std::optional<SweepJournal> SweepJournal::load() {
  std::ifstream in(kJournal, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  // whole lines only: a line cut by the end of a run is not a record
  std::vector<std::string> lines;
  // Text after the last newline is dropped.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  SweepJournal j;
  auto value = [&](std::size_t i, const std::string& key) {
    const std::string prefix = key + " ";
    if (i >= lines.size() || lines[i].rfind(prefix, 0) != 0) {
      refuse(std::string(kJournal) + ", line " + std::to_string(i + 1) + ": \"" + key + "\" expected");
    }
    return lines[i].substr(prefix.size());
  };
  if (lines.empty() || lines[0] != kFirstLine) refuse(std::string(kJournal) + " is not a sweep journal of this system");
  j.record_.program = value(1, "program");
  j.record_.data_label = value(2, "data");
  j.record_.options = value(3, "options");
  j.record_.echo = value(4, "echo");
  j.record_.porosity = value(5, "porosity");
  j.record_.cell_properties = value(6, "cell-properties");
  // A non-numeric cycle count becomes -1, which check_same_run then finds differs from the current
  // run.
  j.record_.cycles = static_cast<int>(number(value(7, "cycles")));
  j.files_ = words(value(8, "files"));
  auto sizes = [&](const std::vector<std::string>& w, std::size_t from, CycleSizes& s) {
    // A record needs exactly one size per file plus the trace size after its tag words.
    if (w.size() != from + j.files_.size() + 1) return false;
    for (std::size_t i = from; i < w.size(); ++i)
      if (number(w[i]) < 0) return false;
    for (std::size_t i = 0; i < j.files_.size(); ++i) s.files.push_back(static_cast<std::uintmax_t>(number(w[from + i])));
    s.trace = static_cast<std::uintmax_t>(number(w.back()));
    return true;
  };
  CycleSizes start;
  if (lines.size() < 10 || !sizes(words(lines[9]), 1, start) || words(lines[9])[0] != "start") {
    refuse(std::string(kJournal) + ", line 10: the sizes of the files before the first cycle expected");
  }
  j.cycles_.push_back(start);
  // Cycle records are read only after a sample line.
  if (lines.size() > 10 && lines[10].rfind("sample ", 0) == 0) {
    j.sample_ = lines[10].substr(7);
    for (std::size_t i = 11; i < lines.size(); ++i) {
      const std::vector<std::string> w = words(lines[i]);
      CycleSizes s;
      // records follow each other cycle by cycle; anything else ends them
      if (w.size() < 2 || w[0] != "cycle" || number(w[1]) != static_cast<long long>(j.cycles_.size()) ||
          !sizes(w, 2, s)) {
        break;
      }
      j.cycles_.push_back(s);
    }
  }
  // The cycles the files hold whole: the last record that every file (and
  // the trace copy) reaches.
  j.kept_ = -1;
  // The search runs from the newest record back. Example: with the trace copy at 5000 bytes and
  // cycle 3 recording 5200, cycle 2 is tried next. If even the start is not reached, kept_ stays
  // -1.
  for (int c = static_cast<int>(j.cycles_.size()) - 1; c >= 0 && j.kept_ < 0; --c) {
    bool reached = size_of(kTraceCopy) >= j.cycles_[static_cast<std::size_t>(c)].trace &&
                   (c == 0 || fs::exists(kTraceCopy));
    for (std::size_t f = 0; f < j.files_.size(); ++f)
      reached = reached && fs::exists(j.files_[f]) && size_of(j.files_[f]) >= j.cycles_[static_cast<std::size_t>(c)].files[f];
    if (reached) j.kept_ = c;
  }
  return j;
}

void SweepJournal::check_same_run(const RunRecord& now) const {
  const RunRecord& was = record_;
  if (now.program != was.program) {
    refuse("the interrupted run is of " + was.program + ", not " + now.program);
  }
  if (now.data_label != was.data_label) {
    refuse("the data file is " + now.data_label + ", the interrupted run read " + was.data_label);
  }
  if (now.echo != was.echo) {
    refuse("the data file " + now.data_label + " differs from the one the interrupted run read (its values, as the "
           "trace echoes them, are not the same)");
  }
  if (now.options != was.options) {
    refuse("the options differ: \"" + now.options + "\" here, \"" + was.options + "\" in the interrupted run");
  }
  if (now.porosity != was.porosity) refuse("porosity.frac differs from the one the interrupted run read");
  if (now.cell_properties != was.cell_properties) {
    refuse("the --cell-properties file differs from the one the interrupted run read");
  }
  if (now.cycles != was.cycles) {
    refuse("the sweep has " + std::to_string(now.cycles) + " frequencies, the interrupted one " +
           std::to_string(was.cycles));
  }
  // The run matches, but its files no longer hold even the start, so nothing can be resumed.
  if (kept_ < 0) {
    for (std::size_t f = 0; f < files_.size(); ++f) {
      if (!fs::exists(files_[f])) refuse(files_[f] + " of the interrupted run is missing");
    }
    refuse("its files are shorter than the journal " + std::string(kJournal) + " records");
  }
}

int SweepJournal::kept_cycles() const { return kept_ < 0 ? 0 : kept_; }

std::map<std::string, std::uintmax_t> SweepJournal::kept_sizes() const {
  std::map<std::string, std::uintmax_t> sizes;
  // Each file's size at the kept cycle, i.e. the length it is cut back to.
  for (std::size_t f = 0; f < files_.size(); ++f) sizes[files_[f]] = cycles_[static_cast<std::size_t>(kept_cycles())].files[f];
  return sizes;
}

std::string SweepJournal::kept_trace() const {
  std::ifstream in(kTraceCopy, std::ios::binary);
  // Reads exactly the trace length recorded for the kept cycle; a shorter copy is refused.
  std::string bytes(cycles_[static_cast<std::size_t>(kept_cycles())].trace, '\0');
  if (!bytes.empty() && !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    refuse(std::string(kTraceCopy) + " cannot be read");
  }
  return bytes;
}

void SweepJournal::check_sample_and_continue(const std::string& sample) {
  // A journal with no sample line accepts any sample.
  if (!sample_.empty() && sample != sample_) {
    refuse("the sample differs from the interrupted run's (its trace before the first frequency is not the same; "
           "was the program changed?)");
  }
  sample_ = sample;
  // Records past the kept cycle are dropped and the trace copy cut to match, then the head is
  // rewritten with the surviving records.
  cycles_.resize(static_cast<std::size_t>(kept_cycles()) + 1);
  cut_to(kTraceCopy, cycles_.back().trace);
  write_head(true);
}

void SweepJournal::start_cycles(const std::string& sample) {
  sample_ = sample;
  append("sample " + sample + "\n");
}

void SweepJournal::cycle_done(int index, const std::string& trace_block) {
  // The trace block is appended before the record, and the record's trace size is the previous one
  // plus the block, not the copy's size on disk.
  append_to(kTraceCopy, trace_block);
  CycleSizes s;
  for (const std::string& f : files_) s.files.push_back(size_of(f));
  s.trace = cycles_.back().trace + trace_block.size();
  cycles_.push_back(s);
  append(record_line("cycle " + std::to_string(index), s));
}

// Both journal files are removed, so a finished sweep leaves nothing to resume.
void SweepJournal::finish() { discard_earlier(); }

}  // namespace driver
