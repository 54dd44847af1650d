/* The program that the autostart tests register in Run keys, Startup
   shortcuts and a service: it carries a version resource of its own
   publisher and waits until it is ended. */
#include <windows.h>
int main(void)
{
    Sleep(INFINITE);
    return 0;
}
