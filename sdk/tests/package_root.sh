#!/bin/sh
# package_root.sh CPACK_CONFIG EXAMPLE_DIR: build the Debian package, unpack it
# into a throw-away root, and run the kelo and a plug-in from there; build the
# example against the unpacked SDK too.
set -eu
config=$1 example=$2
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$config" -B "$t/out" >/dev/null || fail "cpack"
deb=$(ls "$t"/out/kelo_*.deb) || fail "no package written"
[ "$(dpkg-deb -f "$deb" Package)" = kelo ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q 'libgtk-3-0' || fail "no dependency on GTK 3"
dpkg -x "$deb" "$t/root"
kelo=$t/root/usr/bin/kelo
[ -x "$t/root/usr/lib/kelo/plug-ins/weft" ] || fail "weft not under /usr/lib/kelo/plug-ins"

"$kelo" --version | grep -q '^protocol version ' || fail "kelo --version from the package"

# A 4x4 gray image of one value; the canvas relief changes some of it.
printf 'P5\n4 4\n255\n' > "$t/in.pgm"
head -c 16 /dev/zero | tr '\000' '\200' >> "$t/in.pgm"
KELO_HOME=$t/home "$kelo" run plug_in_apply_canvas -i "$t/in.pgm" -o "$t/out.pgm" \
  direction=0 depth=4 || fail "running weft from the package"
[ -s "$t/out.pgm" ] || fail "no output"
cmp -s "$t/in.pgm" "$t/out.pgm" && fail "weft left the image unchanged"

# The packaged SDK builds the example (pkg-config files relative to themselves).
cp -r "$example" "$t/fade"
PKG_CONFIG_PATH=$t/root/usr/lib/pkgconfig make -s -C "$t/fade" fade || fail "example against the package"
KELO_HOME=$t/home "$kelo" install "$t/fade/fade" >/dev/null || fail "installing the example"
KELO_HOME=$t/home "$kelo" run plug_in_fade -i "$t/in.pgm" -o "$t/fade.pgm" amount=1 ||
  fail "running the example"
[ "$(tail -c 16 "$t/fade.pgm" | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')" = \
  "$(printf '255 %.0s' $(seq 16) | sed 's/ $//')" ] || fail "example pixels"
echo ok
