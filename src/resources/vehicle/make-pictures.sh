#!/usr/bin/env bash
# Draws the two vehicle pictures of the sensors window with ImageMagick.
# Hard edges only (no antialiasing), so that a pixel is either the vehicle or
# fully transparent. Run it here after changing a shape; the PNGs are kept in
# the repository.
set -euo pipefail
cd "$(dirname "$0")"

hull='#f0c020'    # yellow frame
edge='#6a5010'    # outline of the frame
duct='#404048'    # thruster ducts
blade='#9090a0'   # propeller seen in a duct
dome='#80c8ff'    # camera dome
float='#e07020'   # buoyancy block

# From above, front at the top: a hull between two side thrusters whose
# centres are 3 pixels from the left and 4 from the right edge.
convert -size 21x40 xc:none +antialias \
  -fill "$duct" -draw 'rectangle 1,8 5,36' -draw 'rectangle 15,8 19,36' \
  -fill "$blade" -draw 'line 3,10 3,34' -draw 'line 17,10 17,34' \
  -fill "$edge" -draw 'rectangle 5,13 15,14' -draw 'rectangle 5,30 15,31' \
  -fill "$hull" -stroke "$edge" -draw 'roundrectangle 6,2 14,38 3,3' \
  -stroke none -fill "$float" -draw 'rectangle 8,12 12,32' \
  -fill "$dome" -stroke "$edge" -draw 'circle 10,6 10,3' \
  PNG32:top.png

# From the side, front to the right: the frame with its buoyancy block, two
# vertical thrusters 5 and 35 pixels from the left edge, skids and the dome.
convert -size 60x35 xc:none +antialias \
  -fill "$float" -stroke "$edge" -draw 'rectangle 10,5 50,11' \
  -fill "$hull" -draw 'roundrectangle 0,11 55,26 3,3' \
  -stroke none -fill "$duct" -draw 'rectangle 2,4 8,31' -draw 'rectangle 32,4 38,31' \
  -fill "$blade" -draw 'line 3,17 7,17' -draw 'line 33,17 37,17' \
  -fill "$edge" -draw 'rectangle 12,27 14,31' -draw 'rectangle 44,27 46,31' \
  -draw 'rectangle 10,31 50,32' \
  -fill "$dome" -stroke "$edge" -draw 'circle 54,18 54,13' \
  PNG32:side.png
