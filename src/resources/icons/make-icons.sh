#!/usr/bin/env bash
# Renders the toolbar's icons from their drawings (*.svg here) and the
# program's icon from the package's drawing, each at 32 pixels and at 64 for
# screens scaled to 150 % or more (name@2x.png, which QIcon takes up by
# itself). Run it here after changing a drawing; the PNGs are kept in the
# repository, so that building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
render() { # drawing, name
  rsvg-convert -w 32 -h 32 -o "$2.png" "$1"
  rsvg-convert -w 64 -h 64 -o "$2@2x.png" "$1"
}
for drawing in connect disconnect camera sensors motors filters mark; do
  render "$drawing.svg" "$drawing"
done
render ../../../packaging/zelk-client.svg app
