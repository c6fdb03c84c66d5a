#!/usr/bin/env bash
# CI's packages stage: what every other stage needs, installed with apt-get.
# Run alone: bash .ci/stages/packages.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_packages() {
    step "Packages"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends \
        g++ cmake make libgtest-dev googletest time file dpkg-dev binutils \
        clang libclang-rt-14-dev clang-tidy cppcheck \
        mandoc man-db groff-base strace util-linux bsdutils mount \
        g++-mingw-w64-x86-64 wine wine64 \
        g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user qemu-user-static \
        git lintian rpm rpmlint rpm2cpio cpio zip unzip debhelper autopkgtest \
        ninja-build hyperfine ripgrep xfsprogs valgrind devscripts
    # A test that needs what this machine lacks fails here instead of being
    # skipped: every check must run.
    export DIAGFILTER_TESTS_NEED_ALL=1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_packages
fi
