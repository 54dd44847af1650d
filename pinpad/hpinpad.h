/* Exports of the PIN-pad device library. Every export is stdcall, returns
 * nothing and writes its status through its last argument. */
#ifndef HPINPAD_H
#define HPINPAD_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status names. */
void WINAPI KPM_Error_Message_Debug(unsigned long code, char *text);

/* Session and port. */
void WINAPI KPM_OpenSerial(const char *port, unsigned long *status);
/* No handle is passed here or handed out by KPM_OpenSerial, so the open port is state kept behind
   the exports, and a caller cannot say which port to close. */
void WINAPI KPM_CloseSerial(unsigned long *status);
/* width is passed by address although x and y beside it go by value; the caller needs a variable
   for it, since a plain number there would be taken as a pointer. */
void WINAPI KPM_CloseSerialCustom(unsigned char backlight, unsigned char type, const char *text,
                                  unsigned long imageLength, unsigned long x, unsigned long y,
                                  const unsigned long *width, unsigned long *status);
void WINAPI KPM_PurgeSerial(unsigned long *status);
/* The byte and the status come back separately, so a received 0 can be told from a failed read;
   look at status before using the byte. */
void WINAPI KPM_GetByteSerial(unsigned long timeout, unsigned char *byte, unsigned long *status);
void WINAPI KPM_SerialSetConfig(unsigned long baud, unsigned char byteSize, unsigned char parity,
                                unsigned char stopBits, unsigned long *status);
/* Delivers three numbers that can be compared directly, while TLX_VersionGet writes one string,
   "2.5.0", and limits it to 16 characters with the terminator. */
void WINAPI KPM_LibVersion(unsigned long *major, unsigned long *minor, unsigned long *patch,
                           unsigned long *status);
/* Has no status argument, so the caller learns nothing about the outcome. The pointer is untyped:
   the compiler checks neither the callback's parameters nor its calling convention, and on 32-bit
   x86 a mismatch there unbalances the stack. */
void WINAPI KPM_RegisterEventFunction(void *callback);
void WINAPI PP_TookCandle(const char *port, unsigned long *status);
void WINAPI PP_PutCandle(unsigned long *status);

/* Port discovery. */
void WINAPI KPM_ListPort(unsigned char kind, char *text, unsigned long *sizeCount,
                         unsigned long *status);
void WINAPI KPM_FindPort(unsigned char kind, unsigned char *ports, unsigned long *arrayCount,
                         unsigned long *status);

/* System commands. */
void WINAPI KPM_AliveTest(unsigned long *status);
void WINAPI KPM_AliveTestSilent(unsigned long *status);
void WINAPI KPM_SelStdPerfMode(unsigned char mode, unsigned long *status);
void WINAPI KPM_OperationMode_Get(unsigned char *mode, unsigned long *status);
void WINAPI KPM_SYS_StatusGet(char *text, unsigned long *status);
void WINAPI KPM_SYS_DevicePackageGet(char *text, unsigned long *status);
void WINAPI KPM_LockDown(unsigned char a, unsigned char b, unsigned char c, unsigned long d,
                         const char *text, unsigned long *status);
void WINAPI KPM_PowerReset(unsigned long *status);
void WINAPI KPM_PowerManagement(long mode, unsigned long *status);
void WINAPI KPM_PowerInfo(char *a, char *b, unsigned char *level, unsigned long *status);
void WINAPI KPM_GetSerialNumber(char *serial, unsigned long *status);
void WINAPI KPM_GetFWInfo(char *serial, char *model, char *version, char *extra,
                          unsigned long *status);
/* Takes three text buffers where KPM_GetFWInfo takes four, so a call cannot be moved between the
   two by changing the name alone. */
void WINAPI KPM_GetFWInfoEx(char *a, char *b, char *c, unsigned long *status);
void WINAPI KPM_FWInfoGet(long index, char *text, unsigned long *status);
/* kind is not const, so pass writable storage rather than a string literal; KPM_RTCGet takes the
   same arguments with a mode in front. */
void WINAPI KPM_GetRTC(char *kind, char *text, unsigned long *status);
void WINAPI KPM_RTCGet(unsigned char mode, char *kind, char *text, unsigned long *status);
void WINAPI KPM_BT_InformationGet(char group, char item, char *result, char *text,
                                  unsigned long *status);
void WINAPI KPM_BT_InformationSet(char group, char item, const char *value, char *result,
                                  char *text, unsigned long *status);
void WINAPI KPM_BT_PairListManagement(char operation, char *result, char *text,
                                      unsigned long *status);
