#!/usr/bin/env bash
# CI's maintainer stage: a maintainer of the distribution's own: in every field and changelog, no override.
# Run alone: bash .ci/stages/maintainer.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_maintainer() {
    step "A maintainer of the distribution's own: in every field and changelog, no override"
    local build root
    build=$(scratch_dir)
    cmake -S . -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release -DDIAGFILTER_HARDEN=ON \
        "-DDIAGFILTER_MAINTAINER=Jane Roe <jane.roe@example.org>" > /dev/null
    cmake --build "$build" > /dev/null
    (cd "$build" && cpack -G DEB > /dev/null && cpack -G RPM > /dev/null)
    root=$(scratch_dir)
    dpkg -x "$build/diagfilter_${version}_amd64.deb" "$root"
    ! grep -q "diagfilter@localhost" "$root/usr/share/lintian/overrides/diagfilter" \
        || fail "the .deb carries the placeholder's lintian override"
    [ "$(dpkg-deb --field "$build/diagfilter_${version}_amd64.deb" Maintainer)" = "Jane Roe <jane.roe@example.org>" ] \
        || fail "the .deb names another maintainer"
    ! zgrep -q "diagfilter@localhost" "$root/usr/share/doc/diagfilter/changelog.gz" || fail "the .deb's changelog names the placeholder"
    ! rpm -qp --changelog "$build/diagfilter-$version-1.x86_64.rpm" | grep -q "diagfilter@localhost" \
        || fail "the RPM's changelog names the placeholder"
    [ "$(rpm -qp --qf '%{PACKAGER}' "$build/diagfilter-$version-1.x86_64.rpm")" = "Jane Roe <jane.roe@example.org>" ] \
        || fail "the RPM names another packager"
    lintian_clean "$build/diagfilter_${version}_amd64.deb"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_maintainer
fi
