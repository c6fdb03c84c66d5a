#!/usr/bin/env bash
# CI's distributions stage: the Debian source package and the RPM build recipe, built by their own tools.
# Run alone: bash .ci/stages/distributions.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_distributions() {
    [ -f "$dist/SHA256SUMS" ] || stage_release
    local work source=diagfilter-$version deb tested installed_before root topdir rpm srpm
    work=$(scratch_dir)

    step "A Debian source package of the source tarball, built by debhelper; lintian and autopkgtest"
    cp "$dist/$source.tar.gz" "$work/diagfilter_$version.orig.tar.gz"
    tar -xzf "$work/diagfilter_$version.orig.tar.gz" -C "$work"
    cp -r "$work/$source/packaging/debian" "$work/$source/debian"
    # Its tests run in dh_auto_test. No debug symbols package: it would name
    # the placeholder maintainer, where no override reaches.
    (cd "$work/$source" && DEB_BUILD_OPTIONS="parallel=4 noautodbgsym" dpkg-buildpackage -us -uc > "$work/debian.log" 2>&1) \
        || { tail -n 60 "$work/debian.log"; fail "dpkg-buildpackage fails"; }
    grep -E "tests passed|tests failed" "$work/debian.log"
    deb=$work/diagfilter_${version}-1_amd64.deb
    lintian_clean "$work/diagfilter_${version}-1.dsc" "$deb"
    # autopkgtest installs the package on this machine: taken away again after.
    installed_before=$(dpkg-query -W -f '${Status}' diagfilter 2>/dev/null || true)
    [ -z "$installed_before" ] || fail "diagfilter is installed on this machine already; the autopkgtest would replace it"
    tested=$work/tested
    dpkg-source -x "$work/diagfilter_${version}-1.dsc" "$tested" > /dev/null
    autopkgtest "$tested/" "$deb" -- null || { dpkg --purge diagfilter > /dev/null || true; fail "the autopkgtest fails"; }
    dpkg --purge diagfilter > /dev/null
    root=$(scratch_dir)
    dpkg -x "$deb" "$root"
    check_sample "the Debian source package's program" "$expected" "$root/usr/bin/diagfilter"
    hardened "the Debian source package's program" "$root/usr/bin/diagfilter"
    # The same files, with the same modes, as the release's own .deb; but
    # Debian's changelog, which a package with a Debian revision names
    # changelog.Debian.gz, and a native one, as the release's is,
    # changelog.gz.
    diff <(deb_files "$dist/diagfilter_${version}_amd64.deb") \
         <(deb_files "$deb" | sed 's|/changelog\.Debian\.gz$|/changelog.gz|') \
        || fail "the release's .deb (<) and the Debian source package's (>) hold other files"

    step "The Debian source package under nocheck: the program alone, no test compiled"
    local nocheck
    nocheck=$(scratch_dir)
    tar -xzf "$work/diagfilter_$version.orig.tar.gz" -C "$nocheck"
    cp -r "$nocheck/$source/packaging/debian" "$nocheck/$source/debian"
    (cd "$nocheck/$source" && DEB_BUILD_OPTIONS="nocheck parallel=4 noautodbgsym" DEB_BUILD_PROFILES=nocheck \
        dpkg-buildpackage -us -uc -b > "$nocheck/debian.log" 2>&1) \
        || { tail -n 60 "$nocheck/debian.log"; fail "dpkg-buildpackage under nocheck fails"; }
    [ -n "$(find "$nocheck/$source" -name 'main.cpp.o')" ] || fail "the nocheck build left no object to look at"
    [ -z "$(find "$nocheck/$source" -path '*/tests/*' -name '*.o')" ] || fail "the nocheck build compiled tests"
    diff <(deb_files "$deb") <(deb_files "$nocheck/diagfilter_${version}-1_amd64.deb") \
        || fail "the nocheck build's .deb holds other files"

    step "An RPM of the source tarball, built by rpmbuild from packaging/rpm; rpmlint"
    topdir=$(scratch_dir)
    mkdir -p "$topdir/SOURCES"
    cp "$dist/$source.tar.gz" "$topdir/SOURCES/"
    # This machine has no RPM database of what is installed: the build
    # dependencies are the Debian packages above.
    rpmbuild -ba --nodeps --define "_topdir $topdir" "$work/$source/packaging/rpm/diagfilter.spec" > "$work/rpm.log" 2>&1 \
        || { tail -n 60 "$work/rpm.log"; fail "rpmbuild fails"; }
    grep -E "tests passed|tests failed" "$work/rpm.log"
    rpm=$topdir/RPMS/x86_64/diagfilter-$version-1.x86_64.rpm
    srpm=$topdir/SRPMS/diagfilter-$version-1.src.rpm
    # The build recipe itself too, under the name that RPM's tools require.
    for package in "$rpm" "$srpm" "$work/$source/packaging/rpm/diagfilter.spec"; do
        rpmlint_clean "$package" packaging/rpm/diagfilter.rpmlintrc
    done
    rpm -qp --licensefiles "$rpm" | grep -q "/LICENSE$" || fail "the RPM of packaging/rpm marks no licence"
    root=$(scratch_dir)
    (cd "$root" && rpm2cpio "$rpm" | cpio -idm --quiet)
    check_sample "the program of packaging/rpm's RPM" "$expected" "$root/usr/bin/diagfilter"
    hardened "the program of packaging/rpm's RPM" "$root/usr/bin/diagfilter"
    # Installed unstripped, for the distribution's debuginfo step to split.
    grep -q -- "--strip" "$work/$source/packaging/rpm/diagfilter.spec" && fail "packaging/rpm strips the program as it installs it"

    step "The RPM build recipe where the distribution's CMake macros are defined"
    local macros=$work/cmake-macros
    # The macros as the distributions that have them define them, in short.
    cat > "$macros" <<'MACROS'
