/* Java native bridge: the static native methods of halvex.pinpad.HPPNative.
 * Each converts its Java arguments into the arguments of one export, calls
 * it, hands the Java arrays back and returns the export's status. The
 * device work and every check belong to the exports; the bridge keeps no
 * state of its own. */
#include <windows.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/ppdevinfo.h"
#include "pinpad/ppjni.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Builds the name the Java VM looks up: "Java_", the package and class with dots turned into
   underscores, then the method. JNI spells an underscore inside a Java name as "_1", so LCD_1Clear
   binds to the Java method LCD_Clear, and DisplayString_14Lines to DisplayString_4Lines, not to a
   name with 14 in it. A misspelt name still compiles and fails only when Java first calls the
   method. */
#define JAVA(method) jlong JNICALL Java_halvex_pinpad_HPPNative_##method
/* The body of a method that only forwards: the export's call, which finds
 * the bridge's state as "call" and writes its status into call.status. */
#define FORWARD(exportCall) \
    { BRIDGE_CALL call; bridgeBegin(&call, env, cls); exportCall; return bridgeEnd(&call); }

/* The most Java arrays one method takes (GetEMVCard). */
#define BRIDGE_ARRAYS 32
/* Equals the end of the last field that GetInfo cuts out: offset 85 plus length 21 is 106. The
   constant and that field table must change together. */
#define INFO_RECORD   106
/* Room for one status name with its terminator. KPM_ErrorNameTable is given the buffer without its
   size, so the longest name it can write has to fit in here. */
#define STATUS_NAME   128

/* The kind decides both how an array is prepared and how handBack returns it. The first two kinds
   lend the array's elements to the export; the other four give it the slot's local instead. A new
   kind needs its own case in handBack, or its result would never reach Java. */
typedef enum { ARRAY_BYTES, ARRAY_CHARS, ARRAY_BYTE_OUT, ARRAY_INT_OUT, ARRAY_LONG_OUT,
               /* Differs from ARRAY_LONG_OUT in two ways: element 0 is also read before the call,
                  and the value goes back to Java as unsigned. */
               ARRAY_COUNT_IN_OUT } ARRAY_KIND;

/* One Java array of the call: the elements lent to the export, or the
 * local the export writes and element 0 receives afterwards. */
typedef struct BRIDGE_ARRAY {
    /* Tells handBack which member of the slot holds the result: elements for the lent kinds, one
       member of local for the others. */
    ARRAY_KIND kind;
    /* Null is possible only for the kinds that use local, since a lent array gets its slot after
       the loan has succeeded. The reference belongs to the running native call, so it must not be
       kept beyond it. */
    jarray array;
    /* The pointer JNI gave for a lent array, which has to be passed back unchanged when the array
       is released. It stays NULL for the kinds that use local. */
    void *elements;
    /* All members share one address, so a pointer to local serves whichever type the export
       writes. It starts as zero, and an export that writes nothing therefore delivers 0 to Java,
       except for a count, which returns the value passed in. */
    union { unsigned char byte; unsigned short word; long number; unsigned long count; } local;
} BRIDGE_ARRAY;

/* Lives on the stack of one native method, so calls running in different Java threads share
   nothing here. The order is fixed: bridgeBegin, then the helpers that lend arrays while the
   export's arguments are built, then the export, then bridgeEnd. The struct must not be copied or
   moved in between, because exports hold addresses inside its slots and of its status. */
typedef struct BRIDGE_CALL {
    /* A JNIEnv pointer is valid only in the thread it was given to, so it is kept for this one
       call and not in a global. */
    JNIEnv *env;
    /* Begins as 0 and is filled by the export through the address passed as its last argument.
       bridgeEnd returns whatever stands here. */
    unsigned long status;
    /* Both the index of the next free slot and the number of slots bridgeEnd must hand back. */
    int used;
    /* GetEMVCard fills 22 of these slots: 4 input texts, then 18 result arrays. take makes no
       bound check, so a method with more than 32 arrays needs BRIDGE_ARRAYS raised first. */
    BRIDGE_ARRAY arrays[BRIDGE_ARRAYS];
} BRIDGE_CALL;

/* Must run before bytes, chars or an out helper is used, since those read call->env and count on
   used being 0. The class argument comes with static native methods and has no use here. */
static void bridgeBegin(BRIDGE_CALL *call, JNIEnv *env, jclass cls)
{
    (void)cls;
    /* Clears the status, the slot count and each local in one step; without it an output the
       export leaves alone would give Java stack contents. The environment is stored after this, as
       the clearing would wipe it. */
    memset(call, 0, sizeof *call);
    call->env = env;
}

/* Slots are filled in the order the compiler evaluates the export's arguments, which C leaves
   open. That does no harm, because each slot carries its own array and kind and nothing depends on
   its position. */
static BRIDGE_ARRAY *take(BRIDGE_CALL *call, ARRAY_KIND kind, jarray array)
{
    /* The slot's address stays good until the native method returns, so the out helpers can pass a
       pointer into it to the export. */
    BRIDGE_ARRAY *slot = &call->arrays[call->used++];
    slot->kind = kind;
    slot->array = array;
    return slot;
}

/* A byte array lent as the export's text or buffer. A null array, or one
 * the Java side cannot lend, reaches the export as a null pointer. */
static void *bytes(BRIDGE_CALL *call, jbyteArray array)
{
    /* The VM may lend its own memory or a copy. The last argument, which could report which, is
       NULL because the release in handBack serves both cases. */
    jbyte *elements = array ? (*call->env)->GetByteArrayElements(call->env, array, NULL) : NULL;
    /* Only a successful loan gets a slot, so each loan is matched by one release and a null array
       by none. If Java passes the same array twice it is lent and released twice; where the VM
       lent copies, the one released last decides the final contents. */
    if (elements)
        take(call, ARRAY_BYTES, array)->elements = elements;
    /* The pointer carries no length. Where a method has no length argument, the export cannot
       learn the array's size from the bridge, so the Java caller must supply an array large enough
       for what the export writes. */
    return elements;
}

/* A char array: its 16-bit element memory is the export's byte buffer. */
static void *chars(BRIDGE_CALL *call, jcharArray array)
{
    /* Nothing is converted: a char array of n elements offers 2n bytes, and two neighbouring bytes
       share one element. On little-endian Windows the bytes 0x41, 0x42 written by the export
       appear in Java as the single char 0x4241, so the Java side has to split each element, low
       half first. */
    jchar *elements = array ? (*call->env)->GetCharArrayElements(call->env, array, NULL) : NULL;
    /* The kind must be ARRAY_CHARS and not ARRAY_BYTES, since JNI requires the release function
       that matches the element type. */
    if (elements)
        take(call, ARRAY_CHARS, array)->elements = elements;
    return elements;
}

