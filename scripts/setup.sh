#!/usr/bin/env bash
# Installs the packages the build and the tests need, only those that are missing.
set -euo pipefail
packages=(build-essential cmake ninja-build python3 libgtest-dev libbenchmark-dev clang libclang-rt-14-dev llvm-14 rtklib time proj-bin openssl python3-pycryptodome qt6-base-dev qt6-qpa-plugins libxcb1-dev xvfb xauth fonts-wqy-microhei valgrind faketime strace util-linux)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
