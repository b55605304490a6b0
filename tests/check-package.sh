#!/usr/bin/env bash
# Builds the Debian package from a configured and built build folder, unpacks it into a
# temporary root as dpkg would install it, checks what it holds and starts the installed
# editor. Run by ctest (label "package"):  tests/check-package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A package of its own in the temporary folder; the build folder's package/ is left alone.
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || fail "no .deb made"

# The control file: name, version, description, dependencies and the maintainer scripts.
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: varekedit$' <<<"$info" || fail "package name"
grep -q '^ Version: 1.0.5$' <<<"$info" || fail "version"
grep -q '^ Depends: .*libasound2' <<<"$info" || fail "dependencies from the libraries: $(grep Depends <<<"$info")"
grep -q '^ Depends: .*fonts-dejavu-core' <<<"$info" || fail "font dependency"
grep -q '^ Depends: .*libsqlite3-0' <<<"$info" || fail "sound library dependency"
grep -q '^ Description: editor and librarian for the Varek-6 synthesizer' <<<"$info" || fail "description"
# Whole outputs first: grep -q stopping early would break the pipe under pipefail.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
postinst=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst)
grep -q 'postinst$' <<<"$control" || fail "postinst"
grep -q 'postrm$' <<<"$control" || fail "postrm"
grep -q update-mime-database <<<"$postinst" || fail "postinst refreshes the MIME database"
grep -q update-desktop-database <<<"$postinst" || fail "postinst refreshes the desktop database"

root="$work/root"
dpkg -x "$deb" "$root"

for f in usr/bin/VarekEdit usr/bin/VarekSim usr/bin/varekedit-cli usr/share/man/man1/varekedit-cli.1.gz \
         usr/share/applications/varekedit.desktop \
         usr/share/mime/packages/varekedit.xml \
         usr/share/icons/hicolor/scalable/apps/varekedit.svg \
         usr/share/man/man1/VarekEdit.1.gz usr/share/man/man1/VarekSim.1.gz; do
    [ -e "$root/$f" ] || fail "missing /$f"
done
[ -x "$root/usr/bin/VarekEdit" ] || fail "VarekEdit is not executable"

for size in 16 22 24 32 48 64 128 256 512; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/varekedit.png"
    [ -s "$png" ] || fail "missing ${size}x${size} icon"
    # Width and height from the PNG header (bytes 16..23, big-endian).
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%d %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
    [ "$dims" = "$size $size" ] || fail "${size}x${size} icon is $dims"
done

# The desktop entry is valid, starts the editor with the files and names every data type.
desktop="$root/usr/share/applications/varekedit.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -q '^Exec=VarekEdit %F$' "$desktop" || fail "Exec line"
grep -q '^Icon=varekedit$' "$desktop" || fail "Icon line"

# The MIME file builds a database in which every extension maps to a type the entry handles.
cp -r "$root/usr/share/mime" "$work/mime"
update-mime-database "$work/mime" >/dev/null 2>&1 || fail "update-mime-database"
for ext in patch bpatch patt bpatt seq bseq setup dat syx mbin; do
    type=$(awk -F: -v e="*.$ext" '$3 == e { print $2; exit }' "$work/mime/globs2")
    [ -n "$type" ] || fail "no type for .$ext"
    grep -q "MimeType=.*$type;" "$desktop" || fail "the desktop entry does not open $type (.$ext)"
done

# The man pages read.
gzip -t "$root/usr/share/man/man1/VarekEdit.1.gz" || fail "man page"
grep -q "^\.SH NAME" <<<"$(zcat "$root/usr/share/man/man1/VarekEdit.1.gz")" || fail "man page content"

# The installed editor starts and draws its window.
HOME="$work/home" "$root/usr/bin/VarekEdit" --render-png "$work/shots" --tab 0 --size 800x600 >"$work/render.log" 2>&1 \
    || { cat "$work/render.log" >&2; fail "installed editor did not render"; }
[ -s "$work/shots/tab0.png" ] || fail "no picture from the installed editor"

# The installed command-line tool works with no display at all, against its simulator.
env -u DISPLAY HOME="$work/home" "$root/usr/bin/varekedit-cli" --demo --quiet info >"$work/cli.log" 2>&1 \
    || { cat "$work/cli.log" >&2; fail "installed varekedit-cli did not run"; }
grep -q "Firmware version" <<<"$(cat "$work/cli.log")" || fail "varekedit-cli info printed no device information"
grep -q "^\.SH EXIT STATUS" <<<"$(zcat "$root/usr/share/man/man1/varekedit-cli.1.gz")" || fail "varekedit-cli man page content"

echo "package checked: $(basename "$deb")"
