// The updater's extraction of an archive, on its own: the hand-off with TMPDIR
// pointing at the given folder. No setup program is in the benchmark's archive, so
// the hand-off reports it missing and returns.
//   bench_extract_run <archive> <temporary folder>
#include <cstdio>
#include <cstdlib>

#include "handoff/report.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <archive> <temporary folder>\n", argv[0]);
    return 2;
  }
  ::setenv("TMPDIR", argv[2], 1);
  (void)quorvane::handoff::extract_update_archive(argv[1]);
  return 0;
}