/* Unlike bytes, this takes a slot even for a null array and returns a usable pointer in every
   case. The export can write its result without the bridge knowing whether Java wants it; handBack
   drops it if there is no array. ResetSMC relies on this. */
static void *byteOut(BRIDGE_CALL *call, jbyteArray array)
{
    return &take(call, ARRAY_BYTE_OUT, array)->local;
}

/* The export's integer lands in local and is read back as a signed 32-bit value, the width of a
   Java int, so a negative result keeps its sign. */
static void *intOut(BRIDGE_CALL *call, jintArray array)
{
    return &take(call, ARRAY_INT_OUT, array)->local;
}

/* The result is treated as signed: long has 32 bits on Windows, and handBack widens it with its
   sign, so the bits 0xFFFFFFFF reach Java as -1. Use countInOut where such a value should arrive
   as 4294967295. */
static void *longOut(BRIDGE_CALL *call, jlongArray array)
{
    return &take(call, ARRAY_LONG_OUT, array)->local;
}

/* Element 0 is the count passed in; it receives the count written back. */
static void *countInOut(BRIDGE_CALL *call, jlongArray array)
{
    /* The slot is taken even for a null array, so the export gets a valid pointer to a count of 0
       and not a null pointer. */
    BRIDGE_ARRAY *slot = take(call, ARRAY_COUNT_IN_OUT, array);
    /* Stays 0 when there is no array to read from, which the export then sees as the count passed
       in. */
    jlong count = 0;
    if (array)
        (*call->env)->GetLongArrayRegion(call->env, array, 0, 1, &count);
    /* Only the low 32 bits are kept, the width of unsigned long on Windows: 4294967297 becomes 1,
       and -1 becomes 4294967295. */
    slot->local.count = (unsigned long)(uint32_t)count;
    return &slot->local;
}

/* Java has no unsigned 32-bit type, so such arguments are declared long and cut down here. Values
   from 0 to 4294967295 pass unchanged; a larger one wraps without an error, for example 5000000000
   to 705032704. */
static unsigned long low32(jlong value)
{
    return (unsigned long)(uint32_t)value;
}

/* A null array means the caller does not want the value. An array of length 0 makes JNI raise an
   index exception, so whoever uses this has to call clearException before returning to Java. */
static void storeLong(JNIEnv *env, jlongArray array, jlong value)
{
    if (array)
        (*env)->SetLongArrayRegion(env, array, 0, 1, &value);
}

/* Runs once for each slot, after the export has returned. For the lent kinds it ends the loan; for
   the others it moves one value from the slot into element 0 and leaves the rest of the Java array
   as it was. */
static void handBack(JNIEnv *env, BRIDGE_ARRAY *slot)
{
    /* Java bytes are signed, so an unsigned result above 127 arrives negative: 200 becomes -56.
       The Java side gets the original back by masking with 0xFF. */
    jbyte byte = (jbyte)slot->local.byte;
    /* The region functions take the address of a value of the exact Java type, hence these typed
       copies. They are made for every kind but used only by the byte and int cases. */
    jint number = (jint)slot->local.number;
    switch (slot->kind) {
    /* What the export wrote into the lent memory becomes certain to be visible in the Java array
       here. The loan ends with it, so an export must not keep the pointer for use after its call.
       Input texts take the same path as result buffers. */
    case ARRAY_BYTES:
        (*env)->ReleaseByteArrayElements(env, slot->array, slot->elements,
                                         JNI_COPY_BACK_AND_FREE);
        break;
    /* Same as for bytes, with the release function for 16-bit elements; this difference is why
       there are two lent kinds. */
    case ARRAY_CHARS:
        (*env)->ReleaseCharArrayElements(env, slot->array, slot->elements,
                                         JNI_COPY_BACK_AND_FREE);
        break;
    /* One byte goes to element 0, even if the Java array is longer. */
    case ARRAY_BYTE_OUT:
        /* Without this test a null array, which byteOut allows, would be passed to a JNI function
           that needs a real one. */
        if (slot->array)
            (*env)->SetByteArrayRegion(env, slot->array, 0, 1, &byte);
        break;
    /* The int is taken from the signed long member of local, which has the same 32 bits on
       Windows. */
    case ARRAY_INT_OUT:
        if (slot->array)
            (*env)->SetIntArrayRegion(env, slot->array, 0, 1, &number);
        break;
    /* Widened with its sign; the null test is made in storeLong. */
    case ARRAY_LONG_OUT:
        storeLong(env, slot->array, (jlong)slot->local.number);
        break;
    /* Widened as unsigned, so a count of 0x80000000 arrives as 2147483648 and not as a negative
       number. */
    case ARRAY_COUNT_IN_OUT:
        storeLong(env, slot->array, (jlong)slot->local.count);
        break;
    }
}

/* No method returns to Java with an exception pending from the array
 * operations: it is described and cleared, never rethrown. */
static void clearException(JNIEnv *env)
{
    /* An exception can be pending after a loan the VM could not make, or after storing into an
       array with no element 0. Java then sees only the export's status: with an empty result array
       the call may report success while the result itself is lost. The description printed first
       is the sole trace of this. */
    if ((*env)->ExceptionOccurred(env)) {
        (*env)->ExceptionDescribe(env);
        (*env)->ExceptionClear(env);
    }
}

/* The counterpart of bridgeBegin, and the last step of each method that uses a BRIDGE_CALL.
   Leaving a method without it would keep arrays lent and lose the results held in the slots.
   Pointers obtained from the helpers must not be used afterwards. */
static jlong bridgeEnd(BRIDGE_CALL *call)
{
    int i;
    /* Arrays are handed back whatever the status is, so a failed export also updates the Java
       arrays: lent buffers with what was written so far, locals with their value or 0. */
    for (i = 0; i < call->used; i++)
        handBack(call->env, &call->arrays[i]);
    /* Has to follow the loop, because storing the results can itself raise an exception. */
    clearException(call->env);
    /* The status is widened as unsigned, so codes with the top bit set stay positive: 0xFFFFFFFF
       becomes 4294967295. Passing that number back to Error_Message_Debug gives the same code
       again through low32. */
    return (jlong)(uint32_t)call->status;
}

/* Copies one field of the information record into a Java array, never
 * past the array's end. */
static void copyField(JNIEnv *env, jbyteArray array, const unsigned char *field, jsize length)
{
    /* A null array skips the field. The test comes before the length is asked for, since that
       needs a real array. */
    jsize room;
    if (!array)
        return;
    /* Asking for the room first avoids the index exception JNI raises for a region that does not
       fit, which would store nothing at all. A 21-byte field put into a 16-byte array keeps its
       first 16 bytes; in a 30-byte array it fills elements 0 to 20 and leaves the others
       unchanged. No terminator is added. */
    room = (*env)->GetArrayLength(env, array);
    (*env)->SetByteArrayRegion(env, array, 0, length < room ? length : room,
                               (const jbyte *)field);
}

