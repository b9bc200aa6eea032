#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: when
# everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # lld links the large sanitizer test programs far faster than the default linker
  lld
  # core libraries
  libspdlog-dev libfmt-dev libglm-dev nlohmann-json3-dev liblz4-dev libstb-dev
  # platform, rendering
  libsdl2-dev libx11-dev libvulkan-dev glslc spirv-tools vulkan-validationlayers vulkan-tools
  libastcenc-dev libzstd-dev
  # gameplay, audio, scripting, networking, services
  libbullet-dev libopenal-dev libsndfile1-dev libluajit-5.1-dev libsodium-dev
  libcpp-httplib-dev libbrotli-dev libssl-dev libassimp-dev
  # the UDP transport receives ahead through io_uring where the system allows it
  liburing-dev
  # simdjson reads the online backend's JSON answers
  libsimdjson-dev
  # the system trust store that https online backends are verified against
  ca-certificates
  # diagnostics
  libunwind-dev libdw-dev
  # fonts compiled into or found by the program
  fonts-inter fonts-dejavu-core
  # tests and benchmarks (the astcenc tool checks cooked textures)
  googletest libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev xvfb xauth astcenc
  # the packager tests check the desktop entry and the icon it writes
  desktop-file-utils file binutils
  # ENet: the reference the network benchmark compares against
  libenet-dev
  # key presses sent to engine windows by tests (the XTest extension) and from outside
  libxtst-dev xdotool
  # CRC-32 oracle in tests; libFuzzer targets for the pak formats
  zlib1g-dev clang-14 libclang-rt-14-dev
  # operations: promtool checks the metrics text, wrk loads the health
  # endpoint, jq and curl read its answers and the telemetry file
  prometheus wrk jq curl
  # ss shows the health endpoint's listen queue in its tests
  iproute2
  # OCR reads small UI text back from captures at the default window size
  tesseract-ocr
  # the crash tests open every minidump the reporter writes in a debugger
  lldb
  # a test run killed at its time-out prints its threads' stacks through gdb
  gdb
)
BACKPORTS_PACKAGES=(mesa-vulkan-drivers)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Mesa from backports: lavapipe there speaks Vulkan 1.4 with the features the
# renderer uses. Installed when absent or still the bookworm build.
need_backports=0
mesa_version=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
case "$mesa_version" in
  *bpo*) ;;
  *) need_backports=1 ;;
esac

if [ ${#missing[@]} -eq 0 ] && [ $need_backports -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

# Add bookworm-backports with the same mirror the machine already uses, so no
# host name is ever written here.
add_backports() {
  if grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null; then
    return
  fi
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '
      /^URIs:/ { u=$2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") found=u }
      /^$/ { u="" }
      END { print found }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "setup: no Debian bookworm source entry found to copy for backports" >&2
    exit 1
  fi
  printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uri" \
    | $SUDO tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
}

add_backports
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $need_backports -eq 1 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports "${BACKPORTS_PACKAGES[@]}"
fi
echo "setup: done"
