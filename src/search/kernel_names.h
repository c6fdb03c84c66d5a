// Which kernel each search takes on this CPU, told by name: for the tests
// that hold every build to the kernels it holds. The program asks nothing
// of it.
#ifndef DIAGFILTER_KERNEL_NAMES_H
#define DIAGFILTER_KERNEL_NAMES_H

#include "search.h"

// By instruction set: "avx2", "sse2" or "neon" for one needle (its pair
// scan), "avx2", "ssse3" or "neon" for a set (its packed search);
// "portable" where none applies; for a set searched by its anchors,
// "avx2 pairs", "sse2 pairs" or "neon pairs" where they are searched by
// pairs, else "anchors".
const char *needle_kernel();
const char *set_kernel(const needle_set &set);

#endif
