#!/usr/bin/env bash
# CI's manual stage: manual page: mandoc and groff report nothing.
# Run alone: bash .ci/stages/manual.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_manual() {
    step "Manual page: mandoc and groff report nothing"
    cmake --workflow --preset release
    lint=$(mandoc -Tlint -Wwarning build/release/diagfilter.1 2>&1) || { echo "$lint"; fail "mandoc fails the manual page"; }
    [ -z "$lint" ] || { echo "$lint"; fail "mandoc warns about the manual page"; }
    lint=$(groff -mandoc -ww -z build/release/diagfilter.1 2>&1) || { echo "$lint"; fail "groff fails the manual page"; }
    [ -z "$lint" ] || { echo "$lint"; fail "groff warns about the manual page"; }
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_manual
fi
