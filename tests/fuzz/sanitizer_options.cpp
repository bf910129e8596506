// AddressSanitizer's defaults for the fuzz harnesses, chosen for runs of a
// few milliseconds each, millions of them:
// - a quarantine of 16 MiB instead of 256 MiB: a run allocates about 2 MiB
//   and frees all of it, so freed memory is still held back for several
//   runs (a use after free within a run is found as before), while the
//   allocator keeps reusing pages it has instead of faulting in new ones;
// - no stack for each allocation and free (malloc_context_size=0): taking
//   it was a sixth of an import run. A report still shows where the bad
//   access happened; for the stacks of the allocation and the free, run the
//   saved artifact again with ASAN_OPTIONS=malloc_context_size=30.
// ASAN_OPTIONS set in the environment still take precedence.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=0"; }
