/* A stand-in Java host for the library's Java native bridge: a minimal JNI
 * environment of our own (byte, char, int and long arrays, strings, one
 * pending exception), the DLL loaded from the driver's folder and each
 * method called through libffi by the decorated name the Java naming rule
 * gives it. Commands:
 *   exports                  every method found by its decorated name only
 *   everymethod              every method with distinct arguments against the
 *                            recording library (see checkEveryMethod)
 *   recorded                 the export call the recording library saw last
 *   usbport <pid> <COMn>     a maker's USB device of that kind in the registry
 *   <Method> <argument>...   one argument per Java argument of the method
 * Arguments by kind: number and long in decimal or 0x hexadecimal; byte[]
 * and char[] a text (\xHH escapes, the terminating zero inside the array),
 * "=text" the same printed after the call, "#N" an N-element buffer
 * printed after the call, "-" null, "!" an array
 * the environment cannot lend; byte[]/int[]/long[] out "#" a one-element
 * array printed after the call, "-" null, "!" an empty array; long[]
 * in/out the count in element 0.
 * Output: "<Method> ret=<status> <argument number>=<value>..." and, only
 * when the bridge broke a rule of the environment, " lent=<arrays not
 * handed back> pending=1 copyflag=1 mode=<release mode>". */
#include <windows.h>
#include <ffi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/ppjni.h"

#include "drive_common.h"

#define MAX_ARGS   40
#define LEND_SLACK 4096

/* ---- Java objects of the stand-in ------------------------------------------ */

struct JAVA_OBJECT {
    char type;              /* B byte[], C char[], I int[], J long[], S string, T throwable */
    int length;             /* elements */
    int cannotLend;
    int print;
    unsigned char *data;
};

static struct {
    jthrowable pending;
    int lent;
    int copyFlag;
    int badMode;
} s_env;

static int elementSize(char type)
{
    return type == 'B' || type == 'S' || type == 'T' ? 1 : type == 'C' ? 2
         : type == 'I' ? 4 : 8;
}

static jobject newObject(char type, int length)
{
    jobject o = calloc(1, sizeof *o);
    o->type = type;
    o->length = length;
    o->data = calloc((size_t)length * elementSize(type) + 1, 1);
    return o;
}

static void raise(const char *name)
{
    jobject t = newObject('T', (int)strlen(name));
    memcpy(t->data, name, strlen(name));
    s_env.pending = t;
}

static int inBounds(jarray array, jsize start, jsize length)
{
    if (start < 0 || length < 0 || start + length > array->length) {
        raise("java.lang.ArrayIndexOutOfBoundsException");
        return 0;
    }
    return 1;
}

/* ---- the environment's functions ------------------------------------------ */

static jthrowable JNICALL exceptionOccurred(JNIEnv *env)
{
    (void)env;
    return s_env.pending;
}

static void JNICALL exceptionDescribe(JNIEnv *env)
{
    (void)env;
    if (s_env.pending)
        printf("exception described: %s\n", (char *)s_env.pending->data);
}

static void JNICALL exceptionClear(JNIEnv *env)
{
    (void)env;
    s_env.pending = NULL;
}

static jstring JNICALL newStringUTF(JNIEnv *env, const char *text)
{
    jobject s = newObject('S', (int)strlen(text));
    (void)env;
    memcpy(s->data, text, strlen(text));
    return s;
}

static jsize JNICALL getArrayLength(JNIEnv *env, jarray array)
{
    (void)env;
    return array->length;
}

/* Lends a copy, as a moving collector's VM does; it must come back. */
static void *lend(jarray array, jboolean *isCopy)
{
    size_t size = (size_t)array->length * elementSize(array->type);
    unsigned char *copy;
    if (isCopy)
        s_env.copyFlag = 1;
    if (array->cannotLend) {
        raise("java.lang.OutOfMemoryError");
        return NULL;
    }
    copy = calloc(size + LEND_SLACK, 1);
    memcpy(copy, array->data, size);
    s_env.lent++;
    return copy;
}

static void giveBack(jarray array, void *elements, jint mode)
{
    if (mode != JNI_COPY_BACK_AND_FREE)
        s_env.badMode = mode;
    memcpy(array->data, elements, (size_t)array->length * elementSize(array->type));
    free(elements);
    s_env.lent--;
}

