#!/usr/bin/env bash
# Removes what the install recorded in RECORD laid, under the DESTDIR the install was given:
#   RECORD=build/install_record.txt scripts/uninstall.sh
# A DESTDIR in the environment must be that one (or unset). A file is removed only when it
# lies under the recorded $DESTDIR$PREFIX, is a regular file and not a link, and holds what
# the install laid; any other is left with a line that says why. Directories stay: other
# programs' files may share them. Status 1 when a file could not be removed.
set -euo pipefail

[[ -f $RECORD ]] || { echo "make uninstall: $RECORD is missing: nothing was installed from this build" >&2; exit 1; }
{ IFS= read -r destdir_line; IFS= read -r prefix_line; } < "$RECORD"
destdir=${destdir_line#destdir=}
prefix=${prefix_line#prefix=}
if [[ -n ${DESTDIR+set} && -n $DESTDIR && $DESTDIR != "$destdir" ]]; then
  echo "make uninstall: this build was installed with DESTDIR='${destdir//[^[:print:]]/?}', not '${DESTDIR//[^[:print:]]/?}'" >&2
  exit 2
fi

status=0
while read -r sum path; do
  file="$destdir$path"
  shown=${file//[^[:print:]]/?}
  if [[ $file != "$destdir$prefix"/* || -L $file || ! -f $file ]]; then
    echo "Leaving: $shown (not a file this install laid)"
  elif [[ $(sha256sum < "$file") != "$sum "* ]]; then
    echo "Leaving: $shown (changed since it was installed)"
  else
    echo "Removing: $shown"
    rm -f -- "$file" || status=1
  fi
done < <(tail -n +3 "$RECORD")
[[ $status -eq 0 ]] && rm -f -- "$RECORD"
exit $status
