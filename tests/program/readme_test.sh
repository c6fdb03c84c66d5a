#!/usr/bin/env bash
# The README's shell snippets that use diagfilter in a build, each run as
# it stands, pasted alone into bash, in a directory where the compiler
# fails without printing an error: the case the README warns about. Each
# snippet is known here by one of its lines and has its expected outcome;
# a snippet that uses diagfilter and is not known fails the test, so that
# no snippet goes untried. Snippets that build or install diagfilter
# itself (cmake, sudo, tar) are CI's quick start and install checks.
#
#   readme_test.sh "DIAGFILTER COMMAND" README
set -uo pipefail
diagfilter=$1 readme=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The snippets: one file each, as the README writes them.
awk -v dir="$work" '
    /^```sh$/ { n++; file = sprintf("%s/snippet%02d.sh", dir, n); on = 1; next }
    /^```$/ { if (on) close(file); on = 0; next }
    on { print > file }
' "$readme"

# A scene for one snippet: big.c's compile fails with 1 and prints only a
# silenced warning; small.c compiles. diagfilter and cc are on PATH.
scene() {
    rm -rf "$work/scene" && mkdir -p "$work/scene/bin" && cd "$work/scene" || exit 1
    printf '#!/bin/sh\nexec %s "$@"\n' "$diagfilter" > bin/diagfilter
    cat > bin/cc <<'EOF'
#!/bin/sh
# cc -c FILE.c: big.c fails silently, as a crashed or killed compile does.
for source; do :; done
if [ "$source" = big.c ]; then
    echo 'big.c(3:1) : warning EDC0811: The statement has no effect.'
    exit 1
fi
: > "${source%.c}.o"
EOF
    chmod +x bin/diagfilter bin/cc
    printf 'int big;\n' > big.c
    printf 'int small;\n' > small.c
    printf 'all: big.o small.o\n%%.o: %%.c\n\tcc -c $<\n' > Makefile
}

run() {  # snippet file: its output in $out, its status in $status
    scene
    out=$(PATH="$work/scene/bin:$PATH" bash "$1" 2>&1)
    status=$?
}

tried=0
for snippet in "$work"/snippet*.sh; do
    grep -q diagfilter "$snippet" || continue
    if grep -qE '^(cmake|sudo|tar) ' "$snippet"; then
        continue
    fi
    tried=$((tried + 1))
    if grep -qF 'statuses=("${PIPESTATUS[@]}")' "$snippet"; then
        run "$snippet"
        [ "$out" = "compiler 1, diagfilter 0" ] || fail "the PIPESTATUS snippet printed '$out', not 'compiler 1, diagfilter 0'"
    elif grep -qF -- '-- cc -c big.c || echo' "$snippet"; then
        run "$snippet"
        [ "$out" = "big.c: status 1" ] || fail "the script snippet printed '$out', not 'big.c: status 1'"
    elif grep -qF 'xargs -n 1' "$snippet"; then
        run "$snippet"
        [ "$status" = 123 ] || fail "the xargs snippet ended with $status, not 123"
        [ -f small.o ] || fail "the xargs snippet stopped before small.c"
        [ -f big.c.log ] && [ -f small.c.log ] || fail "the xargs snippet left no log of each compile"
    elif grep -qF 'set -o pipefail' "$snippet" && grep -qF 'make 2>&1 | diagfilter' "$snippet"; then
        run "$snippet"
        [ "$status" = 2 ] || fail "the pipefail snippet ended with $status, not make's 2"
        [ -f build.log ] && ! grep -q EDC0811 build.log || fail "the pipefail snippet left no log, or one with the silenced warning"
    elif grep -qF -- '-- make -k' "$snippet" && grep -qF 'make 2>&1 | diagfilter' "$snippet"; then
        # The two forms, one line each: the run form fails with make; the
        # pipe form alone cannot see it.
        head -n 1 "$snippet" > "$work/first.sh"
        tail -n 1 "$snippet" > "$work/second.sh"
        run "$work/first.sh"
        [ "$status" = 2 ] || fail "the run form's line ended with $status, not make's 2"
        [ -f small.o ] || fail "make -k did not go on to small.c"
        run "$work/second.sh"
        [ "$status" = 0 ] || fail "the pipe form's line ended with $status, not diagfilter's own 0"
    else
        fail "a README snippet that no case here runs:"
        cat "$snippet"
    fi
done
[ "$tried" -ge 5 ] || fail "only $tried README snippets were found; the README's code blocks may have changed form"
[ "$failed" = 0 ] && echo "the README's $tried snippets of diagfilter in a build hold"
exit "$failed"
