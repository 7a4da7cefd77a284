#!/bin/sh
# The manual page: roff that groff reads without a single warning, and every option that
# `tamblo --help` names described in it.
#
#   manual_test.sh MANUAL_PAGE TAMBLO
set -eu
page=$1
tamblo=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

warnings=$(groff -ww -man -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
# As man shows it, without the formatting: the options as the user reads them.
text=$(groff -man -Tutf8 -P -cbou "$page" 2>/dev/null | sed 's/\xe2\x80\x90/-/g')
[ -n "$text" ] || fail "the page shows nothing"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES; do
  printf '%s\n' "$text" | grep -q "^$section" || fail "no section $section"
done
options=$("$tamblo" --help | grep -o -E '(^|[ ,[|])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,[|]//' | sort -u)
[ -n "$options" ] || fail "tamblo --help names no option"
# The tags of OPTIONS, such as "-r, --subdirs" or "--exclude pattern".
tags=$(printf '%s\n' "$text" | sed -n '/^OPTIONS/,/^[A-Z]/p' | grep -E '^ {7}-' | tr ',' ' ')
for option in $options; do
  printf '%s\n' "$tags" | grep -q -E -- "(^| )$option( |\$)" || fail "the manual does not describe $option"
done
echo "manual page passed: $(echo $options | wc -w) options described"
