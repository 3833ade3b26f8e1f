#!/usr/bin/env bash
# Installs what is missing, builds the reader and the fixture tool, writes the
# sample document (build/sample/sample.oxlr) and shows it.
#
# With a display (DISPLAY set): the reader opens a window of the screen's size
# (or PAGORA_SCREEN_SIZE=WIDTHxHEIGHT). Drag or swipe to turn pages, double
# click to zoom, drag a zoomed page to pan, Escape to quit. Lines typed on the
# terminal go to the reader as JavaScript calls, e.g. "setPageIndex<TAB>3";
# Ctrl-D ends them, and the reader with them.
#
# Without a display: a short scripted session in a private Xvfb screen opens
# the sample, turns to the second page, saves a thumbnail, and saves what the
# screen showed to build/sample/page-1.png and page-2.png.
#
# Set PAGORA_HEADLESS=1 to get the scripted session even with a display.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
cmake --build build -j "$(nproc)" --target PagoraReader oxlr-fixture

sample_dir=build/sample
document=$sample_dir/sample.oxlr
mkdir -p "$sample_dir"
./build/tools/oxlr-fixture/program/oxlr-fixture sample "$document"
document=$(realpath "$document")
echo "Sample document: $document"

fifo=$(mktemp -u /tmp/pagora-js.XXXXXX)
mkfifo "$fifo"
trap 'rm -f "$fifo"' EXIT

# Starts the reader on the fifo and keeps the JavaScript side's end open on fd 3.
start_reader() {
  ./build/PagoraReader <"$fifo" &
  reader=$!
  exec 3>"$fifo"
}

send() {
  printf '%s\n' "$(IFS=$'\t'; echo "$*")" >&3
}

interactive() {
  start_reader
  send open "$document"
  send resume
  echo "Reader running: drag to turn pages, double click to zoom, Escape quits."
  echo "Type JavaScript calls as tab-separated lines (e.g. setPageIndex<TAB>2)."
  while kill -0 "$reader" 2>/dev/null; do
    if IFS= read -r -t 1 line; then
      printf '%s\n' "$line" >&3
    elif [ $? -le 128 ]; then
      break # end of the terminal's input: the reader's input ends too
    fi
  done
  exec 3>&-
  wait "$reader" || true
}

screenshot() {
  xwd -root -silent | gm convert xwd:- "png:$1"
  echo "Saved what the screen shows to $1"
}

scripted() {
  start_reader
  send open "$document"
  send resume
  sleep 3
  screenshot "$sample_dir/page-1.png"
  send setPageIndex 1
  send getPageSize 1
  send saveThumbnail 1 0 "$(realpath "$sample_dir")/thumbnail-page-2.jpg"
  sleep 3
  screenshot "$sample_dir/page-2.png"
  kill -TERM "$reader"
  wait "$reader" || true
  exec 3>&-
}

if [ -n "${PAGORA_IN_XVFB:-}" ]; then
  scripted
elif [ -n "${DISPLAY:-}" ] && [ -z "${PAGORA_HEADLESS:-}" ]; then
  interactive
else
  export PAGORA_SCREEN_SIZE=${PAGORA_SCREEN_SIZE:-768x1024}
  PAGORA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 ${PAGORA_SCREEN_SIZE}x24" "$0"
fi
