#!/bin/sh
# example_out_of_tree.sh BUILD_DIR EXAMPLE_DIR CMAKE
set -eu
build=$1 example=$2 cmake=$3
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$t/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for h in kelo.h keloui.h frame.h kelo_version.h; do
  [ -f "$prefix/include/kelo/$h" ] || fail "public header $h not installed"
done
if find "$prefix" -name '*private*' | grep -q .; then fail "a private header is installed"; fi

version=$("$prefix/bin/kelo" --version) || fail "installed kelo --version"
echo "$version" | grep -q '^library version ' || fail "kelo --version: $version"

# The shared libraries a program needs, one per line.
needed() { readelf -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
runpath() { readelf -dW "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }

# With pkg-config, from a copy of the example (nothing of this tree on the
# paths): linked with the shared libraries, or with the archives on request.
cp -r "$example" "$t/pc"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig make -s -C "$t/pc" || fail "pkg-config build"
msgunfmt "$t/pc/de.mo" | grep -q 'Verblassen' || fail "the pkg-config build's catalogue"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig make -s -C "$t/pc" install DESTDIR="$t/staged" ||
  fail "pkg-config build's install"
[ -x "$t/staged$prefix/lib/kelo/plug-ins/fade" ] || fail "make install: no plug-in in the plug-in folder"
[ -f "$t/staged$prefix/lib/locale/de/LC_MESSAGES/kelo-fade.mo" ] || fail "make install: no catalogue"
needed "$t/pc/fade" | grep -qx 'libkelo.so.0' || fail "the pkg-config build does not use libkelo.so.0"
needed "$t/pc/fade" | grep -qx 'libkeloui.so.0' || fail "the pkg-config build does not use libkeloui.so.0"
cp -r "$example" "$t/pcs"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig make -s -C "$t/pcs" KELOUI=keloui-static fade ||
  fail "static pkg-config build"
if needed "$t/pcs/fade" | grep -q '^libkelo'; then fail "the static build needs $(needed "$t/pcs/fade" | grep '^libkelo')"; fi

# A 3x1 gray image: 0, 100, 255. Each channel becomes c + (255 - c) * amount, rounded.
printf 'P5\n3 1\n255\n\000\144\377' > "$t/in.pgm"
pixels() { tail -c 3 "$1" | od -An -tu1 | tr -s ' ' | sed 's/^ //;s/ $//'; }
kelo() { KELO_HOME=$t/home "$prefix/bin/kelo" "$@"; }

# The pkg-config build registers and runs (before the plug-in folder has one).
KELO_HOME=$t/home2 "$prefix/bin/kelo" install "$t/pc/fade" >/dev/null || fail "install pc build"
KELO_HOME=$t/home2 "$prefix/bin/kelo" run plug_in_fade -i "$t/in.pgm" -o "$t/pc.pgm" amount=0.2 ||
  fail "pkg-config build's run"
[ "$(pixels "$t/pc.pgm")" = "51 131 255" ] || fail "pkg-config build's pixels: $(pixels "$t/pc.pgm")"
KELO_HOME=$t/home3 "$prefix/bin/kelo" install "$t/pcs/fade" >/dev/null || fail "install static build"
KELO_HOME=$t/home3 "$prefix/bin/kelo" run plug_in_fade -i "$t/in.pgm" -o "$t/pcs.pgm" amount=0.2 ||
  fail "static build's run"
[ "$(pixels "$t/pcs.pgm")" = "51 131 255" ] || fail "static build's pixels: $(pixels "$t/pcs.pgm")"

# With CMake's package, installed into the prefix's plug-in folder.
"$cmake" -S "$example" -B "$t/cm" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null || fail "cmake configure"
"$cmake" --build "$t/cm" >/dev/null || fail "cmake build"
"$cmake" --install "$t/cm" >/dev/null || fail "cmake install"
[ -x "$prefix/lib/kelo/plug-ins/fade" ] || fail "fade not installed into the plug-in folder"
[ -f "$prefix/lib/locale/de/LC_MESSAGES/kelo-fade.mo" ] || fail "the CMake build installed no catalogue"
needed "$prefix/lib/kelo/plug-ins/fade" | grep -qx 'libkelo_frame.so.0' || fail "the CMake build does not use libkelo_frame.so.0"
[ "$(runpath "$prefix/lib/kelo/plug-ins/fade")" = '$ORIGIN/../..' ] ||
  fail "the installed CMake build's run path is '$(runpath "$prefix/lib/kelo/plug-ins/fade")'"
# The package's option for the archives.
"$cmake" -S "$example" -B "$t/cms" -DCMAKE_PREFIX_PATH="$prefix" -DKELO_USE_STATIC_LIBS=ON >/dev/null &&
  "$cmake" --build "$t/cms" >/dev/null || fail "static cmake build"
if needed "$t/cms/fade" | grep -q '^libkelo'; then fail "the static CMake build needs $(needed "$t/cms/fade" | grep '^libkelo')"; fi

kelo procedures plug_in_fade | grep -q 'amount' || fail "fade did not register its amount"
kelo run plug_in_fade -i "$t/in.pgm" -o "$t/non.pgm" amount=0.2 || fail "non-interactive run"
[ "$(pixels "$t/non.pgm")" = "51 131 255" ] || fail "non-interactive pixels: $(pixels "$t/non.pgm")"

# Interactive, in German: the dialog comes up with its German title and the
# defaults (amount 0.5); Return presses OK.
LANGUAGE=de kelo run plug_in_fade -i "$t/in.pgm" -o "$t/dialog.pgm" --interactive &
run=$!
trap 'kill $run 2>/dev/null || true; rm -rf "$t"' EXIT
# A key sent while the window is still being set up can be lost: press Return
# every second while the dialog is up (at most 30 times).
tries=0
while kill -0 $run 2>/dev/null && [ $tries -lt 30 ]; do
  window=$(xdotool search --onlyvisible --name '^Verblassen$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" key Return >/dev/null 2>&1 || true
  tries=$((tries + 1))
  sleep 1
done
kill $run 2>/dev/null || true  # still up: no dialog answered
wait $run || fail "interactive run"
[ "$(pixels "$t/dialog.pgm")" = "128 178 255" ] || fail "interactive pixels: $(pixels "$t/dialog.pgm")"

# The dialog's values were stored: the last-values run repeats them.
kelo run plug_in_fade -i "$t/in.pgm" -o "$t/last.pgm" --last-values || fail "last-values run"
[ "$(pixels "$t/last.pgm")" = "128 178 255" ] || fail "last-values pixels: $(pixels "$t/last.pgm")"

# The prefix moves: its kelo and the plug-in installed beside it still work.
mv "$prefix" "$t/moved"
KELO_HOME=$t/home "$t/moved/bin/kelo" run plug_in_fade -i "$t/in.pgm" -o "$t/moved.pgm" amount=0.2 ||
  fail "run from the moved prefix"
[ "$(pixels "$t/moved.pgm")" = "51 131 255" ] || fail "moved prefix's pixels: $(pixels "$t/moved.pgm")"

echo "ok"