%__cmake_builddir redhat-linux-build
%cmake %{set_build_flags} cmake -S . -B %{__cmake_builddir} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX:PATH=%{_prefix} -DCMAKE_INSTALL_BINDIR:PATH=%{_bindir} -DCMAKE_INSTALL_MANDIR:PATH=%{_mandir} -DCMAKE_INSTALL_DOCDIR:PATH=%{_docdir}/%{name}
%cmake_build cmake --build %{__cmake_builddir} %{?_smp_mflags}
%cmake_install DESTDIR="%{buildroot}" cmake --install %{__cmake_builddir}
%ctest cd %{__cmake_builddir} && ctest --output-on-failure %{?_smp_mflags}
%set_build_flags CFLAGS="%{optflags}" CXXFLAGS="%{optflags}" LDFLAGS="%{?build_ldflags}"; export CFLAGS CXXFLAGS LDFLAGS;
%optflags -O2 -g -fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security -fPIE
%build_ldflags -Wl,-z,relro -Wl,-z,now -pie
MACROS
    topdir=$(scratch_dir)
    mkdir -p "$topdir/SOURCES"
    cp "$dist/$source.tar.gz" "$topdir/SOURCES/"
    rpmbuild -ba --nodeps --define "_topdir $topdir" --load "$macros" "$work/$source/packaging/rpm/diagfilter.spec" \
        > "$work/rpm-macros.log" 2>&1 || { tail -n 60 "$work/rpm-macros.log"; fail "rpmbuild with the CMake macros fails"; }
    grep -q "redhat-linux-build" "$work/rpm-macros.log" || fail "rpmbuild did not take the CMake macros' path"
    grep -E "tests passed|tests failed" "$work/rpm-macros.log"
    root=$(scratch_dir)
    (cd "$root" && rpm2cpio "$topdir/RPMS/x86_64/diagfilter-$version-1.x86_64.rpm" | cpio -idm --quiet)
    check_sample "the program of packaging/rpm's RPM, built with the CMake macros" "$expected" "$root/usr/bin/diagfilter"
    hardened "the program of packaging/rpm's RPM, built with the CMake macros" "$root/usr/bin/diagfilter"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_distributions
fi