/* ---- methods, in the order of the Java class ---------------------------- */

JAVA(OpenSerial)(JNIEnv *env, jclass cls, jbyteArray port)
FORWARD(KPM_OpenSerial(bytes(&call, port), &call.status))

/* The plain close: traced under the close's own name around the custom
 * close with nothing to show. */
JAVA(CloseSerial)(JNIEnv *env, jclass cls)
{
    /* Written out because FORWARD has room for one call, and here the export stands between two
       trace entries. */
    BRIDGE_CALL call;
    bridgeBegin(&call, env, cls);
    /* The name is given as text, since the export called next is a different one; __LINE__ refers
       to this file. */
    TRACE_Write(1, "KPM_CloseSerial", __LINE__, "IN");
    /* No Java array takes part, so no slot is used and only the status comes back. */
    KPM_CloseSerialCustom(0, 0, NULL, 0, 0, 0, NULL, &call.status);
    /* Written whether the close worked or not; the status is not looked at before it is returned. */
    TRACE_Write(1, "KPM_CloseSerial", __LINE__, "OUT");
    return bridgeEnd(&call);
}

/* The shortest path through FORWARD: no slot is taken, so bridgeEnd has nothing to hand back and
   returns the status. The macro uses the names env and cls from the parameter list and declares
   call itself, so a forwarding method must name its parameters that way and have none named call. */
JAVA(PurgeSerial)(JNIEnv *env, jclass cls)
FORWARD(KPM_PurgeSerial(&call.status))

JAVA(GetByteSerial)(JNIEnv *env, jclass cls, jlong timeout, jbyteArray byte)
FORWARD(KPM_GetByteSerial(low32(timeout), bytes(&call, byte), &call.status))

JAVA(AliveTest)(JNIEnv *env, jclass cls)
FORWARD(KPM_AliveTest(&call.status))

JAVA(CloseSerialCustom)(JNIEnv *env, jclass cls, jint backlight, jint type, jbyteArray text,
                        jint imageLength, jint x, jint y, jbyteArray width)
FORWARD(KPM_CloseSerialCustom(backlight, type, bytes(&call, text), imageLength, x, y,
                              bytes(&call, width), &call.status))

JAVA(ClearDisplay)(JNIEnv *env, jclass cls)
FORWARD(KPM_ClearDisplay(&call.status))

JAVA(SetIdlePrompt)(JNIEnv *env, jclass cls, jbyteArray line1, jbyteArray line2)
FORWARD(KPM_SetIdlePrompt(bytes(&call, line1), bytes(&call, line2), &call.status))

JAVA(SetProcessPrompt)(JNIEnv *env, jclass cls, jbyteArray text)
FORWARD(KPM_SetProcessPrompt(bytes(&call, text), &call.status))

JAVA(DisplayString)(JNIEnv *env, jclass cls, jint line, jbyteArray text)
FORWARD(KPM_DisplayString(line, bytes(&call, text), &call.status))

JAVA(DisplayString_14Lines)(JNIEnv *env, jclass cls, jint seconds, jbyteArray line1,
                            jbyteArray line2, jbyteArray line3, jbyteArray line4)
FORWARD(KPM_DisplayString_4Lines(seconds, bytes(&call, line1), bytes(&call, line2),
                                 bytes(&call, line3), bytes(&call, line4), &call.status))

JAVA(DisplayFormattedText)(JNIEnv *env, jclass cls, jint flag, jint p, jint q, jbyteArray text)
FORWARD(KPM_DisplayFormattedText(flag, p, q, bytes(&call, text), &call.status))

JAVA(DisplayRotating)(JNIEnv *env, jclass cls, jint count, jbyteArray m1, jbyteArray m2,
                      jbyteArray m3, jbyteArray m4, jbyteArray m5, jbyteArray m6, jbyteArray m7,
                      jbyteArray m8)
FORWARD(KPM_DisplayRotating(count, bytes(&call, m1), bytes(&call, m2), bytes(&call, m3),
                            bytes(&call, m4), bytes(&call, m5), bytes(&call, m6), bytes(&call, m7),
                            bytes(&call, m8), &call.status))

JAVA(IMG_1Display)(JNIEnv *env, jclass cls, jint x, jint y, jint width, jbyteArray image,
                   jint length)
FORWARD(KPM_IMG_Display(x, y, width, bytes(&call, image), length, &call.status))

JAVA(IntelligentMenuGen)(JNIEnv *env, jclass cls, jbyteArray title, jint count, jint flag,
                         jbyteArray i1, jbyteArray i2, jbyteArray i3, jbyteArray i4, jbyteArray i5,
                         jbyteArray i6, jbyteArray i7, jbyteArray i8, jbyteArray i9,
                         jbyteArray choice)
FORWARD(KPM_IntelligentMenuGen(bytes(&call, title), count, flag, bytes(&call, i1), bytes(&call, i2),
                               bytes(&call, i3), bytes(&call, i4), bytes(&call, i5),
                               bytes(&call, i6), bytes(&call, i7), bytes(&call, i8),
                               bytes(&call, i9), byteOut(&call, choice), &call.status))

JAVA(TransactionCompleted)(JNIEnv *env, jclass cls)
FORWARD(KPM_TransactionCompleted(&call.status))

JAVA(LCDBacklight)(JNIEnv *env, jclass cls, jint on)
FORWARD(KPM_LCDBacklight(on, &call.status))

JAVA(SetLED)(JNIEnv *env, jclass cls, jint on)
FORWARD(KPM_SetLED(on, &call.status))

JAVA(LCD_1Clear)(JNIEnv *env, jclass cls)
FORWARD(KPM_LCD_Clear(&call.status))

JAVA(LCD_1DisplayString)(JNIEnv *env, jclass cls, jint x, jint y, jint font, jbyteArray text)
FORWARD(KPM_LCD_DisplayString(x, y, font, bytes(&call, text), &call.status))

JAVA(LCD_1Screen)(JNIEnv *env, jclass cls, jint value)
FORWARD(KPM_LCD_Screen(value, &call.status))

JAVA(GetSerialNumber)(JNIEnv *env, jclass cls, jbyteArray serial)
FORWARD(KPM_GetSerialNumber(bytes(&call, serial), &call.status))

JAVA(GetFWInfo)(JNIEnv *env, jclass cls, jbyteArray serial, jbyteArray model, jbyteArray version,
                jbyteArray extra)
FORWARD(KPM_GetFWInfo(bytes(&call, serial), bytes(&call, model), bytes(&call, version),
                      bytes(&call, extra), &call.status))

JAVA(GetFWInfoEx)(JNIEnv *env, jclass cls, jbyteArray a, jbyteArray b, jbyteArray c)
FORWARD(KPM_GetFWInfoEx(bytes(&call, a), bytes(&call, b), bytes(&call, c), &call.status))

