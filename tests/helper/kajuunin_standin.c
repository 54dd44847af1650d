/* Stands in for KajuUnin.exe beside the notification test: records the
   arguments it was started with in C:\feed\kajuunin-args.txt. */
#include <windows.h>
#include <stdio.h>

int main(void)
{
    const wchar_t *line = GetCommandLineW();
    FILE *out = _wfopen(L"C:\\feed\\kajuunin-args.tmp", L"wb");
    if (!out)
        return 1;
    fwrite(line, sizeof(wchar_t), wcslen(line), out);
    fclose(out);
    MoveFileW(L"C:\\feed\\kajuunin-args.tmp", L"C:\\feed\\kajuunin-args.txt");
    return 0;
}
