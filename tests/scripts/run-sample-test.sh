#!/usr/bin/env bash
# Runs scripts/run-sample.sh's scripted session on the programs already built
# in <build dir>, with TMPDIR and the sample folder fresh, and checks what it
# leaves behind.
#
# usage: run-sample-test.sh <build dir> <case>
#   shows-pages        portrait and landscape screens, and a reader slow to
#                      draw, as on a loaded machine: both pages are saved as
#                      shown, the thumbnail too
#   reports-early-end  readers that end before the session does, at its start
#                      or after the first page was saved: the run fails with
#                      their status and last words, and leaves no page saved
#   gives-up           a page that the screen never shows: the run fails once
#                      its wait is over, and saves no page
#   leaves-nothing     a run stopped (Ctrl-C, SIGTERM) or failed (its reader
#                      ends) once it has saved its first page and the
#                      thumbnail: it leaves none of its files but the document
#   stale-display      a DISPLAY that names no X server: the run says so and
#                      saves both pages as without a display
#   last-line          the interactive mode, on an X server of the test's own:
#                      a last line without its line break reaches the reader,
#                      however the input pauses before it ends
# In every case nothing is left in TMPDIR, and the run says nothing but its
# own lines and the reader's.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "$1" && pwd)
case=$2

scratch=$(mktemp -d)
trap 'stop_test_xvfb; rm -rf "$scratch"' EXIT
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

# Starts the sample's scripted session with the given reader program, and
# the variables given after it (DISPLAY, PAGORA_HEADLESS= for the interactive
# mode); its input is $scratch/input if there is one, its output goes to
# $scratch/output. Its process id is in $run, its process group too.
start_sample() {
  local reader=$1; shift
  rm -rf "${scratch:?}/sample/"* "${scratch:?}/tmp/"*
  [ -e "$scratch/input" ] || : >"$scratch/input"
  # Job control gives the run a process group of its own, with the keyboard's
  # SIGINT heard as a foreground program hears it.
  set -m
  env -u DISPLAY TMPDIR="$scratch/tmp" PAGORA_HEADLESS=1 PAGORA_NO_BUILD=1 PAGORA_BUILD_DIR="$build_dir" \
    PAGORA_SAMPLE_DIR="$scratch/sample" PAGORA_READER="$reader" "$@" "$root/scripts/run-sample.sh" \
    <"$scratch/input" >"$scratch/output" 2>&1 &
  run=$!
  set +m
}

# Waits for the run started and keeps its status in $status.
finish_sample() {
  status=0
  wait "$run" || status=$?
  rm -f "$scratch/input"
  echo "--- run-sample.sh ended with status $status; it said:"
  sed 's/^/  /' "$scratch/output"
  echo "---"
}

# Runs the sample's session to its end (see start_sample).
run_sample() {
  start_sample "$@"
  finish_sample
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

# The page's part of a screenshot: the sample's pages, 3 wide to 4 high, fit
# the screen's height or its width and sit in its middle.
fitted_page_mostly_coloured() {
  local image=$1 size width height page_width page_height
  [ -s "$image" ] || return 1
  size=$(gm identify -format '%w %h' "$image")
  read -r width height <<<"$size"
  if [ $((width * 4)) -gt $((height * 3)) ]; then
    page_height=$height page_width=$((height * 3 / 4))
  else
    page_width=$width page_height=$((width * 4 / 3))
  fi
  gm convert "$image" -crop "${page_width}x${page_height}+$(((width - page_width) / 2))+$(((height - page_height) / 2))" \
    "$scratch/page-part.png"
  mostly_coloured "$scratch/page-part.png"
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
    -e '^Removed .*: an unfinished run keeps none of its files\.$' \
    -e '/run-sample\.sh: line [0-9]+: +[0-9]+ [A-Za-z ]+ +"\$reader_program"' "$scratch/output"
}

exit_status_is() { [ "$status" = "$1" ]; }
failed() { [ "$status" != 0 ]; }
said() { grep -qF -- "$1" "$scratch/output"; }
no_page_saved() { [ ! -e "$scratch/sample/page-1.png" ] && [ ! -e "$scratch/sample/page-2.png" ]; }
only_the_document_left() {
  [ "$(ls -A "$scratch/sample")" = sample.oxlr ] || { ls -lA "$scratch/sample"; false; }
}

# Waits (at most 120 s) until the command given succeeds, or the run has
# ended; succeeds as the command last did.
wait_while_running() {
  local tenths=0
  until "$@"; do
    if ! kill -0 "$run" 2>/dev/null || [ $tenths -ge 1200 ]; then
      "$@"
      return
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
}

# The interactive mode asks for calls: the input typed from then on meets its
# reads.
prompted() { grep -q '^Type JavaScript calls' "$scratch/output"; }

# A display number that no X server holds: neither its socket nor its lock.
unused_display() {
  local number=499
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  echo ":$number"
}

# An X server of the test's own, on $test_display, ended with the test.
xvfb=""
start_test_xvfb() {
  : >"$scratch/display"
  Xvfb -displayfd 4 -screen 0 640x480x24 -nolisten tcp -noreset 4>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  local tenths=0 number=""
  until IFS= read -r number <"$scratch/display" && [[ $number =~ ^[0-9]+$ ]]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ $tenths -ge 300 ]; then
      echo "The test's X server did not start; it said:"; cat "$scratch/xvfb.log"; exit 1
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  test_display=":$number"
}
stop_test_xvfb() {
  [ -n "$xvfb" ] || return 0
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
}

