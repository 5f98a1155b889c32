#pragma once

namespace driver {

// Settles the process environment the numerical libraries read when the
// process starts, re-executing the program once if needed (before anything
// has been read or written, so standard input is untouched):
// - glibc backs large allocations with transparent huge pages
//   (GLIBC_TUNABLES=glibc.malloc.hugetlb=1): the run touches several hundred
//   MB of fresh memory, and with 4 KiB pages the page faults and TLB misses
//   cost about a third of the run;
// - OpenBLAS runs one thread (OPENBLAS_NUM_THREADS=1): the factorization's
//   dense blocks are small, and a second thread costs more in synchronisation
//   than it gains on a two-core machine.
// A setting the user has already given is kept. When the program cannot be
// re-executed the run simply goes on with the environment it has.
void settle_process_environment(char** argv);

}  // namespace driver
