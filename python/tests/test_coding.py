"""Packets and samples of the package against those of the sona tool, which
codes through the C++ wrapper: the same bytes and the same samples."""

import numpy as np
import pytest

import sona
from conftest import read_wav, speech_like, write_wav

CODECS = [c.name for c in sona.codecs()]


def encode_blocks(encoder, signal):
    """Blocks of encoder.block samples, the last padded with zeros to a
    whole frame, as the tool pads it."""
    frame = encoder.codec.samples_per_frame or (2 if encoder.codec.name == "adpcm" else 1)
    packets = []
    for at in range(0, signal.size, encoder.block):
        block = signal[at:at + encoder.block]
        block = np.pad(block, (0, -block.size % frame))
        packets.append(encoder.encode(block))
    return packets


def test_codecs_describe_the_build():
    names = {c.name: c for c in sona.codecs()}
    assert {"gsm", "ulaw", "adpcm", "lpc10", "celp-4500"} <= names.keys()
    gsm = names["gsm"]
    assert (gsm.id, gsm.samples_per_frame, gsm.bytes_per_frame, gsm.bit_rate) == (3, 160, 33, 13200)
    assert names["ulaw"].samples_per_frame == 0
    assert gsm.sample_rate == 8000
    for wide, rate in (("opus-wb", 16000), ("opus-fb", 48000), ("g722", 16000)):
        if wide in names:
            assert names[wide].sample_rate == rate
    assert sona.Encoder(3).codec == gsm == sona.Encoder("GSM").codec


@pytest.mark.parametrize("codec", CODECS)
def test_packets_and_samples_match_the_tool(codec, tool, tmp_path):
    # At the codec's rate, which the tool codes at as the package does.
    rate = sona.Encoder(codec).codec.sample_rate
    speech = speech_like(rate=rate)
    write_wav(tmp_path / "in.wav", speech, rate=rate)
    tool.run("encode", "-c", codec, tmp_path / "in.wav", tmp_path / "tool.sona")
    tool.run("roundtrip", "-c", codec, tmp_path / "in.wav", tmp_path / "tool.wav")

    packets = encode_blocks(sona.Encoder(codec), speech)
    assert packets == sona.read_stream(tmp_path / "tool.sona").packets

    decoder = sona.Decoder()
    decoded = np.concatenate([decoder.decode(p) for p in packets])
    assert decoded.dtype == np.int16
    if codec.startswith("codec2"):
        # libcodec2 draws its phases from one generator of the whole
        # process: only the length is fixed.
        assert decoded.size == read_wav(tmp_path / "tool.wav").size
        return
    np.testing.assert_array_equal(decoded, read_wav(tmp_path / "tool.wav"))
    np.testing.assert_array_equal(sona.roundtrip(speech, codec, rate=rate), decoded[:speech.size])
    assert decoder.sample_rate == rate


@pytest.mark.parametrize("codec", ["gsm", "celp-4500", "adpcm"])
def test_roundtrip_keeps_the_speech(codec, speech):
    decoded = sona.roundtrip(speech, codec)
    quality = sona.compare(speech, decoded)
    assert set(quality) == {"delay", "segmental_snr", "spectral_distance"}
    assert quality["segmental_snr"] > 3 or quality["spectral_distance"] < 6
    assert sona.compare(speech, speech) == {"delay": 0, "segmental_snr": 60.0,
                                            "spectral_distance": 0.0}