JAVA(GetKeyMap)(JNIEnv *env, jclass cls, jbyteArray text)
FORWARD(KPM_GetKeyMap(bytes(&call, text), &call.status))

JAVA(GetKeyKSN)(JNIEnv *env, jclass cls, jint type, jint index, jbyteArray ksn)
FORWARD(KPM_GetKeyKSN(type, index, bytes(&call, ksn), &call.status))

JAVA(GetRTC)(JNIEnv *env, jclass cls, jbyteArray kind, jbyteArray text)
FORWARD(KPM_GetRTC(byteOut(&call, kind), bytes(&call, text), &call.status))

JAVA(Sound)(JNIEnv *env, jclass cls, jint a, jint b)
FORWARD(KPM_Sound(a, b, &call.status))

JAVA(LockDown)(JNIEnv *env, jclass cls, jint a, jint b, jint c, jlong d, jbyteArray text)
FORWARD(KPM_LockDown(a, b, c, low32(d), bytes(&call, text), &call.status))

JAVA(SelStdPerfMode)(JNIEnv *env, jclass cls, jint mode)
FORWARD(KPM_SelStdPerfMode(mode, &call.status))

JAVA(PowerReset)(JNIEnv *env, jclass cls)
FORWARD(KPM_PowerReset(&call.status))

JAVA(PowerInfo)(JNIEnv *env, jclass cls, jbyteArray a, jbyteArray b, jbyteArray level)
FORWARD(KPM_PowerInfo(byteOut(&call, a), byteOut(&call, b), byteOut(&call, level), &call.status))

JAVA(OperationMode_1Get)(JNIEnv *env, jclass cls, jbyteArray mode)
FORWARD(KPM_OperationMode_Get(bytes(&call, mode), &call.status))

/* The bridge's own version; calls nothing. */
JAVA(LibVersion)(JNIEnv *env, jclass cls, jlongArray major, jlongArray minor, jlongArray patch)
{
    (void)cls;
    /* The three numbers form version 2.5.0. No array is lent, so there is no BRIDGE_CALL, and
       storeLong writes directly. Since it accepts null, a caller may ask for just one of the
       parts. */
    storeLong(env, major, 2);
    storeLong(env, minor, 5);
    storeLong(env, patch, 0);
    /* Needed here because bridgeEnd, which does this for the other methods, is not used; an empty
       array would otherwise throw in Java. The method returns 0 even then. */
    clearException(env);
    return 0;
}

/* A jint goes to the export as it is, with its sign and without a range check; only jlong
   arguments are cut to 32 bits first. */
JAVA(FWInfoGet)(JNIEnv *env, jclass cls, jint index, jbyteArray text)
FORWARD(KPM_FWInfoGet(index, bytes(&call, text), &call.status))

JAVA(RTCGet)(JNIEnv *env, jclass cls, jint mode, jbyteArray kind, jbyteArray text)
FORWARD(KPM_RTCGet(mode, byteOut(&call, kind), bytes(&call, text), &call.status))

JAVA(SYS_1StatusGet)(JNIEnv *env, jclass cls, jbyteArray text)
FORWARD(KPM_SYS_StatusGet(bytes(&call, text), &call.status))

JAVA(BT_1PairListManagement)(JNIEnv *env, jclass cls, jint operation, jbyteArray result,
                             jcharArray text)
FORWARD(KPM_BT_PairListManagement(operation, byteOut(&call, result), chars(&call, text),
                                  &call.status))

JAVA(RequestKBDEntry)(JNIEnv *env, jclass cls, jint seconds, jbyteArray text)
FORWARD(KPM_RequestKBDEntry(seconds, bytes(&call, text), &call.status))

JAVA(CapturePINBlock)(JNIEnv *env, jclass cls, jint minDigits, jint maxDigits, jint clearType,
                      jint autoEnd, jint timeout, jint style, jint passwordLine, jint messageLines,
                      jbyteArray sm1, jint sl1, jbyteArray sm2, jint sl2, jbyteArray sm3, jint sl3,
                      jbyteArray sm4, jint mode, jint keyIndex, jint option, jbyteArray workingKey,
                      jint format, jint padding, jint q, jbyteArray pan, jint messageTime,
                      jint getStyle, jint l1, jbyteArray m1, jint l2, jbyteArray m2,
                      jbyteArray result, jbyteArray number, jbyteArray pinBlock, jbyteArray ksn)
FORWARD(KPM_CapturePINBlock(minDigits, maxDigits, clearType, autoEnd, timeout, style, passwordLine,
                            messageLines, bytes(&call, sm1), sl1, bytes(&call, sm2), sl2,
                            bytes(&call, sm3), sl3, bytes(&call, sm4), mode, keyIndex, option,
                            bytes(&call, workingKey), format, padding, q, bytes(&call, pan),
                            messageTime, getStyle, l1, bytes(&call, m1), l2, bytes(&call, m2),
                            byteOut(&call, result), byteOut(&call, number), bytes(&call, pinBlock),
                            bytes(&call, ksn), &call.status))

JAVA(StartPINBlock)(JNIEnv *env, jclass cls, jint minDigits, jint maxDigits, jint clearType,
                    jint autoEnd, jint timeout, jint style, jint passwordLine, jint messageLines,
                    jbyteArray m1, jint l1, jbyteArray m2, jint l2, jbyteArray m3, jint l3,
                    jbyteArray m4, jbyteArray result)
FORWARD(KPM_StartPINBlock(minDigits, maxDigits, clearType, autoEnd, timeout, style, passwordLine,
                          messageLines, bytes(&call, m1), l1, bytes(&call, m2), l2,
                          bytes(&call, m3), l3, bytes(&call, m4), byteOut(&call, result),
                          &call.status))

JAVA(GetPINBlock)(JNIEnv *env, jclass cls, jint mode, jint keyIndex, jint option,
                  jbyteArray workingKey, jint format, jint padding, jint q, jbyteArray pan,
                  jint messageTime, jint style, jint l1, jbyteArray m1, jint l2, jbyteArray m2,
                  jbyteArray result, jbyteArray number, jbyteArray pinBlock, jbyteArray ksn)
FORWARD(KPM_GetPINBlock(mode, keyIndex, option, bytes(&call, workingKey), format, padding, q,
                        bytes(&call, pan), messageTime, style, l1, bytes(&call, m1), l2,
                        bytes(&call, m2), byteOut(&call, result), byteOut(&call, number),
                        bytes(&call, pinBlock), bytes(&call, ksn), &call.status))

JAVA(ClearPINBlock)(JNIEnv *env, jclass cls)
FORWARD(KPM_ClearPINBlock(&call.status))

JAVA(StopPINBlock)(JNIEnv *env, jclass cls)
FORWARD(KPM_StopPINBlock(&call.status))

JAVA(EMVDisplayString)(JNIEnv *env, jclass cls, jbyteArray text)
FORWARD(KPM_EMVDisplayString(bytes(&call, text), &call.status))

