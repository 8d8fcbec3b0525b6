#!/usr/bin/env bash
# Installs the program from the build BUILD under $DESTDIR$PREFIX and writes RECORD, which
# make uninstall reads: the DESTDIR and PREFIX of the install, then the checksum and path
# (without DESTDIR) of each file it laid.
#   BUILD=build RECORD=build/install_record.txt PREFIX=/usr/local DESTDIR= scripts/install.sh
# PREFIX must be an absolute path and DESTDIR empty or one; neither may hold ';' (CMake
# would read the path as a list) or a line end (the record is read by lines). A refusal is
# one line on standard error and status 2, before anything is laid.
set -euo pipefail

prefix=${PREFIX:-/usr/local}
destdir=${DESTDIR:-}

# Refuses a value that the install cannot lay files under exactly as written.
check() {
  local name=$1 value=$2 shown=${2//[^[:print:]]/?}
  case $value in
    *';'* | *$'\n'*) echo "make install: $name must not hold ';' or a line end: '$shown'" >&2; exit 2 ;;
  esac
  [[ -z $value && $name == DESTDIR ]] && return
  [[ $value == /* ]] || { echo "make install: $name must be an absolute path, not '$shown'" >&2; exit 2; }
}
check PREFIX "$prefix"
check DESTDIR "$destdir"

laid="$RECORD.laid"
DESTDIR=$destdir QUANDREL_LAID=$laid cmake --install "$BUILD" --prefix "$prefix" --component quandrel

{
  printf 'destdir=%s\nprefix=%s\n' "$destdir" "$prefix"
  while IFS= read -r path || [[ -n $path ]]; do
    [[ -n $path ]] || continue
    sum=$(sha256sum < "$destdir$path")
    printf '%s %s\n' "${sum%% *}" "$path"
  done < "$laid"
} > "$RECORD.new"
rm -f -- "$laid"
mv "$RECORD.new" "$RECORD"
