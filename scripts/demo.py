#!/usr/bin/env python3
"""The demo's work once the tool is built: codes spoken passages with every
codec the tool offers, clean and with 10 % of the packets lost on the way to
a playout buffer, and writes a page of it all.

Usage: demo.py SONA OUT [AUDIO...]

Without AUDIO files it speaks a passage with four espeak-ng voices (English
and German, a male and a female voice each); with them, each file is one
set. Per set OUT/<set>/ holds input.wav, <codec>.wav and <codec>-loss.wav with
their spectrograms (PNG, sox), and <codec>-error.png, the spectrogram of what
the codec got wrong, for codecs that keep the waveform. OUT/index.html shows
every set (a selector switches between them) with sortable figures, and
OUT/README.md holds the tables; the first set's table is printed. With
chromium present OUT/demo-page.jpg (PNG without ImageMagick) is a picture of
the page.
"""
import concurrent.futures
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

LOSS_PERCENT = 10
# The lossy condition plays the packets out through the playout buffer, whose
# delay comes on top of the codec's: the delay search reaches this far.
PLAYOUT_MAX_DELAY_SECONDS = 0.5
# The error spectrogram shows something only where the codec keeps the
# waveform: below this segmental SNR the difference is as loud as the speech.
ERROR_PICTURE_MIN_SNR = 5.0
ANY_BLOCK_MS = 20.0  # the packets of codecs that take any block: the tool's default block
SPECTROGRAM = ["-z", "80", "-x", "320", "-y", "129"]  # 80 dB deep, 320 x 129 pixels

ENGLISH = ("The North Wind and the Sun were disputing which was the stronger, when a traveler came "
           "along wrapped in a warm cloak. They agreed that the one who first succeeded in making the "
           "traveler take his cloak off should be considered stronger than the other.")
GERMAN = ("Einst stritten sich Nordwind und Sonne, wer von ihnen beiden wohl der Stärkere wäre, als ein "
          "Wanderer, der in einen warmen Mantel gehüllt war, des Weges daherkam. Sie wurden einig, dass "
          "derjenige für den Stärkeren gelten sollte, der den Wanderer zwingen würde, seinen Mantel "
          "abzunehmen.")
# (set name, label, espeak-ng voice, text)
VOICES = [
    ("en-us-male", "English (US), male voice", "en-us", ENGLISH),
    ("en-us-female", "English (US), female voice", "en-us+f3", ENGLISH),
    ("de-male", "German, male voice", "de", GERMAN),
    ("de-female", "German, female voice", "de+f4", GERMAN),
]

# The figures of a row: key, column heading, and the heading's explanation.
COLUMNS = [
    ("rate", "rate Hz", "samples per second the codec codes"),
    ("bitrate", "bit/s", "payload bit rate"),
    ("delay", "delay ms", "the codec's delay from input to decoded output"),
    ("frame", "frame ms", "the time one frame (packet) holds"),
    ("encode", "encode &times;", "encode speed, multiples of real time"),
    ("decode", "decode &times;", "decode speed, multiples of real time"),
    ("snr", "SNRseg dB", "segmental SNR"),
    ("lsd", "LSD dB", "log-spectral distance"),
    ("loss_snr", f"SNRseg dB {LOSS_PERCENT}&nbsp;% loss", "segmental SNR with lost packets"),
    ("loss_lsd", f"LSD dB {LOSS_PERCENT}&nbsp;% loss", "log-spectral distance with lost packets"),
]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def number(text):
    m = re.search(r"-?\d+(?:\.\d+)?", text or "")
    return float(m.group()) if m else None


def codec_table(sona):
    """Per available codec a dict of its figures from `sona codecs`, found by
    column heading (columns are two or more spaces apart), so columns that
    come, go or move are read alike."""
    names = run(sona, "codecs", "--names").split()
    lines = run(sona, "codecs").splitlines()
    header = next(line for line in lines if re.search(r"\bname\b", line))
    headings = re.split(r"\s{2,}", header.strip())
    table = {}
    for line in lines:
        cells = re.split(r"\s{2,}", line.strip())
        if len(cells) == len(headings):
            row = dict(zip(headings, cells))
            if row.get("name") in names:
                table[row["name"]] = codec_figures(row)
    return {name: table.get(name, {"rate": 8000, "delay": None, "frame": None}) for name in names}