static jbyte *JNICALL getByteArrayElements(JNIEnv *env, jbyteArray array, jboolean *isCopy)
{
    (void)env;
    return lend(array, isCopy);
}

static jchar *JNICALL getCharArrayElements(JNIEnv *env, jcharArray array, jboolean *isCopy)
{
    (void)env;
    return lend(array, isCopy);
}

static void JNICALL releaseByteArrayElements(JNIEnv *env, jbyteArray array, jbyte *elements,
                                             jint mode)
{
    (void)env;
    giveBack(array, elements, mode);
}

static void JNICALL releaseCharArrayElements(JNIEnv *env, jcharArray array, jchar *elements,
                                             jint mode)
{
    (void)env;
    giveBack(array, elements, mode);
}

static void JNICALL getLongArrayRegion(JNIEnv *env, jlongArray array, jsize start, jsize length,
                                       jlong *buffer)
{
    (void)env;
    if (inBounds(array, start, length))
        memcpy(buffer, array->data + start * 8, (size_t)length * 8);
}

static void setRegion(jarray array, jsize start, jsize length, const void *buffer)
{
    int size = elementSize(array->type);
    if (inBounds(array, start, length))
        memcpy(array->data + start * size, buffer, (size_t)length * size);
}

static void JNICALL setByteArrayRegion(JNIEnv *env, jbyteArray array, jsize start, jsize length,
                                       const jbyte *buffer)
{
    (void)env;
    setRegion(array, start, length, buffer);
}

static void JNICALL setIntArrayRegion(JNIEnv *env, jintArray array, jsize start, jsize length,
                                      const jint *buffer)
{
    (void)env;
    setRegion(array, start, length, buffer);
}

static void JNICALL setLongArrayRegion(JNIEnv *env, jlongArray array, jsize start, jsize length,
                                       const jlong *buffer)
{
    (void)env;
    setRegion(array, start, length, buffer);
}

static const JNI_FUNCTIONS s_functions = {
    .ExceptionOccurred = exceptionOccurred,
    .ExceptionDescribe = exceptionDescribe,
    .ExceptionClear = exceptionClear,
    .NewStringUTF = newStringUTF,
    .GetArrayLength = getArrayLength,
    .GetByteArrayElements = getByteArrayElements,
    .GetCharArrayElements = getCharArrayElements,
    .ReleaseByteArrayElements = releaseByteArrayElements,
    .ReleaseCharArrayElements = releaseCharArrayElements,
    .GetLongArrayRegion = getLongArrayRegion,
    .SetByteArrayRegion = setByteArrayRegion,
    .SetIntArrayRegion = setIntArrayRegion,
    .SetLongArrayRegion = setLongArrayRegion,
};
static JNIEnv s_jni = &s_functions;

/* ---- the methods of the Java class ------------------------------------------ */

/* Kinds of the Java arguments: n number, l long, b byte[], c char[],
 * o byte[] out, i int[] out, L long[] out, C long[] in/out. */
