// The searches in portable code, which every CPU runs: where the build
// holds no kernel for it, where a kernel costs more to start than it saves,
// and, for a set, where its anchor bytes are rare. Which runs where is the
// dispatcher's choice (dispatch.cpp).
#ifndef DIAGFILTER_SEARCH_PORTABLE_H
#define DIAGFILTER_SEARCH_PORTABLE_H

#include "search.h"
#include "verify.h"

#include <cstddef>
#include <string_view>

// find_needle() by memchr on the needle's anchor byte, and a compare at
// each place it stands. The needle is not empty and not longer than the
// haystack.
std::size_t find_needle_by_anchor(std::string_view haystack, std::string_view needle, std::size_t anchor);

// The anchor search: the set's matches in `haystack` (not empty) by the
// anchor bytes of its needles, into `list`; returns their count. The set
// holds needles, none of them empty.
std::size_t anchor_search(const needle_set &set, const char *haystack, std::size_t size, match_list &list);

#endif
