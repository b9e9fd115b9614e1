"""Sona voice codecs for NumPy: packets from speech at 8000 samples/s (16000
and 48000 for the wideband codecs) and back.

>>> import numpy as np, sona
>>> enc, dec = sona.Encoder("gsm"), sona.Decoder()
>>> block = np.zeros(160, dtype=np.int16)
>>> dec.decode(enc.encode(block)).shape
(160,)

The names below come from the extension module ``sona._sona``; see each
one's docstring.
"""

from ._sona import (
    SAMPLE_RATE,
    AuthenticationError,
    Codec,
    CodecError,
    Decoder,
    Encoder,
    Key,
    LateError,
    PacketError,
    Playout,
    ReplayError,
    Stream,
    __version__,
    codecs,
    compare,
    new_salt,
    read_stream,
    resample,
    roundtrip,
    write_stream,
)

__all__ = [
    "SAMPLE_RATE",
    "AuthenticationError",
    "Codec",
    "CodecError",
    "Decoder",
    "Encoder",
    "Key",
    "LateError",
    "PacketError",
    "Playout",
    "ReplayError",
    "Stream",
    "codecs",
    "compare",
    "new_salt",
    "read_stream",
    "resample",
    "roundtrip",
    "write_stream",
]
