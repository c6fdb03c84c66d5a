#!/usr/bin/env bash
# Makes a release of the last commit, into build/dist:
#   diagfilter-VERSION.tar.gz            the sources (git archive of HEAD)
#   diagfilter_VERSION_amd64.deb         the Debian package
#   diagfilter-VERSION-1.x86_64.rpm      the RPM
#   diagfilter-VERSION-win64.zip         the Windows program, readme, licence, manual
#   SHA256SUMS
# Every package is built from the source tarball, unpacked in an empty
# directory, so that the release holds what the tarball makes.
#
# Needs git, g++, cmake, dpkg-dev, rpm, gzip, mandoc and g++-mingw-w64-x86-64.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no VERSION in CMakeLists.txt's project()" >&2; exit 1; }
if ! git diff --quiet HEAD -- 2>/dev/null; then
    echo "release.sh: the working tree has changes that are not committed; the release holds HEAD without them" >&2
fi

dist=$here/build/dist
rm -rf "$dist"
mkdir -p "$dist"
source_name=diagfilter-$version
git archive --format=tar.gz --prefix="$source_name/" -o "$dist/$source_name.tar.gz" HEAD

work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-release-XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xzf "$dist/$source_name.tar.gz" -C "$work"
cd "$work/$source_name"
cmake --workflow --preset deb
cpack --preset rpm
cmake --workflow --preset zip
cp build/release/diagfilter_"$version"_*.deb build/release/diagfilter-"$version"-*.rpm \
   build/mingw-release/diagfilter-"$version"-win64.zip "$dist/"

cd "$dist"
sha256sum -- * > SHA256SUMS
echo "release $version in $dist:"
cat SHA256SUMS
