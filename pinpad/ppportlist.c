/* Port discovery: present serial ports and the ports of the maker's USB
 * devices, read from the registry. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppport.h"
#include "pinpad/ppportlist.h"
#include "pinpad/ppstatus.h"

/* Links the kind a caller passes to PORT_ListKind with the USB ids searched for in the registry.
   Kinds 1 and 2 are handled there before the table is searched, so entries must not use them. */
typedef struct DEVICE_KIND {
    unsigned char kind;
    unsigned vendor, product;
} DEVICE_KIND;

/* USB ids of the device kinds (one vendor; kinds 0x92 and 0x93 share a product). */
static const DEVICE_KIND DEVICES[] = {
    { 0x70, 0x2D5A, 0x0070 },
    { 0x71, 0x2D5A, 0x0071 },
    { 0x90, 0x2D5A, 0x0090 },
    { 0x92, 0x2D5A, 0x0092 },
    { 0x93, 0x2D5A, 0x0092 },
};
#define DEVICE_COUNT (sizeof DEVICES / sizeof DEVICES[0])
#define MAX_NUMBERS 256

/* Set of distinct port numbers, in the order found until writeNumbers sorts them. The first count
   values are valid; full records that a further number found no room, which writeNumbers turns
   into an error instead of a shortened list. */
typedef struct NUMBERS {
    int values[MAX_NUMBERS];
    int count;
    int full;
} NUMBERS;

/* Adds the number of a "COMn" name (up to three digits), once. */
static void addPortName(NUMBERS *numbers, const char *name)
{
    int value = 0, digits = 0, i;
    if (_strnicmp(name, "COM", 3) != 0)
        return;
    /* "COM12" gives 1, then 1 * 10 + 2 = 12. Leading zeros vanish, so "COM07" and "COM7" count as
       the same port. */
    for (i = 3; name[i] >= '0' && name[i] <= '9' && digits < 3; i++, digits++)
        value = value * 10 + (name[i] - '0');
    /* A name without a number, such as "COM", is ignored silently. */
    if (digits == 0)
        return;
    /* The search for duplicates comes before the room check, so a repeated port never marks a full
       table as overflowing. */
    for (i = 0; i < numbers->count; i++)
        if (numbers->values[i] == value)
            return;
    if (numbers->count >= MAX_NUMBERS) {
        numbers->full = 1;
        return;
    }
    numbers->values[numbers->count++] = value;
}

static int compareInts(const void *a, const void *b)
{
    /* The subtraction cannot overflow, since addPortName stores only 0 to 999. */
    return *(const int *)a - *(const int *)b;
}

/* Writes the numbers as "COM%d" joined by ';'. */
static unsigned long writeNumbers(NUMBERS *numbers, char *text, unsigned long *sizeCount)
{
    /* *sizeCount changes meaning: on entry the size of text in bytes, on success the number of
       ports. When the text does not fit it keeps the size. */
    unsigned long size = *sizeCount, used = 0;
    int i;
    if (numbers->full)
        return PORTLIST_MORE_PORTS;
    if (numbers->count == 0) {
        *sizeCount = 0;
        return PORTLIST_NO_PORT;
    }
    /* Numeric order puts COM3 before COM10, unlike the text order in listAllKinds. */
    qsort(numbers->values, (size_t)numbers->count, sizeof(int), compareInts);
    for (i = 0; i < numbers->count; i++) {
        char entry[16];
        /* The separator belongs to each entry but the first: 3 and 10 give "COM3" and ";COM10". */
        int n = snprintf(entry, sizeof entry, "%sCOM%d", i ? ";" : "", numbers->values[i]);
        /* The 1 is for the terminating zero: "COM3;COM10" has 10 characters and needs 11 bytes. */
        if (used + (unsigned long)n + 1 > size) {
            /* Leaves an empty text rather than a cut-off list, provided there is at least one byte
               to write to. */
            if (size)
                text[0] = 0;
            return PORTLIST_MORE_PORTS;
        }
        /* Copies the terminator too; the next entry overwrites it, so text is a complete string
           after each pass. */
        memcpy(text + used, entry, (size_t)n + 1);
        used += (unsigned long)n;
    }
    *sizeCount = (unsigned long)numbers->count;
    return KPM_OK;
}