JAVA(EMVTimeStampConfig)(JNIEnv *env, jclass cls, jint mode, jbyteArray text)
FORWARD(KPM_EMVTimeStampConfig(mode, bytes(&call, text), &call.status))

JAVA(CancelEMVTask)(JNIEnv *env, jclass cls)
FORWARD(KPM_CancelEMVTask(&call.status))

JAVA(StartGetEMVCard_1NB)(JNIEnv *env, jclass cls, jint seconds, jint acquirer, jint appType,
                          jbyteArray amount, jbyteArray date, jbyteArray time, jbyteArray timeStamp)
FORWARD(KPM_StartGetEMVCard_NB(seconds, acquirer, appType, bytes(&call, amount), bytes(&call, date),
                               bytes(&call, time), bytes(&call, timeStamp), &call.status))

JAVA(GetEMVCard_1NB)(JNIEnv *env, jclass cls, jbyteArray cardType, jbyteArray chipStatus,
                     jbyteArray appType, jbyteArray acquirer, jbyteArray record, jbyteArray track1,
                     jbyteArray track2, jbyteArray track3, jbyteArray pan, jbyteArray panSequence,
                     jbyteArray label, jbyteArray serviceCode, jbyteArray name, jbyteArray expiry,
                     jbyteArray twoDigit, jbyteArray eight, jlongArray threeDigit,
                     jbyteArray acquirerData)
FORWARD(KPM_GetEMVCard_NB(byteOut(&call, cardType), byteOut(&call, chipStatus),
                          byteOut(&call, appType), byteOut(&call, acquirer), byteOut(&call, record),
                          bytes(&call, track1), bytes(&call, track2), bytes(&call, track3),
                          bytes(&call, pan), byteOut(&call, panSequence), bytes(&call, label),
                          byteOut(&call, serviceCode), bytes(&call, name), bytes(&call, expiry),
                          byteOut(&call, twoDigit), bytes(&call, eight), longOut(&call, threeDigit),
                          bytes(&call, acquirerData), &call.status))

JAVA(RestartGetEMVCard_1NB)(JNIEnv *env, jclass cls, jint seconds, jint acquirer, jint appType,
                            jbyteArray amount, jbyteArray date, jbyteArray time,
                            jbyteArray timeStamp)
FORWARD(KPM_RestartGetEMVCard_NB(seconds, acquirer, appType, bytes(&call, amount),
                                 bytes(&call, date), bytes(&call, time), bytes(&call, timeStamp),
                                 &call.status))

JAVA(GetEMVCard)(JNIEnv *env, jclass cls, jint seconds, jint acquirer, jint appType,
                 jbyteArray amount, jbyteArray date, jbyteArray time, jbyteArray timeStamp,
                 jbyteArray cardType, jbyteArray chipStatus, jbyteArray outAppType,
                 jbyteArray outAcquirer, jbyteArray record, jbyteArray track1, jbyteArray track2,
                 jbyteArray track3, jbyteArray pan, jbyteArray panSequence, jbyteArray label,
                 jbyteArray serviceCode, jbyteArray name, jbyteArray expiry, jbyteArray twoDigit,
                 jbyteArray eight, jlongArray threeDigit, jbyteArray acquirerData)
FORWARD(KPM_GetEMVCard(seconds, acquirer, appType, bytes(&call, amount), bytes(&call, date),
                       bytes(&call, time), bytes(&call, timeStamp), byteOut(&call, cardType),
                       byteOut(&call, chipStatus), byteOut(&call, outAppType),
                       byteOut(&call, outAcquirer), byteOut(&call, record), bytes(&call, track1),
                       bytes(&call, track2), bytes(&call, track3), bytes(&call, pan),
                       byteOut(&call, panSequence), bytes(&call, label),
                       byteOut(&call, serviceCode), bytes(&call, name), bytes(&call, expiry),
                       byteOut(&call, twoDigit), bytes(&call, eight), longOut(&call, threeDigit),
                       bytes(&call, acquirerData), &call.status))

JAVA(CheckEMVCard)(JNIEnv *env, jclass cls, jint seconds, jbyteArray amount, jbyteArray cashback,
                   jint value1, jint value2, jint value3, jint method, jint keyIndex,
                   jbyteArray workingKey, jint risk, jbyteArray text1, jint number1,
                   jbyteArray text2, jint number2, jbyteArray acquirerText, jbyteArray tags1,
                   jbyteArray tags2, jbyteArray r1, jbyteArray r2, jbyteArray r3, jbyteArray r4,
                   jbyteArray r5, jbyteArray r6, jbyteArray out16, jbyteArray out20,
                   jbyteArray emvData)
FORWARD(KPM_CheckEMVCard(seconds, bytes(&call, amount), bytes(&call, cashback), value1, value2,
                         value3, method, keyIndex, bytes(&call, workingKey), risk,
                         bytes(&call, text1), number1, bytes(&call, text2), number2,
                         bytes(&call, acquirerText), bytes(&call, tags1), bytes(&call, tags2),
                         byteOut(&call, r1), byteOut(&call, r2), byteOut(&call, r3),
                         byteOut(&call, r4), byteOut(&call, r5), byteOut(&call, r6),
                         bytes(&call, out16), bytes(&call, out20), bytes(&call, emvData),
                         &call.status))

JAVA(FinishEMVCard)(JNIEnv *env, jclass cls, jint commResult, jint issuerType, jint number,
                    jbyteArray issuerData, jbyteArray tagList, jbyteArray decision,
                    jbyteArray emvData, jbyteArray scripts)
FORWARD(KPM_FinishEMVCard(commResult, issuerType, number, bytes(&call, issuerData),
                          bytes(&call, tagList), byteOut(&call, decision), bytes(&call, emvData),
                          bytes(&call, scripts), &call.status))

JAVA(RemoveCard)(JNIEnv *env, jclass cls, jint seconds, jbyteArray message)
FORWARD(KPM_RemoveCard(seconds, bytes(&call, message), &call.status))

JAVA(ChangeEMVCardPasswordStart)(JNIEnv *env, jclass cls, jbyteArray aid, jbyteArray tags,
                                 jbyteArray data)
FORWARD(KPM_ChangeEMVCardPasswordStart(bytes(&call, aid), bytes(&call, tags), bytes(&call, data),
                                       &call.status))

JAVA(ChangeEMVCardPasswordFinish)(JNIEnv *env, jclass cls, jlong flags, jbyteArray pin,
                                  jbyteArray mac)
FORWARD(KPM_ChangeEMVCardPasswordFinish(low32(flags), bytes(&call, pin), bytes(&call, mac),
                                        &call.status))

JAVA(ChangeEMVCardPasswordStop)(JNIEnv *env, jclass cls)
FORWARD(KPM_ChangeEMVCardPasswordStop(&call.status))

