"""Python threads coding on separate coders at once, with the GIL released."""

import threading

import numpy as np

import sona


def test_threads_decode_on_separate_decoders(speech):
    packets = {c: [sona.Encoder(c).encode(speech[at:at + sona.Encoder(c).block])
                   for at in range(0, speech.size - 480, sona.Encoder(c).block)]
               for c in (codec.name for codec in sona.codecs())}
    def decode_all(codec):
        decoder = sona.Decoder()
        return np.concatenate([decoder.decode(p) for p in packets[codec]])

    expected = {c: decode_all(c) for c in packets}
    results = {}

    def run(codec, index):
        results[codec, index] = decode_all(codec)

    threads = [threading.Thread(target=run, args=(c, i)) for c in packets for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Every decoder draws its noise from its own state, save Codec 2's:
    # libcodec2 draws its phases from one generator of the whole process,
    # so only their length is fixed.
    for (codec, _), out in results.items():
        if codec.startswith("codec2"):
            assert out.size == expected[codec].size
        else:
            np.testing.assert_array_equal(out, expected[codec])
