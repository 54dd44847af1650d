/* Chip-card data routines: the hexadecimal test of card answers, a BER-TLV
 * reader and the track images rebuilt from READ RECORD answers. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/pphostcrypto.h"
#include "pinpad/ppshared.h"
#include "pinpad/pptrace.h"

/* Classifies card answers as hexadecimal text or raw bytes, and rebuilds magnetic-track images
   from the TLV records of a chip card. SMC_RecordTracks hands each record to walkElements, which
   cuts it up with SMC_TagParse and stores the wanted values in s_tracks. That state outlives the
   call, because the name and the track 2 data may come in different records. An empty record must
   be passed first to clear it, and a text starting with 0x01 builds the images from whatever has
   been gathered. */
unsigned char SMC_HexCheck(const char *text, unsigned long length)
{
    unsigned long i;
    /* An empty answer says nothing about its form, so the current mode is handed back and a caller
       that stores the result keeps it. */
    if (length == 0)
        return g_pp.record ? SharedOperationModeGet() : 255;
    for (i = 0; i < length; i++) {
        char c = text[i];
        /* Lower-case digits count as raw data. 0x1F passes because it separates the parts of a
           hexadecimal answer. */
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 0x1F))
            return 1;
    }
    return 0;
}

static int knownOneByteTag(unsigned int t)
{
    return t == 0x4F || t == 0x50 || t == 0x57 || t == 0x5A || t == 0x61
        || (t >= 0x6F && t <= 0x73) || t == 0x77 || (t >= 0x80 && t <= 0x84)
        || (t >= 0x86 && t <= 0x8A) || (t >= 0x8C && t <= 0x95) || (t >= 0x97 && t <= 0x9D)
        || t == 0xA5;
}

/* Reads one hexadecimal byte at *pos when the text holds it. */
static int readByte(const char *text, size_t *pos, unsigned int *value)
{
    unsigned char b;
    /* The second character is looked at after the first proved not to be the end. On failure *pos
       stays put. */
    if (!text[*pos] || !text[*pos + 1])
        return 0;
    HEX_ToBinary(text + *pos, &b, 2);
    *value = b;
    *pos += 2;
    return 1;
}

/* Returns 1 with all outputs set, or 0 when the header is unknown or cut short; *tag may be
   written even then. *length is the declared byte count, even when value holds less. valueSize
   must be at least 1. */
int SMC_TagParse(const char *text, unsigned int *tag, unsigned long *length, char *value,
                 unsigned long valueSize, const char **next)
{
    size_t pos = 0, available;
    unsigned int first, second, b, count;
    unsigned long n = 0;
    if (!readByte(text, &pos, &first))
        return 0;
    *tag = first;
    /* These first bytes announce a second one: 9F followed by 1F gives 0x9F * 256 + 0x1F = 0x9F1F. */
    if (first == 0x5F || first == 0x9F || first == 0xBF) {
        if (!readByte(text, &pos, &second))
            return 0;
        *tag = first * 256 + second;
    } else if (!knownOneByteTag(first)) {
        return 0;
    }
    if (!readByte(text, &pos, &b))
        return 0;
    n = b;
    /* Long form: the low bits count the length bytes that follow, so 82 01 04 gives 1 * 256 + 4 =
       260. */
    if (b > 0x80) {
        for (count = b - 0x80, n = 0; count > 0; count--) {
            if (!readByte(text, &pos, &b))
                return 0;
            n = n * 256 + b;
        }
    }
    /* The value never reaches past the text nor the caller's buffer. */
    available = strnlen(text + pos, 2 * n);
    if (available > valueSize - 1)
        available = valueSize - 1;
    memcpy(value, text + pos, available);
    value[available] = 0;
    *length = n;
    *next = text + pos + strnlen(text + pos, 2 * n);
    return 1;
}

/* What the records gave so far; kept between calls until an empty text. */
static struct {
    char pan[32];
    /* Four digits of expiry and three of service code, plus the terminator. */
    char expiryService[8];
    char discretionary2[81];
    char name[65];
    char discretionary1[129];
    int  track2Seen, nameSeen;
} s_tracks;

/* Two digits make one character, so "4142" becomes "AB". An odd last digit is dropped and a long
   value is cut to size - 1. */
