/* The part of the Java Native Interface the Java bridge uses, declared here
 * from the interface's published function table: each function sits at a
 * fixed slot of the table the environment points to, and on 32-bit Windows
 * every function, the native methods included, is stdcall. */
#ifndef PPJNI_H
#define PPJNI_H

#include <stddef.h>
#include <stdint.h>

#define JNICALL __stdcall

typedef int32_t  jint;
typedef int64_t  jlong;
typedef int8_t   jbyte;
typedef uint16_t jchar;
typedef uint8_t  jboolean;
typedef jint     jsize;

typedef struct JAVA_OBJECT *jobject;
typedef jobject jclass;
typedef jobject jstring;
typedef jobject jthrowable;
typedef jobject jarray;
typedef jarray  jbyteArray;
typedef jarray  jcharArray;
typedef jarray  jintArray;
typedef jarray  jlongArray;

/* Release mode: copy the elements back and free the native copy. */
#define JNI_COPY_BACK_AND_FREE 0

typedef struct JNI_FUNCTIONS JNI_FUNCTIONS;
typedef const JNI_FUNCTIONS *JNIEnv;

/* Slots the bridge does not use are kept as unnamed gaps. */
struct JNI_FUNCTIONS {
    void *unused0[15];
    jthrowable (JNICALL *ExceptionOccurred)(JNIEnv *env);                           /* 15 */
    void (JNICALL *ExceptionDescribe)(JNIEnv *env);                                 /* 16 */
    void (JNICALL *ExceptionClear)(JNIEnv *env);                                    /* 17 */
    void *unused18[167 - 18];
    jstring (JNICALL *NewStringUTF)(JNIEnv *env, const char *text);                 /* 167 */
    void *unused168[171 - 168];
    jsize (JNICALL *GetArrayLength)(JNIEnv *env, jarray array);                     /* 171 */
    void *unused172[184 - 172];
    jbyte *(JNICALL *GetByteArrayElements)(JNIEnv *env, jbyteArray array,
                                           jboolean *isCopy);                      /* 184 */
    jchar *(JNICALL *GetCharArrayElements)(JNIEnv *env, jcharArray array,
                                           jboolean *isCopy);                      /* 185 */
    void *unused186[192 - 186];
    void (JNICALL *ReleaseByteArrayElements)(JNIEnv *env, jbyteArray array, jbyte *elements,
                                             jint mode);                           /* 192 */
    void (JNICALL *ReleaseCharArrayElements)(JNIEnv *env, jcharArray array, jchar *elements,
                                             jint mode);                           /* 193 */
    void *unused194[204 - 194];
    void (JNICALL *GetLongArrayRegion)(JNIEnv *env, jlongArray array, jsize start,
                                       jsize length, jlong *buffer);               /* 204 */
    void *unused205[208 - 205];
    void (JNICALL *SetByteArrayRegion)(JNIEnv *env, jbyteArray array, jsize start,
                                       jsize length, const jbyte *buffer);         /* 208 */
    void *unused209[211 - 209];
    void (JNICALL *SetIntArrayRegion)(JNIEnv *env, jintArray array, jsize start,
                                      jsize length, const jint *buffer);           /* 211 */
    void (JNICALL *SetLongArrayRegion)(JNIEnv *env, jlongArray array, jsize start,
                                       jsize length, const jlong *buffer);         /* 212 */
};

#define JNI_SLOT(name, index) \
    _Static_assert(offsetof(JNI_FUNCTIONS, name) == (index) * sizeof(void *), #name)
JNI_SLOT(ExceptionOccurred, 15);
JNI_SLOT(ExceptionDescribe, 16);
JNI_SLOT(ExceptionClear, 17);
JNI_SLOT(NewStringUTF, 167);
JNI_SLOT(GetArrayLength, 171);
JNI_SLOT(GetByteArrayElements, 184);
JNI_SLOT(GetCharArrayElements, 185);
JNI_SLOT(ReleaseByteArrayElements, 192);
JNI_SLOT(ReleaseCharArrayElements, 193);
JNI_SLOT(GetLongArrayRegion, 204);
JNI_SLOT(SetByteArrayRegion, 208);
JNI_SLOT(SetIntArrayRegion, 211);
JNI_SLOT(SetLongArrayRegion, 212);

#endif
