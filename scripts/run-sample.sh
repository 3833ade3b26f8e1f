#!/usr/bin/env bash
# Installs what is missing, builds the reader and the fixture tool, writes the
# sample document (build/sample/sample.oxlr) and shows it.
#
# With a display (DISPLAY set): the reader opens a window of the screen's size
# (or PAGORA_SCREEN_SIZE=WIDTHxHEIGHT). Drag or swipe to turn pages, double
# click to zoom, drag a zoomed page to pan, Escape to quit. Lines typed on the
# terminal go to the reader as JavaScript calls, e.g. "setPageIndex<TAB>3";
# Ctrl-D ends them, and the reader with them (a last line without its line
# break is sent first).
#
# Without a display, or with a DISPLAY that no X server answers on (a stale
# variable, an ssh session whose forwarding has gone): a short scripted
# session in a private Xvfb screen opens the sample, waits until the first
# page is shown, saves what the screen shows to build/sample/page-1.png, turns
# to the second page, saves a thumbnail (thumbnail-page-2.jpg), and saves
# page-2.png once that page is shown. A page counts as shown once the reader
# has drawn on the screen and the screen has held still, whatever share of the
# screen the page covers. A reader that ends before the session does, or a
# page that is not shown within 30 s, fails the run with the reader's status
# and last words. The session first removes the files that it writes (but
# the document), those of an earlier run too, so that a run that fails or is
# stopped (Ctrl-C, SIGTERM) leaves none of them rather than a mix of two
# runs; a stopped run ends with 130 or 143.
#
# Set PAGORA_HEADLESS=1 to get the scripted session even with a display.
# PAGORA_BUILD_DIR (default build) is where the programs are built;
# PAGORA_NO_BUILD=1 takes them as built there, installing and building nothing;
# PAGORA_SAMPLE_DIR (default the build's sample/) receives the document and
# the screenshots; PAGORA_READER names another reader program to run.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${PAGORA_BUILD_DIR:-build}
if [ -z "${PAGORA_NO_BUILD:-}" ]; then
  ./scripts/install-deps.sh
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build_dir.configure.log" 2>&1 ||
    { cat "$build_dir.configure.log"; exit 1; }
  cmake --build "$build_dir" -j "$(nproc)" --target PagoraReader oxlr-fixture
fi
reader_program=${PAGORA_READER:-$build_dir/PagoraReader}

sample_dir=${PAGORA_SAMPLE_DIR:-$build_dir/sample}
mkdir -p "$sample_dir"
sample_dir=$(realpath "$sample_dir")
document=$sample_dir/sample.oxlr
"$build_dir/tools/oxlr-fixture/program/oxlr-fixture" sample "$document"
echo "Sample document: $document"

# Seconds that the scripted session waits for a page, a reply or an exit.
page_timeout=30
reply_timeout=30
exit_timeout=10

# Everything the run makes besides its results lives here, and goes with the
# shell that made it, however that shell ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/pagora-sample.XXXXXX")
fifo=$work/javascript
reader_output=$work/reader.out
reader=""
xvfb=""
# The files that the scripted session writes: they stay only once it has
# finished.
results=()
finished=""