JAVA(SetEMVTableFile)(JNIEnv *env, jclass cls, jbyteArray path)
FORWARD(KPM_SetEMVTableFile(bytes(&call, path), &call.status))

JAVA(EMVTableLoad_1Buffer)(JNIEnv *env, jclass cls, jbyteArray acquirer, jbyteArray timeStamp,
                           jbyteArray aid, jbyteArray pbk, jbyteArray rev)
FORWARD(KPM_EMVTableLoad_Buffer(bytes(&call, acquirer), bytes(&call, timeStamp), bytes(&call, aid),
                                bytes(&call, pbk), bytes(&call, rev), &call.status))

JAVA(EMVEncryptBuffer)(JNIEnv *env, jclass cls, jint method, jint keyIndex, jbyteArray key,
                       jbyteArray data, jbyteArray output)
FORWARD(KPM_EMVEncryptBuffer(method, keyIndex, bytes(&call, key), bytes(&call, data),
                             bytes(&call, output), &call.status))

JAVA(OWNER_1ModeEnable)(JNIEnv *env, jclass cls, jint keyIndex, jint modulusLength,
                        jbyteArray modulus, jint exponentLength, jbyteArray exponent)
FORWARD(KPM_OWNER_ModeEnable(keyIndex, modulusLength, bytes(&call, modulus), exponentLength,
                             bytes(&call, exponent), &call.status))

JAVA(OWNER_1ChallengeGet)(JNIEnv *env, jclass cls, jintArray number, jbyteArray challenge,
                          jbyteArray second, jbyteArray third)
FORWARD(KPM_OWNER_ChallengeGet(intOut(&call, number), bytes(&call, challenge), bytes(&call, second),
                               bytes(&call, third), &call.status))

JAVA(OWNER_1Activate)(JNIEnv *env, jclass cls, jint length, jbyteArray text)
FORWARD(KPM_OWNER_Activate(length, bytes(&call, text), &call.status))

/* Types 2 and 3 take no working key, types 0 and 1 give no key serial
 * number: those arrays reach the export as null, as its rules ask. */
JAVA(EncryptData)(JNIEnv *env, jclass cls, jint type, jint keyIndex, jbyteArray key, jint number1,
                  jlong number2, jbyteArray data, jbyteArray output, jbyteArray ksn)
{
    /* Written out because two of the arguments depend on the type. */
    BRIDGE_CALL call;
    /* The two conditions exclude each other. Type 0 or 1 passes the key and drops the serial
       number array, type 2 or 3 does the reverse, and another value passes both arrays on and
       leaves the judgement to the export. */
    int noKey = type == 2 || type == 3, noKsn = type == 0 || type == 1;
    bridgeBegin(&call, env, cls);
    /* The conditional operator evaluates only the branch it picks, so a dropped array is never
       lent and takes no slot. For type 1 the Java array ksn therefore keeps its old contents, and
       for type 2 a key supplied by mistake does not reach the export. */
    KPM_EncryptData(type, keyIndex, noKey ? NULL : bytes(&call, key), number1, low32(number2),
                    bytes(&call, data), bytes(&call, output), noKsn ? NULL : bytes(&call, ksn),
                    &call.status);
    return bridgeEnd(&call);
}

JAVA(ActivateCardReader)(JNIEnv *env, jclass cls, jint mode)
FORWARD(KPM_ActivateCardReader(mode, &call.status))

JAVA(DisplaySwipeCard)(JNIEnv *env, jclass cls)
FORWARD(KPM_DisplaySwipeCard(&call.status))

JAVA(ReadMagCard)(JNIEnv *env, jclass cls, jint seconds, jbyteArray t1, jbyteArray t2,
                  jbyteArray t3)
FORWARD(KPM_ReadMagCard(seconds, bytes(&call, t1), bytes(&call, t2), bytes(&call, t3),
                        &call.status))

JAVA(ReadMagCard_1Start)(JNIEnv *env, jclass cls, jint seconds)
FORWARD(KPM_ReadMagCard_Start(seconds, &call.status))

JAVA(ReadMagCard_1Get)(JNIEnv *env, jclass cls, jbyteArray t1, jbyteArray t2, jbyteArray t3)
FORWARD(KPM_ReadMagCard_Get(bytes(&call, t1), bytes(&call, t2), bytes(&call, t3), &call.status))

JAVA(ReadMagCard_1Stop)(JNIEnv *env, jclass cls)
FORWARD(KPM_ReadMagCard_Stop(&call.status))

JAVA(MSC_1Read_1Start)(JNIEnv *env, jclass cls, jlong milliseconds)
FORWARD(KPM_MSC_Read_Start(low32(milliseconds), &call.status))

JAVA(MSC_1Read_1Get)(JNIEnv *env, jclass cls, jbyteArray t1, jbyteArray t2, jbyteArray t3)
FORWARD(KPM_MSC_Read_Get(bytes(&call, t1), bytes(&call, t2), bytes(&call, t3), &call.status))

JAVA(MSC_1Read_1Stop)(JNIEnv *env, jclass cls)
FORWARD(KPM_MSC_Read_Stop(&call.status))

JAVA(CARD_1Tracks_1Encrypted_1Start)(JNIEnv *env, jclass cls, jint seconds, jint p2, jint p3,
                                     jint p4, jint p5, jint p6, jint keyForm, jbyteArray key)
FORWARD(KPM_CARD_Tracks_Encrypted_Start(seconds, p2, p3, p4, p5, p6, keyForm, bytes(&call, key),
                                        &call.status))

JAVA(CARD_1Tracks_1Encrypted_1Get)(JNIEnv *env, jclass cls, jbyteArray t1, jbyteArray t2,
                                   jbyteArray t3)
FORWARD(KPM_CARD_Tracks_Encrypted_Get(bytes(&call, t1), bytes(&call, t2), bytes(&call, t3),
                                      &call.status))

JAVA(CARD_1Tracks_1Encrypted_1Stop)(JNIEnv *env, jclass cls)
FORWARD(KPM_CARD_Tracks_Encrypted_Stop(&call.status))

JAVA(IgnoreCardSwipe)(JNIEnv *env, jclass cls)
FORWARD(KPM_IgnoreCardSwipe(&call.status))

JAVA(InitSMC)(JNIEnv *env, jclass cls, jint slot, jbyteArray result)
FORWARD(KPM_InitSMC(slot, byteOut(&call, result), &call.status))

JAVA(CheckSMC)(JNIEnv *env, jclass cls, jint slot, jbyteArray state)
FORWARD(KPM_CheckSMC(slot, byteOut(&call, state), &call.status))

/* The Java method passes the reset result as a plain number, which cannot
 * carry a result back: the export writes it into a local of the bridge
 * instead of through that number taken as an address. */
