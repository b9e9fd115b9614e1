#!/usr/bin/env bash
# The demo: builds the sona tool, makes a spoken English passage with
# espeak-ng at 8000 samples/s (or takes the audio file given as the first
# argument), codes it with every codec this build of the library offers and
# prints one table: bit rate, encode and decode speed as multiples of real
# time, segmental SNR and log-spectral distance. Writes demo-out/input.wav,
# demo-out/<codec>.wav for listening, and the table to demo-out/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target sona >/dev/null
sona=build/release/tools/sona
out=demo-out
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

rows=()
seconds=""
for codec in $("$sona" codecs --names); do
  report="$out/$codec.txt"
  "$sona" roundtrip --quiet -c "$codec" "$out/input.wav" "$out/$codec.wav" >"$report"
  rows+=("$(printf '| %-12s | %9s | %10s | %10s | %8s | %8s |' "$codec" \
    "$(figure "$report" "bit rate")" "$(figure "$report" "encode speed")" \
    "$(figure "$report" "decode speed")" "$(figure "$report" "segmental SNR")" \
    "$(figure "$report" "log-spectral distance")")")
  seconds=$(figure "$report" duration)
  rm "$report"
done

table() {
  printf '| %-12s | %9s | %10s | %10s | %8s | %8s |\n' codec "bit/s" "encode x" "decode x" \
    "SNRseg" "LSD"
  printf '|%s|%s:|%s:|%s:|%s:|%s:|\n' -------------- ---------- ----------- ----------- --------- ---------
  printf '%s\n' "${rows[@]}"
}

{
  echo "# Sona demo"
  echo
  echo "Input: $source, $seconds s at 8000 samples/s (input.wav). Each codec's decoded"
  echo "output is in <codec>.wav. bit/s: payload bit rate; encode x and decode x: speed"
  echo "as multiples of real time; SNRseg: segmental SNR in dB; LSD: log-spectral distance"
  echo "in dB, both after aligning the output to the input by its codec delay."
  echo
  table
} >"$out/README.md"
table
echo
echo "decoded files and this table (README.md) are in $out/"