static const struct { const char *name, *kinds; } s_methods[] = {
    { "OpenSerial", "b" },
    { "CloseSerial", "" },
    { "PurgeSerial", "" },
    { "GetByteSerial", "lb" },
    { "AliveTest", "" },
    { "CloseSerialCustom", "nnbnnnb" },
    { "ClearDisplay", "" },
    { "SetIdlePrompt", "bb" },
    { "SetProcessPrompt", "b" },
    { "DisplayString", "nb" },
    { "DisplayString_4Lines", "nbbbb" },
    { "DisplayFormattedText", "nnnb" },
    { "DisplayRotating", "nbbbbbbbb" },
    { "IMG_Display", "nnnbn" },
    { "IntelligentMenuGen", "bnnbbbbbbbbbo" },
    { "TransactionCompleted", "" },
    { "LCDBacklight", "n" },
    { "SetLED", "n" },
    { "LCD_Clear", "" },
    { "LCD_DisplayString", "nnnb" },
    { "LCD_Screen", "n" },
    { "GetSerialNumber", "b" },
    { "GetFWInfo", "bbbb" },
    { "GetFWInfoEx", "bbb" },
    { "GetKeyMap", "b" },
    { "GetKeyKSN", "nnb" },
    { "GetRTC", "ob" },
    { "Sound", "nn" },
    { "LockDown", "nnnlb" },
    { "SelStdPerfMode", "n" },
    { "PowerReset", "" },
    { "PowerInfo", "ooo" },
    { "OperationMode_Get", "b" },
    { "LibVersion", "LLL" },
    { "FWInfoGet", "nb" },
    { "RTCGet", "nob" },
    { "SYS_StatusGet", "b" },
    { "BT_PairListManagement", "noc" },
    { "RequestKBDEntry", "nb" },
    { "CapturePINBlock", "nnnnnnnnbnbnbnbnnnbnnnbnnnbnboobb" },
    { "StartPINBlock", "nnnnnnnnbnbnbnbo" },
    { "GetPINBlock", "nnnbnnnbnnnbnboobb" },
    { "ClearPINBlock", "" },
    { "StopPINBlock", "" },
    { "EMVDisplayString", "b" },
    { "EMVTimeStampConfig", "nb" },
    { "CancelEMVTask", "" },
    { "StartGetEMVCard_NB", "nnnbbbb" },
    { "GetEMVCard_NB", "ooooobbbbobobbobLb" },
    { "RestartGetEMVCard_NB", "nnnbbbb" },
    { "GetEMVCard", "nnnbbbbooooobbbbobobbobLb" },
    { "CheckEMVCard", "nbbnnnnnbnbnbnbbboooooobbb" },
    { "FinishEMVCard", "nnnbbobb" },
    { "RemoveCard", "nb" },
    { "ChangeEMVCardPasswordStart", "bbb" },
    { "ChangeEMVCardPasswordFinish", "lbb" },
    { "ChangeEMVCardPasswordStop", "" },
    { "SetEMVTableFile", "b" },
    { "EMVTableLoad_Buffer", "bbbbb" },
    { "EMVEncryptBuffer", "nnbbb" },
    { "OWNER_ModeEnable", "nnbnb" },
    { "OWNER_ChallengeGet", "ibbb" },
    { "OWNER_Activate", "nb" },
    { "EncryptData", "nnbnlbbb" },
    { "ActivateCardReader", "n" },
    { "DisplaySwipeCard", "" },
    { "ReadMagCard", "nbbb" },
    { "ReadMagCard_Start", "n" },
    { "ReadMagCard_Get", "bbb" },
    { "ReadMagCard_Stop", "" },
    { "MSC_Read_Start", "l" },
    { "MSC_Read_Get", "bbb" },
    { "MSC_Read_Stop", "" },
    { "CARD_Tracks_Encrypted_Start", "nnnnnnnb" },
    { "CARD_Tracks_Encrypted_Get", "bbb" },
    { "CARD_Tracks_Encrypted_Stop", "" },
    { "IgnoreCardSwipe", "" },
    { "InitSMC", "no" },
    { "CheckSMC", "no" },
    { "ResetSMC", "nnbb" },
    { "SendSMCDataCmd", "nbooob" },
    { "SMC_ReadTracks", "nbbobb" },
    { "SMC_EMV_TagsGet", "nbbob" },
    { "SMC_EMV_AIDGet", "nob" },
    { "Decrypt_PINBlock_ANSI0", "bbbbob" },
    { "Decrypt_PINBlock_DUKPT", "bbnbbob" },
    { "Decrypt_MSR_ANSI0", "nbbbbb" },
    { "Error_Message_Debug", "l" },
    { "SetLED_Opt", "nn" },
    { "LOG_FreeSpace_Get", "L" },
    { "LOG_Write", "nbn" },
    { "MF_Activate", "co" },
    { "MF_Authenticate", "nncco" },
    { "MF_DataRead", "nnCco" },
    { "MF_DataWrite", "nnCco" },
    { "MF_ValueCommand", "nnnnio" },
    { "MF_BlockConfigGet", "noo" },
    { "MF_BlockConfigSet", "nccno" },
    { "MF_KeyChange", "ncco" },
    { "BT_PairExclusiveGet", "bo" },
    { "BT_PairExclusiveSet", "bo" },
    { "PowerManagement", "n" },
    { "InterfaceConfig", "no" },
    { "PENALTY_ChallengeRequest", "nob" },
    { "PENALTY_ChallengeAnswer", "nb" },
    { "BT_InformationGet", "nnob" },
    { "BT_InformationSet", "nnbob" },
    { "EraseTable", "" },
    { "KBD_FunctionalTest_Start", "n" },
    { "KBD_FunctionalTest_Get", "o" },
    { "KBD_FunctionalTest_Stop", "" },
    { "FS_Write", "bb" },
    { "FS_UpdateDevice", "b" },
    { "GetHashes", "nb" },
    { "GetInfo", "nbbbbbb" },
    { "FindPort", "nbC" },
    { "ListPort", "nbC" },
};

