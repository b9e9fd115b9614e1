// Writing SDP, and SDP records made from and turned into session settings.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "payload_format.hpp"
#include "sdp_text.hpp"
#include "sona_rtp.h"

namespace sona::rtp {
namespace {

// Appends formatted lines to a fixed buffer; remembers when one did not fit.
class Text {
public:
    Text(char *out, int32_t capacity) : out_(out), capacity_(capacity) {}
    // The attribute lets the compiler check the arguments against the format; it counts the hidden
    // this as parameter 1, so format is 2.
    [[gnu::format(printf, 2, 3)]] void line(const char *format, ...) {
        // After one failure later lines are dropped too, even short ones that would fit, so the
        // text never has a gap.
        if (failed_) return;
        va_list args;
        va_start(args, format);
        const int n =
            std::vsnprintf(out_ + used_, static_cast<size_t>(capacity_ - used_), format, args);
        va_end(args);
        // vsnprintf returns the length without the NUL, and CR, LF and NUL must fit after it. With
        // 10 bytes left, n = 7 fits exactly (7 + 3) and n = 8 fails.
        if (n < 0 || n + 2 >= capacity_ - used_) {
            failed_ = true;
            return;
        }
        used_ += n;
        // Copies the NUL as well, so the text is terminated after each line; the next line
        // overwrites that NUL.
        std::memcpy(out_ + used_, "\r\n", 3);
        used_ += 2;
    }
    int32_t finish() const { return failed_ ? 0 : used_; }

private:
    char *out_;
    int32_t capacity_;
    int32_t used_ = 0;
    bool failed_ = false;
};

// A CR or LF in a text field would end its line early and let the remainder be read as an SDP line
// of its own.
bool has_line_break(const char *s) { return std::strpbrk(s, "\r\n") != nullptr; }

// Checks the record before a byte is written. It is stricter than the reader in one point: port 0,
// which sonaSdpRead accepts, is refused here.
bool writable(const SonaSdp &sdp) {
    if (!is_address(sdp.address) || (sdp.ip_version != 4 && sdp.ip_version != 6) || sdp.port < 1 ||
        sdp.port > 65535 || sdp.format_count < 1 || sdp.format_count > SONA_SDP_MAX_FORMATS ||
        has_line_break(sdp.session_name))
        return false;
    for (int32_t i = 0; i < sdp.format_count; ++i) {
        const SonaSdpFormat &f = sdp.formats[i];
        // A space or slash in the name would break the "name/clock" form of a=rtpmap. An empty
        // name is allowed, as no a=rtpmap line is then written and the clock does not matter.
        if (f.payload_type < 0 || f.payload_type > 127 || has_line_break(f.fmtp) ||
            std::strpbrk(f.encoding_name, " /\r\n") || (f.encoding_name[0] && f.clock_rate < 1))
            return false;
    }
    return sdp.srtp_suite == SONA_SRTP_NONE || sonaSrtpSuiteName(sdp.srtp_suite);
}

// Appends without checking for room or for an unknown codec; the caller must make sure of both.
// sonaSdpInit adds at most two formats to a cleared record.
void add_format(SonaSdp &sdp, int32_t codec, int32_t payload_type) {
    const PayloadFormat *f = format_of(codec);
    SonaSdpFormat &out = sdp.formats[sdp.format_count++];
    out.payload_type = payload_type;
    out.codec = codec;
    out.clock_rate = f->clock_rate;
    out.channels = f->channels;
    copy_text(out.encoding_name, f->encoding_name);
    copy_text(out.fmtp, f->fmtp ? f->fmtp : "");
}

}  // namespace
}  // namespace sona::rtp

using namespace sona::rtp;

extern "C" int32_t sonaSdpInit(SonaSdp *sdp, const SonaRtpConfig *config, const char *address,
                               int32_t port) {
    if (!sdp || !config || !address || !is_address(address) || port < 1 || port > 65535) return 0;
    const PayloadFormat *f = format_of(config->codec);
    // Comfort noise only goes along with a voice, so it can't be the main codec.
    if (!f || config->codec == SONA_CODEC_SILENCE) return 0;
    *sdp = SonaSdp{};
    copy_text(sdp->session_name, "Sona");
    copy_text(sdp->address, address);
    // Of the forms is_address allows, a colon marks IPv6. A host name has none and is written as
    // IP4.
    sdp->ip_version = std::strchr(address, ':') ? 6 : 4;
    sdp->port = port;
    add_format(*sdp, config->codec,
               config->payload_type >= 0 ? config->payload_type : f->payload_type);
    // Comfort noise runs at the clock of the voice it stands between.
    if (config->cn_payload_type >= 0) {
        add_format(*sdp, SONA_CODEC_SILENCE, config->cn_payload_type);
        // The voice was added first, so index 1 is the noise. Its clock must equal the voice's or
        // sonaSdpConfig would not pair the two.
        sdp->formats[1].clock_rate = f->clock_rate;
    }
    if (config->srtp_suite != SONA_SRTP_NONE) {
        sdp->srtp_suite = config->srtp_suite;
        sdp->crypto_tag = 1;
        std::memcpy(sdp->srtp_key, config->srtp_key, sizeof sdp->srtp_key);
    }
    return 1;
}