def codec_figures(row):
    def heading(*words, avoid=()):
        return next((h for h in row if all(w in h for w in words) and not any(a in h for a in avoid)), None)

    rate_heading = heading("rate", avoid=("bit",)) or heading("Hz") or heading("samples/s")
    value = number(row[rate_heading]) if rate_heading else None
    rate = 8000 if not value else round(value * 1000 if value < 1000 else value)  # samples/s or kHz

    def milliseconds(cell, heading_name):
        """A time cell as ms: "885 samples (110.6 ms)", "110.6" under a ms heading, or samples."""
        if cell is None or number(cell) is None:
            return None
        m = re.search(r"([\d.]+) ms", cell)
        if m:
            return float(m.group(1))
        return number(cell) if "ms" in heading_name else number(cell) * 1000 / rate

    delay_heading = heading("algorithmic") or heading("delay")
    frame_heading = (heading("frame", "ms") or heading("packet", "ms")
                     or heading("frame", avoid=("bytes",)) or heading("samples"))  # a time, else samples
    frame = milliseconds(row[frame_heading], frame_heading) if frame_heading else None
    if frame is None and frame_heading and row[frame_heading] == "any":
        frame = ANY_BLOCK_MS
    return {"rate": rate,
            "delay": milliseconds(row.get(delay_heading), delay_heading or ""),
            "frame": frame}


def report(text):
    """The "name: value ..." lines of a roundtrip report, the first number of each."""
    out = {}
    for line in text.splitlines():
        key, _, value = line.partition(": ")
        out[key] = number(value)
    return out


def spectrogram(wav, png):
    subprocess.run(["sox", wav, "-n", "spectrogram", "-r", *SPECTROGRAM, "-o", png], check=True)


def error_spectrogram(reference, decoded, delay, png):
    """The spectrogram of reference minus decoded, the decoded moved back by its delay."""
    with tempfile.TemporaryDirectory() as tmp:
        aligned = os.path.join(tmp, "aligned.wav")
        shift = ["trim", f"{delay}s"] if delay >= 0 else ["pad", f"{-delay}s"]
        subprocess.run(["sox", decoded, aligned, *shift], check=True)
        subprocess.run(["sox", "-V1", "-m", "-v", "1", reference, "-v", "-1", aligned, "-n",
                        "spectrogram", "-r", *SPECTROGRAM, "-o", png], check=True)


class Set:
    """One input and every codec's results on it."""

    def __init__(self, name, label, folder, source):
        self.name, self.label, self.folder, self.source = name, label, folder, source
        self.rows = {}
        self.seconds = None

    def path(self, file):
        return os.path.join(self.folder, file)

    def reference(self, rate):
        """The input at rate samples/s: the tool's 8 kHz conversion, others by sox (prepare)."""
        return self.path("input.wav" if rate == 8000 else f"input-{rate}.wav")

    def prepare(self, sona, rates):
        """The input at 8000 samples/s and at each other rate given, with spectrograms."""
        run(sona, "--quiet", "convert", self.source, self.reference(8000))
        for rate in rates - {8000}:
            subprocess.run(["sox", self.source, "-c", "1", "-b", "16", "-r", str(rate), self.reference(rate)],
                           check=True)
        for rate in rates | {8000}:
            spectrogram(self.reference(rate), self.reference(rate)[:-4] + ".png")

    def code(self, sona, codec, info):
        """Roundtrips codec clean and with loss; the row of figures and files."""
        rate = info["rate"]
        source = self.path("input.wav") if rate == 8000 else self.source
        row = {"codec": codec, "rate": rate, "delay": info["delay"], "frame": info["frame"]}
        lossy = ["--loss", str(LOSS_PERCENT), "--playout", "--max-delay", str(round(PLAYOUT_MAX_DELAY_SECONDS * rate))]
        for condition, extra in (("", []), ("-loss", lossy)):
            wav = self.path(f"{codec}{condition}.wav")
            figures = report(run(sona, "--quiet", "roundtrip", "-c", codec, "--rate", str(rate), *extra,
                                 source, wav))
            spectrogram(wav, wav[:-4] + ".png")
            prefix = "loss_" if condition else ""
            row[prefix + "snr"] = figures.get("segmental SNR")
            row[prefix + "lsd"] = figures.get("log-spectral distance")
            if not condition:
                row.update(bitrate=figures.get("bit rate"), encode=figures.get("encode speed"),
                           decode=figures.get("decode speed"))
                self.seconds = figures.get("duration")
            row["error"] = row["snr"] is not None and row["snr"] >= ERROR_PICTURE_MIN_SNR
            if row["error"]:
                error_spectrogram(self.reference(rate), wav, int(figures.get("delay") or 0),
                                  self.path(f"{codec}{condition}-error.png"))
        self.rows[codec] = row

    def ordered(self):
        return sorted(self.rows.values(), key=lambda r: (r["bitrate"] or 0, r["codec"]))