/* Returns 1 only for a string value that fits. On 0 the content of out must not be used, as it may
   hold data of another type. */
static int readString(HKEY key, const char *name, char *out, DWORD size)
{
    /* One byte is held back because registry strings need not be stored with a terminator. A
       longer value makes the query fail. */
    DWORD type, length = size - 1;
    memset(out, 0, size);
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)out, &length) != ERROR_SUCCESS)
        return 0;
    out[size - 1] = 0;
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

void PORT_ListPresent(char *text, unsigned long *sizeCount, unsigned long *status)
{
    HKEY key;
    DWORD values = 0, i;
    NUMBERS numbers = { { 0 }, 0, 0 };
    /* Windows keeps the serial ports that exist at the moment in this key, one value per port with
       the port name as its data. */
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM\\", 0, KEY_READ, &key)
        != ERROR_SUCCESS) {
        *status = PORTLIST_OPEN_KEY;
        return;
    }
    if (RegQueryInfoKeyA(key, NULL, NULL, NULL, NULL, NULL, NULL, &values, NULL, NULL, NULL, NULL)
        != ERROR_SUCCESS) {
        RegCloseKey(key);
        *status = PORTLIST_QUERY_KEY;
        return;
    }
    for (i = 0; i < values; i++) {
        char name[256], data[101];
        /* Both lengths are set anew each time because RegEnumValueA overwrites them with the
           actual sizes. The 1 held back keeps data terminated. */
        DWORD nameLength = sizeof name, dataLength = sizeof data - 1, type;
        memset(data, 0, sizeof data);
        /* A value that cannot be read or is not a string is skipped; the rest are still listed. */
        if (RegEnumValueA(key, i, name, &nameLength, NULL, &type, (BYTE *)data, &dataLength)
            == ERROR_SUCCESS && type == REG_SZ)
            addPortName(&numbers, data);
    }
    RegCloseKey(key);
    *status = writeNumbers(&numbers, text, sizeCount);
}

/* Adds the "PortName" of an instance's "Device Parameters" key. Returns 0,
 * or 701 when the key exists but cannot be read; missing keys are skipped
 * when skipMissing is set. */
static unsigned long addInstancePort(NUMBERS *numbers, const char *instanceKey, int skipMissing)
{
    /* Room for ten characters of port name; a longer PortName is not read and the instance adds
       nothing. */
    char path[512], port[11];
    HKEY key;
    LONG r;
    snprintf(path, sizeof path, "%s\\Device Parameters", instanceKey);
    r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS)
        return skipMissing && r == ERROR_FILE_NOT_FOUND ? KPM_OK : PORTLIST_OPEN_KEY;
    /* An instance without a usable PortName is not an error, it just contributes no port. */
    if (readString(key, "PortName", port, sizeof port))
        addPortName(numbers, port);
    RegCloseKey(key);
    return KPM_OK;
}

/* Changes ASCII letters only, independent of the locale, which is enough for hexadecimal ids. */
static void lower(char *text)
{
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z')
            *text = (char)(*text - 'A' + 'a');
}

/* Asks the USB driver's service which device instances it runs, keeps those with the wanted ids
   and looks up the port of each. The first failure ends the search, and *sizeCount is then still
   the buffer size unless no port was found. */