static int methodIndex(const char *name)
{
    int i;
    for (i = 0; i < (int)(sizeof s_methods / sizeof s_methods[0]); i++)
        if (strcmp(s_methods[i].name, name) == 0)
            return i;
    return -1;
}

/* The Java naming rule: "_" becomes "_1"; stdcall adds the stack bytes. */
static void decoratedName(const char *method, const char *kinds, char *out, size_t size)
{
    size_t n = (size_t)snprintf(out, size, "_Java_halvex_pinpad_HPPNative_");
    int bytes = 8;
    for (; *method && n + 3 < size; method++) {
        out[n++] = *method;
        if (*method == '_')
            out[n++] = '1';
    }
    for (; *kinds; kinds++)
        bytes += *kinds == 'l' ? 8 : 4;
    snprintf(out + n, size - n, "@%d", bytes);
}

static void checkExports(HMODULE dll)
{
    char decorated[160], *plain;
    int i, count = (int)(sizeof s_methods / sizeof s_methods[0]), missing = 0, undecorated = 0;
    for (i = 0; i < count; i++) {
        decoratedName(s_methods[i].name, s_methods[i].kinds, decorated, sizeof decorated);
        if (!GetProcAddress(dll, decorated)) {
            printf("missing %s\n", decorated);
            missing++;
        }
        plain = decorated + 1;
        *strchr(plain, '@') = 0;
        if (GetProcAddress(dll, plain)) {
            printf("undecorated %s\n", plain);
            undecorated++;
        }
    }
    printf("exports count=%d missing=%d undecorated=%d\n", count, missing, undecorated);
}

/* ---- arguments -------------------------------------------------------------- */

typedef struct ARGUMENT {
    char kind;
    jint number;
    jlong wide;
    jobject array;
} ARGUMENT;

static jobject textArray(char type, const char *arg)
{
    unsigned char text[4096];
    unsigned long n = DRIVE_Unescape(arg, text, sizeof text);
    jobject array = newObject(type, type == 'B' ? (int)n + 1 : (int)(n + 2) / 2);
    memcpy(array->data, text, n);
    return array;
}

static jobject bufferArgument(char type, const char *arg)
{
    jobject array;
    if (strcmp(arg, "-") == 0)
        return NULL;
    if (strcmp(arg, "!") == 0) {
        array = newObject(type, 16);
        array->cannotLend = 1;
        return array;
    }
    if (arg[0] == '#') {
        array = newObject(type, atoi(arg + 1));
        array->print = 1;
        return array;
    }
    if (arg[0] == '=') {
        array = textArray(type, arg + 1);
        array->print = 1;
        return array;
    }
    return textArray(type, arg);
}

static jobject outArgument(char type, const char *arg)
{
    jobject array;
    if (strcmp(arg, "-") == 0)
        return NULL;
    array = newObject(type, strcmp(arg, "!") == 0 ? 0 : 1);
    array->print = 1;
    return array;
}

static void parseArgument(char kind, const char *arg, ARGUMENT *out)
{
    memset(out, 0, sizeof *out);
    out->kind = kind;
    switch (kind) {
    case 'n': out->number = (jint)strtoll(arg, NULL, 0); break;
    case 'l': out->wide = (jlong)strtoull(arg, NULL, 0); break;
    case 'b': out->array = bufferArgument('B', arg); break;
    case 'c': out->array = bufferArgument('C', arg); break;
    case 'o': out->array = outArgument('B', arg); break;
    case 'i': out->array = outArgument('I', arg); break;
    case 'L': out->array = outArgument('J', arg); break;
    case 'C':
        if (strcmp(arg, "-") != 0) {
            jlong count = strtoll(arg, NULL, 0);
            out->array = newObject('J', 1);
            memcpy(out->array->data, &count, 8);
            out->array->print = 1;
        }
        break;
    }
}

