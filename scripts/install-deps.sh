#!/usr/bin/env bash
# Installs the Debian packages the reader, its tests and its tools need.
# Idempotent: packages already present are left alone, and the package lists
# are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  clang libclang-rt-14-dev
  libboost-thread-dev libboost-date-time-dev libboost-filesystem-dev
  libboost-system-dev libboost-dev
  libprotobuf-dev protobuf-compiler
  libgraphicsmagick++1-dev graphicsmagick
  libeigen3-dev
  libjpeg-dev libpng-dev zlib1g-dev
  # The payload checksum at memory speed.
  libdeflate-dev
  libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libsdl1.2-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libxtst-dev x11-apps
  # A photo that the tile benchmark cuts its photo tile from.
  python-matplotlib-data
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing the missing packages with apt-get: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# The package manager's own account is long: it goes to a log, shown only when
# something went wrong.
log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX.log")
if ! { "${sudo_cmd[@]}" apt-get update -qq &&
       "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "Installing the packages failed; apt-get said (kept in $log):" >&2
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