JAVA(ResetSMC)(JNIEnv *env, jclass cls, jint slot, jint result, jbyteArray historical,
               jbyteArray atr)
{
    /* The number in result is ignored, whatever Java passes. */
    BRIDGE_CALL call;
    (void)result;
    bridgeBegin(&call, env, cls);
    /* byteOut with a null array yields a slot whose local takes the export's byte, and handBack
       then finds no array and drops it. Passing NULL directly would give the export a null pointer
       instead of a place to write. */
    KPM_ResetSMC(slot, byteOut(&call, NULL), bytes(&call, historical), bytes(&call, atr),
                 &call.status);
    /* Java gets the status and the two byte arrays; the reset result itself does not reach it. */
    return bridgeEnd(&call);
}

/* The three single-byte results each need an array of their own, as each is stored in element 0;
   one array passed for two of them would keep only the value stored last. A result of 0x90 reads
   as -112 in Java until masked with 0xFF. */
JAVA(SendSMCDataCmd)(JNIEnv *env, jclass cls, jint slot, jbyteArray apdu, jbyteArray reader,
                     jbyteArray sw1, jbyteArray sw2, jbyteArray response)
FORWARD(KPM_SendSMCDataCmd(slot, bytes(&call, apdu), byteOut(&call, reader), byteOut(&call, sw1),
                           byteOut(&call, sw2), bytes(&call, response), &call.status))

JAVA(SMC_1ReadTracks)(JNIEnv *env, jclass cls, jint slot, jbyteArray message1, jbyteArray message2,
                      jbyteArray card, jbyteArray track1, jbyteArray track2)
FORWARD(KPM_SMC_ReadTracks(slot, bytes(&call, message1), bytes(&call, message2),
                           byteOut(&call, card), bytes(&call, track1), bytes(&call, track2),
                           &call.status))

JAVA(SMC_1EMV_1TagsGet)(JNIEnv *env, jclass cls, jint slot, jbyteArray tags, jbyteArray aid,
                        jbyteArray reader, jbyteArray values)
FORWARD(KPM_SMC_EMV_TagsGet(slot, bytes(&call, tags), bytes(&call, aid), byteOut(&call, reader),
                            bytes(&call, values), &call.status))

JAVA(SMC_1EMV_1AIDGet)(JNIEnv *env, jclass cls, jint slot, jbyteArray reader, jbyteArray aids)
FORWARD(KPM_SMC_EMV_AIDGet(slot, byteOut(&call, reader), bytes(&call, aids), &call.status))

JAVA(Decrypt_1PINBlock_1ANSI0)(JNIEnv *env, jclass cls, jbyteArray pan, jbyteArray pinBlock,
                               jbyteArray workingKey, jbyteArray masterKey, jbyteArray pinLength,
                               jbyteArray pin)
FORWARD(KPM_Decrypt_PINBlock_ANSI0(bytes(&call, pan), bytes(&call, pinBlock),
                                   bytes(&call, workingKey), bytes(&call, masterKey),
                                   byteOut(&call, pinLength), bytes(&call, pin), &call.status))

JAVA(Decrypt_1PINBlock_1DUKPT)(JNIEnv *env, jclass cls, jbyteArray pan, jbyteArray pinBlock,
                               jint keyType, jbyteArray ksn, jbyteArray bdk, jbyteArray pinLength,
                               jbyteArray pin)
FORWARD(KPM_Decrypt_PINBlock_DUKPT(bytes(&call, pan), bytes(&call, pinBlock), keyType,
                                   bytes(&call, ksn), bytes(&call, bdk), byteOut(&call, pinLength),
                                   bytes(&call, pin), &call.status))

JAVA(Decrypt_1MSR_1ANSI0)(JNIEnv *env, jclass cls, jint chaining, jbyteArray workingKey,
                          jbyteArray masterKey, jbyteArray track1, jbyteArray track2,
                          jbyteArray track3)
FORWARD(KPM_Decrypt_MSR_ANSI0(chaining, bytes(&call, workingKey), bytes(&call, masterKey),
                              bytes(&call, track1), bytes(&call, track2), bytes(&call, track3),
                              &call.status))

/* The status name as a Java string; an unknown code gives "". */
jstring JNICALL Java_halvex_pinpad_HPPNative_Error_1Message_1Debug(JNIEnv *env, jclass cls,
                                                                   jlong code)
{
    /* The whole buffer starts as zeros, so a lookup that writes nothing leaves an empty text and
       not stack contents. */
    char name[STATUS_NAME] = "";
    (void)cls;
    /* Takes a status just as the other methods return it. The lookup's own result, if it has one,
       is not used. */
    KPM_ErrorNameTable(low32(code), name);
    /* Must come before the string is made, because JNI does not allow NewStringUTF to be called
       while an exception is pending. */
    clearException(env);
    /* JNI reads the name as zero-terminated modified UTF-8, so names in plain ASCII pass
       unchanged, while text in a Windows code page would not. The result is null if the VM cannot
       create the string. */
    return (*env)->NewStringUTF(env, name);
}

JAVA(SetLED_1Opt)(JNIEnv *env, jclass cls, jint led, jint on)
FORWARD(KPM_SetLED_Opt(led, on, &call.status))

JAVA(LOG_1FreeSpace_1Get)(JNIEnv *env, jclass cls, jlongArray space)
FORWARD(KPM_LOG_FreeSpace_Get(longOut(&call, space), &call.status))

JAVA(LOG_1Write)(JNIEnv *env, jclass cls, jint number, jbyteArray data, jint length)
FORWARD(KPM_LOG_Write(number, bytes(&call, data), length, &call.status))

JAVA(MF_1Activate)(JNIEnv *env, jclass cls, jcharArray uid, jbyteArray result)
FORWARD(KPM_MF_Activate(chars(&call, uid), byteOut(&call, result), &call.status))

JAVA(MF_1Authenticate)(JNIEnv *env, jclass cls, jint block, jint keyType, jcharArray key,
                       jcharArray second, jbyteArray result)
FORWARD(KPM_MF_Authenticate(block, keyType, chars(&call, key), chars(&call, second),
                            byteOut(&call, result), &call.status))

JAVA(MF_1DataRead)(JNIEnv *env, jclass cls, jint block, jint count, jlongArray length,
                   jcharArray data, jbyteArray result)
FORWARD(KPM_MF_DataRead(block, count, countInOut(&call, length), chars(&call, data),
                        byteOut(&call, result), &call.status))

JAVA(MF_1DataWrite)(JNIEnv *env, jclass cls, jint block, jint count, jlongArray length,
                    jcharArray data, jbyteArray result)
FORWARD(KPM_MF_DataWrite(block, count, countInOut(&call, length), chars(&call, data),
                         byteOut(&call, result), &call.status))

JAVA(MF_1ValueCommand)(JNIEnv *env, jclass cls, jint block, jint second, jint operation, jint value,
                       jintArray resultValue, jbyteArray result)
FORWARD(KPM_MF_ValueCommand(block, second, operation, value, intOut(&call, resultValue),
                            byteOut(&call, result), &call.status))

