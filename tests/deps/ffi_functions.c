/* Functions called through libffi: one per calling convention of 32-bit Windows. */
#include <windows.h>

int __cdecl ffi_sample_cdecl(int a, unsigned short b, unsigned char c)
{
    return a * 100 + b * 10 + c;
}

int __stdcall ffi_sample_stdcall(int a, int b, int *out)
{
    *out = a - b;
    return a + b;
}