for program in "$build_dir/PagoraReader" "$build_dir/tools/oxlr-fixture/program/oxlr-fixture"; do
  [ -x "$program" ] || { echo "$program is not built"; exit 1; }
done

case $case in
  shows-pages)
    # The reader hears "resume", and starts to draw, 5 s after the call was
    # sent: past the moment at which a fixed wait would take its screenshot.
    late_reader=$(stand_in late-reader \
      "{ IFS= read -r call; printf '%s\\n' \"\$call\"; sleep 5; exec cat; } | exec '$build_dir/PagoraReader'")
    # The screen's size: the default (portrait, the page's shape), landscape,
    # the smallest; the late reader once.
    for size in "" 1024x768 320x240; do
      label=${size:-default size}
      echo "== $label"
      reader=$build_dir/PagoraReader
      [ -n "$size" ] || reader=$late_reader
      run_sample "$reader" PAGORA_SCREEN_SIZE="$size"
      check "$label: the run succeeds" exit_status_is 0
      check "$label: page-1.png shows a page" fitted_page_mostly_coloured "$scratch/sample/page-1.png"
      check "$label: page-2.png shows a page" fitted_page_mostly_coloured "$scratch/sample/page-2.png"
      check "$label: page-2.png shows another page than page-1.png" \
        pixels_differ "$scratch/sample/page-1.png" "$scratch/sample/page-2.png"
      check "$label: the thumbnail is saved" test -s "$scratch/sample/thumbnail-page-2.jpg"
      check "$label: nothing is left in TMPDIR" tmpdir_empty
      check "$label: it says only its own lines and the reader's" says_only_its_own_lines
    done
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
  leaves-nothing)
    # A reader that never hears of the second page: the run saves the first
    # page and the thumbnail, then waits for the second page until it is
    # stopped.
    stuck=$(stand_in stuck-on-first-page \
      "grep --line-buffered -v '^setPageIndex' | exec '$build_dir/PagoraReader'")
    # A reader that ends once it has saved the thumbnail: the run fails.
    ends=$(stand_in ends-after-thumbnail \
      "mkfifo \"\$0.in\"; '$build_dir/PagoraReader' <\"\$0.in\" & exec 4>\"\$0.in\"
       while IFS= read -r call; do
         printf '%s\\n' \"\$call\" >&4
         case \$call in saveThumbnail*)
           tenths=0; while [ ! -s \"\${call##*\$(printf '\\t')}\" ] && [ \$tenths -lt 600 ]; do sleep 0.1; tenths=\$((tenths + 1)); done
           kill \$!; echo 'Lost its page'; exit 6;;
         esac
       done")
    # how it ends | the reader | the signal, sent to its process group as
    # Ctrl-C does or to it alone as kill does | the status it ends with
    while IFS='|' read -r name reader signal target status_expected; do
      echo "== $name"
      start_sample "${!reader}"
      if wait_while_running test -e "$scratch/sample/thumbnail-page-2.jpg" && [ -n "$signal" ]; then
        kill -s "$signal" -- "$target$run"
      fi
      finish_sample
      check "$name: it had saved the first page and the thumbnail" \
        said "Removed $scratch/sample/thumbnail-page-2.jpg"
      check "$name: it ends with status $status_expected" exit_status_is "$status_expected"
      check "$name: it leaves only the document" only_the_document_left
      check "$name: nothing is left in TMPDIR" tmpdir_empty
      check "$name: it says only its own lines and the reader's" says_only_its_own_lines
    done <<'CASES'
ctrl-c|stuck|INT|-|130
sigterm|stuck|TERM||143
fails|ends|||1
CASES
    ;;
  stale-display)
    display=$(unused_display)
    run_sample "$build_dir/PagoraReader" DISPLAY="$display" PAGORA_HEADLESS=
    check "the run succeeds" exit_status_is 0
    check "it says that the display does not answer" said "no X server answers on DISPLAY=$display"
    check "page-1.png shows a page" mostly_coloured "$scratch/sample/page-1.png"
    check "page-2.png shows a page" mostly_coloured "$scratch/sample/page-2.png"
    check "nothing is left in TMPDIR" tmpdir_empty
    check "it says only its own lines and the reader's" says_only_its_own_lines
    ;;
  last-line)
    start_test_xvfb
    # name | what is typed, in printf's terms | how long the input then pauses
    # (longer than the script's read of 1 s) | what is typed after the pause;
    # then the input ends, as with Ctrl-D
    while IFS='|' read -r name typed pause rest; do
      echo "== $name"
      # The input as a pipe, written as the user types.
      mkfifo "$scratch/input"
      start_sample "$build_dir/PagoraReader" DISPLAY="$test_display" PAGORA_HEADLESS= PAGORA_SCREEN_SIZE=384x512
      { wait_while_running prompted || true; printf "$typed"; sleep "$pause"; printf "$rest"; } >"$scratch/input"
      finish_sample
      check "$name: the run succeeds" exit_status_is 0
      check "$name: the reader turns to page 3" said $'call\tonScrollToPage\t3'
      check "$name: nothing is left in TMPDIR" tmpdir_empty
    done <<'CASES'
a line break|setPageIndex\t3\n|0|
no line break|setPageIndex\t3|0|
no line break, a pause before the end|setPageIndex\t3|3|
a pause inside the line|setPage|3|Index\t3\n
CASES
    stop_test_xvfb
    ;;
  *)
    echo "unknown case '$case'"; exit 2 ;;
esac

[ $failures -eq 0 ]
