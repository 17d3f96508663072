#!/bin/sh
# The manual page stays in step with the command. "options": every option that
# `icv --help` lists, and the version that `icv --version` shows, are in the
# page. "renders": man(1) formats the page as icv(1) without a warning
# (skipped, status 77, where man is not installed).
# Usage: man_page_test.sh options|renders ICV_COMMAND PAGE
set -eu
mode=$1 icv=$2 page=$3

case $mode in
options)
    # The page as text, with roff's escaped hyphens as plain ones.
    text=$(sed 's/\\-/-/g' "$page")
    missing=0
    for option in $("$icv" --help | grep -oE -- '(^|[ ,])--?[A-Za-z?][A-Za-z-]*' | tr -d ' ,' | sort -u); do
        pattern=$(printf '%s' "$option" | sed 's/[?]/[?]/g')
        printf '%s\n' "$text" | grep -qE -- "(^|[^-A-Za-z])$pattern([^-A-Za-z]|$)" || {
            echo "$page does not describe $option"; missing=1; }
    done
    version=$("$icv" --version)
    printf '%s\n' "$text" | grep -q "^\.TH ICV 1 .*\"$version\"" || {
        echo "$page does not give the version '$version' in its title line"; missing=1; }
    exit $missing
    ;;
renders)
    command -v man >/dev/null || { echo "man is not installed"; exit 77; }
    # The page is ASCII: the C locale keeps man's complaints about a locale
    # that is not installed out of the warnings.
    export LC_ALL=C MANWIDTH=80 MAN_DISABLE_SECCOMP=1
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
    test -z "$warnings" || { echo "$warnings"; exit 1; }
    man -l "$page" 2>/dev/null | head -n 1 | grep -q '^ICV(1) ' || {
        echo "$page does not render as icv(1)"; exit 1; }
    ;;
*)
    echo "usage: man_page_test.sh options|renders ICV_COMMAND PAGE" >&2
    exit 2
    ;;
esac
