// What each kernel offers, declared once for the dispatcher and for the
// kernel files alike, so that the compiler holds every definition to it.
// A kernel is the scans of one instruction set, written once in scan.h and
// compiled in a namespace of its own: the pair scan for one needle, and
// for a set the packed search and the anchor search by pairs.
#ifndef DIAGFILTER_KERNELS_H
#define DIAGFILTER_KERNELS_H

#include "features.h"
#include "verify.h"

#include <cstddef>
#include <type_traits>

// Where the needle first occurs in `haystack`, or NOT_FOUND. The haystack
// has at least one window of starts (16 or 32 positions at which the whole
// needle fits); the needle has at least 2 bytes, and `anchor` is its
// rarest byte.
using pair_scan_kernel = std::size_t(const char *haystack, std::size_t size, const char *needle,
                                     std::size_t needle_size, std::size_t anchor);

// The set's matches in `haystack` (not empty), into `list`; returns their
// count. The set holds needles, none of them empty, and is prepared for the
// packed search.
using packed_search_kernel = std::size_t(const needle_set &set, const char *haystack, std::size_t size,
                                         match_list &list);

// The set's matches by the pairs of its anchor search: as the packed
// search, for a set prepared with pairs (pair_count not 0).
using anchor_pair_kernel = packed_search_kernel;

namespace sse2 {
pair_scan_kernel pair_scan;
anchor_pair_kernel anchor_pair_search;
}  // namespace sse2

namespace ssse3 {
packed_search_kernel packed_search;
}  // namespace ssse3

namespace avx2 {
pair_scan_kernel pair_scan;
anchor_pair_kernel anchor_pair_search;
packed_search_kernel packed_search;
}  // namespace avx2

namespace neon {
pair_scan_kernel pair_scan;
anchor_pair_kernel anchor_pair_search;
packed_search_kernel packed_search;
}  // namespace neon

#endif
