"""A tour of the codecs: one passage through every codec, with the quality
figures of each and, where matplotlib is installed, the spectrograms of the
input and of every decoded signal.

Run it as a script (python3 examples/python/codec_tour.py [passage.wav]) or
cell by cell in a notebook: the "# %%" lines mark the cells. Without a WAV
file it speaks a sentence with espeak-ng when that is installed, or makes a
buzzy vowel-like signal of its own.
"""

# %% The passage, at 8000 samples/s as the codecs take it.
import shutil
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

import numpy as np

import sona


def read_wav(path):
    with wave.open(str(path), "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"{path}: 16-bit WAV files only")
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        samples = samples.reshape(-1, w.getnchannels())[:, 0].astype(np.int16)
        return samples, w.getframerate()


def spoken_sentence():
    if not shutil.which("espeak-ng"):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "speech.wav"
        subprocess.run(["espeak-ng", "-w", str(path),
                        "The quick brown fox jumps over the lazy dog."], check=True)
        return read_wav(path)


def buzzy_vowel(seconds=2.0, rate=8000):
    t = np.arange(int(seconds * rate)) / rate
    phase = 2 * np.pi * np.cumsum(120 + 30 * np.sin(2 * np.pi * t)) / rate
    x = sum(np.sin(k * phase) / k for k in range(1, 25))
    return (x / np.abs(x).max() * 10000).astype(np.int16), rate


if len(sys.argv) > 1:
    passage, rate = read_wav(sys.argv[1])
else:
    passage, rate = spoken_sentence() or buzzy_vowel()
print(f"passage: {passage.size / rate:.2f} s at {rate} samples/s")
if rate != sona.SAMPLE_RATE:
    # sona.roundtrip takes any rate, but the quality figures are those of
    # 8000 samples/s: the passage is brought there once (plain interpolation
    # does for a tour; espeak-ng has little above 4 kHz).
    t = np.arange(passage.size * sona.SAMPLE_RATE // rate) / sona.SAMPLE_RATE
    passage = np.interp(t, np.arange(passage.size) / rate, passage).astype(np.int16)
    rate = sona.SAMPLE_RATE

# %% Every codec, with its bit rate and quality against the input.
decoded = {}
print(f"{'codec':14} {'bit/s':>6} {'delay':>6} {'seg. SNR':>9} {'LSD':>6}")
for codec in sona.codecs():
    decoded[codec.name] = sona.roundtrip(passage, codec)
    q = sona.compare(passage, decoded[codec.name])
    print(f"{codec.name:14} {codec.bit_rate:6} {q['delay']:6} "
          f"{q['segmental_snr']:8.2f}  {q['spectral_distance']:6.2f}")

# %% Spectrograms of the input and of each decoded signal.
try:
    import matplotlib.pyplot as plt
except ImportError:
    print("matplotlib is not installed: no spectrograms")
else:
    signals = {"input": passage, **decoded}
    fig, axes = plt.subplots(len(signals), 1, figsize=(8, 1.6 * len(signals)), sharex=True)
    for ax, (name, x) in zip(axes, signals.items()):
        with np.errstate(divide="ignore"):  # digital silence has no level in dB
            ax.specgram(x.astype(float), NFFT=256, Fs=rate, noverlap=192, cmap="magma")
        ax.set_ylabel(name, rotation=0, ha="right", fontsize=8)
        ax.set_yticks([])
    axes[-1].set_xlabel("seconds")
    fig.tight_layout()
    out = Path("codec_tour.png")
    fig.savefig(out, dpi=100)
    print(f"spectrograms: {out}")
