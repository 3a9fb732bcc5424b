#!/usr/bin/env bash
# Builds the Debian package: build/package/zarnik-client_<version>_<arch>.deb (or below
# $ZARNIK_BUILD_DIR). CPack computes the library dependencies with dpkg-shlibdeps; lintian,
# when installed, checks the result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARNIK_BUILD_DIR:-$root/build}
bash "$root/scripts/deps.sh"
missing=()
for p in dpkg-dev file; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Не хватает пакетов / missing packages: ${missing[*]}" >&2
    echo "Выполните / run:  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
ZARNIK_BUILD_DIR=$build bash "$root/scripts/build.sh"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package")
ls "$build"/package/*.deb
# Debian's own check of the package, where it is installed (apt-get install lintian): any
# error or warning fails the script.
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error,warning "$build"/package/*.deb
fi
