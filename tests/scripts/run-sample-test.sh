#!/usr/bin/env bash
# Runs scripts/run-sample.sh's scripted session on the programs already built
# in <build dir>, with TMPDIR and the sample folder fresh, and checks what it
# leaves behind.
#
# usage: run-sample-test.sh <build dir> <case>
#   shows-pages        a reader slow to draw, as on a loaded machine: both
#                      pages are saved as shown, the thumbnail too
#   reports-early-end  readers that end before the session does, at its start
#                      or after the first page was saved: the run fails with
#                      their status and last words, and leaves no page saved
#   gives-up           a page that the screen never shows: the run fails once
#                      its wait is over, and saves no page
# In every case nothing is left in TMPDIR, and the run says nothing but its
# own lines and the reader's.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "$1" && pwd)
case=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp" "$scratch/sample" "$scratch/readers"
failures=0

check() {
  local what=$1; shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

# Runs the sample's scripted session with the given reader program; its output
# goes to $scratch/output, its status to $status.
run_sample() {
  local reader=$1
  rm -rf "${scratch:?}/sample/"* "${scratch:?}/tmp/"*
  status=0
  env -u DISPLAY TMPDIR="$scratch/tmp" PAGORA_HEADLESS=1 PAGORA_NO_BUILD=1 PAGORA_BUILD_DIR="$build_dir" \
    PAGORA_SAMPLE_DIR="$scratch/sample" PAGORA_READER="$reader" "$root/scripts/run-sample.sh" \
    >"$scratch/output" 2>&1 || status=$?
  echo "--- run-sample.sh ended with status $status; it said:"
  sed 's/^/  /' "$scratch/output"
  echo "---"
}

# A reader program of the test's own making, from a few lines of shell.
stand_in() {
  local name=$1 body=$2
  printf '#!/bin/sh\n%s\n' "$body" >"$scratch/readers/$name"
  chmod +x "$scratch/readers/$name"
  echo "$scratch/readers/$name"
}

tmpdir_empty() {
  [ -z "$(ls -A "$scratch/tmp")" ] || { ls -lA "$scratch/tmp"; false; }
}

# More than half of an image's pixels (on a 64 x 64 grid) have a colour: not
# white, black or a grey, as every tile of the sample has on its ground.
mostly_coloured() {
  local image=$1 share
  [ -s "$image" ] || return 1
  share=$(gm convert "$image" -sample '64x64!' -depth 8 txt:- | awk '
    match($0, /\([^)]*\)/) {
      split(substr($0, RSTART + 1, RLENGTH - 2), rgb, ",")
      high = rgb[1] + 0; low = high
      for (i = 2; i <= 3; i++) { v = rgb[i] + 0; if (v > high) high = v; if (v < low) low = v }
      if (high - low > 48) coloured++
      all++
    }
    END { print all ? int(100 * coloured / all) : 0 }')
  echo "  $image: $share% coloured"
  [ "$share" -gt 50 ]
}

pixels_differ() {
  [ "$(gm convert "$1" rgb:- | md5sum)" != "$(gm convert "$2" rgb:- | md5sum)" ]
}

# Every line of the run is the script's own or quotes the reader (indented),
# or is the shell's note on a reader that a signal ended: nothing from the
# tools it drives (xauth, the X server, the shell's tests while it waits for
# the screen) reaches the user, who would read it as a fault.
says_only_its_own_lines() {
  ! grep -vE -e '^(  |Sample document: |Saved what the screen shows to |The reader.s (last )?output:|run-sample: )' \
    -e '^Removed .*: a failed run keeps no screenshot\.$' \
    -e '/run-sample\.sh: line [0-9]+: +[0-9]+ [A-Za-z ]+ +"\$reader_program"' "$scratch/output"
}

exit_status_is() { [ "$status" = "$1" ]; }
failed() { [ "$status" != 0 ]; }
said() { grep -qF -- "$1" "$scratch/output"; }
no_page_saved() { [ ! -e "$scratch/sample/page-1.png" ] && [ ! -e "$scratch/sample/page-2.png" ]; }

for program in "$build_dir/PagoraReader" "$build_dir/tools/oxlr-fixture/program/oxlr-fixture"; do
  [ -x "$program" ] || { echo "$program is not built"; exit 1; }
done

case $case in
  shows-pages)
    # The reader hears "resume", and starts to draw, 5 s after the call was
    # sent: past the moment at which a fixed wait would take its screenshot.
    run_sample "$(stand_in late-reader \
      "{ IFS= read -r call; printf '%s\\n' \"\$call\"; sleep 5; exec cat; } | exec '$build_dir/PagoraReader'")"
    check "the run succeeds" exit_status_is 0
    check "page-1.png shows a page" mostly_coloured "$scratch/sample/page-1.png"
    check "page-2.png shows a page" mostly_coloured "$scratch/sample/page-2.png"
    check "page-2.png shows another page than page-1.png" \
      pixels_differ "$scratch/sample/page-1.png" "$scratch/sample/page-2.png"
    check "the thumbnail is saved" test -s "$scratch/sample/thumbnail-page-2.jpg"
    check "nothing is left in TMPDIR" tmpdir_empty
    check "it says only its own lines and the reader's" says_only_its_own_lines
    ;;
  reports-early-end)
    # name | the stand-in's lines | what the run must say: the status, the message
    sdl="Could not init SDL: Couldn't open X11 display"
    while IFS='|' read -r name body status_said message; do
      echo "== $name"
      run_sample "$(stand_in "$name" "${body//@READER@/$build_dir/PagoraReader}")"
      check "$name: the run fails" failed
      check "$name: it gives the reader's status ($status_said)" said "$status_said"
      check "$name: it gives the reader's message" said "${message:-$sdl}"
      check "$name: no page is saved" no_page_saved
      check "$name: nothing is left in TMPDIR" tmpdir_empty
      check "$name: it says only its own lines and the reader's" says_only_its_own_lines
    done <<'CASES'
exits|echo "Could not init SDL: Couldn't open X11 display"; exit 5|status 5|
killed|echo "Could not init SDL: Couldn't open X11 display"; kill -KILL $$|status 137 (signal KILL)|
ends-after-reading|head -n 1 >/dev/null; echo "Could not init SDL: Couldn't open X11 display" >&2; exit 3|status 3|
ends-after-first-page|mkfifo "$0.in"; '@READER@' <"$0.in" & exec 4>"$0.in"; while IFS= read -r call; do case $call in setPageIndex*) kill $!; echo "Lost its page"; exit 6;; esac; printf '%s\n' "$call" >&4; done|status 6|Lost its page
CASES
    ;;
  gives-up)
    # A reader that draws, but offscreen: the private screen never shows a page.
    run_sample "$(stand_in offscreen-reader "SDL_VIDEODRIVER=dummy exec '$build_dir/PagoraReader'")"
    check "the run fails" failed
    check "it says that no page was shown" said "no page was shown within 30 s"
    check "no page is saved" no_page_saved
    check "nothing is left in TMPDIR" tmpdir_empty
    check "it says only its own lines and the reader's" says_only_its_own_lines
    ;;
  *)
    echo "unknown case '$case'"; exit 2 ;;
esac

[ $failures -eq 0 ]
