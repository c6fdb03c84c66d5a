#!/usr/bin/env bash
# CI's byte_table stage: the search's byte table is what the committed counts make.
# Run alone: bash .ci/stages/byte_table.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_byte_table() {
    step "The search's byte table is what the committed counts make"
    cmake --workflow --preset bench > /dev/null
    derived=$(scratch_dir)/byte_table.h
    build/bench/bench/byte_stats derive < bench/corpus_counts.txt > "$derived"
    diff -u src/search/byte_table.h "$derived" \
        || fail "src/search/byte_table.h is not what bench/byte_stats derive makes of bench/corpus_counts.txt: derive it again (bench/README.md)"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_byte_table
fi
