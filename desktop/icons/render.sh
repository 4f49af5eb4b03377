#!/usr/bin/env bash
# Makes the application icon's PNG sizes from its drawing (quillary.svg), with rsvg-convert
# (Debian's librsvg2-bin). Run it after changing the drawing and commit the PNGs with it; the
# build takes the PNGs as they are and needs no SVG renderer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for size in 32 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png quillary.svg --output "quillary-$size.png"
done
