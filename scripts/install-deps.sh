#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Quick and silent when everything is already there; run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
    fonts-noto-cjk
    libzip-dev libexpat1-dev libgsf-1-dev libxlsxwriter-dev libxml2-dev
    python3-openpyxl python3-xlrd python3-xlwt
    clang libclang-rt-14-dev
)
case "${1:-}" in
    --with-tests) packages+=(clang-format) ;;
    --with-bench) packages+=(unzip) ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "缺少软件包：${missing[*]}；请以 root 身份运行本脚本。" >&2
    exit 1
fi
echo "安装软件包：${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
