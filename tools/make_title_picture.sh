#!/usr/bin/env bash
# Draws boot_title.png, the header picture: the words "Vesprin Accord" in
# ornate calligraphic lettering, gold with a dark-gold outline and a soft
# glow, on a fully transparent 2048 x 674 RGBA canvas.
#
# Needs ImageMagick, Python 3 and the URW base-35 fonts (Debian: imagemagick,
# python3, fonts-urw-base35). Usage: make_title_picture.sh OUTPUT.png
set -euo pipefail
out=${1:?usage: make_title_picture.sh OUTPUT.png}
font=$(fc-match -f '%{file}' 'Z003:style=Medium Italic')
case "$font" in
  *Z003*) ;;
  *) echo "the Z003 font (fonts-urw-base35) is not installed" >&2; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Lettering: a vertical gold gradient clipped to the glyphs, outlined.
convert -size 2048x674 xc:none -font "$font" -pointsize 300 -gravity center \
  -fill none -stroke '#5a3d12' -strokewidth 22 -annotate +0+10 'Vesprin Accord' \
  "$work/outline.png"
convert -size 2048x674 gradient:'#fff1b8-#b8862e' "$work/gradient.png"
convert -size 2048x674 xc:black -font "$font" -pointsize 300 -gravity center \
  -fill white -annotate +0+10 'Vesprin Accord' "$work/mask.png"
convert "$work/gradient.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
  "$work/fill.png"
convert -size 2048x674 xc:none -font "$font" -pointsize 300 -gravity center \
  -fill none -stroke '#f6d77a' -strokewidth 4 -annotate +0+10 'Vesprin Accord' \
  "$work/highlight.png"
# A thin flourish under the words.
convert -size 2048x674 xc:none -fill none -stroke '#c9a04a' -strokewidth 6 \
  -draw "path 'M 380,600 C 800,560 1248,640 1668,596'" \
  -fill '#e9c86c' -stroke '#5a3d12' -strokewidth 3 \
  -draw "circle 1024,606 1024,592" "$work/flourish.png"
convert "$work/outline.png" -channel A -blur 0x10 -level 0,60% +channel "$work/glow.png"

convert "$work/glow.png" "$work/outline.png" -compose over -composite \
  "$work/fill.png" -compose over -composite \
  "$work/highlight.png" -compose over -composite \
  "$work/flourish.png" -compose over -composite \
  -background none -extent 2048x674 \
  -set colorspace sRGB -intent Perceptual -density 72 -units PixelsPerInch \
  -define png:include-chunk=sRGB,gAMA,pHYs -define png:exclude-chunk=cHRM,bKGD,tIME,date,tEXt,zTXt,iTXt \
  PNG32:"$work/title.png"

# ImageMagick 6 writes no sRGB chunk for a picture made from scratch: add one
# (rendering intent perceptual) right after IHDR, beside gAMA and pHYs.
python3 - "$work/title.png" "$out" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
ihdr_end = 8 + 4 + 4 + 13 + 4
body = b"sRGB" + b"\x00"
chunk = struct.pack(">I", 1) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
open(sys.argv[2], "wb").write(data[:ihdr_end] + chunk + data[ihdr_end:])
PY
