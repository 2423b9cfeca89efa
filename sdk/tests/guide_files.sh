#!/bin/sh
# guide_files.sh GUIDE EXAMPLE_DIR: the code blocks of the guide headed by
# "<!-- file: NAME -->", those of one NAME joined in order by an empty line,
# are the files of the example folder, and every file there is shown.
set -eu
guide=$1 example=$2
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

awk -v out="$t" '
  /^<!-- file: [^ ]+ -->$/ { name = $3; next }
  name != "" && /^```/ && !inside {
    inside = 1
    if (seen[name]++) print "" >> (out "/" name)
    next
  }
  inside && /^```$/ { inside = 0; close(out "/" name); name = ""; next }
  inside { print >> (out "/" name) }
' "$guide"

shown=$(ls "$t")
[ -n "$shown" ] || fail "the guide shows no file"
for f in $shown; do
  [ -f "$example/$f" ] || fail "the guide shows $f, which the example does not have"
  diff -u "$example/$f" "$t/$f" >&2 || fail "the guide's $f differs from the example's (above)"
done
for f in $(ls "$example"); do
  [ -f "$t/$f" ] || fail "the guide does not show the example's $f"
done
echo "ok: $shown" | tr '\n' ' '
echo
