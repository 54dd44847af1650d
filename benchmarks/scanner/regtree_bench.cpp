// Times the result tree as a scan fills it: values recorded under one key and
// sibling keys recorded under one parent, 12,500 and 50,000 of each, then a
// store and a load of the largest tree. The larger count's time should be
// about four times the smaller's (a linear cost per entry).
#include "scanner/ZNRegTree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kKey[] = L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Acme\\Settings";

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double AddValues(ZNRegTree& tree, int count)
{
    const DWORD data = 1;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        tree.AddValue(kKey, (L"Value" + std::to_wstring(i)).c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                      sizeof(data), 1);
    return Seconds(start);
}

double AddKeys(ZNRegTree& tree, int count)
{
    const std::wstring parent = std::wstring(kKey) + L"\\";
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        tree.AddKey((parent + L"Key" + std::to_wstring(i)).c_str(), 1);
    return Seconds(start);
}

// The best of several samples for each count, n and 4n; prints one row per
// count and returns the time of 4n over four times the time of n (1.0 for a
// linear cost per entry). The best sample keeps one noisy run from deciding.
double Series(const char* what, double (*fill)(ZNRegTree&, int))
{
    const int samples = 5;
    const int counts[] = {12500, 50000};
    double best[2] = {1e9, 1e9};
    for (int i = 0; i < 2; ++i) {
        for (int sample = 0; sample < samples; ++sample) {
            ZNRegTree tree;
            best[i] = std::min(best[i], fill(tree, counts[i]));
        }
        printf("%-6s %6d: %8.3f s  %6.2f us each (best of %d)\n", what, counts[i], best[i], best[i] * 1e6 / counts[i],
               samples);
    }
    return best[1] / (4 * best[0]);
}

} // namespace

int main()
{
    const double values = Series("values", AddValues);
    const double keys = Series("keys", AddKeys);

    ZNRegTree tree;
    AddValues(tree, 50000);
    AddKeys(tree, 50000);
    ZNArchive out;
    auto start = std::chrono::steady_clock::now();
    tree.Serialize(out);
    printf("store 100,000 entries: %.3f s\n", Seconds(start));
    ZNArchive in(out.Bytes().data(), out.Bytes().size());
    ZNRegTree loaded;
    start = std::chrono::steady_clock::now();
    const BOOL read = loaded.Serialize(in);
    printf("load 100,000 entries:  %.3f s\n", Seconds(start));

    printf("growth from 12,500 to 50,000 over linear: values %.2f, keys %.2f (goal: at most 1.30)\n", values, keys);
    return read && values <= 1.3 && keys <= 1.3 ? 0 : 1;
}