/* text precedes result here, the reverse of KPM_BT_InformationGet and KPM_BT_PairListManagement.
   Both are char pointers, so swapped arguments still compile. */
void WINAPI KPM_BT_PairExclusiveGet(char *text, char *result, unsigned long *status);
void WINAPI KPM_BT_PairExclusiveSet(const char *address, char *result, unsigned long *status);
void WINAPI KPM_InterfaceConfig(char interfaceCode, char *result, unsigned long *status);
void WINAPI KPM_PENALTY_ChallengeRequest(unsigned char index, unsigned char *state,
                                         unsigned char *challenge, unsigned long *status);
void WINAPI KPM_PENALTY_ChallengeAnswer(unsigned char index, const char *answer,
                                        unsigned long *status);

/* Display. */
void WINAPI KPM_LCDBacklight(unsigned char on, unsigned long *status);
void WINAPI KPM_DisplayString_4Lines(unsigned short seconds, const char *line1, const char *line2,
                                     const char *line3, const char *line4, unsigned long *status);
void WINAPI KPM_DisplayFormattedText(unsigned char flag, unsigned char p, unsigned char q,
                                     const char *text, unsigned long *status);
/* length is 16 bits wide, so one call can describe at most 65535 bytes; 70000 would arrive as
   70000 - 65536 = 4464. */
void WINAPI KPM_IMG_Display(unsigned short x, unsigned short y, unsigned short width,
                            const unsigned char *image, unsigned short length,
                            unsigned long *status);
/* Takes a number in place of image bytes, matching the number that KPM_LOG_IMG_Write in
   hpinpad_device.h takes along with the data. */
void WINAPI KPM_LOG_IMG_Display(unsigned short x, unsigned short y, unsigned short width,
                                unsigned short length, unsigned long number,
                                unsigned long *status);

/* Display, keyboard, sound and LEDs. */
void WINAPI KPM_ClearDisplay(unsigned long *status);
void WINAPI KPM_LCD_Screen(unsigned char value, unsigned long *status);
void WINAPI KPM_LCD_Clear(unsigned long *status);
void WINAPI KPM_LCD_DisplayString(unsigned short x, unsigned short y, unsigned char font, const char *text, unsigned long *status);
void WINAPI KPM_SetIdlePrompt(const char *line1, const char *line2, unsigned long *status);
void WINAPI KPM_SetProcessPrompt(const char *text, unsigned long *status);
void WINAPI KPM_DisplayString(unsigned char line, const char *text, unsigned long *status);
/* C has no default arguments, so all eight text pointers have to be passed even when count is
   smaller. On 32-bit x86 the callee removes a fixed 10 * 4 = 40 bytes, and a binding that declares
   fewer arguments would corrupt the stack. */
void WINAPI KPM_DisplayRotating(unsigned char count, const char *m1, const char *m2, const char *m3, const char *m4, const char *m5, const char *m6, const char *m7, const char *m8, unsigned long *status);
void WINAPI KPM_TransactionCompleted(unsigned long *status);
void WINAPI KPM_QRCode(unsigned long seconds, char kind, unsigned long textLength, const char *text, unsigned long dataLength, const char *data, char *result, unsigned long *status);
void WINAPI KPM_SetLED(unsigned char on, unsigned long *status);
/* The first argument is the LED here but the on state in KPM_SetLED; both are unsigned char, so
   the compiler accepts a state in the wrong position. */
void WINAPI KPM_SetLED_Opt(unsigned char led, unsigned char on, unsigned long *status);
void WINAPI KPM_Sound(unsigned short a, unsigned short b, unsigned long *status);
/* seconds is one byte, so the longest wait that can be asked for is 255; 300 would arrive as 300 -
   256 = 44. */
void WINAPI KPM_RequestKBDEntry(unsigned char seconds, char *text, unsigned long *status);
void WINAPI KPM_IntelligentMenuGen(const char *title, unsigned char count, unsigned char flag, const char *i1, const char *i2, const char *i3, const char *i4, const char *i5, const char *i6, const char *i7, const char *i8, const char *i9, unsigned char *choice, unsigned long *status);
void WINAPI KPM_KBD_FunctionalTest_Start(unsigned char test, unsigned long *status);
void WINAPI KPM_KBD_FunctionalTest_Get(char *key, unsigned long *status);
void WINAPI KPM_KBD_FunctionalTest_Stop(unsigned long *status);
void WINAPI KPM_KBD_HotKeyStatus_Get(unsigned char *state, unsigned long *status);
void WINAPI KPM_KBD_HotKeyStatus_Set(unsigned char state, unsigned long *status);

