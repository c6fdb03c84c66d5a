#!/usr/bin/env bash
# CI's tarball stage: the source tarball, unpacked into an empty directory, built and tested there.
# Run alone: bash .ci/stages/tarball.sh (the tools that .ci/stages/packages.sh
# installs must be there).
source "$(dirname "${BASH_SOURCE[0]}")/release.sh"  # made first where it is missing

stage_tarball() {
    [ -f "$dist/SHA256SUMS" ] || stage_release
    step "The source tarball, unpacked into an empty directory, built and tested there"
    root=$(scratch_dir)
    tar -xzf "$dist/diagfilter-$version.tar.gz" -C "$root"
    [ -z "$(find "$root" -name build -o -name '*.o' -o -name CMakeCache.txt)" ] || fail "the tarball holds a build tree"
    (cd "$root/diagfilter-$version" && cmake --workflow --preset test)
    step "The source tarball, a plain build without presets, and plain ctest"
    (cd "$root/diagfilter-$version" && cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release > /dev/null \
        && cmake --build build/plain -j 4 > /dev/null && cd build/plain && ctest -j 4 --output-on-failure | tail -n 3)
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_tarball
fi