static void hexToText(const char *hex, char *out, size_t size)
{
    size_t bytes = strlen(hex) / 2;
    if (bytes > size - 1)
        bytes = size - 1;
    HEX_ToBinary(hex, (unsigned char *)out, (int)(2 * bytes));
    out[bytes] = 0;
}

/* Splits tag 57 at its 'D' separator: "12345D2512201987F" gives the PAN "12345", the expiry and
   service code "2512201" and the discretionary data "987". A value without 'D' changes nothing. */
static void takeTrack2Equivalent(const char *value)
{
    const char *separator = strchr(value, 'D');
    const char *rest;
    size_t panLength, restLength;
    if (!separator)
        return;
    panLength = (size_t)(separator - value);
    if (panLength > sizeof s_tracks.pan - 1)
        panLength = sizeof s_tracks.pan - 1;
    memcpy(s_tracks.pan, value, panLength);
    s_tracks.pan[panLength] = 0;
    snprintf(s_tracks.expiryService, sizeof s_tracks.expiryService, "%.7s", separator + 1);
    rest = separator + 1 + strlen(s_tracks.expiryService);
    /* 'F' is the padding that fills the last byte, so the data end there or at the end of the
       text. */
    restLength = strcspn(rest, "F");
    if (restLength > sizeof s_tracks.discretionary2 - 1)
        restLength = sizeof s_tracks.discretionary2 - 1;
    memcpy(s_tracks.discretionary2, rest, restLength);
    s_tracks.discretionary2[restLength] = 0;
    s_tracks.track2Seen = 1;
}

static void walkElements(const char *text, int depth)
{
    /* One buffer serves every depth. A template is therefore copied to inner before the recursion
       overwrites value, while next points into text and stays valid. */
    static char value[2048];
    unsigned int tag;
    unsigned long length;
    const char *next;
    while (*text && SMC_TagParse(text, &tag, &length, value, sizeof value, &next)) {
        if ((tag == 0x70 || tag == 0x77) && depth < 4) {
            char inner[2048];
            snprintf(inner, sizeof inner, "%s", value);
            walkElements(inner, depth + 1);
        } else if (tag == 0x57) {
            takeTrack2Equivalent(value);
        } else if (tag == 0x5F20) {
            hexToText(value, s_tracks.name, sizeof s_tracks.name);
            s_tracks.nameSeen = 1;
        } else if (tag == 0x9F1F) {
            hexToText(value, s_tracks.discretionary1, sizeof s_tracks.discretionary1);
        }
        text = next;
    }
}

/* Appends the check character over the whole track, sentinels included. For ";1=2?" the low
   nibbles B, 1, D, 2 and F give A, written as '0' + 10 = ':'. The buffer needs room for one more
   character. */
static void appendCheck(char *track, int trackOne)
{
    unsigned char check = 0;
    size_t i, n = strlen(track);
    for (i = 0; i < n; i++)
        check ^= trackOne ? (unsigned char)(track[i] - 0x20) : (unsigned char)(track[i] & 0x0F);
    track[n] = (char)(trackOne ? check + 0x20 : check + '0');
    track[n + 1] = 0;
}

void SMC_RecordTracks(const char *record, char *track1, char *track2, unsigned long *status)
{
    if (!record || !*record) {
        memset(&s_tracks, 0, sizeof s_tracks);
        *status = 2;
        return;
    }
    if ((unsigned char)record[0] != 0x01) {
        walkElements(record, 0);
        if (!s_tracks.track2Seen || !s_tracks.nameSeen) {
            *status = 1;
            return;
        }
    }
    /* The longest track 1 is 235 characters before its check character and the longest track 2 is
       121, so both fit with the check added. */
    snprintf(track1, 256, "%%B%s^%s^%s%s?", s_tracks.pan, s_tracks.name, s_tracks.expiryService,
             s_tracks.discretionary1);
    appendCheck(track1, 1);
    snprintf(track2, 128, ";%s=%s%s?", s_tracks.pan, s_tracks.expiryService,
             s_tracks.discretionary2);
    appendCheck(track2, 0);
    /* Missing parts blank the finished images, yet the status is still 0; callers must test the
       texts for being empty. */
    if (!s_tracks.pan[0] || !s_tracks.expiryService[0])
        track1[0] = track2[0] = 0;
    if (!s_tracks.name[0] || !s_tracks.discretionary1[0])
        track1[0] = 0;
    if (!s_tracks.discretionary2[0])
        track2[0] = 0;
    *status = 0;
}