static void printArray(int position, jobject array)
{
    int i;
    if (!array || !array->print)
        return;
    printf(" %d=", position);
    if (array->length == 0) {
        printf("(empty)");
    } else if (array->type == 'B' && array->length == 1) {
        printf("%d", (signed char)array->data[0]);
    } else if (array->type == 'I') {
        printf("%ld", (long)*(jint *)array->data);
    } else if (array->type == 'J') {
        printf("%lld", (long long)*(jlong *)array->data);
    } else {
        size_t bytes = (size_t)array->length * elementSize(array->type);
        for (i = 0; i < (int)bytes && array->data[i]; i++)
            ;
        DRIVE_PrintBytes(array->data, (unsigned long)i);
    }
}

static void printBrokenRules(void)
{
    if (s_env.lent)
        printf(" lent=%d", s_env.lent);
    if (s_env.pending)
        printf(" pending=1");
    if (s_env.copyFlag)
        printf(" copyflag=1");
    if (s_env.badMode)
        printf(" mode=%d", s_env.badMode);
}

/* ---- calling a method ---------------------------------------------------------- */

/* Calls a method through libffi with its parsed arguments; a method that
 * returns a text gives it in *text, the others their status. */
static void invokeMethod(int index, ARGUMENT *arguments, jlong *status, jstring *text)
{
    const char *kinds = s_methods[index].kinds;
    int count = (int)strlen(kinds), i;
    char name[160];
    ffi_type *types[MAX_ARGS + 2];
    void *values[MAX_ARGS + 2];
    JNIEnv *env = &s_jni;
    jclass cls = NULL;
    int returnsText = strcmp(s_methods[index].name, "Error_Message_Debug") == 0;
    ffi_cif cif;
    memset(&s_env, 0, sizeof s_env);
    *status = -1;
    *text = NULL;
    types[0] = &ffi_type_pointer;
    values[0] = &env;
    types[1] = &ffi_type_pointer;
    values[1] = &cls;
    for (i = 0; i < count; i++) {
        types[i + 2] = kinds[i] == 'n' ? &ffi_type_sint32
                     : kinds[i] == 'l' ? &ffi_type_sint64 : &ffi_type_pointer;
        values[i + 2] = kinds[i] == 'n' ? (void *)&arguments[i].number
                      : kinds[i] == 'l' ? (void *)&arguments[i].wide
                      : (void *)&arguments[i].array;
    }
    decoratedName(s_methods[index].name, kinds, name, sizeof name);
    if (ffi_prep_cif(&cif, FFI_STDCALL, (unsigned)count + 2,
                     returnsText ? &ffi_type_pointer : &ffi_type_sint64, types) != FFI_OK) {
        printf("%s ffi=failed\n", s_methods[index].name);
        return;
    }
    ffi_call(&cif, FFI_FN(DRIVE_Export(name)), returnsText ? (void *)text : (void *)status,
             values);
}

static void callMethod(int index, char **args)
{
    const char *kinds = s_methods[index].kinds;
    int count = (int)strlen(kinds), i;
    ARGUMENT arguments[MAX_ARGS];
    jlong status;
    jstring text;
    for (i = 0; i < count; i++)
        parseArgument(kinds[i], args[i], &arguments[i]);
    invokeMethod(index, arguments, &status, &text);
    if (strcmp(s_methods[index].name, "Error_Message_Debug") == 0)
        printf("%s text=%s", s_methods[index].name, text ? (char *)text->data : "(null)");
    else
        printf("%s ret=%lld", s_methods[index].name, (long long)status);
    for (i = 0; i < count; i++)
        printArray(i + 1, arguments[i].array);
    printBrokenRules();
    printf("\n");
}

/* ---- every method against the recording library -------------------------------- */

/* With the recording stand-in of the library (bridge_record.c): every
 * method is called with a value of its own in each argument (number n:
 * 100 + n, long n: 5 x 2^32 + 100 + n, text n: "b<n>" or "c<n>", outputs
 * and counts in/out 100 + n), and the line the export recorded must show
 * them in the Java order; outputs must come back with the export's values
 * ('A' + n - 1 for a byte, 1000 + n for a number). Methods whose export
 * takes other arguments than their own have their recorded line here. */
