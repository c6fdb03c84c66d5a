#!/usr/bin/env bash
# CI's release stage: the release, made twice, in two folders, at two times: every artifact the same.
# Run alone: bash .ci/stages/release.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_release() {
    step "The release, made twice, in two folders, at two times: every artifact the same"
    artifacts=(diagfilter-$version.tar.gz diagfilter_${version}_amd64.deb diagfilter_${version}_arm64.deb
               diagfilter-$version-1.x86_64.rpm diagfilter-$version-1.aarch64.rpm diagfilter-$version-win64.zip
               diagfilter-$version-x86_64-linux.tar.gz diagfilter-$version-aarch64-linux.tar.gz SHA256SUMS)
    twice=$scratch/release
    rm -rf "$twice"
    mkdir -p "$twice"
    git clone -q "$top" "$twice/first"
    git clone -q "$top" "$twice/second place"
    (cd "$twice/first" && ./release.sh)
    sleep 2
    (cd "$twice/second place" && TMPDIR=/dev/shm ./release.sh)
    made=$(cd "$twice/first/build/dist" && ls | sort)
    [ "$made" = "$(printf '%s\n' "${artifacts[@]}" | sort)" ] || { echo "$made"; fail "the release made other files than the eight artifacts and SHA256SUMS"; }
    for artifact in "${artifacts[@]}"; do
        cmp "$twice/first/build/dist/$artifact" "$twice/second place/build/dist/$artifact" \
            || fail "$artifact differs between two releases of the same commit"
    done
    (cd "$dist" && sha256sum -c SHA256SUMS)
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_release
fi
