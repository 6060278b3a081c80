#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) from the Release build that run.sh
# uses, checks its control data and files with dpkg-deb, runs lintian on it
# (its findings are shown; they do not fail the check), and, when run as root,
# installs it with apt-get, checks the type of the step files in the MIME
# database, runs the installed vostrel --batch on an example
# script, reads the saved workbook back with python3-xlrd and removes the
# package again. Exits non-zero on any failed check.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check-deb: $*" >&2; exit 1; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVOSTREL_TESTS=OFF -DVOSTREL_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build/release

rm -f build/release/vostrel_*.deb
(cd build/release && cpack -G DEB >cpack.log 2>&1) || { cat build/release/cpack.log; fail "cpack failed"; }
debs=(build/release/vostrel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single vostrel_*.deb"
deb=$PWD/${debs[0]}
echo "package: $deb"

# Control data: dependencies worked out from the linked libraries, plus the font
# and the translations the window needs.
info=$(dpkg-deb --info "$deb")
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libzip4 libexpat1 libgsf-1-114 libxlsxwriter \
    libstdc++6 libc6 fonts-noto-cjk qt6-translations-l10n libqt6svg6; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed"
done
grep -q "^ Package: vostrel$" <<<"$info" || fail "the package is not named vostrel"

# Files, in the standard places.
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/vostrel \
    ./usr/share/applications/io.github.vostrel.Vostrel.desktop \
    ./usr/share/icons/hicolor/scalable/apps/io.github.vostrel.Vostrel.svg \
    ./usr/share/mime/packages/io.github.vostrel.Vostrel.xml \
    ./usr/share/man/man1/vostrel.1.gz; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
desktop-file-validate dist/io.github.vostrel.Vostrel.desktop || fail "desktop-file-validate refused the entry"
# The type of the step files: well-formed, accepted by the MIME database
# builder, matching *.vostrel, and named in the desktop entry.
mime=dist/io.github.vostrel.Vostrel.xml
xmllint --noout "$mime" || fail "$mime is not well-formed XML"
mimedb=$(mktemp -d)
mkdir "$mimedb/packages" && cp "$mime" "$mimedb/packages/"
XDG_DATA_DIRS=$(dirname "$mimedb") update-mime-database "$mimedb" || { rm -rf "$mimedb"; fail "update-mime-database refused $mime"; }
grep -q ':application/x-vostrel-steps:\*\.vostrel' "$mimedb/globs2" \
    || { rm -rf "$mimedb"; fail "the MIME database does not give *.vostrel the steps type"; }
rm -rf "$mimedb"
grep -q '^MimeType=.*application/x-vostrel-steps;' dist/io.github.vostrel.Vostrel.desktop \
    || fail "the desktop entry does not name the steps type"

if command -v lintian >/dev/null; then
    echo "lintian:"
    lintian --tag-display-limit 0 "$deb" || true
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "check-deb: not root, the package is not installed"
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
trap 'apt-get remove -y -qq vostrel >/dev/null' EXIT
[ -x /usr/bin/vostrel ] || fail "/usr/bin/vostrel is not installed"
[ -f /usr/share/applications/io.github.vostrel.Vostrel.desktop ] || fail "no installed desktop entry"
# shared-mime-info's trigger has built the steps type into the installed database.
if command -v update-mime-database >/dev/null; then
    [ -f /usr/share/mime/application/x-vostrel-steps.xml ] \
        || fail "the installed MIME database lacks application/x-vostrel-steps"
fi

# The installed program plays an example script; the records and the saved
# workbook (read back with xlrd, an independent reader) are checked.
work=$(mktemp -d)
trap 'rm -rf "$work"; apt-get remove -y -qq vostrel >/dev/null' EXIT
sed "s|/tmp/vostrel-plain-merge.xls|$work/merged.xls|" examples/plain-merge.txt >"$work/script.txt"
QT_QPA_PLATFORM=offscreen /usr/bin/vostrel --batch "$work/script.txt" >"$work/out.txt" \
    || { cat "$work/out.txt"; fail "the installed vostrel --batch failed"; }
grep -qxF "$(printf 'row\t学号\t姓名\t期中语文')" "$work/out.txt" || { cat "$work/out.txt"; fail "unexpected table"; }
[ "$(tail -n 1 "$work/out.txt")" = "$(printf 'notice\t提示\t保存文件成功')" ] || { cat "$work/out.txt"; fail "no save notice"; }
/usr/bin/python3 - "$work/merged.xls" <<'PY' || fail "the saved workbook does not read back as expected"
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
rows = [[sheet.cell_value(r, c) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
assert rows[0] == ["学号", "姓名", "期中语文"], rows[0]
assert rows[1] == ["2024001", "陈晨", "88"], rows[1]
assert len(rows) == 6, len(rows)
PY

apt-get remove -y -qq vostrel >/dev/null
trap 'rm -rf "$work"' EXIT
[ ! -e /usr/bin/vostrel ] || fail "/usr/bin/vostrel is left after removal"
echo "check-deb: the package installs, runs the example and removes cleanly"
