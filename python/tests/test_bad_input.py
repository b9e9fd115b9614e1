"""Input the package must refuse with a Python exception, never a crash."""

import numpy as np
import pytest

import sona


@pytest.mark.parametrize("block, error", [
    (np.zeros(160, dtype=np.int32), TypeError),
    (np.zeros(160, dtype=np.uint8), TypeError),
    (np.zeros(160, dtype=complex), TypeError),
    ([0] * 160, TypeError),
    (b"\0" * 320, TypeError),
    (np.zeros((2, 160), dtype=np.int16), ValueError),
    (np.zeros((), dtype=np.int16), ValueError),
    (np.zeros(0, dtype=np.int16), ValueError),
    (np.zeros(0, dtype=np.float32), ValueError),
    (np.zeros(150, dtype=np.int16), ValueError),
    (np.zeros(40000, dtype=np.int16), ValueError),
    (np.full(160, np.nan), ValueError),
])
def test_encoder_refuses(block, error):
    with pytest.raises(error):
        sona.Encoder("gsm").encode(block)


def test_odd_adpcm_block_strided_and_swapped_arrays():
    with pytest.raises(ValueError):
        sona.Encoder("adpcm").encode(np.zeros(161, dtype=np.int16))
    strided = np.arange(640, dtype=np.int16)[::2]
    plain = sona.Encoder("ulaw").encode(strided.copy())
    assert sona.Encoder("ulaw").encode(strided) == plain
    assert sona.Encoder("ulaw").encode(strided.astype(">i2")) == plain


@pytest.mark.parametrize("codec, error", [("mp3", ValueError), (0, ValueError), (31, ValueError),
                                          (99, ValueError), (3.0, TypeError), (None, TypeError)])
def test_unknown_codecs(codec, error):
    with pytest.raises(error):
        sona.Encoder(codec)
    with pytest.raises(error):
        sona.roundtrip(np.zeros(160, dtype=np.int16), codec)


def test_random_bytes_decode_to_nothing_or_samples():
    rng = np.random.default_rng(7)
    decoder = sona.Decoder()
    for _ in range(2000):
        packet = rng.integers(0, 256, rng.integers(1, 600), dtype=np.uint8).tobytes()
        out = decoder.decode(packet)
        assert out.dtype == np.int16 and out.ndim == 1
    with pytest.raises(ValueError):
        decoder.decode(b"")
    with pytest.raises(TypeError):
        decoder.decode("text")
    with pytest.raises(ValueError):
        sona.Decoder().decode(b"\x03\x00", strict=True)


def test_signal_functions_refuse_empty_and_bad_rates():
    empty = np.zeros(0, dtype=np.int16)
    one = np.zeros(160, dtype=np.int16)
    with pytest.raises(ValueError):
        sona.roundtrip(empty, "gsm")
    with pytest.raises(ValueError):
        sona.roundtrip(one, "gsm", rate=0)
    with pytest.raises(ValueError):
        sona.compare(empty, one)
    with pytest.raises(ValueError):
        sona.Decoder(noise_level=1001)
    with pytest.raises(ValueError):
        sona.Encoder("gsm", quality="best")
