#!/usr/bin/env bash
# The real tracker in a real X server, played by keys as a user would: leave the logo,
# take an instrument from the patch library that comes with it, write two patterns and an order list, save, play,
# exit. The saved song is then read back with the player's dump, and the sound the
# window's audio path wrote to disk must not be silent. Then a new user starts it as
# the desktop's menu does and plays a demo song a few keys after the logo.
#
# Each screen it passes is photographed and compared, cell by cell, with the frame the
# program says it presented (its frame dump, written on SIGUSR1).
#
# Usage: window_test.sh KTR KTRPLAY FRAME_COMPARE SONGS_DIR [WORK_DIR]
# Exit 77 (skipped) when the X tools are missing.
set -euo pipefail

ktr="$(realpath "$1")" ktrplay="$(realpath "$2")" compare="$(realpath "$3")" songs="$(realpath "$4")"
work="$(realpath -m "${5:-$(mktemp -d)}")"
mkdir -p "$work"

for tool in Xvfb xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "window test skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

fail() {
  echo "window test FAILED: $*" >&2
  [[ -f "$work/ktr.out" ]] && sed 's/^/  ktr: /' "$work/ktr.out" >&2
  exit 1
}

rm -rf "$work/music" "$work/home" "$work"/*.dump "$work"/*.ppm "$work"/*.png "$work"/*.compare
mkdir -p "$work/music" "$work/home"
music="$work/music"

# A display of our own, whichever number is free.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
ktrpid=""
cleanup() {
  [[ -n "$ktrpid" ]] && kill "$ktrpid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
display=""
for _ in $(seq 100); do
  display=$(tr -dc 0-9 <"$work/display" 2>/dev/null || true)
  [[ -n "$display" ]] && break
  sleep 0.1
done
[[ -n "$display" ]] || fail "Xvfb did not start"
export DISPLAY=":$display"

cd "$music"
HOME="$work/home" KTR_SCREEN_DUMP="$work/frame.dump" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  "$ktr" >"$work/ktr.out" 2>&1 &
ktrpid=$!

window=$(timeout 20 xdotool search --sync --name Kestrune | head -1) || fail "no window"
xdotool windowfocus --sync "$window" 2>/dev/null || true

# The window carries the program's icon, transparent in its corners.
if command -v xprop >/dev/null; then
  xprop -id "$window" -notype 32c _NET_WM_ICON >"$work/icon.txt" 2>&1 || true
  read -r -a icon < <(sed -e 's/^[^=]*= //' -e 's/,//g' "$work/icon.txt")
  ((${#icon[@]} == 2 + icon[0] * icon[1])) || fail "the window has no icon of its own: $(head -c 200 "$work/icon.txt")"
  width=${icon[0]}
  corner=$((icon[2] >> 24 & 0xFF)) middle=$((icon[2 + width * (width / 2) + width / 2] >> 24 & 0xFF))
  ((corner < 32 && middle == 255)) || fail "the icon's corner has alpha $corner, its middle $middle"
fi

# A screenshot of the window, compared with the frame dump the program writes when
# asked; the window holds that frame a moment, and a try that misses it is repeated.
shot() {
  local name="$1" attempt
  for attempt in 1 2 3 4 5; do
    rm -f "$work/frame.dump"
    kill -USR1 "$ktrpid"
    for _ in $(seq 40); do
      [[ -f "$work/frame.dump" ]] && break
      sleep 0.05
    done
    [[ -f "$work/frame.dump" ]] || fail "no frame dump for $name"
    import -window "$window" -depth 8 "ppm:$work/$name.ppm"
    cp "$work/frame.dump" "$work/$name.dump"
    if "$compare" "$work/$name.dump" "$work/$name.ppm" >"$work/$name.compare" 2>&1; then
      return 0
    fi
    sleep 0.3
  done
  cat "$work/$name.compare" >&2
  fail "the window does not show the frame the program drew ($name)"
}
# Whether two dumps hold the same characters and glyphs (past the 23-byte header of
# frame number, mode and cursor).
sameText() { cmp -s <(tail -c +24 "$work/$1.dump") <(tail -c +24 "$work/$2.dump"); }
# Keys with time between them, as fingers give it; each key is held briefly.
keys() { xdotool key --delay 120 "$@"; sleep 0.4; }

# The logo is drawn once the program runs; a key before that would be missed, so the
# space is repeated until the picture changes.
sleep 1
shot logo
for _ in $(seq 20); do
  keys space
  shot load-music
  sameText logo load-music || break
done
sameText logo load-music && fail "the logo did not give way to a key"

# Instrument 01 from the library: F3, Enter opens the bank browser on the library,
# Enter opens it, "elp" typed in a row finds elpiano1, Enter takes it.
keys F3
keys Return
keys Return
keys e l p
keys Return
shot instrument-editor

# Pattern 00: C D E in the first track; pattern 01: F G.
keys F2 z x c
keys KP_Add Prior v b
shot pattern-editor
# The order list: 00 01.
keys F11 0 0 0 1
shot order-editor

keys F12
shot information-editor
keys F10
shot save-music
xdotool type --delay 120 E2E
keys Return
for _ in $(seq 50); do
  [[ -f E2E.KTR ]] && break
  sleep 0.1
done
[[ -f E2E.KTR ]] || fail "Save Music wrote no E2E.KTR"

# Play the song in the player view for a while, then stop it.
audioBefore=$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)
keys F5
sleep 2
shot player
keys F8
audioAfter=$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)

keys ctrl+q
shot exit-question
keys Return
status=""
for _ in $(seq 100); do
  if ! kill -0 "$ktrpid" 2>/dev/null; then
    set +e
    wait "$ktrpid"
    status=$?
    set -e
    break
  fi
  sleep 0.1
done
ktrpid=""
[[ -n "$status" ]] || fail "Ctrl+Q and OK did not end the program"
[[ "$status" == 0 ]] || fail "the program ended with status $status"
grep -q "FM tracker for OPL2/OPL3" "$work/ktr.out" || fail "no credit line at exit"

# The saved song, cell by cell.
"$ktrplay" --dump E2E.KTR >"$work/dump.txt" || fail "the player cannot read the saved song"
expect() { grep -qE "$1" "$work/dump.txt" || fail "the saved song lacks: $1"; }
expect '^patterns 2$'
expect '^order 00 01$'
expect '^instrument 01 "elpiano1"'
expect '^  00 \| C-4 01 == \.00 \| === '
expect '^  01 \| D-4 01 == \.00 \| === '
expect '^  02 \| E-4 01 == \.00 \| === '
expect '^  03 \| === == == \.00 \| === '
# Pattern 01 follows pattern 00 in the dump.
sed -n '/^pattern 01$/,$p' "$work/dump.txt" >"$work/pattern01.txt"
grep -qE '^  00 \| F-4 01 == \.00 ' "$work/pattern01.txt" || fail "pattern 01 row 00 is not F-4 01"
grep -qE '^  01 \| G-4 01 == \.00 ' "$work/pattern01.txt" || fail "pattern 01 row 01 is not G-4 01"

# The sound written while the song played (16-bit samples) reaches a real level.
((audioAfter > audioBefore)) || fail "no sound was written while the song played"
peak=$(od -An -v -td2 -w2 -j "$audioBefore" -N "$((audioAfter - audioBefore))" "$work/audio.raw" |
  awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
((peak > 1000)) || fail "the song played silent (peak $peak)"

# A new user, as the desktop's menu starts the tracker: in /, with an empty music
# directory. After the logo, Load Music lists the demo songs as DEMOS: Down and Enter
# show them, Down and Enter load the first, F5 plays it.
newhome="$work/newhome"
rm -rf "$newhome" "$work/menu-audio.raw"
mkdir -p "$newhome/Music"
(cd / && HOME="$newhome" KTR_SCREEN_DUMP="$work/frame.dump" SDL_AUDIODRIVER=disk \
  SDL_DISKAUDIOFILE="$work/menu-audio.raw" exec "$ktr") >"$work/ktr.out" 2>&1 &
ktrpid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --pid "$ktrpid" --name '^Kestrune$' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.2
done
[[ -n $window ]] || fail "no window for the new user"
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 1
shot menu-logo
for _ in $(seq 20); do
  keys space
  shot menu-load-music
  sameText menu-logo menu-load-music || break
done
# The dump's characters, the attribute bytes left out, frame pieces as blanks: 50 rows of 80.
screenText() {
  perl -0777 -ne '$_ = substr($_, 23, 8000) =~ s/(.)./$1/gsr; print s/[^\x20-\x7e]/ /gr' "$work/$1.dump" | fold -w 80
}
screenText menu-load-music | grep -q 'DEMOS.*The demo songs of Kestrune' || fail "Load Music lists no DEMOS"
keys Down Return
shot menu-demos
screenText menu-demos | grep -q 'HARBOUR  KTR.*Glass Harbour' || fail "DEMOS shows no Glass Harbour"
keys Down Return F5
sleep 2
shot menu-playing
screenText menu-playing | grep -q 'Glass Harbour' || fail "the demo song is not the song shown"
screenText menu-playing | grep -q 'Player' || fail "F5 does not show the player"
size=$(stat -c %s "$work/menu-audio.raw" 2>/dev/null || echo 0)
menuPeak=$(od -An -v -td2 -w2 -j "$((size / 2))" "$work/menu-audio.raw" |
  awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
((menuPeak > 1000)) || fail "the demo song plays silent (peak $menuPeak)"
keys F8 ctrl+q
keys Return
for _ in $(seq 100); do kill -0 "$ktrpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ktrpid" 2>/dev/null && fail "the new user's tracker did not end"
ktrpid=""
[[ -f $newhome/Music/KTR.CFG ]] || fail "the menu-started tracker kept no KTR.CFG in ~/Music"

# Ended from outside with an edit unsaved: a link planted where the recovery file
# would go is left alone (and offered at start, Esc declines it), the song goes
# into the next free name, and the status says which signal ended the program.
echo "the user's own file" >"$work/victim"
ln -s "$work/victim" "$music/_RECOVER.KTR"
HOME="$work/home" KTR_SCREEN_DUMP="$work/frame.dump" SDL_AUDIODRIVER=dummy "$ktr" >"$work/ktr.out" 2>&1 &
ktrpid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --pid "$ktrpid" --name '^Kestrune$' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.2
done
[[ -n $window ]] || fail "no window the second time"
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 1
shot logo-again
for _ in $(seq 20); do
  keys space
  shot recovery-question
  sameText logo-again recovery-question || break
done
keys Escape
keys F2 z
kill -TERM "$ktrpid"
status=""
for _ in $(seq 100); do
  if ! kill -0 "$ktrpid" 2>/dev/null; then
    set +e
    wait "$ktrpid"
    status=$?
    set -e
    break
  fi
  sleep 0.1
done
ktrpid=""
[[ "$status" == 143 ]] || fail "SIGTERM ended the program with status ${status:-none}, not 128 + 15"
[[ "$(cat "$work/victim")" == "the user's own file" ]] || fail "the recovery file was written through a link"
[[ -L "$music/_RECOVER.KTR" ]] || fail "the planted link was replaced"
"$ktrplay" --dump "$music/_RECOVE1.KTR" >"$work/recovered.txt" || fail "no readable _RECOVE1.KTR"
grep -qE '^  00 \| C-4 ' "$work/recovered.txt" || fail "the recovered song lacks the typed note"

echo "window test passed: song saved and read back, peak level $peak while playing; a demo song played six keys after start (peak $menuPeak); the recovery file after SIGTERM"
