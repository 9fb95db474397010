#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with, when they
# are missing. Needs root (or sudo) only when something is missing.
#   scripts/install-deps.sh [--fuzz] [PACKAGE...]
# --fuzz adds what the libFuzzer build of the tag file readers needs (clang
# and its fuzzer and sanitizer runtimes); other arguments are further packages.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev libsndfile1-dev libebur128-dev
  locales
  libcairo2-dev libfontconfig-dev fonts-dejavu-core
)
# The writer keeps a replaced file's access ACL (libacl); the tests set and
# read ACLs as a user would (setfacl, getfacl).
packages+=(libacl1-dev acl)
# The editor on the desktop: X11 (its XCB layer describes the set-up the
# display answers with, libXau reads the user's display cookie) and cairo,
# fonts, the desktop's file dialog; Xvfb and XTest for the tests that open it
# in a real window.
packages+=(libx11-dev libxcb1-dev libxau-dev libcairo2-dev fonts-dejavu-core zenity xvfb libxtst-dev x11-utils)
for arg in "$@"; do
  if [ "$arg" = --fuzz ]; then
    packages+=(clang-14 libclang-rt-14-dev)
  else
    packages+=("$arg")
  fi
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The tests read and write numbers under a decimal-comma locale (they skip
# that case when it is missing); generating it needs root.
ensure_test_locale() {
  if [ "$(id -u)" -eq 0 ] && command -v localedef >/dev/null 2>&1 &&
     ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
  fi
}
if [ ${#missing[@]} -eq 0 ]; then ensure_test_locale; exit 0; fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "error: missing packages ${missing[*]}; run this script as root to install them" >&2
  exit 1
fi
ensure_test_locale