/* Magnetic cards and encrypted tracks. */
void WINAPI KPM_DisplaySwipeCard(unsigned long *status);
void WINAPI KPM_ActivateCardReader(unsigned char mode, unsigned long *status);
void WINAPI KPM_IgnoreCardSwipe(unsigned long *status);
/* One-call form: it joins the seconds of KPM_ReadMagCard_Start to the three track buffers of
   KPM_ReadMagCard_Get. */
void WINAPI KPM_ReadMagCard(unsigned char seconds, char *t1, char *t2, char *t3, unsigned long *status);
void WINAPI KPM_ReadMagCard_Start(unsigned char seconds, unsigned long *status);
void WINAPI KPM_ReadMagCard_Get(char *t1, char *t2, char *t3, unsigned long *status);
void WINAPI KPM_ReadMagCard_Stop(unsigned long *status);
/* The unit differs from KPM_ReadMagCard_Start: thirty seconds is 30 there and 30000 here, a value
   that one byte could not hold. */
void WINAPI KPM_MSC_Read_Start(unsigned long milliseconds, unsigned long *status);
void WINAPI KPM_MSC_Read_Get(char *t1, char *t2, char *t3, unsigned long *status);
void WINAPI KPM_MSC_Read_Stop(unsigned long *status);
void WINAPI KPM_CARD_Tracks_Encrypted_Start(unsigned short seconds, unsigned char p2, unsigned char p3, unsigned char p4, char p5, unsigned char p6, unsigned char keyForm, const char *key, unsigned long *status);
void WINAPI KPM_CARD_Tracks_Encrypted_Get(char *t1, char *t2, char *t3, unsigned long *status);
void WINAPI KPM_CARD_Tracks_Encrypted_Stop(unsigned long *status);

/* Device information. */
void WINAPI KPM_GetInfo(unsigned char index, unsigned char *record, unsigned long *status);
void WINAPI KPM_GetProcessorID(char *text, unsigned long *status);
void WINAPI KPM_GetHashes(unsigned char kind, char *text, unsigned long *status);

/* PIN capture, keys and host-side decryption. */
void WINAPI KPM_GetKeyMap(char *text, unsigned long *status);
/* type and index are 32 bits wide here but unsigned char in KPM_GetKeyKSN, so values carried over
   to that call must lie within 0 to 255. */
void WINAPI KPM_KeyMapGet(unsigned long type, long index, char *text, unsigned long *status);
void WINAPI KPM_GetKeyKSN(unsigned char type, unsigned char index, char *ksn, unsigned long *status);
/* Here m1 comes before l1, and m4 has no number after it; KPM_GetPINBlock reverses the order to
   l1, m1. Mind this when copying an argument list. */
void WINAPI KPM_StartPINBlock(unsigned char minDigits, unsigned char maxDigits, unsigned char clearType, unsigned char autoEnd, unsigned short timeout, unsigned char style, unsigned char passwordLine, unsigned char messageLines, const char *m1, unsigned char l1, const char *m2, unsigned char l2, const char *m3, unsigned char l3, const char *m4, char *result, unsigned long *status);
void WINAPI KPM_GetPINBlock(unsigned char mode, unsigned char keyIndex, unsigned char option, const char *workingKey, unsigned char format, char padding, unsigned char q, const char *pan, unsigned char messageTime, unsigned char style, unsigned char l1, const char *m1, unsigned char l2, const char *m2, char *result, unsigned char *number, char *pinBlock, char *ksn, unsigned long *status);
void WINAPI KPM_ClearPINBlock(unsigned long *status);
void WINAPI KPM_StopPINBlock(unsigned long *status);
/* Joins the two steps: the 15 inputs of KPM_StartPINBlock come first, then the 19 arguments of
   KPM_GetPINBlock, 34 in total. The first group's messages are named sm and sl, and the second
   group's style is getStyle, to keep the names distinct. A single result and a single status stand
   for both steps. */
void WINAPI KPM_CapturePINBlock(unsigned char minDigits, unsigned char maxDigits, unsigned char clearType, unsigned char autoEnd, unsigned short timeout, unsigned char style, unsigned char passwordLine, unsigned char messageLines, const char *sm1, unsigned char sl1, const char *sm2, unsigned char sl2, const char *sm3, unsigned char sl3, const char *sm4, unsigned char mode, unsigned char keyIndex, unsigned char option, const char *workingKey, unsigned char format, char padding, unsigned char q, const char *pan, unsigned char messageTime, unsigned char getStyle, unsigned char l1, const char *m1, unsigned char l2, const char *m2, char *result, unsigned char *number, char *pinBlock, char *ksn, unsigned long *status);
/* A format 0 block combines the PIN with digits of the account number by XOR, so pan has to be the
   one used when the block was built; another number spoils the PIN even with the right keys. */
