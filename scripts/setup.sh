#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tamsel needs.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev
  qt6-qpa-plugins libgl-dev
  # Qt's own texts in Japanese; the desktop's own file dialog (GTK desktops, desktop portals)
  qt6-translations-l10n qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
  qcoro-qt6-dev qtkeychain-qt6-dev libzxing-dev
  liblinphone-dev
  fonts-noto-cjk fonts-noto-color-emoji
  # the emoji picker's data (Unicode's emoji-test.txt)
  unicode-data
  # tests: real SIP peers, a private key store, a virtual display
  kamailio kamailio-tls-modules sip-tester openssl
  gnome-keyring libsecret-tools dbus dbus-x11 xvfb xauth
  # tests: the fax PDF read back as a fax server would (pdfinfo, pdfimages, pdftoppm)
  poppler-utils
  # tests: crafted picture files (deflate streams) for the picture loader
  zlib1g-dev
  # the test command's check of the folder rule (scripts/folder_cycles.py)
  python3
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
