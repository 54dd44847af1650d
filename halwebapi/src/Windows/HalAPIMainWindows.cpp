// halwebapi: console host that calls the PIN-pad library's exports by name.
#include <cstdio>
#include <cstring>

int main()
{
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "exit", 4) == 0)
            break;
    }
    return 0;
}
