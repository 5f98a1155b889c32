#pragma once
// The main work space of a factorization (where the factors end up), given
// to MUMPS by every process of the run for its share (rank 0 and, in the MPI
// build, every other rank alike), mapped here so that it may use transparent
// huge pages: the factorization runs all over it and otherwise loses a good
// part of its time to TLB misses.
//
// Memory that the process touches for the first time can be slow to come
// (up to a few seconds per gigabyte on virtual machines that back their
// memory lazily: as long as the factorization itself on the smaller grids),
// so a fresh mapping is faulted in by a second thread while the
// factorization starts at its beginning: madvise(MADV_POPULATE_WRITE) maps
// each page as a first write would, without writing, so it never races with
// the factorization's own writes. The thread stops when the factorization
// ends (settle()).
//
// A work space given up (its factors no longer needed) keeps its pages in a
// reserve of the process, for the next work space mapped: the levels of a
// --converge cycle factorize one after the other, each larger than the last,
// and need not each hold a mapping of their own (a graded ladder's peak
// memory is a third lower). It saves little time: the kernel's clearing of
// fresh pages also brings them into the cache, which the library's clearing
// of its fronts then finds cold. A kept mapping is wiped in forked children,
// which then fault in their own pages as they would have without it, instead
// of copying the parent's.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace solver {

// The mappings of work spaces given up, largest first; at most kKept are kept
// (a factorization's two precisions, or the two systems of the stiffness
// tests), the smaller ones beyond are unmapped.
class MappingReserve {
 public:
  struct Mapping {
    void* data = nullptr;
    std::size_t bytes = 0;
  };
  static MappingReserve& process() {
    static MappingReserve* const reserve = new MappingReserve;  // never destroyed: work spaces outlive statics
    return *reserve;
  }
  void keep(void* data, std::size_t bytes) {
    madvise(data, bytes, MADV_WIPEONFORK);  // advice only: without it a child copies the pages it writes
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back({data, bytes});
    std::sort(kept_.begin(), kept_.end(), [](const Mapping& a, const Mapping& b) { return a.bytes > b.bytes; });
    while (kept_.size() > kKept) {
      munmap(kept_.back().data, kept_.back().bytes);
      kept_.pop_back();
    }
  }
  // The largest mapping kept, or none (data null).
  Mapping take() {
    Mapping m;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (kept_.empty()) return m;
      m = kept_.front();
      kept_.erase(kept_.begin());
    }
    madvise(m.data, m.bytes, MADV_KEEPONFORK);
    return m;
  }
 private:
  static constexpr std::size_t kKept = 2;
  std::mutex mutex_;
  std::vector<Mapping> kept_;
};

// What sizes the work space of one attempt of a factorization. Rank 0 sends
// it with the factorization call, so that every process sizes its share by
// the same rule.
struct WorkspaceRequest {
  bool pivoting = false;  // threshold pivoting: pivots may be delayed
  int relaxation = 0;     // the room the analysis's estimate keeps for delayed pivots, percent (ICNTL(14))
  int attempt = 0;        // the attempts before this one that ran out of work space
};

// A factorization that keeps running out of work space is given up after
// this many attempts (the first and three larger ones).
inline constexpr int kWorkspaceAttempts = 4;

// The complex words of a process's work space for `request`. The first
// attempt takes the size the analysis estimated for this process (INFO(8),
// `estimate`); without pivoting no pivot is delayed, and the room the
// estimate keeps for delayed pivots is left out (plus a margin of 1024
// words). An attempt after one that ran out (INFOG(1) -8 or -9) doubles the
// `previous` size, or adds the `shortfall` MUMPS reported (INFOG(2)) when
// that is more.
inline long long workspace_entries(const WorkspaceRequest& request, long long estimate, long long previous,
                                   long long shortfall) {
  if (request.attempt > 0) return std::max(2 * previous, previous + shortfall);
  if (request.pivoting) return estimate;
  return estimate * 100 / (100 + std::max(request.relaxation, 0)) + 1024;
}

template <class Complex>
class Workspace {
 public:
  Workspace() = default;
  ~Workspace() { release(); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Maps `entries` complex words; false when that is not possible (MUMPS
  // then allocates its own work space). A mapping already large enough is
  // kept (a sweep factorizes the same pattern again and again); a smaller
  // one grows and keeps its pages. A work space without a mapping starts
  // from the largest one in the reserve.
  bool map(long long entries) {
    if (data_ == nullptr && entries > 0 && entries <= INT_MAX) {
      const MappingReserve::Mapping kept = MappingReserve::process().take();
      if (kept.data != nullptr) {
        data_ = static_cast<Complex*>(kept.data);
        bytes_ = kept.bytes;
        entries_ = static_cast<long long>(bytes_ / sizeof(Complex));
        if (entries <= entries_) {
          lent_ = entries;
          populate();  // the pages the last user never touched
          return true;
        }
      }
    }
    if (data_ != nullptr && entries > 0 && entries <= entries_) {
      lent_ = entries;
      return true;
    }
    settle();
    if (entries <= 0 || entries > INT_MAX) {
      unmap();
      return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(entries) * sizeof(Complex);
    void* p = data_ != nullptr ? mremap(data_, bytes_, bytes, MREMAP_MAYMOVE)
                               : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      unmap();
      return false;
    }
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: failure is harmless
    data_ = static_cast<Complex*>(p);
    bytes_ = bytes;
    entries_ = lent_ = entries;
    populate();
    return true;
  }
  // Stops the faulting thread.
  void settle() {
    if (!filler_.joinable()) return;
    stop_ = true;
    filler_.join();
  }
  void unmap() {
    settle();
    if (data_ != nullptr) munmap(data_, bytes_);
    forget();
  }
  // Gives the mapping up to the reserve of the process: the factors in it
  // are no longer used (the next factorization maps a work space anew).
  void release() {
    settle();
    if (data_ != nullptr) MappingReserve::process().keep(data_, bytes_);
    forget();
  }
  Complex* data() const { return data_; }
  long long entries() const { return entries_; }

  // Hands the work space to a MUMPS structure (nothing when none is mapped:
  // the library allocates its own): the size the last map() asked for, of a
  // mapping that may be larger (the library spreads its work over all it is
  // given, clearing more than it needs).
  template <class Struc>
  void lend_to(Struc& id) const {
    id.wk_user = data_;
    id.lwk_user = data_ != nullptr ? static_cast<decltype(id.lwk_user)>(lent_) : 0;
  }

 private:
  void forget() {
    data_ = nullptr;
    bytes_ = 0;
    entries_ = lent_ = 0;
  }
  void populate() {
    stop_ = false;
    char* const first = reinterpret_cast<char*>(data_);
    const std::size_t bytes = bytes_;
    try {
      filler_ = std::thread([this, first, bytes] {
        constexpr std::size_t kStep = std::size_t{16} << 20;  // a few milliseconds of faults
        for (std::size_t at = 0; at < bytes && !stop_; at += kStep) {
          if (madvise(first + at, std::min(kStep, bytes - at), MADV_POPULATE_WRITE) != 0) return;
        }
      });
    } catch (const std::system_error&) {
      // no thread: the factorization faults the pages in itself
    }
  }

  Complex* data_ = nullptr;
  std::size_t bytes_ = 0;
  long long entries_ = 0;  // the mapping's
  long long lent_ = 0;     // what the last map() asked for
  std::atomic<bool> stop_{false};
  std::thread filler_;
};

}  // namespace solver
