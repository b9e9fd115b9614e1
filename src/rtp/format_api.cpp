// The public lookups of payload formats, and the status texts.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "payload_format.hpp"
#include "sona_rtp.h"

using namespace sona::rtp;

namespace {

// The value of the format parameter `name` ("mode=" and the like), or null.
const char *parameter(const char *fmtp, const char *name) {
    if (!fmtp) return nullptr;
    const size_t length = std::strlen(name);
    // A match counts only at the start or after a separator, so "mode=" is not found inside
    // "xmode=".
    for (const char *p = fmtp; (p = std::strstr(p, name)) != nullptr; p += length)
        if (p == fmtp || p[-1] == ';' || p[-1] == ' ') return p + length;
    return nullptr;
}

// The Opus of these parameters' maxplaybackrate: narrowband up to 8000
// samples/s, wideband up to 16000, fullband above; narrowband without one,
// whose decoder takes any Opus packet.
int32_t opus_of(const char *fmtp) {
    const char *rate = parameter(fmtp, "maxplaybackrate=");
    if (!rate) return SONA_CODEC_OPUS;
    // strtol stops at the first non-digit, such as the ';' before the next parameter; a value with
    // no digits reads as 0 and so gives narrowband.
    const long value = std::strtol(rate, nullptr, 10);
    return value <= 8000    ? SONA_CODEC_OPUS
           : value <= 16000 ? SONA_CODEC_OPUS_WB
                            : SONA_CODEC_OPUS_FB;
}

// Ignores case, so "700c" matches "700C". The character after the match must end the value, or
// "3200" would also accept "32000".
bool same_mode(const char *wanted, const char *given) {
    const size_t n = std::strlen(wanted);
    return strncasecmp(wanted, given, n) == 0 &&
           (given[n] == '\0' || given[n] == ';' || given[n] == ' ');
}

}  // namespace

extern "C" int32_t sonaRtpDefaultPayloadType(int32_t codec) {
    // -1 stands for no format because 0 is a real payload type, that of PCMU.
    const PayloadFormat *f = format_of(codec);
    return f ? f->payload_type : -1;
}

extern "C" int32_t sonaRtpFormatOf(int32_t codec, SonaRtpFormat *format) {
    const PayloadFormat *f = format_of(codec);
    if (!f) return 0;
    // The strings handed out point into the static format table, so the caller must not free them.
    // A null `format` just asks whether the codec has one.
    if (format) *format = {f->payload_type, f->encoding_name, f->clock_rate, f->channels, f->fmtp};
    return 1;
}

extern "C" int32_t sonaRtpCodecOf(const char *encoding_name, int32_t clock_rate, const char *fmtp) {
    if (!encoding_name) return 0;
    const char *mode = parameter(fmtp, "mode=");
    for (const PayloadFormat &f : all_formats()) {
        if (strcasecmp(f.encoding_name, encoding_name) != 0 || f.clock_rate != clock_rate) continue;
        // The Opus rows share one name and clock rate, so the first row reached answers for them
        // all and the parameters choose the codec.
        if (strcasecmp(encoding_name, "opus") == 0) return opus_of(fmtp);
        // Codec 2 names its bit rate in a parameter.
        if (f.fmtp && std::strncmp(f.fmtp, "mode=", 5) == 0 &&
            (!mode || !same_mode(f.fmtp + 5, mode)))
            continue;
        // A Codec 2 row gets here only if its mode was asked for; without a mode parameter no such
        // row fits and the result is 0.
        return f.codec;
    }
    return 0;
}

extern "C" const char *sonaRtpStatusText(SonaRtpStatus status) {
    // With no default case, a value outside the enumeration falls through to the text at the end.
    switch (status) {
        case SONA_RTP_OK: return "converted";
        case SONA_RTP_BAD_ARGUMENT: return "bad argument";
        case SONA_RTP_SHORT: return "packet too short";
        case SONA_RTP_TOO_LONG: return "packet too long";
        case SONA_RTP_BAD_VERSION: return "not RTP version 2";
        case SONA_RTP_UNKNOWN_PAYLOAD_TYPE: return "unknown payload type";
        case SONA_RTP_BAD_PAYLOAD: return "damaged payload";
        case SONA_RTP_NO_ROOM: return "output buffer too small";
        case SONA_RTP_AUTH_FAILED: return "SRTP authentication failed";
        case SONA_RTP_REPLAYED: return "SRTP packet replayed";
        case SONA_RTP_NOT_CONVERTIBLE: return "no RTP form for this packet";
        case SONA_RTP_SRTP_FAILED: return "SRTP failed";
    }
    return "unknown status";
}
