#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev binutils)
# calhost serve's HTTP server (Boost.Beast and Boost.Asio, header-only); the HTTP client of its
# tests and benchmarks; its browser tests (Selenium with headless Chromium).
packages+=(libboost-dev pkg-config libcpp-httplib-dev python3 python3-selenium chromium chromium-driver)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
