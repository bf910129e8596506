// AddressSanitizer's defaults for the fuzz harnesses, chosen for runs of a
// few milliseconds each, millions of them:
// - a quarantine of 2 MiB instead of 256 MiB: an import run allocates
//   about 0.5 MiB and an export run (an export and an import) about
//   1.3 MiB, and frees all of it, so freed memory is still held back for
//   the rest of its run and beyond (a use after free within a run is found
//   as before), while the allocator keeps reusing memory that is still in
//   the processor's caches: every step from 16 MiB down to 2 MiB made runs
//   faster (an import run took about a sixth longer at 16 MiB);
// - no stack for each allocation and free (malloc_context_size=0): taking
//   it was a sixth of an import run. A report still shows where the bad
//   access happened; for the stacks of the allocation and the free, run the
//   saved artifact again with ASAN_OPTIONS=malloc_context_size=30.
// ASAN_OPTIONS set in the environment still take precedence.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=2:malloc_context_size=0"; }
