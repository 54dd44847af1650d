/* The session state that the host web-API exports share with the open and
 * close exports: one saved port text and one port-taken flag per process. */
#ifndef PPSESSION_H
#define PPSESSION_H

/* The port text of the last successful non-candle KPM_OpenSerial; "" when
 * none or after a non-candle close. */
const char *SESSION_SavedPort(void);
/* Set by that open and by a successful candle lock; cleared by a successful
 * candle unlock and by a non-candle close. */
int  SESSION_PortTaken(void);
void SESSION_PortTakenSet(int taken);

#endif
