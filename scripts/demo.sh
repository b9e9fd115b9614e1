#!/usr/bin/env bash
# The demo: builds the sona tool, makes a spoken English passage with
# espeak-ng at 8000 samples/s (or takes the audio file given as the first
# argument), codes it with every codec this build of the library offers and
# prints one table, ordered by bit rate: bit rate, delay, encode and decode
# speed as multiples of real time, segmental SNR and log-spectral distance.
# Writes demo-out/input.wav, demo-out/<codec>.wav for listening, the table
# to demo-out/README.md, and demo-out/index.html: the table with a player
# and spectrograms (sox) of input and output for each codec.
#
# SONA=path/to/sona uses that tool instead of building one, and
# DEMO_OUT=dir writes to dir instead of demo-out (the tests use both).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n "${SONA:-}" ]]; then
  sona=$SONA
else
  scripts/setup.sh
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j"$(nproc)" --target sona >/dev/null
  sona=build/release/tools/sona
fi
out=${DEMO_OUT:-demo-out}
mkdir -p "$out"

if (($# > 0)); then
  source="$1"
  "$sona" convert "$source" "$out/input.wav"
else
  source="espeak-ng (en-us), North Wind and the Sun"
  espeak-ng -v en-us -s 160 -w "$out/espeak.wav" \
    "The North Wind and the Sun were disputing which was the stronger, when a traveler came \
along wrapped in a warm cloak. They agreed that the one who first succeeded in making the \
traveler take his cloak off should be considered stronger than the other."
  "$sona" convert "$out/espeak.wav" "$out/input.wav"
  rm "$out/espeak.wav"
fi

# One figure of a roundtrip report ("name: value unit").
figure() { awk -F': ' -v k="$2" '$1 == k { split($2, v, " "); print v[1] }' "$1"; }

# A spectrogram of a WAV file as a PNG beside it: the picture alone, 80 dB deep.
spectrogram() { sox "$1" -n spectrogram -r -z 80 -x 300 -y 129 -o "${1%.wav}.png"; }

spectrogram "$out/input.wav"

# One line per codec: codec, bit/s, delay in ms, frame in ms, encode x, decode x,
# SNRseg, LSD. The codecs' own algorithmic delays ("... 885 samples (110.6 ms)")
# and frame times (the last column; roundtrip's 20 ms blocks for "any").
codecs=$("$sona" codecs)
results=()
seconds=""
for codec in $("$sona" codecs --names); do
  report="$out/$codec.txt"
  "$sona" roundtrip --quiet -c "$codec" "$out/input.wav" "$out/$codec.wav" >"$report"
  spectrogram "$out/$codec.wav"
  delay_ms=$(awk -v c="$codec" '$2 == c && match($0, /\(([0-9.]+) ms\)/) {
    print substr($0, RSTART + 1, RLENGTH - 5) }' <<<"$codecs")
  frame_ms=$(awk -v c="$codec" '$2 == c { print ($NF == "any" ? "20.0" : $(NF - 1)) }' <<<"$codecs")
  results+=("$codec $(figure "$report" "bit rate") $delay_ms $frame_ms\
 $(figure "$report" "encode speed")\
 $(figure "$report" "decode speed") $(figure "$report" "segmental SNR")\
 $(figure "$report" "log-spectral distance")")
  seconds=$(figure "$report" duration)
  rm "$report"
done
mapfile -t results < <(printf '%s\n' "${results[@]}" | sort -n -k2,2)

table() {
  printf '| %-12s | %9s | %8s | %8s | %10s | %10s | %8s | %8s |\n' codec "bit/s" "delay ms" \
    "frame ms" "encode x" "decode x" "SNRseg" "LSD"
  printf '|%s|%s:|%s:|%s:|%s:|%s:|%s:|%s:|\n' -------------- ---------- --------- --------- \
    ----------- ----------- --------- ---------
  local line
  for line in "${results[@]}"; do
    # shellcheck disable=SC2086
    printf '| %-12s | %9s | %8s | %8s | %10s | %10s | %8s | %8s |\n' $line
  done
}

{
  echo "# Sona demo"
  echo
  echo "Input: $source, $seconds s at 8000 samples/s (input.wav). Each codec's decoded"
  echo "output is in <codec>.wav. bit/s: payload bit rate; delay ms: the codec's algorithmic"
  echo "delay from input to decoded output; frame ms: the time a sender collects a frame"
  echo "(a packet here), which a link adds to the delay; encode x and decode x: speed as"
  echo "multiples of real time;"
  echo "SNRseg: segmental SNR in dB; LSD: log-spectral distance in dB, both after"
  echo "aligning the output to the input by its measured delay. index.html shows it all with"
  echo "players and spectrograms."
  echo
  table
} >"$out/README.md"

html_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<<"$1"; }

page_rows() {
  local codec rate delay frame enc dec snr lsd
  for line in "${results[@]}"; do
    read -r codec rate delay frame enc dec snr lsd <<<"$line"
    cat <<ROW
<tr>
  <th scope="row">$codec</th>
  <td class="n">$rate</td><td class="n">$delay</td><td class="n">$frame</td>
  <td class="n">$enc</td><td class="n">$dec</td>
  <td class="n">$snr</td><td class="n">$lsd</td>
  <td><audio controls preload="none" src="$codec.wav"></audio></td>
  <td class="spec"><img src="input.png" alt="spectrogram of the input"
    ><img src="$codec.png" alt="spectrogram of the $codec output"></td>
</tr>
ROW
  done
}

cat >"$out/index.html" <<PAGE
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Sona codecs compared</title>
<style>
  body { font-family: sans-serif; margin: 1.5em; color: #222; max-width: 1500px; }
  p, dl { max-width: 60em; line-height: 1.4; }
  dt { font-weight: bold; margin-top: 0.5em; }
  table { border-collapse: collapse; margin: 1em 0; }
  th, td { border-bottom: 1px solid #ccc; padding: 0.3em 0.6em; vertical-align: middle; }
  thead th { background: #eee; text-align: left; }
  td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
  td.spec { white-space: nowrap; }
  tbody th { white-space: nowrap; }
  td.spec img { width: 240px; height: 100px; margin-right: 6px; }
  audio { width: 12em; vertical-align: middle; }
</style>
</head>
<body>
<h1>Sona codecs compared</h1>
<p>Input: $(html_escape "$source"), $seconds s at 8000 samples/s.
  <audio controls preload="none" src="input.wav"></audio></p>
<table>
<thead>
<tr><th>codec</th><th>bit/s</th><th>delay ms</th><th>frame ms</th><th>encode &times;</th>
  <th>decode &times;</th>
  <th>SNRseg dB</th><th>LSD dB</th><th>decoded</th><th>spectrogram: input, output</th></tr>
</thead>
<tbody>
$(page_rows)
</tbody>
</table>
<h2>What the figures mean</h2>
<dl>
<dt>bit/s</dt>
<dd>The bit rate of the coded speech alone; packet headers, sequence numbers and
  signatures come on top.</dd>
<dt>delay ms</dt>
<dd>The codec's algorithmic delay: how far the decoded speech lags behind the
  input once a frame is coded (the look-ahead of its analysis and its filters).
  GSM, mu-law and ADPCM have none.</dd>
<dt>frame ms</dt>
<dd>The time a sender collects the sound of one frame (here one packet) before it
  can code it, which a link adds to the delay. Mouth-to-ear delay on a call adds
  both, the network and the receiver's playout buffer.</dd>
<dt>encode &times;, decode &times;</dt>
<dd>Speed as a multiple of real time on this machine: 1000 &times; codes a second
  of speech in a millisecond.</dd>
<dt>SNRseg dB</dt>
<dd>Segmental signal-to-noise ratio: how closely the decoded waveform follows the
  input, averaged over 20 ms pieces (60 dB is a perfect copy). The waveform codecs
  (mu-law, ADPCM) and GSM and CELP score well here. The vocoders (LPC, LPC-10,
  OpenLPC) do not send the waveform at all, only a description of it: pitch,
  loudness and the shape of the spectrum, from which the decoder makes new speech
  with buzz and noise. Their output sounds like the speaker, but its waveform
  differs from the input, so the "noise" is as loud as the signal or louder and
  the figure comes out near zero or negative, however intelligible they are.</dd>
<dt>LSD dB</dt>
<dd>Log-spectral distance: how far the spectrum of the output is from the input's,
  in 20 ms pieces. Lower is better, 0 is identical. This is the fair figure for
  comparing vocoders, and the spectrograms show the same thing as pictures.</dd>
<dt>spectrograms</dt>
<dd>Input on the left, the codec's output on the right. Time runs left to right
  over the whole recording, pitch from 0 at the bottom to 4000 Hz at the top, and
  brightness is loudness (black is 80 dB below the loudest). The closer the output's picture to the input's, the
  more of the sound the codec keeps.</dd>
</dl>
</body>
</html>
PAGE

table
echo
echo "decoded files, this table (README.md) and a page of it all (index.html) are in $out/"
