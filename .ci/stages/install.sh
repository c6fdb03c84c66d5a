#!/usr/bin/env bash
# CI's install stage: install into an empty prefix, then uninstall.
# Run alone: bash .ci/stages/install.sh (the tools that .ci/stages/packages.sh
# installs must be there).

# What an install puts under a prefix, relative to the prefix's directory.
installed_files='./bin/diagfilter
./share/doc/diagfilter/LICENSE
./share/doc/diagfilter/NEWS.md
./share/doc/diagfilter/README.md
./share/man/man1/diagfilter.1.gz'
# What an uninstall leaves: the directories that other programs share.
shared_directories='.
./bin
./share
./share/doc
./share/man
./share/man/man1'

# The files, or all entries, under $1, relative to it.
files_under() { (cd "$1" && find . -type f | sort); }
entries_under() { (cd "$1" && find . | sort); }

stage_install() {
    step "Install into an empty prefix, then uninstall"
    cmake --workflow --preset release > /dev/null
    local stage prefix live build
    stage=$(scratch_dir)
    prefix="$stage/a prefix"
    cmake --install build/release --prefix "$prefix"
    [ "$(files_under "$prefix")" = "$installed_files" ] || { files_under "$prefix"; fail "the install put other files in place than those above"; }
    cmake --build build/release --target uninstall
    [ "$(entries_under "$prefix")" = "$shared_directories" ] || { entries_under "$prefix"; fail "the uninstall left more than the shared directories"; }

    step "A staged install and uninstall (DESTDIR) leave the live prefix alone"
    live="$stage/live prefix"
    mkdir -p "$live/bin"
    echo "the live program" > "$live/bin/diagfilter"
    DESTDIR="$stage/staged" cmake --install build/release --prefix "$live"
    [ "$(files_under "$stage/staged$live")" = "$installed_files" ] || fail "the staged install put other files in place"
    [ "$(cat "$live/bin/diagfilter")" = "the live program" ] || fail "the staged install touched the live prefix"
    # The uninstall removes what that install put there, with its DESTDIR or without one.
    DESTDIR="$stage/staged" cmake --build build/release --target uninstall
    [ "$(entries_under "$stage/staged$live")" = "$shared_directories" ] || fail "the staged uninstall left more than the shared directories"
    [ "$(cat "$live/bin/diagfilter")" = "the live program" ] || fail "the staged uninstall touched the live prefix"
    DESTDIR="$stage/staged" cmake --install build/release --prefix "$live" > /dev/null
    cmake --build build/release --target uninstall
    [ "$(entries_under "$stage/staged$live")" = "$shared_directories" ] || fail "the uninstall without DESTDIR left the staged files"
    [ "$(cat "$live/bin/diagfilter")" = "the live program" ] || fail "the uninstall without DESTDIR touched the live prefix"

    step "Absolute install directories, as distributions pass them, staged"
    build=$(scratch_dir)
    cmake -S . -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_INSTALL_BINDIR=/usr/bin -DCMAKE_INSTALL_DATADIR=/usr/share -DCMAKE_INSTALL_MANDIR=/usr/share/man \
        -DCMAKE_INSTALL_DOCDIR=/usr/share/doc/diagfilter > /dev/null
    cmake --build "$build" > /dev/null
    DESTDIR="$stage/absolute" cmake --install "$build"
    [ "$(files_under "$stage/absolute/usr")" = "$installed_files" ] || fail "the install with absolute directories put other files in place"
    DESTDIR="$stage/absolute" cmake --build "$build" --target uninstall
    [ "$(entries_under "$stage/absolute/usr")" = "$shared_directories" ] || fail "the uninstall with absolute directories left more"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_install
fi
