// The executables allocate through jemalloc on Linux, with transparent huge
// pages: a whole novel's document tree is built from hundreds of thousands of
// small allocations, and touching each new 4 KiB page costs the kernel a fault.
// With 2 MiB pages a conversion of a million characters takes about a third
// less time (bench/README.md). jemalloc reads these options at start-up from
// this symbol, so nothing depends on the environment.

extern "C" {
// NOLINTNEXTLINE: the name and type are jemalloc's interface.
const char* malloc_conf = "thp:always,metadata_thp:always";
}
