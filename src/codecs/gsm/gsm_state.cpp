/*
 * Creates, resets and frees the state record, and reads or changes its lag-search option.
 */
#include "codecs/gsm/gsm_state.hpp"

#include <new>

namespace sona {

// Also clears ltp_cut, so a chosen option must be set again.
void gsm_reset(GsmState *st) {
    *st = GsmState{};
    st->nrp = 40;
}

}  // namespace sona

extern "C" {

GsmState *gsm_create(void) {
    auto *st = new (std::nothrow) GsmState;
    if (st) sona::gsm_reset(st);
    return st;
}

void gsm_destroy(GsmState *st) { delete st; }

int32_t gsm_option(GsmState *st, int32_t option, int32_t *value) {
    if (option != SONA_GSM_OPTION_LTP_CUT) return -1;
    const int32_t previous = st->ltp_cut;
    // Null only queries.
    if (value) st->ltp_cut = *value;
    return previous;
}

}  // extern "C"
