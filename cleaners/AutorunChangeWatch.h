// Watches the registry places of the autostart list (the Run-type keys and
// their mirrors) so that the open autostart manager can list a value that
// another program added or removed. Each key has its own one-shot
// notification; Changed() re-arms the ones that fired.
#pragma once
#include <windows.h>
#include <vector>

class AutorunChangeWatch {
public:
    AutorunChangeWatch() = default;
    ~AutorunChangeWatch() { Stop(); }
    AutorunChangeWatch(const AutorunChangeWatch &) = delete;
    AutorunChangeWatch &operator=(const AutorunChangeWatch &) = delete;

    // Starts watching every registry source that exists now.
    void Start();
    void Stop();
    // True when a watched key changed since the last call (without waiting).
    bool Changed();

private:
    struct Watched {
        HKEY key;
        HANDLE event;
    };
    static bool Arm(const Watched &watched);
    std::vector<Watched> m_watched;
};
