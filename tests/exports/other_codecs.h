/* A stand-in for another telephony library whose codec functions bear the
 * same short names as Sona's, with signatures of its own. */
#ifndef OTHER_CODECS_H
#define OTHER_CODECS_H

int lpc10_encode(const short *amp, int *code, void *state);
void *gsm_create(void);

/* What the stand-ins return, so a caller can tell whose function ran. */
#define OTHER_LPC10_RESULT 4242
extern char other_gsm_state;

#endif
