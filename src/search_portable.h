// The searches in portable code, which every CPU runs: where it has no
// vector scan, and where a scan costs more to start than it saves. The
// choice between these and the vector scans is search.cpp's.
#ifndef DIAGFILTER_SEARCH_PORTABLE_H
#define DIAGFILTER_SEARCH_PORTABLE_H

#include "search.h"

#include <cstddef>
#include <string_view>

// find_text() by memchr on the needle's anchor byte, one call per
// candidate. The needle is not empty and not longer than the haystack.
std::size_t find_text_by_anchor(std::string_view haystack, std::string_view needle, std::size_t anchor);

// find_all() and holds_any() by the anchor bytes of the set's texts, into
// the list (search_verify.h). The set holds texts, none of them empty; the
// haystack is not empty.
struct found_list;
std::size_t find_all_plain(const text_set &set, const char *base, std::size_t size, found_list &list);

#endif
