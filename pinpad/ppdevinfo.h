/* Device information queries. Each DEV_ function except DEV_GetInfo runs
 * its own call frame, so it serves from outside an export or nested. */
#ifndef PPDEVINFO_H
#define PPDEVINFO_H

void DEV_SYS_DeviceVersionGet(char *text, unsigned long *status);
/* Fills the 106-byte information record; runs inside the caller's frame. */
void DEV_GetInfo(unsigned char index, unsigned char *record, unsigned long *status);
void DEV_KEY_Identification_Get(unsigned char kind, unsigned char index, char *text,
                                unsigned long *status);
void DEV_KEY_Identification_GetEx(unsigned long type, unsigned long slot, unsigned char index,
                                  char *text, unsigned long *status);
void DEV_GetProcessorID(char *text, unsigned long *status);
void DEV_GetHashes(unsigned char kind, char *text, unsigned long *status);
void DEV_GetSystemVersion(unsigned char item, char *text, unsigned long *status);
void DEV_SYS_VersionGet(long item, char *text, unsigned long *status);
/* Physical information of the frame and of the seal: *length is the
 * capacity of data in, the bytes delivered out. */
void DEV_FRAME_Physical_Info(unsigned char *data, unsigned long *length, unsigned long *status);
void DEV_SEAL_Physical_Info(unsigned char *data, unsigned long *length, unsigned long *status);

#endif
