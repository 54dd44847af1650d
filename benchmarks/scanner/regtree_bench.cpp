// Times the result tree as a scan fills it: values recorded under one key and
// sibling keys recorded under one parent, 12,500 to 50,000 of each, then a
// store and a load of the largest tree. Each count's time should be about
// twice the time of the count before (a linear cost per entry).
#include "scanner/ZNRegTree.h"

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

// Prints one row per count and returns the time of the largest over twice
// the time of the one before.
double Series(const char* what, double (*fill)(ZNRegTree&, int))
{
    double previous = 0, time = 0;
    for (int count : {12500, 25000, 50000}) {
        ZNRegTree tree;
        time = fill(tree, count);
        printf("%-6s %6d: %8.3f s  %6.2f us each\n", what, count, time, time * 1e6 / count);
        if (count < 50000)
            previous = time;
    }
    return time / (2 * previous);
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

    printf("growth from 25,000 to 50,000 over linear: values %.2f, keys %.2f (goal: at most 1.30)\n", values, keys);
    return read && values <= 1.3 && keys <= 1.3 ? 0 : 1;
}
