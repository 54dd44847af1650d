/* A child process for the process tests: waits until it is ended. */
#include <windows.h>
int main(void)
{
    Sleep(INFINITE);
    return 0;
}
