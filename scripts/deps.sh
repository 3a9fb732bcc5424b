#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once; later runs find them and
# skip apt-get entirely.
set -euo pipefail

# libssl3 is what Qt's TLS back end loads at run time for the https mirrors, ca-certificates
# what it checks their certificates against.
# libsqlite3-dev, libsodium-dev: the server's registered nicks and stored messages (and SQLite
# the client's conversation archive);
# qtkeychain-qt6-dev: the client keeps their passwords in the desktop's secret store.
# libxtst-dev: the real-client bench types into the client's window. libfontconfig-dev: the
# client reads the fonts' configuration on a thread of its own at start.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-multimedia-dev libx11-dev libgl-dev
          libfontconfig-dev libxtst-dev libbenchmark-dev fonts-dejavu-core libssl3 ca-certificates qt6-translations-l10n
          libsqlite3-dev libsodium-dev qtkeychain-qt6-dev libhiredis-dev)
# The test command also builds everything with clang under the sanitizers and runs the fuzz
# targets (libFuzzer and the sanitizer runtimes are in libclang-rt).
# dbus-daemon gives the notification test a bus of its own, gnome-keyring the password store's
# test a secret store on it; python3 runs bench/run and the lint check (clang-format,
# clang-tidy); redis-server and haproxy: the cluster's tests start their own.
[ "${1:-}" = "--test" ] && packages+=(python3 xvfb x11-apps x11-xkb-utils desktop-file-utils clang libclang-rt-14-dev dbus-daemon
                                      gnome-keyring redis-server haproxy clang-format clang-tidy)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Не хватает пакетов / missing packages: ${missing[*]}" >&2
  echo "Выполните / run:  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