@pytest.mark.parametrize("codec", ["gsm", "ulaw", "lpc10"])
def test_losses_are_concealed_as_the_tool_conceals_them(codec, speech, tool, tmp_path):
    write_wav(tmp_path / "in.wav", speech)
    tool.run("roundtrip", "-c", codec, "--loss", 20, "--seed", 3, tmp_path / "in.wav",
             tmp_path / "tool.wav")
    ours = sona.roundtrip(speech, codec, loss=20, seed=3)
    theirs = read_wav(tmp_path / "tool.wav")
    # Both play silence for packets lost before the first one decoded (the
    # first is lost with this seed), so both stay in time with the input.
    block = sona.Encoder(codec).block
    assert theirs.size == -(-speech.size // block) * block
    assert not ours[:block].any()
    np.testing.assert_array_equal(ours, theirs[:speech.size])
    assert not np.array_equal(ours, sona.roundtrip(speech, codec))


def test_conceal_stands_in_for_a_lost_packet(speech):
    encoder, decoder = sona.Encoder("gsm"), sona.Decoder()
    assert decoder.conceal().size == 0
    packets = [encoder.encode(speech[at:at + 160]) for at in range(0, 1600, 160)]
    for p in packets[:4]:
        decoder.decode(p)
    stand_ins = [decoder.conceal() for _ in range(5)]
    assert [s.size for s in stand_ins] == [160] * 5
    assert np.abs(stand_ins[0]).max() > 0 and not stand_ins[-1].any()
    assert decoder.decode(packets[9]).size == 160


def test_float_input_is_scaled_to_full_scale():
    floats = np.array([0.0, 0.5, -0.5, 1.0, -1.0, 2.0, -2.0] + [0.0] * 153)
    encoder, decoder = sona.Encoder("ulaw"), sona.Decoder()
    from_ints = encoder.encode(np.array([0, 16384, -16384, 32767, -32767, 32767, -32768]
                                        + [0] * 153, dtype=np.int16))
    assert encoder.encode(floats)[3:] == from_ints[3:]
    assert encoder.encode(floats.astype(np.float32))[3:] == from_ints[3:]
    assert decoder.decode(from_ints).size == 160


def test_roundtrip_at_another_rate_returns_the_input_kind(speech):
    wide = np.repeat(speech.astype(np.float64) / 32767, 2)
    out = sona.roundtrip(wide, "gsm", rate=16000)
    assert out.dtype == np.float64 and out.shape == wide.shape
    assert sona.compare(speech, (sona.roundtrip(wide, "gsm", rate=16000)[::2] * 32767)
                        .astype(np.int16))["segmental_snr"] > 3


WIDE = [c for c in ("g722", "opus-wb", "opus-fb") if c in CODECS]


@pytest.mark.skipif(not WIDE, reason="no wideband codec in this build")
def test_wideband_codecs_code_and_are_measured_at_their_rate():
    # Speech with a 6 kHz whistle: kept by the wideband codecs, dropped by
    # a narrowband one, which only a measure at 16 kHz sees.
    t = np.arange(16000) / 16000
    wide = (speech_like(1.0, rate=16000) + 3000 * np.sin(2 * np.pi * 6000 * t)).astype(np.int16)
    narrow = sona.roundtrip(wide, "gsm", rate=16000)
    for codec in WIDE:
        rate = sona.Encoder(codec).codec.sample_rate
        at_rate = sona.resample(wide, 16000, rate)
        coded = sona.roundtrip(at_rate, codec, rate=rate)
        assert coded.shape == at_rate.shape
        assert (sona.compare(at_rate, coded, rate=rate)["spectral_distance"]
                < sona.compare(at_rate, sona.resample(narrow, 16000, rate),
                               rate=rate)["spectral_distance"] - 1)
    with pytest.raises(ValueError):
        sona.compare(wide, narrow, rate=4000)
    with pytest.raises(ValueError):
        sona.compare(wide, narrow, rate=16000, max_delay=32001)


def test_resample_keeps_the_kind_and_the_length_in_time(speech):
    up = sona.resample(speech, 8000, 48000)
    assert up.dtype == np.int16 and abs(up.size - 6 * speech.size) <= 6
    floats = sona.resample(speech / 32767.0, 8000, 16000)
    assert floats.dtype == np.float64
    np.testing.assert_array_equal(sona.resample(speech, 8000, 8000), speech)
    with pytest.raises(ValueError):
        sona.resample(speech, 0, 8000)


def test_encoder_settings_are_its_own(speech):
    quiet = np.zeros(160, dtype=np.int16)
    with_vox = sona.Encoder("gsm", vox=True)
    with_silence = sona.Encoder("gsm", vox=True, silence=True)
    plain = sona.Encoder("gsm", sequence=False)
    assert with_vox.encode(quiet) == b""
    packet = with_silence.encode(quiet)
    assert packet and packet[0] & 0x3F == 31
    assert sona.Decoder(silence=True).decode(packet).any()
    assert not sona.Decoder().decode(packet).any()
    assert len(plain.encode(quiet)) == 34 and len(sona.Encoder("gsm").encode(quiet)) == 36
    assert sona.Encoder("celp-4500", quality="low").encode(speech[:240]) != \
        sona.Encoder("celp-4500").encode(speech[:240])
