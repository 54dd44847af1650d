/* Waiting for a user at the PIN pad: a key, a menu choice or a card. */
#ifndef PPUSERWAIT_H
#define PPUSERWAIT_H

/* Sends code + data (acknowledge only), then receives answerCode until an
 * answer comes or limitMs have passed since the start (117, empty answer).
 * Returns the status; *length gets the answer's data length. */
unsigned long USER_Wait(const char *code, const char *data, const char *answerCode,
                        unsigned long limitMs, unsigned long *length);

#endif