static const struct { const char *method, *line; } s_otherCalls[] = {
    { "CloseSerial", "KPM_CloseSerialCustom 0 0 null 0 0 0 null" },
    { "LibVersion", "" },
    { "ResetSMC", "KPM_ResetSMC 101 '' 'b3' 'b4'" },
    { "Error_Message_Debug", "KPM_ErrorNameTable 101 ''" },
    { "GetHashes", "DEV_GetHashes 101 'b2'" },
    { "GetInfo", "KPM_GetInfo 101 ''" },
};

static void append(char *line, size_t size, const char *format, long long value)
{
    size_t n = strlen(line);
    snprintf(line + n, size - n, format, value);
}

/* The line the export records when the method passes its arguments in order. */
static void wantedLine(int index, char *line, size_t size)
{
    const char *kinds = s_methods[index].kinds;
    int i;
    for (i = 0; i < (int)(sizeof s_otherCalls / sizeof s_otherCalls[0]); i++)
        if (strcmp(s_otherCalls[i].method, s_methods[index].name) == 0) {
            snprintf(line, size, "%s", s_otherCalls[i].line);
            return;
        }
    snprintf(line, size, "KPM_%s", s_methods[index].name);
    for (i = 0; kinds[i]; i++) {
        int n = i + 1;
        switch (kinds[i]) {
        case 'n': case 'l': case 'C': append(line, size, " %lld", 100 + n); break;
        case 'b': append(line, size, " 'b%lld'", n); break;
        case 'c': append(line, size, " 'c%lld'", n); break;
        case 'o': append(line, size, " ''", 0); break;
        case 'i': case 'L': append(line, size, " %lld", 0); break;
        }
    }
}

static void distinctArgument(char kind, int n, ARGUMENT *out)
{
    char text[32];
    switch (kind) {
    case 'n': case 'C': snprintf(text, sizeof text, "%d", 100 + n); break;
    case 'l': snprintf(text, sizeof text, "0x5%08X", 100 + n); break;
    case 'b': case 'c': snprintf(text, sizeof text, "%c%d", kind, n); break;
    default: snprintf(text, sizeof text, "#"); break;
    }
    parseArgument(kind, text, out);
    /* A byte output holding a value of its own: lent as a text instead of
     * taken through a local, it would reach the export as "o". */
    if (kind == 'o')
        out->array->data[0] = 'o';
}

/* The value an output must carry back, or -1 for an argument that is none. */
static long long wantedOutput(char kind, int n)
{
    return kind == 'o' ? 'A' + n - 1 : kind == 'i' || kind == 'L' || kind == 'C' ? 1000 + n : -1;
}

static long long outputValue(jobject array)
{
    return array->type == 'B' ? (long long)array->data[0]
         : array->type == 'I' ? (long long)*(jint *)array->data : (long long)*(jlong *)array->data;
}

/* 1 when the method's arguments reached its export in order and came back. */
static int checkMethod(int index, const char *(__stdcall *recorded)(void))
{
    const char *kinds = s_methods[index].kinds, *name = s_methods[index].name;
    ARGUMENT arguments[MAX_ARGS];
    char want[1024], got[1024];
    int i, ok = 1, ordinary = 1;
    jlong status;
    jstring text;
    for (i = 0; kinds[i]; i++)
        distinctArgument(kinds[i], i + 1, &arguments[i]);
    wantedLine(index, want, sizeof want);
    for (i = 0; i < (int)(sizeof s_otherCalls / sizeof s_otherCalls[0]); i++)
        if (strcmp(s_otherCalls[i].method, name) == 0)
            ordinary = 0;
    ((char *)recorded())[0] = 0;   /* no earlier call's line */
    invokeMethod(index, arguments, &status, &text);
    snprintf(got, sizeof got, "%s", recorded());
    if (strcmp(got, want) != 0) {
        printf("MISMATCH %s: export got [%s], want [%s]\n", name, got, want);
        ok = 0;
    }
    if (strcmp(name, "Error_Message_Debug") != 0 && strcmp(name, "LibVersion") != 0
        && status != 4242) {
        printf("MISMATCH %s: ret=%lld, want the export's 4242\n", name, (long long)status);
        ok = 0;
    }
    for (i = 0; ordinary && kinds[i]; i++) {
        long long value = wantedOutput(kinds[i], i + 1);
        if (value >= 0 && outputValue(arguments[i].array) != value) {
            printf("MISMATCH %s: output %d=%lld, want %lld\n", name, i + 1,
                   outputValue(arguments[i].array), value);
            ok = 0;
        }
    }
    if (s_env.lent || s_env.pending || s_env.badMode) {
        printf("MISMATCH %s: arrays not handed back as the environment asks\n", name);
        ok = 0;
    }
    return ok;
}

