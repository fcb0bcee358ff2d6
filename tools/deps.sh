#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Sourced by ./run and ./test.
set -euo pipefail

servoprog_packages_build=(cmake g++ make pkg-config qt6-base-dev libhidapi-dev libudev-dev libssl-dev libgl-dev
  fonts-dejavu-core nlohmann-json3-dev)
# emscripten and node: the core is built to WebAssembly and its tests run under node; GoogleTest
# is built for it from the googletest package's source.
servoprog_packages_test=(googletest libgtest-dev libgmock-dev binutils umockdev libumockdev-dev
  dpkg-dev file lintian desktop-file-utils appstream emscripten nodejs chromium)
# The page for the browser (./build-web): the core through emscripten, the page's tools through
# npm (locked in web/package-lock.json). Its tests (in ./test) drive Debian's chromium.
# Debian's npm comes as a package of its own; a nodejs that carries its own npm (NodeSource's)
# conflicts with it, so it is asked for only when there is no npm.
servoprog_packages_web=(cmake emscripten nodejs nlohmann-json3-dev)
command -v npm >/dev/null 2>&1 || servoprog_packages_web+=(npm)
# What cpack needs for the Debian package (./package), and lintian to check it.
servoprog_packages_package=(dpkg-dev file lintian)

servoprog_install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "error: need root or sudo to install: ${missing[*]}" >&2
      return 1
    fi
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
