#!/usr/bin/env bash
# Makes a release of the last commit, into build/dist:
#   diagfilter-VERSION.tar.gz                  the sources (git archive of HEAD)
#   diagfilter_VERSION_amd64.deb               Debian package, x86-64
#   diagfilter_VERSION_arm64.deb               Debian package, aarch64 (cross-built)
#   diagfilter-VERSION-1.x86_64.rpm            RPM, x86-64
#   diagfilter-VERSION-1.aarch64.rpm           RPM, aarch64 (cross-built)
#   diagfilter-VERSION-x86_64-linux.tar.gz     static program for any x86-64 Linux,
#   diagfilter-VERSION-aarch64-linux.tar.gz    and for any aarch64 Linux, each with
#                                              its manual, README, licence and history
#   diagfilter-VERSION-win64.zip               the Windows program, the same documents,
#                                              the manual as HTML
#   SHA256SUMS
# Every artifact is built from the source tarball, unpacked in an empty
# directory, so that the release holds what the tarball makes.
#
# The release is reproducible: the same commit gives the same bytes, in any
# folder and at any time. Every time stamp is the commit's
# (SOURCE_DATE_EPOCH), archives list their files in name order with no
# owner, and nothing records the build's host or folder.
#
# Needs git, g++, cmake, make, dpkg-dev, rpm, gzip, zip, mandoc,
# g++-mingw-w64-x86-64 and g++-aarch64-linux-gnu.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no VERSION in CMakeLists.txt's project()" >&2; exit 1; }
if ! git diff --quiet HEAD -- 2>/dev/null; then
    echo "release.sh: the working tree has changes that are not committed; the release holds HEAD without them" >&2
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

dist=$here/build/dist
rm -rf "$dist"
mkdir -p "$dist"
source_name=diagfilter-$version
# Files 644 and programs 755, whatever umask git would otherwise apply.
git -c tar.umask=022 archive --format=tar.gz --prefix="$source_name/" -o "$dist/$source_name.tar.gz" HEAD

work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-release-XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xzf "$dist/$source_name.tar.gz" -C "$work"
sources=$work/$source_name
cd "$sources"

# Gives every file and directory under $1 the commit's time.
stamp() {
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The static program of build directory $1 with its documents, as
# diagfilter-VERSION-$2-linux.tar.gz; $3 is the Debian package of the C
# library it is linked with, whose licence and relinking it carries.
static_bundle() {
    local build=$1 cpu=$2 libc=$3 stage name libc_version glibc_version
    stage=$work/stage-$cpu
    name=diagfilter-$version-$cpu-linux
    cmake --install "$build" --prefix "$stage/install" --strip > /dev/null
    mkdir -p "$stage/$name"
    install -m 755 "$stage/install/bin/diagfilter" "$stage/$name/diagfilter"
    install -m 644 "$build/diagfilter.1" README.md LICENSE NEWS.md "$stage/$name/"
    # The C library is in the program: its copyright notices and licence,
    # and how to link the program with another build of it.
    libc_version=$(dpkg-query -W -f '${Version}' "$libc")
    glibc_version=${libc_version%%-*}
    glibc_version=${glibc_version%%cross*}
    { cat "/usr/share/doc/$libc/copyright"; printf '\n\n'; cat /usr/share/common-licenses/LGPL-2.1; } > "$stage/$name/COPYING.glibc"
    sed -e "s/@VERSION@/$version/g" -e "s/@CPU@/$cpu/g" -e "s/@GLIBC@/$glibc_version/g" -e "s/@PACKAGE@/$libc/g" \
        -e "s/@PACKAGE_VERSION@/$libc_version/g" packaging/RELINKING.md.in > "$stage/$name/RELINKING.md"
    chmod 644 "$stage/$name/COPYING.glibc" "$stage/$name/RELINKING.md"
    stamp "$stage/$name"
    tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$name" \
        | gzip -9n > "$dist/$name.tar.gz"
}

# The Windows program and its documents, as diagfilter-VERSION-win64.zip.
windows_zip() {
    local stage=$work/stage-win64 name=diagfilter-$version-win64
    cmake --install build/mingw-release --prefix "$stage/$name" --strip > /dev/null
    chmod 644 "$stage/$name"/*
    chmod 755 "$stage/$name/diagfilter.exe" "$stage/$name"
    stamp "$stage/$name"
    # -X: no owners or extra time fields; -D: no directory entries.
    (cd "$stage" && find "$name" -type f | sort | zip -q -X -D -9 "$dist/$name.zip" -@)
}

cmake --workflow --preset deb
cpack --preset rpm
cmake --workflow --preset deb-aarch64
cpack --preset rpm-aarch64
cmake --workflow --preset static
cmake --workflow --preset static-aarch64
cmake --workflow --preset mingw-release
cp build/release/diagfilter_"$version"_amd64.deb build/release/diagfilter-"$version"-1.x86_64.rpm \
   build/release-aarch64/diagfilter_"$version"_arm64.deb build/release-aarch64/diagfilter-"$version"-1.aarch64.rpm \
   "$dist/"
static_bundle build/static x86_64 libc6-dev
static_bundle build/static-aarch64 aarch64 libc6-dev-arm64-cross
windows_zip

cd "$dist"
sha256sum -- * > SHA256SUMS
echo "release $version in $dist:"
cat SHA256SUMS
