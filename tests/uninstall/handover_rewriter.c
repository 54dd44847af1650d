/* A program of the user that replaces a hand-over file with bytes of its own
 * choosing, as any program of the user can in the user's temporary folder:
 * the file is deleted and made anew under the same name (which the folder's
 * rights allow whatever the file's own access list says), or, where that
 * does not work, written over.
 *   handover_rewriter target source
 * Exit code 0 when target now holds source's bytes. */
#include <windows.h>

static int Replace(const wchar_t *target, const BYTE *bytes, DWORD size)
{
    HANDLE file;
    DWORD written = 0;
    DeleteFileW(target);
    file = CreateFileW(target, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    if (!WriteFile(file, bytes, size, &written, NULL) || written != size) {
        CloseHandle(file);
        return 4;
    }
    return CloseHandle(file) ? 0 : 5;
}

int wmain(int argc, wchar_t **argv)
{
    static BYTE bytes[1 << 20];
    DWORD size = 0;
    HANDLE source;
    if (argc != 3)
        return 2;
    source = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (source == INVALID_HANDLE_VALUE)
        return 2;
    ReadFile(source, bytes, sizeof(bytes), &size, NULL);
    CloseHandle(source);
    return Replace(argv[1], bytes, size);
}