void PORT_ListByDriver(unsigned vendor, unsigned product, char *text, unsigned long *sizeCount,
                       unsigned long *status)
{
    HKEY key;
    DWORD count = 0, type, length = sizeof count, i;
    char wanted[32];
    NUMBERS numbers = { { 0 }, 0, 0 };
    *status = KPM_OK;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SYSTEM\\CurrentControlSet\\services\\" PORTLIST_USB_SERVICE "\\Enum\\", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        *status = PORTLIST_NO_DRIVER;
        return;
    }
    /* No count is treated as no devices, so the result becomes PORTLIST_NO_PORT. */
    if (RegQueryValueExA(key, "Count", NULL, &type, (BYTE *)&count, &length) != ERROR_SUCCESS)
        count = 0;
    /* Vendor 0x2D5A and product 0x0092 give "vid_2d5a&pid_0092\" once lowered. The closing
       backslash keeps out instances whose ids are followed by more text, such as "&MI_00". */
    snprintf(wanted, sizeof wanted, "VID_%04X&PID_%04X\\", vendor, product);
    lower(wanted);
    for (i = 0; i < count && *status == KPM_OK; i++) {
        char name[16], instance[129], instanceKey[200], compare[129];
        /* The instances are stored as values named "0", "1" and so on up to Count - 1. */
        snprintf(name, sizeof name, "%lu", (unsigned long)i);
        if (!readString(key, name, instance, sizeof instance)) {
            *status = PORTLIST_QUERY_VALUE;
            break;
        }
        /* Only a copy is lowered; the key path below is built from the original text. Both buffers
           have the same size, so the copy fits. */
        strcpy(compare, instance);
        lower(compare);
        if (!strstr(compare, wanted))
            continue;
        snprintf(instanceKey, sizeof instanceKey, "SYSTEM\\CurrentControlSet\\Enum\\%s", instance);
        *status = addInstancePort(&numbers, instanceKey, 0);
    }
    RegCloseKey(key);
    if (*status == KPM_OK)
        *status = writeNumbers(&numbers, text, sizeCount);
}

/* Walks the instance keys under the device's ids instead of asking the driver. These keys can
   outlast the device being unplugged, so the result may name absent ports; PORT_ListByDevice
   filters them out. */
