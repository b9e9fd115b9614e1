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


def _calls(tmp_path):
    """(call, error) for arguments every public call must refuse with an exception."""
    one = np.zeros(160, dtype=np.int16)
    decoder = sona.Decoder()
    playout = sona.Playout(sona.Decoder())
    stream = str(tmp_path / "s.sona")
    return [
        (lambda: sona.Playout(None), TypeError),
        (lambda: sona.Playout("gsm"), TypeError),
        (lambda: sona.Playout(decoder, key="phrase"), TypeError),
        (lambda: playout.put(None, 0), TypeError),
        (lambda: playout.put(b"\x03\x00", "0"), TypeError),
        (lambda: playout.put(b"\x03\x00", 2**63), TypeError),
        (lambda: playout.get(0, 0), ValueError),
        (lambda: playout.get(32001, 0), ValueError),
        (lambda: playout.get(2**40, 0), TypeError),
        (lambda: playout.get(160, None), TypeError),
        (lambda: sona.compare(one, one, max_delay=2**31 - 1), ValueError),
        (lambda: sona.compare(one, one, max_delay=16001), ValueError),
        (lambda: sona.compare(one, one, max_delay=-1), ValueError),
        (lambda: sona.compare(one, one, max_delay=2**40), TypeError),
        (lambda: sona.compare(one, one, max_delay=1.5), TypeError),
        (lambda: sona.compare(one, None), TypeError),
        (lambda: sona.roundtrip(one, "gsm", seed=-1), TypeError),
        (lambda: sona.roundtrip(one, "gsm", rate=2**40), TypeError),
        (lambda: sona.roundtrip(one, "gsm", rate=768001), ValueError),
        (lambda: sona.roundtrip(one, "gsm", loss=float("nan")), ValueError),
        (lambda: sona.roundtrip(one, "gsm", loss=101), ValueError),
        (lambda: sona.roundtrip(one, "gsm", key="phrase"), TypeError),
        (lambda: sona.Key(None), TypeError),
        (lambda: sona.Key("phrase", salt=b"short"), ValueError),
        (lambda: sona.Key("phrase", salt="0123456789abcdef"), TypeError),
        (lambda: sona.Key("a\0b"), ValueError),
        (lambda: sona.Decoder(key="phrase"), TypeError),
        (lambda: sona.Decoder(noise_level=-1), ValueError),
        (lambda: sona.Decoder(noise_level=2**40), TypeError),
        (lambda: sona.Encoder("gsm", key="phrase"), TypeError),
        (lambda: sona.Encoder("gsm", quality=3), TypeError),
        (lambda: decoder.decode(None), TypeError),
        (lambda: sona.read_stream(None), TypeError),
        (lambda: sona.read_stream("a\0b"), TypeError),
        (lambda: sona.write_stream(stream, None), TypeError),
        (lambda: sona.write_stream(stream, [b""]), ValueError),
        (lambda: sona.write_stream(stream, [b"\x03" * 70000]), ValueError),
        (lambda: sona.write_stream(stream, [None]), TypeError),
    ]


def test_every_argument_is_checked_at_the_boundary(tmp_path):
    for number, (call, error) in enumerate(_calls(tmp_path)):
        try:
            call()
        except error:
            continue
        except Exception as e:  # noqa: BLE001 (the wrong exception is the failure)
            pytest.fail(f"call {number}: {e!r} instead of {error.__name__}")
        pytest.fail(f"call {number}: no {error.__name__}")
