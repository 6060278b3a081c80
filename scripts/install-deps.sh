#!/usr/bin/env bash
# Installs the Debian packages Vostrel needs, by level; the one list of them.
#   install-deps.sh                 building and running the program
#   install-deps.sh --with-tests    and the tests: fixture writers, fuzzing, formatting,
#                                   the desktop entry and Debian package checks
#   install-deps.sh --with-bench    and the benchmarks' workbook writers, their peer
#                                   LibreOffice headless, and valgrind to count instructions
# Levels combine. Quick and silent when everything is already there; run as root.
set -euo pipefail

# Building and running: compiler, Qt, the libraries the engine links, the CJK
# font the window's texts need and Qt's Chinese translation for its buttons.
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n libqt6svg6
    fonts-noto-cjk
    libzip-dev zlib1g-dev libexpat1-dev libgsf-1-dev libxlsxwriter-dev libxml2-dev
)
python_writers=(python3-openpyxl python3-xlrd python3-xlwt)
for level in "$@"; do
    case "$level" in
        --with-tests)
            packages+=("${python_writers[@]}" clang libclang-rt-14-dev clang-format ccache
                desktop-file-utils shared-mime-info libxml2-utils dpkg-dev lintian file) ;;
        --with-bench)
            packages+=("${python_writers[@]}" unzip libreoffice-calc-nogui valgrind) ;;
        *)
            echo "用法：$0 [--with-tests] [--with-bench]" >&2
            exit 2 ;;
    esac
done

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