def shown(value, key):
    if value is None:
        return "-"
    if key in ("rate", "bitrate", "encode", "decode"):
        return f"{value:.0f}"
    return f"{value:.1f}"


def markdown_table(s):
    keys = [k for k, _, _ in COLUMNS]
    headings = [re.sub(r"&nbsp;", " ", re.sub(r"&times;", "x", h)) for _, h, _ in COLUMNS]
    lines = ["| codec | " + " | ".join(headings) + " |", "|---|" + "---:|" * len(keys)]
    for row in s.ordered():
        lines.append(f"| {row['codec']} | " + " | ".join(shown(row[k], k) for k in keys) + " |")
    return "\n".join(lines)


def text_table(s):
    keys = ["bitrate", "delay", "frame", "encode", "decode", "snr", "lsd", "loss_snr", "loss_lsd"]
    headings = ["bit/s", "delay ms", "frame ms", "encode x", "decode x", "SNRseg", "LSD",
                f"SNR {LOSS_PERCENT}%", f"LSD {LOSS_PERCENT}%"]
    lines = [f"{'codec':<14}" + "".join(f"{h:>10}" for h in headings)]
    for row in s.ordered():
        lines.append(f"{row['codec']:<14}" + "".join(f"{shown(row[k], k):>10}" for k in keys))
    return "\n".join(lines)


def figure_html(caption, audio=None, image=None, alt=""):
    # Pictures without a player keep its place, so that a row's pictures line up.
    player = f'<audio controls preload="metadata" src="{audio}"></audio>' if audio else '<div class="player"></div>'
    picture = f'<img src="{image}" alt="{html.escape(alt)}" width="320" height="129">' if image else ""
    return f"<figure><figcaption>{caption}</figcaption>{player}{picture}</figure>"


SORTED = ' aria-sort="ascending"'  # the order the rows come in


def set_html(s, first):
    e = html.escape
    d = s.name
    heads = "".join(f'<th scope="col" title="{title}"{SORTED if key == "bitrate" else ""}>'
                    f'<button type="button">{heading}</button></th>' for key, heading, title in COLUMNS)
    rates = sorted({r["rate"] for r in s.rows.values()} - {8000})
    wide = "".join(figure_html(f"input at {rate} samples/s", image=f"{d}/input-{rate}.png",
                               alt=f"spectrogram of the input at {rate} samples/s") for rate in rates)
    caption = f"input, {s.seconds} s at 8000 samples/s (0 to 4000 Hz)"
    top = figure_html(caption, f"{d}/input.wav", f"{d}/input.png", "spectrogram of the input")
    bodies = []
    for row in s.ordered():
        c = row["codec"]
        cells = "".join(f'<td data-value="{"" if row[k] is None else row[k]}">{shown(row[k], k)}</td>'
                        for k, _, _ in COLUMNS)
        band = f"0 to {row['rate'] // 2} Hz"
        media = [figure_html(f"decoded ({band})", f"{d}/{c}.wav", f"{d}/{c}.png", f"spectrogram of the {c} output")]
        if row["error"]:
            media.append(figure_html("error: input minus decoded", image=f"{d}/{c}-error.png",
                                     alt=f"spectrogram of the {c} error"))
        media.append(figure_html(f"{LOSS_PERCENT}&nbsp;% packets lost, through the playout buffer", f"{d}/{c}-loss.wav",
                                 f"{d}/{c}-loss.png", f"spectrogram of the {c} output with loss"))
        if row["error"]:
            media.append(figure_html(f"error with {LOSS_PERCENT}&nbsp;% loss", image=f"{d}/{c}-loss-error.png",
                                     alt=f"spectrogram of the {c} error with loss"))
        bodies.append(f'<tbody data-codec="{e(c)}">\n<tr><th scope="row">{e(c)}</th>{cells}</tr>\n'
                      f'<tr class="media"><td colspan="{len(COLUMNS) + 1}">{"".join(media)}</td></tr>\n</tbody>')
    return f"""<section id="{e(d)}" class="set"{"" if first else " hidden"}>
<h2>{e(s.label)}</h2>
<div class="input">{top}{wide}</div>
<table class="sortable">
<thead><tr><th scope="col"><button type="button">codec</button></th>{heads}</tr></thead>
{chr(10).join(bodies)}
</table>
</section>"""


