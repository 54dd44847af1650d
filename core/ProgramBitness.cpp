/*
 * Tells a 64-bit program by the machine field of its image headers, and decides for an Uninstall
 * key whether the registry view or those headers count. IsUninstallKeyProgram64Bit settles
 * machine-wide keys by the view and sends user keys to ReadSharedKeyProgramBitness, which tries
 * the icon's file before the uninstall command's. Either file is judged by ReadImageIs64Bit, which
 * sets is64Bit only when it returns TRUE.
 */
#include "core/ProgramBitness.h"

#include "core/FilesAndFolders.h"
#include "core/TextUtils.h"
#include "core/WindowsVersion.h"

#include <shlwapi.h>

#include <vector>

namespace {

bool ReadAt(HANDLE file, LONG offset, void* data, DWORD size)
{
    DWORD read = 0;
    // A short read counts as a failure, so a file that ends inside a header is taken for no image.
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, data, size, &read, nullptr) && read == size;
}

// "C:\App\app.exe,3" or "\"%LOCALAPPDATA%\App\app.exe\"" -> the file.
std::wstring IconFileOf(const std::wstring& displayIcon)
{
    std::wstring path = displayIcon.substr(0, displayIcon.find(L','));
    std::vector<wchar_t> unquoted(path.begin(), path.end());
    unquoted.push_back(L'\0');
    PathUnquoteSpacesW(unquoted.data());
    return ExpandedOrSame(unquoted.data());
}

} // namespace

BOOL ReadImageIs64Bit(LPCWSTR path, BOOL& is64Bit)
{
    if (!path || !*path)
        return FALSE;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    IMAGE_DOS_HEADER dos = {};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header = {};
    // Each read needs the one before: e_lfanew gives the place of the signature, and the file
    // header follows its 4 bytes. With e_lfanew 128 the reads start at 0, 128 and 132.
    const bool image = ReadAt(file, 0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
                       ReadAt(file, dos.e_lfanew, &signature, sizeof signature) &&
                       signature == IMAGE_NT_SIGNATURE &&
                       ReadAt(file, dos.e_lfanew + sizeof signature, &header, sizeof header);
    CloseHandle(file);
    if (!image)
        return FALSE;
    is64Bit = header.Machine == IMAGE_FILE_MACHINE_AMD64 || header.Machine == IMAGE_FILE_MACHINE_ARM64 ||
              header.Machine == IMAGE_FILE_MACHINE_IA64;
    return TRUE;
}

BOOL ReadSharedKeyProgramBitness(const std::wstring& displayIcon, const std::wstring& uninstallCommand,
                                 BOOL& is64Bit)
{
    // An .ico file or a missing one fails here and leaves the answer to the uninstall command.
    if (!displayIcon.empty() && ReadImageIs64Bit(IconFileOf(displayIcon).c_str(), is64Bit))
        return TRUE;
    std::wstring program;
    return FindExistingFilePathInText(uninstallCommand.c_str(), program) && ReadImageIs64Bit(program.c_str(), is64Bit);
}

BOOL IsUninstallKeyProgram64Bit(const std::wstring& rootName, REGSAM view, const std::wstring& displayIcon,
                                const std::wstring& uninstallCommand)
{
    if (rootName != L"HKEY_CURRENT_USER" && rootName != L"HKEY_USERS")
        return view == KEY_WOW64_64KEY;
    if (!IsWow64())
        return FALSE;
    BOOL is64Bit = FALSE;
    return ReadSharedKeyProgramBitness(displayIcon, uninstallCommand, is64Bit) ? is64Bit : view == KEY_WOW64_64KEY;
}
