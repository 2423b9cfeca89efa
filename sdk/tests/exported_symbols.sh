#!/bin/sh
# exported_symbols.sh BUILD_DIR CMAKE: install into a fresh prefix and check
# each shared library there: its soname and version links, and that the
# functions it exports are exactly the calls its installed header declares.
set -eu
build=$1 cmake=$2
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$t/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# The functions a header declares: top-level declarations (a line at the
# left margin up to its ";") with a parameter list, named by the identifier
# before the first "(". Types, macros, comments, inline templates and
# variables are not calls.
declared() {
  awk '
    /^(typedef|#|\}|struct|union|enum|using|template|inline|extern|KELO_API|\/\*|\/\/| )/ ||
      /^$/ { if (decl == "") next }
    {
      decl = decl " " $0
      if (decl !~ /;/ && decl !~ /\{/) next
      if (decl ~ /\(/) {
        head = substr(decl, 1, index(decl, "(") - 1)
        n = split(head, words, /[^A-Za-z0-9_]+/)
        while (n > 0 && words[n] == "") n--
        if (n > 0) print words[n]
      }
      decl = ""
    }' "$1" | sort -u
}
# The functions a library exports, by name (C++ ones demangled, without
# their parameter lists and symbol versions).
exported() {
  nm -D --defined-only "$1" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | c++filt |
    sed 's/(.*//' | sort -u
}

for pair in kelo:kelo.h keloui:keloui.h kelo_frame:frame.h; do
  lib=${pair%%:*} header=$prefix/include/kelo/${pair#*:}
  so=$prefix/lib/lib$lib.so
  [ "$(readlink "$so")" = "lib$lib.so.0" ] || fail "lib$lib.so does not link to lib$lib.so.0"
  [ "$(readlink "$so.0")" = "lib$lib.so.0.1.0" ] || fail "lib$lib.so.0 does not link to lib$lib.so.0.1.0"
  soname=$(readelf -dW "$so.0.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.0" ] || fail "lib$lib's soname is '$soname'"
  [ -f "$prefix/lib/lib$lib.a" ] || fail "lib$lib.a not installed"
  declared "$header" > "$t/declared"
  exported "$so" > "$t/exported"
  [ "$(wc -l < "$t/declared")" -gt 10 ] || fail "found too few calls in $header"
  if ! diff "$t/declared" "$t/exported" > "$t/diff"; then
    echo "lib$lib exports (>) other functions than ${header##*/} declares (<):" >&2
    grep '^[<>]' "$t/diff" >&2
    exit 1
  fi
  echo "lib$lib: $(wc -l < "$t/exported") calls"
done
echo ok
