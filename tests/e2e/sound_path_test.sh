#!/usr/bin/env bash
# The sound a musician hears, through a real sound server: a PulseAudio of the test's
# own (user mode, its own runtime directory, null sinks, ended by the test) and SDL's
# pulseaudio driver. The sinks' monitors are recorded and compared with the song
# rendered offline (sound_compare):
#   1. ktrplay plays the demo song for a minute while a plain tone plays beside it
#      on a second sink the same way: the recording is the song (its level envelope
#      and level), its breaks of digital silence inside the music are no more and no
#      longer than the tone's (the machine's own) give or take chance, and the song's
#      clock does not drift.
#   2. The tracker plays it (F5, the player view) under Xvfb: the same checks.
#   3. The sound server is killed while ktrplay plays and started again: the player
#      says once that the device was lost, keeps the song's time, sounds again,
#      and ends normally.
#   4. The same for the tracker, whose window tells it in its note row.
#   5. Through PipeWire (pipewire, wireplumber, pipewire-pulse) where it starts.
#
# Usage: sound_path_test.sh KTR KTRPLAY SOUND_COMPARE FRAME_COMPARE SONGS_DIR TONE.KTR [WORK_DIR]
# Exit 77 (skipped) when the sound server or the X tools are missing.
set -euo pipefail

ktr="$(realpath "$1")" ktrplay="$(realpath "$2")" compare="$(realpath "$3")" frames="$(realpath "$4")"
songs="$(realpath "$5")" tone="$(realpath "$6")"
work="$(realpath -m "${7:-$(mktemp -d)}")"

for tool in pulseaudio pactl parec Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "sound path test skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work/run" "$work/home" "$work/music"
chmod 700 "$work/run"
song="$songs/IRONWOOD.KTR"
cp "$song" "$work/music/"