/* The export call the recording library saw last. */
static void printRecorded(HMODULE dll)
{
    const char *(__stdcall *recorded)(void) =
        (const char *(__stdcall *)(void))(void (*)(void))GetProcAddress(dll, "RECORD_Text");
    printf("recorded %s\n", recorded ? recorded() : "(not the recording library)");
}

static void checkEveryMethod(HMODULE dll)
{
    const char *(__stdcall *recorded)(void) =
        (const char *(__stdcall *)(void))(void (*)(void))GetProcAddress(dll, "RECORD_Text");
    int i, count = (int)(sizeof s_methods / sizeof s_methods[0]), bad = 0;
    if (!recorded) {
        printf("everymethod needs the recording library\n");
        return;
    }
    for (i = 0; i < count; i++)
        bad += !checkMethod(i, recorded);
    printf("everymethod methods=%d mismatched=%d\n", count, bad);
}

/* A device of the maker's USB kind pid (four hex digits) on a present
 * port, as the USB serial driver enumerates it in the registry. */
static void registerUsbPort(const char *pid, const char *port)
{
    char instance[64], key[160];
    HKEY k;
    DWORD one = 1;
    LONG r;
    snprintf(instance, sizeof instance, "USB\\VID_2D5A&PID_%s\\JAVA1", pid);
    snprintf(key, sizeof key, "SYSTEM\\CurrentControlSet\\Enum\\%s\\Device Parameters",
             instance);
    r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_WRITE, NULL, &k, NULL);
    if (r == ERROR_SUCCESS) {
        r = RegSetValueExA(k, "PortName", 0, REG_SZ, (const BYTE *)port, (DWORD)strlen(port) + 1);
        RegCloseKey(k);
    }
    if (r == ERROR_SUCCESS)
        r = RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\services\\halvex_usbcdc\\Enum", 0,
                            NULL, 0, KEY_WRITE, NULL, &k, NULL);
    if (r == ERROR_SUCCESS) {
        r = RegSetValueExA(k, "Count", 0, REG_DWORD, (const BYTE *)&one, sizeof one);
        if (r == ERROR_SUCCESS)
            r = RegSetValueExA(k, "0", 0, REG_SZ, (const BYTE *)instance,
                               (DWORD)strlen(instance) + 1);
        RegCloseKey(k);
    }
    if (r == ERROR_SUCCESS)
        r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, NULL, 0,
                            KEY_WRITE, NULL, &k, NULL);
    if (r == ERROR_SUCCESS) {
        r = RegSetValueExA(k, "\\Device\\JavaSerial", 0, REG_SZ, (const BYTE *)port,
                           (DWORD)strlen(port) + 1);
        RegCloseKey(k);
    }
    printf("usbport status=%ld\n", (long)r);
}

static int arity(const char *command)
{
    int index = methodIndex(command);
    if (strcmp(command, "exports") == 0 || strcmp(command, "everymethod") == 0
        || strcmp(command, "recorded") == 0)
        return 0;
    if (strcmp(command, "usbport") == 0)
        return 2;
    return index < 0 ? -1 : (int)strlen(s_methods[index].kinds);
}

static HMODULE s_dll;

static void run(const char *command, char **args)
{
    if (strcmp(command, "exports") == 0)
        checkExports(s_dll);
    else if (strcmp(command, "everymethod") == 0)
        checkEveryMethod(s_dll);
    else if (strcmp(command, "recorded") == 0)
        printRecorded(s_dll);
    else if (strcmp(command, "usbport") == 0)
        registerUsbPort(args[0], args[1]);
    else
        callMethod(methodIndex(command), args);
}

int main(int argc, char **argv)
{
    /* The library reads its trace switches when it is loaded. */
    if (!GetEnvironmentVariableA("HPINPAD_TRACE", NULL, 0))
        SetEnvironmentVariableA("HPINPAD_TRACE", "0123;C:\\trace\\");
    if (!(s_dll = DRIVE_LoadBeside("hpinpad.dll"))) {
        printf("load status=1\n");
        return 2;
    }
    return DRIVE_RunCommands(argc, argv, arity, run);
}
