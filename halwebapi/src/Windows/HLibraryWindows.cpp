/*
 * Supplies the Windows side of a library object: opening the module, finding a symbol, closing it
 * and listing its exports by name. Loading starts in the constructor and unloading in the
 * destructor of this class, because virtual calls reach its overrides only while this part of the
 * object exists.
 */
#include "Windows/HLibraryWindows.h"

#include <windows.h>

namespace Halvex {

HLibraryWindows::HLibraryWindows(const std::string &name, const std::string &port) : HLibrary(name, port)
{
    load();
}

HLibraryWindows::~HLibraryWindows() { unload(); }

std::string programFolder()
{
    char path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit is cut and reported as the full buffer size, so it counts as a
    // failure.
    if (length == 0 || length >= sizeof path)
        return std::string();
    std::string folder(path, length);
    // "C:\app\host.exe" becomes "C:\app\".
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

void *HLibraryWindows::openModule(const std::string &fileName)
{
    // Only the program's own folder is searched, so a library of that name
    // elsewhere on the search path (working folder, PATH) is never picked up.
    const std::string folder = programFolder();
    if (folder.empty())
        return nullptr;
    // With a full path, this flag makes the library's own dependencies be looked for in its folder
    // first.
    return LoadLibraryExA((folder + fileName).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void *HLibraryWindows::findSymbol(void *module, const std::string &name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name.c_str()));
}

void HLibraryWindows::closeModule(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }

std::vector<std::string> HLibraryWindows::exportNames(void *module)
{
    // The loaded image's export directory, as the loader mapped it.
    std::vector<std::string> names;
    const auto *base = static_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return names;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return names;
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.Size == 0)
        return names;
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
    const auto *nameOffsets = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    // Offsets in the directory count from the image base. Functions exported by ordinal alone have
    // no entry here.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char *>(base + nameOffsets[i]));
    return names;
}

} // namespace Halvex
