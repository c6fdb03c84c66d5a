// Measures the cost model's weights (src/filter/candidates.cpp), with
// bench/cost_weights.sh:
//
//   cost_probe patterns|marker FILE ARGUMENT...
//       runs the pump over FILE, with ARGUMENT... as the list ("SOM" as the
//       program takes it), looking for the patterns or for the marker
//       alone, and prints what the model counts of that way on FILE:
//       "bytes occurrences lines non_warning_lines stops by_anchors". Run
//       under callgrind with --toggle-collect='pump(*' to count the
//       instructions of the pump alone.
//   cost_probe fit < MEASURES
//       fits the weights to lines "WAY BYTES OCCURRENCES LINES NON_WARNING
//       STOPS BY_ANCHORS INSTRUCTIONS" by least squares, and prints them in
//       units of one pattern found.
#include "candidates.h"
#include "pump.h"
#include "suppress.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int input = -1;

long read_input(void *, char *buffer, std::size_t size)
{
    return static_cast<long>(read(input, buffer, size));
}

void discard(void *, const char *, std::size_t) {}

int probe(bool marker, const char *path, int count, char **texts)
{
    for (int i = 0; i < count; ++i)
        add_suppress_argument(texts[i]);
    // What the model counts: the whole file, block by block as the pump
    // reads it. Outside the pump, so that callgrind leaves it out.
    static char block[1 << 17];
    search_counts total{0, 0, 0, 0, 0, false};
    input = open(path, O_RDONLY);
    if (input < 0) {
        std::perror(path);
        return 1;
    }
    ssize_t got;
    while ((got = read(input, block, sizeof block)) > 0) {
        const search_counts counts = count_looked_for({block, static_cast<std::size_t>(got)}, marker, SIZE_MAX);
        total.bytes += counts.bytes;
        total.occurrences += counts.occurrences;
        total.lines += counts.lines;
        total.non_warning_lines += counts.non_warning_lines;
        total.stops += counts.stops;
        total.by_anchors = counts.by_anchors;
    }
    lseek(input, 0, SEEK_SET);
    pattern_set();  // prepared here, outside what is counted
    if (pump(read_input, discard, nullptr, marker ? look_for::marker : look_for::patterns).read_failed) {
        std::perror(path);
        return 1;
    }
    std::printf("%zu %zu %zu %zu %zu %d\n", total.bytes, total.occurrences, total.lines, total.non_warning_lines,
                total.stops, total.by_anchors ? 1 : 0);
    return 0;
}

// Solves the normal equations of min |A x - b| for the columns of A.
std::vector<double> least_squares(const std::vector<std::vector<double>> &rows, const std::vector<double> &b)
{
    const std::size_t n = rows.empty() ? 0 : rows[0].size();
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j)
                m[i][j] += rows[r][i] * rows[r][j];
            m[i][n] += rows[r][i] * b[r];
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivot = i;
        for (std::size_t k = i + 1; k < n; ++k) {
            if (std::fabs(m[k][i]) > std::fabs(m[pivot][i]))
                pivot = k;
        }
        std::swap(m[i], m[pivot]);
        for (std::size_t k = 0; k < n; ++k) {
            if (k != i && m[i][i] != 0) {
                const double factor = m[k][i] / m[i][i];
                for (std::size_t j = i; j <= n; ++j)
                    m[k][j] -= factor * m[i][j];
            }
        }
    }
    std::vector<double> x(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = m[i][i] != 0 ? m[i][n] / m[i][i] : 0;
    return x;
}

// least_squares() with no weight below 0: a cost that fits below 0 is too
// small to tell from the others, so it is taken as 0 and the rest fitted
// again without it.
std::vector<double> non_negative_fit(const std::vector<std::vector<double>> &rows, const std::vector<double> &b)
{
    const std::size_t n = rows.empty() ? 0 : rows[0].size();
    std::vector<bool> kept(n, true);
    for (;;) {
        std::vector<std::vector<double>> columns;
        for (const std::vector<double> &row : rows) {
            columns.emplace_back();
            for (std::size_t i = 0; i < n; ++i) {
                if (kept[i])
                    columns.back().push_back(row[i]);
            }
        }
        const std::vector<double> fitted = least_squares(columns, b);
        std::vector<double> x(n, 0);
        bool negative = false;
        for (std::size_t i = 0, j = 0; i < n; ++i) {
            if (!kept[i])
                continue;
            x[i] = fitted[j++];
            if (x[i] < 0) {
                kept[i] = false;
                negative = true;
            }
        }
        if (!negative)
            return x;
    }
}

int fit()
{
    // marker: instructions = scan * bytes + line * lines
    // patterns: instructions = scan * bytes + stop * stops (both by their search) + found * occurrences
    //           + line * lines + non_warning * non_warning_lines
    std::vector<std::vector<double>> marker_rows, pattern_rows;
    std::vector<double> marker_costs, pattern_costs;
    char way[16];
    double bytes, occurrences, lines, non_warning, stops, anchored, instructions;
    while (std::scanf("%15s %lf %lf %lf %lf %lf %lf %lf", way, &bytes, &occurrences, &lines, &non_warning, &stops, &anchored,
                      &instructions) == 8) {
        if (std::strcmp(way, "marker") == 0) {
            marker_rows.push_back({bytes, lines});
            marker_costs.push_back(instructions);
        } else {
            pattern_rows.push_back({bytes * (1 - anchored), occurrences, lines, non_warning, bytes * anchored,
                                  stops * (1 - anchored), stops * anchored});
            pattern_costs.push_back(instructions);
        }
    }
    if (marker_rows.size() < 2 || pattern_rows.size() < 7) {
        std::fprintf(stderr, "cost_probe fit: too few measures (%zu of the marker, %zu of the patterns)\n",
                     marker_rows.size(), pattern_rows.size());
        return 1;
    }
    const std::vector<double> m = non_negative_fit(marker_rows, marker_costs);
    const std::vector<double> e = non_negative_fit(pattern_rows, pattern_costs);
    const double unit = e[1];  // one pattern found
    std::printf("// %zu measures of the marker, %zu of the patterns; one pattern found costs %.1f instructions.\n",
                marker_rows.size(), pattern_rows.size(), unit);
    std::printf("constexpr double MARKER_SCAN_PER_BYTE = %.3g;\n", m[0] / unit);
    std::printf("constexpr double MARKER_LINE = %.3g;\n", m[1] / unit);
    std::printf("constexpr double PATTERNS_SCAN_PER_BYTE = %.3g;\n", e[0] / unit);
    std::printf("constexpr double PATTERNS_SCAN_STOP = %.3g;\n", e[5] / unit);
    std::printf("constexpr double PATTERNS_ANCHORED_SCAN_PER_BYTE = %.3g;\n", e[4] / unit);
    std::printf("constexpr double PATTERNS_ANCHORED_STOP = %.3g;\n", e[6] / unit);
    std::printf("constexpr double PATTERN_LINE = %.3g;\n", e[2] / unit);
    std::printf("constexpr double PATTERN_NON_WARNING_LINE = %.3g;\n", e[3] / unit);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && (std::strcmp(argv[1], "patterns") == 0 || std::strcmp(argv[1], "marker") == 0))
        return probe(std::strcmp(argv[1], "marker") == 0, argv[2], argc - 3, argv + 3);
    if (argc == 2 && std::strcmp(argv[1], "fit") == 0)
        return fit();
    std::fprintf(stderr, "Usage:\n\tcost_probe patterns|marker FILE ARGUMENT...\n\tcost_probe fit < MEASURES\n");
    return 2;
}
