#!/usr/bin/env bash
# Builds a release of Quillary and installs it, or removes an installed copy.
#
#   scripts/install.sh [--prefix DIR]               build (in build-release/) and install into DIR
#   scripts/install.sh --uninstall [--prefix DIR]   remove what the install put into DIR
#
# DIR defaults to ~/.local, which needs no root: the program lands in ~/.local/bin beside
# quillary-mcp, and the desktop's application menu lists it. A system-wide copy:
# sudo scripts/install.sh --prefix /usr/local. The planner file is never touched by either.
# QUILLARY_RELEASE_DIR names another build folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLARY_RELEASE_DIR:-$ROOT/build-release}"
PREFIX="${HOME:?HOME is not set}/.local"
UNINSTALL=0

usage() { sed -n '2,10s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }
while (($#)); do
  case "$1" in
    --prefix) [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }; PREFIX="$2"; shift 2 ;;
    --prefix=*) PREFIX="${1#--prefix=}"; shift ;;
    --uninstall) UNINSTALL=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "install.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ -n "$PREFIX" ] || { echo "install.sh: the prefix is empty" >&2; exit 2; }
case "$PREFIX" in /*) ;; *) PREFIX="$(pwd)/$PREFIX" ;; esac
PREFIX="${PREFIX%/}"

# Rebuilds the icon theme's cache where one is kept, so the desktop sees the icons at once.
refresh_icon_cache() {
  local hicolor="$PREFIX/share/icons/hicolor"
  if [ -f "$hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t -f "$hicolor" || true
  fi
}

if ((UNINSTALL)); then
  list="$PREFIX/share/quillary/installed-files"
  if [ ! -f "$list" ]; then
    echo "install.sh: no Quillary install in $PREFIX (no $list)" >&2
    exit 1
  fi
  # Every line is a path relative to the prefix; anything else is refused before anything goes.
  while IFS= read -r path || [ -n "$path" ]; do
    case "/$path/" in
      //|*/../*|*/./*|//*) echo "install.sh: $list holds an unexpected line: $path" >&2; exit 1 ;;
    esac
  done <"$list"
  while IFS= read -r path || [ -n "$path" ]; do
    rm -f -- "$PREFIX/$path"
  done <"$list"
  rmdir -- "$PREFIX/share/quillary/third_party" "$PREFIX/share/quillary" 2>/dev/null || true
  refresh_icon_cache
  echo "Quillary removed from $PREFIX (the planner file and its backups stay where they are)"
  exit 0
fi

"$ROOT/scripts/deps.sh"
JOBS="$(nproc 2>/dev/null || echo 2)"
"$ROOT/scripts/build_page.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLARY_BUILD_TESTS=OFF -DQUILLARY_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target quillary-mcp Quillary
cmake --install "$BUILD" --prefix "$PREFIX"
echo "Quillary installed in $PREFIX: $PREFIX/bin/Quillary"
case ":${PATH:-}:" in
  *":$PREFIX/bin:"*) ;;
  *) echo "note: $PREFIX/bin is not on PATH; the desktop's menu starts Quillary all the same" ;;
esac