# Ends a process of ours: politely, then for good after a few seconds.
stop_process() {
  local pid=$1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  local tenths=0
  while kill -0 "$pid" 2>/dev/null && [ $tenths -lt $((exit_timeout * 10)) ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Removes the files of a run that did not finish. The reader has ended by
# then: a thumbnail that it was still saving would come back otherwise.
remove_unfinished_results() {
  [ -z "$finished" ] || return 0
  local file
  for file in "${results[@]}"; do
    if [ -e "$file" ]; then
      rm -f "$file"
      echo "Removed $file: an unfinished run keeps none of its files." >&2
    fi
  done
}

clean_up() {
  exec 3>&-
  stop_process "$reader"
  stop_process "$xvfb"
  remove_unfinished_results
  rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A reader that has gone makes a write to it fail rather than end this shell
# unheard: the failure is reported with what the reader said.
trap '' PIPE

mkfifo "$fifo"

# Starts the reader on the fifo, its output to the terminal or to the file
# named, and keeps the JavaScript side's end open on fd 3.
start_reader() {
  if [ $# -gt 0 ]; then
    "$reader_program" <"$fifo" >"$1" 2>&1 &
  else
    "$reader_program" <"$fifo" &
  fi
  reader=$!
  exec 3>"$fifo"
}

reader_alive() {
  [ -n "$reader" ] && kill -0 "$reader" 2>/dev/null
}

# How a process ended, in words: its status, and the signal behind it.
status_text() {
  local status=$1 signal
  if [ "$status" -gt 128 ] && signal=$(kill -l $((status - 128)) 2>/dev/null); then
    echo "status $status (signal $signal)"
  else
    echo "status $status"
  fi
}

# Waits for the reader, which has ended or is ending, and keeps its status in
# reader_exit.
collect_reader() {
  reader_exit=0
  wait "$reader" || reader_exit=$?
  reader=""
}

# A failed session leaves no file that could pass for its result: the exit
# removes them.
fail() {
  echo "run-sample: $*" >&2
  if [ -s "$reader_output" ]; then
    echo "The reader's last output:" >&2
    tail -n 20 "$reader_output" | sed 's/^/  /' >&2
  fi
  exit 1
}

fail_reader_ended() {
  collect_reader
  fail "the reader ended early, with $(status_text "$reader_exit")"
}

send() {
  reader_alive || fail_reader_ended
  printf '%s\n' "$(IFS=$'\t'; echo "$*")" >&3 2>/dev/null || fail_reader_ended
}

interactive() {
  start_reader
  send open "$document"
  send resume
  echo "Reader running: drag to turn pages, double click to zoom, Escape quits."
  echo "Type JavaScript calls as tab-separated lines (e.g. setPageIndex<TAB>2)."
  # A read that times out keeps the part of a line that came (a pipe's writer
  # may pause mid-line, a user may wait before a second Ctrl-D); the end of
  # the input returns its last line even without a line break.
  local line part="" status
  while reader_alive; do
    status=0
    IFS= read -r -t 1 line || status=$?
    if [ $status -gt 128 ]; then
      part+=$line
      continue
    fi
    line=$part$line
    part=""
    if [ $status -eq 0 ] || [ -n "$line" ]; then
      printf '%s\n' "$line" >&3 2>/dev/null || break
    fi
    [ $status -eq 0 ] || break # end of the terminal's input: the reader's input ends too
  done
  exec 3>&-
  collect_reader
  [ "$reader_exit" -eq 0 ] || { echo "run-sample: the reader ended with $(status_text "$reader_exit")" >&2; exit 1; }
}

# --- the scripted session

start_xvfb() {
  local size=$1
  # Without -noreset the server resets when its last client leaves, and SDL
  # opens the display, closes it and opens it again: a reset in between (which
  # compiles the keymap anew, slowly on a cold machine) fails the second open.
  # Only holders of this run's cookie may connect, as with xvfb-run: the
  # display number is known only once the server runs, so the cookie is filed
  # for any display (family "wild", no number).
  # xauth announces a file that it has to create even when told to be quiet:
  # the file is made empty first, so only its real failures are heard.
  (umask 077 && : >"$work/Xauthority" &&
    echo "ffff 0000 0000 0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
    xauth -q -f "$work/Xauthority" nmerge -) || fail "could not make the private screen's cookie"
  export XAUTHORITY="$work/Xauthority"
  # The server writes its display number and a line break once it listens. The
  # file is opened by the server's own process, which may not have run yet: it
  # is made here first, and the number counts only once its line is whole.
  : >"$work/display"
  Xvfb -displayfd 4 -screen 0 "${size}x24" -nolisten tcp -noreset -auth "$XAUTHORITY" \
    4>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  local deadline=$((SECONDS + reply_timeout)) display_number=""
  until IFS= read -r display_number <"$work/display" && [[ $display_number =~ ^[0-9]+$ ]]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "run-sample: the private X server did not start; it said:" >&2
      sed 's/^/  /' "$work/xvfb.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$display_number"
}

# Waits until the reader has answered the call, and fails unless it agreed.
expect_result() {
  local call=$1
  local deadline=$((SECONDS + reply_timeout))
  until grep -q "^result"$'\t'"$call"$'\t' "$reader_output"; do
    reader_alive || fail_reader_ended
    [ $SECONDS -lt $deadline ] || fail "no answer to '$call' within $reply_timeout s"
    sleep 0.1
  done
  grep -q "^result"$'\t'"$call"$'\t'"true$" "$reader_output" || fail "the reader refused '$call'"
}

# Whether the screen holds more than one colour (on a 64 x 64 grid). Until the
# reader draws, the screen is the server's black root, then a black or white
# window; a page fitted to the window covers a share of the screen that
# depends on the window's shape.
shows_drawing() {
  gm convert "xwd:$1" -sample '64x64!' -depth 8 txt:- | awk '
    match($0, /\([^)]*\)/) {
      colour = substr($0, RSTART, RLENGTH)
      if (first == "") first = colour
      else if (colour != first) drawn = 1
    }
    END { exit drawn ? 0 : 1 }'
}

# Waits until the reader has drawn on the screen and the screen has held still
# for a second (a page turn slides, finer tiles replace coarser ones), and the
# screen differs from the capture named by the argument, if any. Leaves that
# screen in $work/screen.xwd.
wait_for_page() {
  local other=${1:-}
  local deadline=$((SECONDS + page_timeout))
  local previous="" steady=0 current
  for (( ; ; )); do
    reader_alive || fail_reader_ended
    xwd -root -silent >"$work/screen.xwd" || fail "could not read the private screen"
    current=$(md5sum <"$work/screen.xwd")
    if [ "$current" = "$previous" ]; then steady=$((steady + 1)); else steady=0; fi
    previous=$current
    if [ $steady -ge 2 ] && [ "$current" != "$other" ] && shows_drawing "$work/screen.xwd"; then
      page_capture=$current
      return 0
    fi
    [ $SECONDS -lt $deadline ] || fail "no page was shown within $page_timeout s"
    sleep 0.5
  done
}

save_screen() {
  gm convert "xwd:$work/screen.xwd" "png:$1"
  echo "Saved what the screen shows to $1"
}

scripted() {
  local size=${PAGORA_SCREEN_SIZE:-768x1024}
  results=("$sample_dir/page-1.png" "$sample_dir/thumbnail-page-2.jpg" "$sample_dir/page-2.png")
  rm -f "${results[@]}"
  start_xvfb "$size"
  export PAGORA_SCREEN_SIZE=$size SDL_VIDEODRIVER=x11
  start_reader "$reader_output"
  send open "$document"
  expect_result open
  send resume
  wait_for_page
  local first=$page_capture
  save_screen "$sample_dir/page-1.png"
  send setPageIndex 1
  send getPageSize 1
  send saveThumbnail 1 0 "$sample_dir/thumbnail-page-2.jpg"
  expect_result saveThumbnail
  wait_for_page "$first"
  save_screen "$sample_dir/page-2.png"
  # The end of its input ends the reader, as a quit request would.
  exec 3>&-
  local tenths=0
  while reader_alive && [ $tenths -lt $((exit_timeout * 10)) ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if reader_alive; then
    fail "the reader did not end within $exit_timeout s of its input's end"
  fi
  collect_reader
  [ "$reader_exit" -eq 0 ] || fail "the reader ended with $(status_text "$reader_exit")"
  finished=1
  echo "The reader's output:"
  sed 's/^/  /' "$reader_output"
}

# Whether an X server answers on DISPLAY. The reader given a display that it
# cannot open only says so and ends: the scripted session shows the sample
# instead.
display_answers() {
  timeout 5 xwd -root -silent -display "$DISPLAY" >/dev/null 2>&1
}

if [ -n "${DISPLAY:-}" ] && [ -z "${PAGORA_HEADLESS:-}" ]; then
  if display_answers; then
    interactive
  else
    echo "run-sample: no X server answers on DISPLAY=$DISPLAY; running the scripted session instead." >&2
    scripted
  fi
else
  scripted
fi