void WINAPI KPM_Decrypt_PINBlock_ANSI0(const char *pan, const char *pinBlock, const char *workingKey, const char *masterKey, unsigned char *pinLength, char *pin, unsigned long *status);
/* DUKPT derives a key for each transaction from bdk and the serial number, so ksn must be the one
   that KPM_GetPINBlock returned with this pinBlock; a later ksn leads to a different key. */
void WINAPI KPM_Decrypt_PINBlock_DUKPT(const char *pan, const char *pinBlock, unsigned char keyType, const char *ksn, const char *bdk, unsigned char *pinLength, char *pin, unsigned long *status);
/* There are no separate outputs: the three non-const tracks carry the encrypted data in and the
   decrypted data out. The buffers must be writable, and a caller that still needs the encrypted
   form must copy it first. */
void WINAPI KPM_Decrypt_MSR_ANSI0(unsigned char chaining, const char *workingKey, const char *masterKey, char *track1, char *track2, char *track3, unsigned long *status);

/* Contact chip cards. */
void WINAPI KPM_InitSMC(unsigned char slot, unsigned char *result, unsigned long *status);
void WINAPI KPM_CheckSMC(unsigned char slot, unsigned char *state, unsigned long *status);
/* The historical bytes are a part of the answer to reset, yet their buffer comes before atr; both
   are char pointers, so the compiler does not notice a swap. */
void WINAPI KPM_ResetSMC(unsigned char slot, unsigned char *result, char *historical, char *atr, unsigned long *status);
/* status covers the library call, while sw1 and sw2 carry the card's own answer; in ISO 7816 the
   pair 90 00 (hex) means normal completion. A command that was delivered may still have been
   refused by the card. */
void WINAPI KPM_SendSMCDataCmd(unsigned char slot, const char *apdu, unsigned char *reader, unsigned char *sw1, unsigned char *sw2, char *response, unsigned long *status);
void WINAPI KPM_SMC_ReadTracks(unsigned char slot, const char *message1, const char *message2, unsigned char *card, char *track1, char *track2, unsigned long *status);
/* reader is an unsigned short here but an unsigned char in KPM_SMC_EMV_AIDGet and
   KPM_SendSMCDataCmd; a one-byte variable reused here is too small for the result. */
void WINAPI KPM_SMC_EMV_TagsGet(unsigned char slot, const char *tags, const char *aid, unsigned short *reader, char *values, unsigned long *status);
void WINAPI KPM_SMC_EMV_AIDGet(unsigned char slot, unsigned char *reader, char *aids, unsigned long *status);

/* Contactless memory cards. */
void WINAPI KPM_MF_Activate(char *uid, unsigned char *result, unsigned long *status);
void WINAPI KPM_MF_Authenticate(unsigned short block, char keyType, const char *key, const char *second, unsigned char *result, unsigned long *status);
void WINAPI KPM_MF_DataRead(unsigned short block, unsigned char count, unsigned long *length, char *data, unsigned char *result, unsigned long *status);
void WINAPI KPM_MF_DataWrite(unsigned short block, unsigned char count, unsigned long *length, const char *data, unsigned char *result, unsigned long *status);
void WINAPI KPM_MF_ValueCommand(unsigned short block, unsigned short second, char operation, long value, long *resultValue, unsigned char *result, unsigned long *status);
void WINAPI KPM_MF_BlockConfigGet(unsigned short block, unsigned char *bits, unsigned char *result, unsigned long *status);
/* The keys travel with the bits, so a caller who wants to change the bits alone must still supply
   keyA and keyB; KPM_MF_KeyChange has the same list without bits. */
void WINAPI KPM_MF_BlockConfigSet(unsigned short block, const char *keyA, const char *keyB, unsigned char bits, unsigned char *result, unsigned long *status);
void WINAPI KPM_MF_KeyChange(unsigned short block, const char *keyA, const char *keyB, unsigned char *result, unsigned long *status);

/* Host web-API. */
void WINAPI TLX_VersionGet(char *version, unsigned long *status);

#ifdef __cplusplus
}
#endif

#endif