extern "C" int32_t sonaSdpWrite(const SonaSdp *sdp, char *text, int32_t capacity) {
    if (!sdp || !text || capacity < 1 || !writable(*sdp)) return 0;
    Text t(text, capacity);
    const char *ip = sdp->ip_version == 6 ? "IP6" : "IP4";
    t.line("v=0");
    t.line("o=- %" PRIu64 " %" PRIu64 " IN %s %s", sdp->session_id, sdp->session_version, ip,
           sdp->address);
    t.line("s=%s", sdp->session_name[0] ? sdp->session_name : "-");
    t.line("c=IN %s %s", ip, sdp->address);
    t.line("t=0 0");
    // Each type takes at most four characters, a space and three digits (" 127"), plus one NUL for
    // the whole list.
    char types[SONA_SDP_MAX_FORMATS * 4 + 1] = {};
    for (int32_t i = 0; i < sdp->format_count; ++i)
        std::snprintf(types + std::strlen(types), sizeof types - std::strlen(types), " %d",
                      static_cast<int>(sdp->formats[i].payload_type));
    t.line("m=audio %d RTP/%s%s", static_cast<int>(sdp->port),
           sdp->srtp_suite != SONA_SRTP_NONE ? "SAVP" : "AVP", types);
    // Comfort noise's lines first: ffmpeg takes a stream's codec from its
    // last a=rtpmap line.
    for (int32_t k = 0; k < 2 * sdp->format_count; ++k) {
        const SonaSdpFormat &f = sdp->formats[k % sdp->format_count];
        if ((f.codec == SONA_CODEC_SILENCE) != (k < sdp->format_count)) continue;
        const int pt = static_cast<int>(f.payload_type);
        if (f.encoding_name[0] && f.channels > 1)
            t.line("a=rtpmap:%d %s/%d/%d", pt, f.encoding_name, static_cast<int>(f.clock_rate),
                   static_cast<int>(f.channels));
        else if (f.encoding_name[0])
            t.line("a=rtpmap:%d %s/%d", pt, f.encoding_name, static_cast<int>(f.clock_rate));
        if (f.fmtp[0]) t.line("a=fmtp:%d %s", pt, f.fmtp);
    }
    if (sdp->ptime > 0) t.line("a=ptime:%d", static_cast<int>(sdp->ptime));
    if (sdp->srtp_suite != SONA_SRTP_NONE) {
        char key[64];
        if (!sonaSrtpKeyToInline(sdp->srtp_suite, sdp->srtp_key, key, sizeof key)) return 0;
        t.line("a=crypto:%d %s %s", static_cast<int>(sdp->crypto_tag),
               sonaSrtpSuiteName(sdp->srtp_suite), key);
        std::memset(key, 0, sizeof key);
    }
    if (sdp->rtcp_mux) t.line("a=rtcp-mux");
    // With rtcp-mux RTCP shares the RTP port, so a port of its own is left out even if the record
    // has one.
    if (!sdp->rtcp_mux && sdp->rtcp_port > 0) t.line("a=rtcp:%d", static_cast<int>(sdp->rtcp_port));
    t.line("a=%s", direction_name(sdp->direction));
    const int32_t n = t.finish();
    // An overflow leaves the lines that did fit in the buffer; emptying it keeps a caller from
    // using half a description.
    if (n == 0) text[0] = '\0';
    return n;
}

// Takes the first format with a known voice codec, so the order of the m= line decides. Without
// one it returns 0 and leaves *config alone.
extern "C" int32_t sonaSdpConfig(const SonaSdp *sdp, int32_t direction, SonaRtpConfig *config) {
    if (!sdp || !config) return 0;
    const SonaSdpFormat *voice = nullptr;
    for (int32_t i = 0; i < sdp->format_count && !voice; ++i)
        if (sdp->formats[i].codec != 0 && sdp->formats[i].codec != SONA_CODEC_SILENCE)
            voice = &sdp->formats[i];
    if (!voice) return 0;
    // Must come before the assignments below, because it resets the whole config to defaults.
    sonaRtpInitConfig(config, direction, voice->codec);
    config->payload_type = voice->payload_type;
    // Replaces the default noise type set by sonaRtpInitConfig: noise is used only if the
    // description lists it at the voice's clock. If several match, the last one wins.
    config->cn_payload_type = -1;
    for (int32_t i = 0; i < sdp->format_count; ++i)
        if (sdp->formats[i].codec == SONA_CODEC_SILENCE &&
            sdp->formats[i].clock_rate == voice->clock_rate)
            config->cn_payload_type = sdp->formats[i].payload_type;
    config->srtp_suite = sdp->srtp_suite;
    std::memcpy(config->srtp_key, sdp->srtp_key, sizeof config->srtp_key);
    return 1;
}

// Returns how many types were mapped. A session that does not receive gives 0, since
// sonaRtpSetPayloadType refuses it. Formats with codec 0 are passed over, so the session keeps its
// own mapping for those types.
extern "C" int32_t sonaSdpApply(const SonaSdp *sdp, SonaRtpSession *session) {
    if (!sdp || !session) return 0;
    int32_t mapped = 0;
    for (int32_t i = 0; i < sdp->format_count && i < SONA_SDP_MAX_FORMATS; ++i)
        if (sdp->formats[i].codec != 0)
            mapped +=
                sonaRtpSetPayloadType(session, sdp->formats[i].payload_type, sdp->formats[i].codec);
    return mapped;
}