JAVA(MF_1BlockConfigGet)(JNIEnv *env, jclass cls, jint block, jbyteArray bits, jbyteArray result)
FORWARD(KPM_MF_BlockConfigGet(block, byteOut(&call, bits), byteOut(&call, result), &call.status))

JAVA(MF_1BlockConfigSet)(JNIEnv *env, jclass cls, jint block, jcharArray keyA, jcharArray keyB,
                         jint bits, jbyteArray result)
FORWARD(KPM_MF_BlockConfigSet(block, chars(&call, keyA), chars(&call, keyB), bits,
                              byteOut(&call, result), &call.status))

JAVA(MF_1KeyChange)(JNIEnv *env, jclass cls, jint block, jcharArray keyA, jcharArray keyB,
                    jbyteArray result)
FORWARD(KPM_MF_KeyChange(block, chars(&call, keyA), chars(&call, keyB), byteOut(&call, result),
                         &call.status))

JAVA(BT_1PairExclusiveGet)(JNIEnv *env, jclass cls, jbyteArray text, jbyteArray result)
FORWARD(KPM_BT_PairExclusiveGet(bytes(&call, text), byteOut(&call, result), &call.status))

JAVA(BT_1PairExclusiveSet)(JNIEnv *env, jclass cls, jbyteArray address, jbyteArray result)
FORWARD(KPM_BT_PairExclusiveSet(bytes(&call, address), byteOut(&call, result), &call.status))

JAVA(PowerManagement)(JNIEnv *env, jclass cls, jint mode)
FORWARD(KPM_PowerManagement(mode, &call.status))

JAVA(InterfaceConfig)(JNIEnv *env, jclass cls, jint interfaceCode, jbyteArray result)
FORWARD(KPM_InterfaceConfig(interfaceCode, byteOut(&call, result), &call.status))

JAVA(PENALTY_1ChallengeRequest)(JNIEnv *env, jclass cls, jint index, jbyteArray state,
                                jbyteArray challenge)
FORWARD(KPM_PENALTY_ChallengeRequest(index, byteOut(&call, state), bytes(&call, challenge),
                                     &call.status))

JAVA(PENALTY_1ChallengeAnswer)(JNIEnv *env, jclass cls, jint index, jbyteArray answer)
FORWARD(KPM_PENALTY_ChallengeAnswer(index, bytes(&call, answer), &call.status))

JAVA(BT_1InformationGet)(JNIEnv *env, jclass cls, jint group, jint item, jbyteArray result,
                         jbyteArray text)
FORWARD(KPM_BT_InformationGet(group, item, byteOut(&call, result), bytes(&call, text),
                              &call.status))

JAVA(BT_1InformationSet)(JNIEnv *env, jclass cls, jint group, jint item, jbyteArray value,
                         jbyteArray result, jbyteArray text)
FORWARD(KPM_BT_InformationSet(group, item, bytes(&call, value), byteOut(&call, result),
                              bytes(&call, text), &call.status))

JAVA(EraseTable)(JNIEnv *env, jclass cls)
FORWARD(KPM_EraseTable(&call.status))

JAVA(KBD_1FunctionalTest_1Start)(JNIEnv *env, jclass cls, jint test)
FORWARD(KPM_KBD_FunctionalTest_Start(test, &call.status))

JAVA(KBD_1FunctionalTest_1Get)(JNIEnv *env, jclass cls, jbyteArray key)
FORWARD(KPM_KBD_FunctionalTest_Get(byteOut(&call, key), &call.status))

JAVA(KBD_1FunctionalTest_1Stop)(JNIEnv *env, jclass cls)
FORWARD(KPM_KBD_FunctionalTest_Stop(&call.status))

JAVA(FS_1Write)(JNIEnv *env, jclass cls, jbyteArray name, jbyteArray hostPath)
FORWARD(KPM_FS_Write(bytes(&call, name), bytes(&call, hostPath), &call.status))

JAVA(FS_1UpdateDevice)(JNIEnv *env, jclass cls, jbyteArray text)
FORWARD(KPM_FS_UpdateDevice(bytes(&call, text), &call.status))

/* The inner query, not the export, as the Java host has always had it. */
JAVA(GetHashes)(JNIEnv *env, jclass cls, jint kind, jbyteArray text)
FORWARD(DEV_GetHashes((unsigned char)kind, bytes(&call, text), &call.status))

/* The 106-byte information record split into its six text fields. */
JAVA(GetInfo)(JNIEnv *env, jclass cls, jint index, jbyteArray field1, jbyteArray field2,
              jbyteArray field3, jbyteArray field4, jbyteArray field5, jbyteArray field6)
{
    /* The fields follow each other without gaps: 0+21=21, 21+21=42, 42+21=63, 63+5=68, 68+17=85,
       85+21=106, the record's size. Changing one length moves every later offset and INFO_RECORD
       with it. The table is constant, so concurrent calls can share it. */
    static const struct { int offset, length; } fields[6] = {
        { 0, 21 }, { 21, 21 }, { 42, 21 }, { 63, 5 }, { 68, 17 }, { 85, 21 } };
    /* The order must match the field table, since one index is used for both. Entries may be null;
       copyField skips them. */
    jbyteArray arrays[6] = { field1, field2, field3, field4, field5, field6 };
    /* The export fills this C buffer and not a Java array, so the fields can be cut out afterwards
       without taking slots. */
    unsigned char record[INFO_RECORD];
    BRIDGE_CALL call;
    int i;
    bridgeBegin(&call, env, cls);
    /* If the export fails or fills only part of the record, the fields read as zeros and not as
       leftover stack bytes. */
    memset(record, 0, sizeof record);
    KPM_GetInfo(index, record, &call.status);
    /* Runs without looking at the status, so after a failed call the Java arrays are overwritten
       too, with zeros wherever the export wrote nothing. A caller must check the returned status
       before using the texts. */
    for (i = 0; i < 6; i++)
        copyField(env, arrays[i], record + fields[i].offset, fields[i].length);
    /* No slot was taken, so this only clears an exception left by the copies and returns the
       export's status. */
    return bridgeEnd(&call);
}

/* Element 0 of arrayCount is read before the call and replaced by the export's count after it, so
   a caller that reuses the array must set it again each time. With a null array the export sees a
   count of 0 and its answer is dropped. ListPort treats sizeCount the same way. */
JAVA(FindPort)(JNIEnv *env, jclass cls, jint kind, jbyteArray ports, jlongArray arrayCount)
FORWARD(KPM_FindPort(kind, bytes(&call, ports), countInOut(&call, arrayCount), &call.status))

JAVA(ListPort)(JNIEnv *env, jclass cls, jint kind, jbyteArray text, jlongArray sizeCount)
FORWARD(KPM_ListPort(kind, bytes(&call, text), countInOut(&call, sizeCount), &call.status))
