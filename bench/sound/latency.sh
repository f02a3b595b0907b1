#!/usr/bin/env bash
# Key-to-sound latency of the tracker through a real sound server, and a soak for
# breaks in the sound: a PulseAudio of our own with a null sink, a display of our
# own (Xvfb), then
#   ktrbench --sound-latency: a note key in the pattern editor, 40 presses, from the
#     faked key press to the first sound in the sink's monitor;
#   with --soak SECONDS (600 for ten minutes): the plain tone played by ktrplay for
#     that long, its monitor recorded, and every break of silence in it counted,
#     beside the breaks ktrplay counted itself.
# The buffer is the programs' default unless KTR_AUDIO_BUFFER says otherwise.
#
# Usage: bench/sound/latency.sh [BUILD_DIR] [--ktr PATH] [--presses N] [--soak SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build"
if [[ $# -gt 0 && "$1" != --* ]]; then build="$(realpath "$1")"; shift; fi
ktr="$build/tracker/ktr" presses=40 soak=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --ktr) ktr="$(realpath "$2")"; shift 2 ;;
    --presses) presses="$2"; shift 2 ;;
    --soak) soak="$2"; shift 2 ;;
    *) echo "usage: $0 [BUILD_DIR] [--ktr PATH] [--presses N] [--soak SECONDS]" >&2; exit 2 ;;
  esac
done
for tool in pulseaudio pactl parec Xvfb; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
export PULSE_SERVER="unix:$work/run/native" PULSE_CLIENTCONFIG="$work/client.conf" SDL_AUDIODRIVER=pulseaudio
echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/run/native
load-module module-null-sink sink_name=music rate=48000 format=s16le channels=2
set-default-sink music
PA
pulseaudio -n -F "$work/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target="file:$work/pulseaudio.log" >/dev/null 2>&1 &
server=$!
pids+=("$server")
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; exit 1; }
# Its main thread, which takes the players' sound, in real time as its sink threads
# (once it has started: it sets its own priorities while starting).
chrt -r -p 5 "$server" >/dev/null 2>&1 || true

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"

echo "buffer: ${KTR_AUDIO_BUFFER:-the default} frames; tracker $ktr"
"$build/tools/ktrbench/ktrbench" --sound-latency music.monitor --ktr "$ktr" --presses "$presses"

if ((soak > 0)); then
  parec -d music.monitor --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 >"$work/soak.raw" &
  recorder=$!
  pids+=("$recorder")
  sleep 0.5
  sleep "$soak" | "$build/player/ktrplay" "$build/tests/e2e/sound/TONE.KTR" >"$work/soak.out" 2>&1
  kill -INT "$recorder"
  wait "$recorder" 2>/dev/null || true
  echo -n "soak, the plain tone for $soak s through ktrplay: "
  "$build/tests/e2e/ktr_sound_compare" gap "$work/soak.raw"
  grep "ktrplay:" "$work/soak.out" || echo "ktrplay counted no break"
fi
