"""Python threads coding on separate coders at once, with the GIL released."""

import threading

import numpy as np

import sona
from conftest import fresh_noise


def test_threads_decode_on_separate_decoders(speech):
    packets = {c: [sona.Encoder(c).encode(speech[at:at + sona.Encoder(c).block])
                   for at in range(0, speech.size - 480, sona.Encoder(c).block)]
               for c in ("gsm", "lpc10", "celp-4500", "openlpc-1400", "adpcm")}
    def decode_all(codec):
        decoder = sona.Decoder()
        return np.concatenate([decoder.decode(p) for p in packets[codec]])

    expected = {c: fresh_noise(lambda: decode_all(c)) for c in packets}
    results = {}

    def run(codec, index):
        results[codec, index] = decode_all(codec)

    threads = [threading.Thread(target=run, args=(c, i)) for c in packets for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for (codec, _), out in results.items():
        # OpenLPC draws noise from one process-wide generator: only its length is fixed.
        if codec.startswith("openlpc"):
            assert out.size == expected[codec].size
        else:
            np.testing.assert_array_equal(out, expected[codec])
