#!/usr/bin/env bash
# CI's artifacts stage: each artifact as a user takes it.
# Run alone: bash .ci/stages/artifacts.sh (the tools that .ci/stages/packages.sh
# installs must be there).
source "$(dirname "${BASH_SOURCE[0]}")/release.sh"  # made first where it is missing

stage_artifacts() {
    [ -f "$dist/SHA256SUMS" ] || stage_release
    step "Each artifact as a user takes it"
    cmake --workflow --preset release > /dev/null
    check_sample "the release build" "$expected" "$top/build/release/diagfilter"

    for cpu in amd64 arm64; do
        echo "--- Debian package, $cpu"
        deb=$dist/diagfilter_${version}_$cpu.deb
        dpkg-deb --info "$deb"
        lintian_clean "$deb"
        # The program needs the C library alone: nothing pulls in the C++ runtime.
        dpkg-deb --field "$deb" Depends | grep -qx 'libc6 (>= [0-9.]*)' || fail "$deb depends on more than the C library"
        root=$(scratch_dir)
        dpkg -x "$deb" "$root"
        test -f "$root/usr/share/lintian/overrides/diagfilter" || fail "$deb lacks its lintian override"
        MANPAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/man1/diagfilter.1.gz" | grep -q "diagfilter $version"
        test -f "$root/usr/share/doc/diagfilter/copyright"
        zcat "$root/usr/share/doc/diagfilter/changelog.gz" | head -n 1 | grep -q "($version)"
        if [ "$cpu" = amd64 ]; then
            check_sample "the $cpu package's program" "$expected" "$root/usr/bin/diagfilter"
            release_hardened "the $cpu package's program" "$root/usr/bin/diagfilter"
        else
            file "$root/usr/bin/diagfilter" | grep -q "aarch64" || fail "the $cpu package holds no aarch64 program"
            check_sample "the $cpu package's program" "$expected" qemu-aarch64 -L /usr/aarch64-linux-gnu "$root/usr/bin/diagfilter"
        fi
    done

    for cpu in x86_64 aarch64; do
        echo "--- RPM, $cpu"
        rpm=$dist/diagfilter-$version-1.$cpu.rpm
        rpm -qpi "$rpm"
        rpmlint_clean "$rpm"
        root=$(scratch_dir)
        (cd "$root" && rpm2cpio "$rpm" | cpio -idm --quiet)
        test -f "$root/usr/share/man/man1/diagfilter.1.gz"
        [ ! -e "$root/usr/share/lintian" ] || fail "the $cpu RPM carries Debian's lintian override"
        for debian_file in copyright changelog.gz LICENSE; do
            [ ! -e "$root/usr/share/doc/diagfilter/$debian_file" ] || fail "the $cpu RPM carries $debian_file among its documents"
        done
        rpm -qp --licensefiles "$rpm" | grep -qx /usr/share/licenses/diagfilter/LICENSE || fail "the $cpu RPM marks no licence"
        if [ "$cpu" = x86_64 ]; then
            check_sample "the $cpu RPM's program" "$expected" "$root/usr/bin/diagfilter"
            release_hardened "the $cpu RPM's program" "$root/usr/bin/diagfilter"
            [ -z "$(rpm -qp --qf '[%{PREFIXES}]' "$rpm")" ] || fail "the $cpu RPM is relocatable"
        else
            check_sample "the $cpu RPM's program" "$expected" qemu-aarch64 -L /usr/aarch64-linux-gnu "$root/usr/bin/diagfilter"
        fi
    done

    for cpu in x86_64 aarch64; do
        echo "--- Static program, $cpu: in an empty root"
        name=diagfilter-$version-$cpu-linux
        root=$(scratch_dir)
        tar -xzf "$dist/$name.tar.gz" -C "$root"
        listed=$(cd "$root" && find . -type f | sort)
        want=$(printf '%s\n' "./$name/COPYING.glibc" "./$name/LICENSE" "./$name/NEWS.md" "./$name/README.md" \
                   "./$name/RELINKING.md" "./$name/diagfilter" "./$name/diagfilter.1")
        [ "$listed" = "$want" ] || { echo "$listed"; fail "$name.tar.gz holds other files than the program and its documents"; }
        # The C library's licence, with its notices, and how to relink.
        grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$root/$name/COPYING.glibc" || fail "$name.tar.gz lacks the C library's licence"
        grep -q "diagfilter-$version.tar.gz" "$root/$name/RELINKING.md" || fail "$name.tar.gz does not tell how to relink"
        ! grep -q "@[A-Z_]*@" "$root/$name/RELINKING.md" || fail "RELINKING.md in $name.tar.gz holds a placeholder"
        program=$root/$name/diagfilter
        # Read first, so that a readelf that fails cannot pass as "absent".
        segments=$(readelf -lW "$program") || fail "readelf cannot read the $cpu static program's segments"
        dynamic=$(readelf -dW "$program") || fail "readelf cannot read the $cpu static program's dynamic section"
        grep -q INTERP <<< "$segments" && fail "the $cpu static program asks for a program interpreter"
        grep -q NEEDED <<< "$dynamic" && fail "the $cpu static program needs a shared library"
        grep -q BIND_NOW <<< "$dynamic" || fail "the $cpu static program is not linked with bind-now"
        grep -q GNU_RELRO <<< "$segments" || fail "the $cpu static program has no RELRO"
        # A root that holds the program alone (and, for aarch64, the emulator,
        # which is static too); the sample comes on standard input.
        empty=$(scratch_dir)
        cp "$program" "$empty/diagfilter"
        run=(/diagfilter)
        if [ "$cpu" = aarch64 ]; then
            cp /usr/bin/qemu-aarch64-static "$empty/qemu"
            run=(/qemu /diagfilter)
        fi
        status=0
        chroot "$empty" "${run[@]}" /build.log SOM < examples/build-output.txt > "$empty.out" || status=$?
        [ "$status" = 255 ] || fail "the $cpu static program ended with $status in an empty root, not 255"
        cmp "$expected" "$empty.out" || fail "the $cpu static program wrote other output in an empty root"
        cmp "$expected" "$empty/build.log" || fail "the $cpu static program wrote another log in an empty root"
    done

    echo "--- Windows zip"
    root=$(scratch_dir)
    unzip -q "$dist/diagfilter-$version-win64.zip" -d "$root"
    for file in diagfilter.exe README.md LICENSE NEWS.md diagfilter.html; do
        test -s "$root/diagfilter-$version-win64/$file" || fail "the zip lacks $file"
    done
    grep -q "^ *$version\.</p>" "$root/diagfilter-$version-win64/diagfilter.html"  # "This manual describes diagfilter VERSION."
    if grep -q '<link rel="stylesheet"' "$root/diagfilter-$version-win64/diagfilter.html"; then
        fail "the zip's manual links a stylesheet it does not ship"
    fi
    expected_crlf=$(scratch_dir)/expected
    sed 's/$/\r/' "$expected" > "$expected_crlf"
    start_wine
    check_sample "the Windows program under Wine" "$expected_crlf" /usr/lib/wine/wine64 "$root/diagfilter-$version-win64/diagfilter.exe"
    /usr/lib/wine/wine64 "$root/diagfilter-$version-win64/diagfilter.exe" '/?' | grep "See diagfilter.html" > /dev/null \
        || fail "the Windows program's /? does not point to the zip's manual"
    stop_wine
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_artifacts
fi