void PORT_ListByEnum(unsigned vendor, unsigned product, char *text, unsigned long *sizeCount,
                     unsigned long *status)
{
    static const char *const roots[] = { "SYSTEM\\CurrentControlSet\\Enum\\USB\\",
                                         "SYSTEM\\CurrentControlSet\\Enum\\usbcdcacm\\" };
    NUMBERS numbers = { { 0 }, 0, 0 };
    int opened = 0;
    size_t r;
    *status = KPM_OK;
    for (r = 0; r < 2 && *status == KPM_OK; r++) {
        char root[200];
        HKEY key;
        DWORD subkeys = 0, longest = 0, i;
        snprintf(root, sizeof root, "%sVid_%04x&Pid_%04x\\", roots[r], vendor, product);
        /* A root that cannot be opened is passed over; only when both fail is PORTLIST_NO_DRIVER
           reported. */
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, root, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        opened++;
        /* name below holds 40 characters and the terminator, so longer subkeys are refused before
           the enumeration starts. */
        if (RegQueryInfoKeyA(key, NULL, NULL, NULL, &subkeys, &longest, NULL, NULL, NULL, NULL,
                             NULL, NULL) != ERROR_SUCCESS
            || longest > 40) {
            *status = PORTLIST_QUERY_KEY;
        }
        for (i = 0; i < subkeys && *status == KPM_OK; i++) {
            char name[41], instanceKey[300];
            /* Reset for every subkey, since RegEnumKeyExA replaces it with the length of the name. */
            DWORD nameLength = sizeof name;
            if (RegEnumKeyExA(key, i, name, &nameLength, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) {
                *status = PORTLIST_QUERY_VALUE;
                break;
            }
            /* root already ends in a backslash, so the two parts join directly. */
            snprintf(instanceKey, sizeof instanceKey, "%s%s", root, name);
            *status = addInstancePort(&numbers, instanceKey, 1);
        }
        /* Reached on errors too, as the loop ends through *status and not by returning. */
        RegCloseKey(key);
    }
    if (*status != KPM_OK)
        return;
    if (!opened) {
        *status = PORTLIST_NO_DRIVER;
        return;
    }
    *status = writeNumbers(&numbers, text, sizeCount);
}

/* Whether name is one of the ';'-separated entries of list. */
static int listHas(const char *list, const char *name, size_t length)
{
    const char *p = list;
    while (*p) {
        const char *end = strchr(p, ';');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        /* Comparing lengths first keeps "COM1" from matching the start of "COM10". Upper and lower
           case differ, which is fine because both lists come from writeNumbers. */
        if (n == length && strncmp(p, name, n) == 0)
            return 1;
        if (!end)
            break;
        p = end + 1;
    }
    return 0;
}

/* Intersects the ports registered for a device with those present now. PORT_ListByDriver is tried
   first and PORT_ListByEnum only when it fails, which includes finding no port. */
void PORT_ListByDevice(unsigned vendor, unsigned product, char *text, unsigned long *sizeCount,
                       unsigned long *status)
{
    char device[1024], present[1024];
    unsigned long deviceCount = sizeof device, presentCount = sizeof present, first;
    const char *p;
    unsigned long used = 0, count = 0;
    PORT_ListByDriver(vendor, product, device, &deviceCount, status);
    if (*status != KPM_OK) {
        first = *status;
        /* The first search may have set this to 0, so the buffer size is restored. */
        deviceCount = sizeof device;
        PORT_ListByEnum(vendor, product, device, &deviceCount, status);
        if (*status != KPM_OK) {
            /* The driver's clear answer that there is no port outranks whatever error the second
               search met. */
            if (first == PORTLIST_NO_PORT)
                *status = PORTLIST_NO_PORT;
            return;
        }
    }
    PORT_ListPresent(present, &presentCount, status);
    if (*status != KPM_OK)
        return;
    for (p = device; *p;) {
        const char *end = strchr(p, ';');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (listHas(present, p, n)) {
            /* The 2 stands for a separator and the terminator. The separator is counted for the
               first entry as well, so "COM3" asks for 6 bytes though it uses 5. */
            if (used + n + 2 > *sizeCount) {
                *status = PORTLIST_MORE_PORTS;
                return;
            }
            /* count is still 0 for the first entry, which therefore gets no separator. */
            if (count++)
                text[used++] = ';';
            memcpy(text + used, p, n);
            used += n;
            text[used] = 0;
        }
        if (!end)
            break;
        p = end + 1;
    }
    *sizeCount = count;
    *status = count ? KPM_OK : PORTLIST_NO_PORT;
}

static int compareText(const void *a, const void *b)
{
    /* qsort passes pointers to the array elements, which are themselves pointers to text. */
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

/* Ports of every known device kind, in ascending text order, once each. */
static unsigned long listAllKinds(char *text, unsigned long size, unsigned long *count)
{
    /* entries points into the rows of all, so each kind needs its own row that stays unchanged
       until the merged text is written. */
    char all[DEVICE_COUNT][1024], *entries[DEVICE_COUNT * 128];
    int entryCount = 0, i;
    size_t k;
    unsigned long used = 0;
    for (k = 0; k < DEVICE_COUNT; k++) {
        unsigned long kindCount = sizeof all[k], status;
        char *p, *next = NULL;
        PORT_ListByDevice(DEVICES[k].vendor, DEVICES[k].product, all[k], &kindCount, &status);
        /* A kind that fails for whatever reason is left out; if all fail, the caller sees only
           PORTLIST_NO_PORT. */
        if (status != KPM_OK)
            continue;
        /* strtok_r replaces the separators with zeros, turning each row into separate strings in
           place. */
        for (p = strtok_r(all[k], ";", &next);
             p && entryCount < (int)(sizeof entries / sizeof entries[0]);
             p = strtok_r(NULL, ";", &next))
            entries[entryCount++] = p;
    }
    if (entryCount == 0)
        return PORTLIST_NO_PORT;
    /* Text order puts COM10 before COM3. It also brings equal names together, which the duplicate
       test below relies on. */
    qsort(entries, (size_t)entryCount, sizeof entries[0], compareText);
    *count = 0;
    for (i = 0; i < entryCount; i++) {
        size_t n = strlen(entries[i]);
        /* Repeats are normal: kinds 0x92 and 0x93 share a product, so their ports are found twice. */
        if (i > 0 && strcmp(entries[i], entries[i - 1]) == 0)
            continue;
        if (used + n + 2 > size)
            return PORTLIST_MORE_PORTS;
        if ((*count)++)
            text[used++] = ';';
        memcpy(text + used, entries[i], n + 1);
        used += n;
    }
    return KPM_OK;
}

/* Kind 1 lists all present ports, kind 2 those of every device in the table, other values one
   table entry. The list is built locally, so text and *sizeCount change only on success. */
void PORT_ListKind(unsigned char kind, char *text, unsigned long *sizeCount,
                   unsigned long *status)
{
    char list[1024] = "";
    /* count goes in as the size of list and comes back as the number of ports. A kind that is not
       in the table keeps the initial PORTLIST_NO_PORT. */
    unsigned long count = sizeof list, result = PORTLIST_NO_PORT;
    size_t k;
    if (kind == 1) {
        PORT_ListPresent(list, &count, &result);
    } else if (kind == 2) {
        result = listAllKinds(list, sizeof list, &count);
    } else {
        for (k = 0; k < DEVICE_COUNT; k++)
            if (DEVICES[k].kind == kind) {
                PORT_ListByDevice(DEVICES[k].vendor, DEVICES[k].product, list, &count, &result);
                break;
            }
    }
    /* Internal codes are moved into the 1300 range by their last digit: 701 becomes 1301. New
       codes therefore need distinct last digits. */
    if (result != KPM_OK) {
        *status = 1300 + result % 10;
        return;
    }
    if (strlen(list) + 1 > *sizeCount) {
        *status = ERROR_FIND_PORT_MORE_PORTS;
        return;
    }
    strcpy(text, list);
    *sizeCount = count;
    *status = KPM_OK;
}

void WINAPI KPM_ListPort(unsigned char kind, char *text, unsigned long *sizeCount,
                         unsigned long *status)
{
    /* The number passed to PP_PARAM_ERROR is the position of the null argument; text is reported
       first if both are null. */
    if (!text || !sizeCount) {
        *status = !text ? PP_PARAM_ERROR(2) : PP_PARAM_ERROR(3);
        return;
    }
    PORT_ListKind(kind, text, sizeCount, status);
}

/* Gives the same ports as KPM_ListPort, but as numbers, one byte per port. *arrayCount is the
   capacity of ports on entry and the number filled in on success. */
void WINAPI KPM_FindPort(unsigned char kind, unsigned char *ports, unsigned long *arrayCount,
                         unsigned long *status)
{
    char list[1024], *p, *next = NULL;
    unsigned long count = sizeof list, i = 0;
    if (!ports || !arrayCount) {
        *status = !ports ? PP_PARAM_ERROR(2) : PP_PARAM_ERROR(3);
        return;
    }
    PORT_ListKind(kind, list, &count, status);
    if (*status != KPM_OK)
        return;
    /* Checked before anything is stored, so a small array is left untouched. With room for 2 and 3
       ports found, the call fails and *arrayCount stays 2. */
    if (*arrayCount < count) {
        *status = ERROR_FIND_PORT_MORE_PORTS;
        return;
    }
    for (p = strtok_r(list, ";", &next); p; p = strtok_r(NULL, ";", &next)) {
        unsigned long parsed;
        /* The parse result is not examined, since the entries were written by writeNumbers as
           "COM" and one to three digits. */
        PORT_ParseName(p, &ports[i++], &parsed);
    }
    *arrayCount = count;
    *status = KPM_OK;
}
