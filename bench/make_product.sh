#!/usr/bin/env bash
# Makes a product folder of real Windows files found on this machine, as a
# maker ships them: Wine's own PE libraries and programs and the MinGW
# runtime, stripped, beside fonts, icons and licence texts.
#   bench/make_product.sh FOLDER [LIBRARIES]   (LIBRARIES: how many PE files, default 200)
set -euo pipefail
out=$1 count=${2:-200}
rm -rf "$out"
mkdir -p "$out/bin" "$out/bin64" "$out/fonts" "$out/icons" "$out/doc"
strip_into() { # STRIP DEST FILES...
  local strip=$1 dest=$2 f
  shift 2
  for f in "$@"; do
    cp "$f" "$dest/"
    "$strip" --strip-all "$dest/$(basename "$f")" 2>/dev/null || true
  done
}
# The same selection on every machine with the same packages: sorted names, every nth.
pick() { # COUNT FILES...
  local want=$1
  shift
  local n=$# step
  step=$(( n / want )); (( step > 0 )) || step=1
  local i=0 f
  for f in "$@"; do
    (( i % step == 0 )) && (( i / step < want )) && echo "$f"
    i=$(( i + 1 ))
  done
}
mapfile -t win32 < <(pick $(( count * 3 / 4 )) /usr/lib/i386-linux-gnu/wine/i386-windows/*.{dll,exe})
mapfile -t win64 < <(pick $(( count / 4 )) /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.{dll,exe})
strip_into i686-w64-mingw32-strip "$out/bin" "${win32[@]}"
strip_into x86_64-w64-mingw32-strip "$out/bin64" "${win64[@]}" 2>/dev/null ||
  strip_into i686-w64-mingw32-strip "$out/bin64" "${win64[@]}"
strip_into i686-w64-mingw32-strip "$out/bin" /usr/lib/gcc/i686-w64-mingw32/*-posix/*.dll \
  /usr/i686-w64-mingw32/lib/*.dll
cp /usr/share/fonts/truetype/liberation/*.ttf "$out/fonts/"
find /usr/share/icons -name '*.png' -size +2k | sort | head -300 | while read -r f; do
  cp "$f" "$out/icons/$(echo "${f#/usr/share/icons/}" | tr / _)"
done
cp /usr/share/common-licenses/* "$out/doc/" 2>/dev/null || true
for f in /usr/share/doc/*/copyright; do
  p=${f%/copyright}
  cp "$f" "$out/doc/${p##*/}.txt"
done
echo "$(find "$out" -type f | wc -l) files, $(du -sb "$out" | cut -f1) bytes in $out"