def page(sets):
    options = "".join(f'<option value="{html.escape(s.name)}">{html.escape(s.label)}</option>' for s in sets)
    template = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo-page.html")).read()
    return (template.replace("@LOSS@", str(LOSS_PERCENT))
            .replace("@MIN_SNR@", f"{ERROR_PICTURE_MIN_SNR:.0f}")
            .replace("@OPTIONS@", options)
            .replace("@SETS@", "\n".join(set_html(s, i == 0) for i, s in enumerate(sets))))


def screenshot(index, picture):
    """A picture of the whole page by headless chromium: PNG, JPEG where ImageMagick can make one."""
    chromium = shutil.which("chromium")
    if not chromium:
        return None
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    folder = os.path.dirname(index)
    measure = os.path.join(folder, ".measure.html")
    with open(index) as f:
        text = f.read()
    script = ("<script>addEventListener('load', () => document.body.dataset.height = "
              "document.documentElement.scrollHeight);</script>")
    with open(measure, "w") as f:
        f.write(text.replace("</body>", script + "</body>"))
    with tempfile.TemporaryDirectory() as profile:
        common = [chromium, *flags, f"--user-data-dir={profile}", "--force-device-scale-factor=0.75",
                  "--window-size=1400,1000"]
        dom = subprocess.run([*common, "--dump-dom", "file://" + os.path.abspath(measure)],
                             capture_output=True, text=True, timeout=120).stdout
        os.remove(measure)
        m = re.search(r'data-height="(\d+)"', dom)
        height = min(int(m.group(1)) if m else 4000, 16000)
        png = os.path.splitext(picture)[0] + ".png"
        subprocess.run([*common[:-1], f"--window-size=1400,{height}", f"--screenshot={os.path.abspath(png)}",
                        "file://" + os.path.abspath(index)], capture_output=True, timeout=120, check=True)
    converted = shutil.which("convert") and subprocess.run(
        ["convert", png, "-quality", "80", picture], capture_output=True).returncode == 0
    if converted:  # ImageMagick: the JPEG is a fraction of the PNG's size
        os.remove(png)
        return picture
    return png


def main():
    sona, out, *files = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    sets = []
    for i, file in enumerate(files):
        name = f"input-{i + 1}"
        sets.append(Set(name, os.path.basename(file), os.path.join(out, name), os.path.abspath(file)))
    speaking = not files
    if speaking:
        for name, label, voice, text in VOICES:
            folder = os.path.join(out, name)
            os.makedirs(folder, exist_ok=True)
            source = os.path.join(folder, "espeak.wav")
            run("espeak-ng", "-v", voice, "-s", "160", "-w", source, text)
            sets.append(Set(name, f"{label} (espeak-ng {voice}), The North Wind and the Sun", folder, source))
    codecs = codec_table(sona)
    for s in sets:
        os.makedirs(s.folder, exist_ok=True)
        s.prepare(sona, {info["rate"] for info in codecs.values()})
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
        jobs = [pool.submit(s.code, sona, codec, info) for s in sets for codec, info in codecs.items()]
        for job in jobs:
            job.result()
    # Speed measured while other runs share the machine: each codec's best run.
    for codec in codecs:
        for key in ("encode", "decode"):
            best = max((s.rows[codec][key] or 0 for s in sets), default=0)
            for s in sets:
                s.rows[codec][key] = best or None
    if speaking:
        for s in sets:
            os.remove(s.source)

    index = os.path.join(out, "index.html")
    with open(index, "w") as f:
        f.write(page(sets))
    with open(os.path.join(out, "README.md"), "w") as f:
        f.write("# Sona demo\n\nEvery codec on each input, clean and with "
                f"{LOSS_PERCENT} % of the packets lost at random on the way to the playout buffer, which "
                "conceals them. index.html shows it all "
                "with players and spectrograms, and explains the figures.\n")
        for s in sets:
            f.write(f"\n## {s.label}\n\nFiles in {s.name}/, input {s.seconds} s.\n\n{markdown_table(s)}\n")
    picture = screenshot(index, os.path.join(out, "demo-page.jpg"))
    print(f"{sets[0].label}:\n{text_table(sets[0])}\n")
    print(f"Each set's table is in {out}/README.md; {index} shows them all with players and spectrograms"
          + (f", {picture} is a picture of it." if picture else "."))


if __name__ == "__main__":
    main()