pids=()
server=""
cleanup() {
  local pid
  for pid in "${pids[@]}" $server; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "sound path test FAILED: $*" >&2
  local log
  for log in "$work"/*.out; do [[ -f "$log" ]] && sed "s|^|  $(basename "$log" .out): |" "$log" >&2; done
  exit 1
}
started() { pids+=("$1"); }

# Everything that speaks to the server finds ours, and only ours: no autospawn of
# a server with the system's configuration when ours is down.
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
export PULSE_SERVER="unix:$work/run/native" PULSE_CLIENTCONFIG="$work/client.conf"
export SDL_AUDIODRIVER=pulseaudio
echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
cat >"$work/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/run/native
load-module module-null-sink sink_name=music rate=48000 format=s16le channels=2 sink_properties=device.description=Kestrune-Music
load-module module-null-sink sink_name=tone rate=48000 format=s16le channels=2 sink_properties=device.description=Kestrune-Tone
set-default-sink music
EOF

serverUp() {
  local _
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
startPulse() {
  pulseaudio -n -F "$work/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --log-target="file:$work/pulseaudio.log" >>"$work/pulseaudio.out" 2>&1 &
  server=$!
  serverUp || fail "PulseAudio did not start (see $work/pulseaudio.log)"
  # Its sink threads run in real time; its main thread, which takes the players'
  # sound, runs so too where the system allows, or a busy machine breaks the
  # sound of every player.
  chrt -r -p 5 "$server" >/dev/null 2>&1 || true
}
stopServer() {
  [[ -n "$server" ]] || return 0
  kill "$1" "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}

record() {  # SINK FILE: records the sink's monitor in the background; its pid in $recorder
  parec -d "$1.monitor" --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 >"$2" 2>>"$work/parec.out" &
  recorder=$!
  started "$recorder"
}
stopRecording() {
  kill -INT "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
now() { date +%s.%N; }
# The wall-clock time of a recording's first sample: a monitor streams silence too,
# so the file grows from then on (parec takes a variable while to connect).
recordingStart() {
  local _
  for _ in $(seq 500); do
    [[ -s "$1" ]] && { now; return 0; }
    sleep 0.01
  done
  fail "nothing was recorded into $1"
}

startPulse
pactl list short sinks | grep -q music || fail "the null sink is missing"

# The song as it should sound: rendered offline, long enough for every check.
"$ktrplay" -o "$work/render.wav" --force --loops 3 --fade 0 "$song" >/dev/null || fail "the offline render failed"

# --- 1. ktrplay for a minute, the plain tone beside it -------------------------
devices=$("$ktrplay" --list-devices) || fail "ktrplay --list-devices failed"
grep -qx Kestrune-Tone <<<"$devices" || fail "ktrplay --list-devices does not list the tone's sink: $devices"
record music "$work/ktrplay.raw"
musicRecorder=$recorder
record tone "$work/tone.raw"
toneRecorder=$recorder
sleep 0.5
sleep 63 | "$ktrplay" --device Kestrune-Tone "$tone" >"$work/tone.out" 2>&1 &
tonePlayer=$!
started "$tonePlayer"
sleep 63 | "$ktrplay" "$song" >"$work/ktrplay.out" 2>&1 &
musicPlayer=$!
started "$musicPlayer"
wait "$tonePlayer" || fail "ktrplay (tone) ended with status $?"
wait "$musicPlayer" || fail "ktrplay (song) ended with status $?"
sleep 0.3
stopRecording "$musicRecorder"
stopRecording "$toneRecorder"
grep -q "Playing Completed." "$work/ktrplay.out" || fail "ktrplay did not complete"

toneFigures=$("$compare" gap "$work/tone.raw") || fail "the plain tone's recording"
echo "plain tone beside it: $toneFigures"
# The machine's own: the tone's breaks. A busy server drops a period (1.3 ms) or a
# few now and then, hitting one stream and not the other by chance, so the music may
# break half as often again as the tone and three times more, each break up to half
# as long again and two periods longer than the tone's longest (at least 1.5 ms);
# a path of ours that cannot keep up breaks again and again, for a buffer (5.3 ms)
# or more, where a quiet machine's tone does not break at all.
machineGap=$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "longest") g = $(i + 1) }
  END { if (g < 1.5) g = 1.5; print g * 1.5 + 2.7 }' <<<"$toneFigures")
machineBreaks=$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "breaks,") n = $(i - 1) } END { print int(n * 1.5) + 3 }' \
  <<<"$toneFigures")
echo "the music may break $machineBreaks times, each for up to $machineGap ms"
matchSong() { "$compare" match "$1" "$work/render.wav" --max-gap-ms "$machineGap" --max-breaks "$machineBreaks" --max-drift-ms 1; }
echo -n "ktrplay: "
matchSong "$work/ktrplay.raw" ||
  fail "ktrplay's sound through PulseAudio is not the song"
grep ktrplay: "$work/ktrplay.out" || true

# --- 2. The tracker plays it (F5) ----------------------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.out" 2>&1 &
started $!
display=""
for _ in $(seq 100); do
  display=$(tr -dc 0-9 <"$work/display" 2>/dev/null || true)
  [[ -n "$display" ]] && break
  sleep 0.1
done
[[ -n "$display" ]] || fail "Xvfb did not start"
export DISPLAY=":$display"
keys() { xdotool key --delay 150 "$@"; sleep 0.4; }

# The tracker in the music directory with the song, its window's frame dump on SIGUSR1.
startTracker() {
  (cd "$work/music" && exec env KTR_SCREEN_DUMP="$work/frame.dump" "$ktr") >"$work/$1.out" 2>&1 &
  tracker=$!
  started "$tracker"
  window=$(timeout 20 xdotool search --sync --name Kestrune | head -1) || fail "no tracker window"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 1.5
  keys space      # past the logo
  keys i Return   # Load Music: the song is the only file; its initial selects it
  sleep 1
}
screenText() {
  rm -f "$work/frame.dump"
  kill -USR1 "$tracker"
  for _ in $(seq 40); do
    [[ -f "$work/frame.dump" ]] && break
    sleep 0.05
  done
  "$frames" --text "$work/frame.dump" 2>/dev/null || true
}
quitTracker() {
  keys F8
  keys ctrl+q
  keys Return
  local status="" _
  for _ in $(seq 100); do
    if ! kill -0 "$tracker" 2>/dev/null; then
      set +e
      wait "$tracker"
      status=$?
      set -e
      break
    fi
    sleep 0.1
  done
  [[ -n "$status" ]] || fail "the tracker did not end after Ctrl+Q and OK"
  [[ "$status" == 0 ]] || fail "the tracker ended with status $status"
}

startTracker tracker
record music "$work/tracker.raw"
trackerRecorder=$recorder
sleep 0.3
keys F5
sleep 22
stopRecording "$trackerRecorder"
quitTracker
echo -n "tracker: "
matchSong "$work/tracker.raw" ||
  fail "the tracker's sound through PulseAudio is not the song"

# --- 3. The sound server ends under ktrplay and comes back -----------------------
# Where the song is against the wall clock, before and after: it must have gone on
# through the silence (within a quarter of a second).
songAt() {
  local recording="$1"
  shift
  "$compare" at "$recording" "$work/render.wav" "$@" | awk '{ print $1 }'
}
record music "$work/before.raw"
beforeRecorder=$recorder
beforeStart=$(recordingStart "$work/before.raw")
sleep 20 | "$ktrplay" "$song" >"$work/loss.out" 2>&1 &
lossPlayer=$!
started "$lossPlayer"
sleep 7
stopServer -KILL
wait "$beforeRecorder" 2>/dev/null || true
sleep 3
startPulse
record music "$work/after.raw"
afterRecorder=$recorder
afterStart=$(recordingStart "$work/after.raw")
sleep 7
stopRecording "$afterRecorder"
wait "$lossPlayer" || fail "ktrplay ended with status $? after the sound server came back"
grep -q "Playing Completed." "$work/loss.out" || fail "ktrplay did not complete after the device loss"
lost=$(grep -c "sound device was lost" "$work/loss.out" || true)
[[ "$lost" == 1 ]] || fail "ktrplay told the device loss $lost times, not once"
grep -q "sound is back" "$work/loss.out" || fail "ktrplay did not say the sound is back"
beforeSong=$(songAt "$work/before.raw" 3 2.5 2.5)
# Half a second after the sound came back, looked for within 2 s of where the wall
# clock puts it (the song repeats).
back=$("$compare" first "$work/after.raw") || fail "no sound after the sound server came back"
afterAt=$(awk -v f="$back" 'BEGIN { print f + 0.5 }')
wall=$(awk -v bs="$beforeStart" -v as="$afterStart" -v at="$afterAt" 'BEGIN { print (as + at) - (bs + 3) }')
afterSong=$(songAt "$work/after.raw" "$afterAt" "$(awk -v b="$beforeSong" -v w="$wall" 'BEGIN { print b + w }')" 2)
awk -v b="$beforeSong" -v a="$afterSong" -v w="$wall" -v back="$back" 'BEGIN {
  slip = (a - b) - w
  printf "device loss: sound back %.2f s after the server; the song went on %.3f s in %.3f s of wall clock (slip %.3f s)\n", back, a - b, w, slip
  exit (slip < -0.25 || slip > 0.25) ? 1 : 0
}' || fail "ktrplay did not keep the song's time while the device was lost"

# --- 4. The same under the tracker ---------------------------------------------
startTracker tracker-loss
keys F5
sleep 2
stopServer -KILL
sleep 1
screenText | grep -q "Sound device lost" || fail "the tracker's window does not tell that the sound device was lost"
sleep 1
startPulse
record music "$work/tracker-after.raw"
trackerAfter=$recorder
sleep 4
stopRecording "$trackerAfter"
screenText >"$work/tracker-after.txt"
grep -q "Sound is back" "$work/tracker-after.txt" || fail "the tracker's window does not tell that the sound is back"
quitTracker
lost=$(grep -c "sound device was lost" "$work/tracker-loss.out" || true)
[[ "$lost" == 1 ]] || fail "the tracker told the device loss $lost times on standard error, not once"
"$compare" gap "$work/tracker-after.raw" >/dev/null || fail "the tracker plays no sound after the server came back"
echo "device loss: ktrplay and the tracker said so once, kept time and sounded again"

stopServer -TERM

# --- 5. Through PipeWire, where it starts --------------------------------------
if ! command -v pipewire >/dev/null || ! command -v pipewire-pulse >/dev/null || ! command -v wireplumber >/dev/null; then
  echo "PipeWire part skipped: pipewire, pipewire-pulse or wireplumber is not installed"
  exit 0
fi
rm -rf "$work/run"/*
export PULSE_SERVER="unix:$work/run/pulse/native"
# WirePlumber wants a session bus: one of our own, not the user's.
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/run/bus" >"$work/dbus.out" 2>&1 &
  started $!
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/bus"
  for _ in $(seq 50); do [[ -S "$work/run/bus" ]] && break; sleep 0.1; done
fi
pipewire >"$work/pipewire.out" 2>&1 &
started $!
sleep 0.5
wireplumber >"$work/wireplumber.out" 2>&1 &
started $!
pipewire-pulse >"$work/pipewire-pulse.out" 2>&1 &
started $!
if ! serverUp || ! pactl load-module module-null-sink sink_name=music rate=48000 channels=2 \
       sink_properties=device.description=Kestrune-Music >/dev/null 2>&1; then
  echo "PipeWire part skipped: PipeWire did not start here (see $work/pipewire.out)"
  exit 0
fi
pactl set-default-sink music
sleep 1
record music "$work/pipewire.raw"
pipewireRecorder=$recorder
sleep 0.5
sleep 22 | "$ktrplay" "$song" >"$work/pipewire-ktrplay.out" 2>&1 || fail "ktrplay through PipeWire ended with status $?"
sleep 0.3
stopRecording "$pipewireRecorder"
echo -n "ktrplay through PipeWire: "
matchSong "$work/pipewire.raw" ||
  fail "ktrplay's sound through PipeWire is not the song"
echo "sound path test passed"
