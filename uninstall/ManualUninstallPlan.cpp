/*
 * Turns a target path into a name, a folder and installer product codes, and these into the plan
 * of a forced uninstall. DeriveManualTarget collects them from the version data, the path and
 * Windows Installer; the resulting ManualTarget then feeds MatchingPrograms and, once the user has
 * chosen, PlanHunterNext. Nothing is uninstalled here and the functions share no state. A plan
 * holds the chosen program by pointer, so that record must outlive it.
 */
#include "uninstall/ManualUninstallPlan.h"

#include "core/CVersion.h"
#include "core/ProgramFolderTest.h"
#include "core/TextUtils.h"
#include "uninstall/ForcedMatchRules.h"

#include <msi.h>
#include <shlwapi.h>

#include <algorithm>

namespace {

bool IsDirectory(const std::wstring &path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void AppendBackslash(std::wstring &text)
{
    if (text.empty() || text.back() != L'\\')
        text += L'\\';
}

// Strips spaces only; tabs and other blanks stay.
std::wstring Trimmed(const std::wstring &text)
{
    size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return L"";
    size_t last = text.find_last_not_of(L' ');
    return text.substr(first, last - first + 1);
}

// An ordinal comparison without regard to case, so the result does not depend on the user's
// locale. It serves both paths and product codes.
bool SameText(const std::wstring &a, const std::wstring &b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring FolderOf(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The long form, so that a short name given by the shell meets the key path
// Windows Installer keeps.
std::wstring LongForm(const std::wstring &path)
{
    wchar_t buffer[4096];
    // On success the length excludes the terminator; 4096 or more means that the buffer was too
    // small. On failure, as for a missing file, the path is used as given.
    const DWORD length = GetLongPathNameW(path.c_str(), buffer, 4096);
    return length > 0 && length < 4096 ? std::wstring(buffer, length) : path;
}

// The key path of one product's component, when it is a file on this disk.
bool ComponentFilePath(const wchar_t *product, const wchar_t *component, std::wstring &path)
{
    wchar_t buffer[4096];
    DWORD length = 4096;
    const INSTALLSTATE state = MsiGetComponentPathW(product, component, buffer, &length);
    if (state != INSTALLSTATE_LOCAL || length == 0 || length >= 4096)
        return false;
    path.assign(buffer, length);
    // Windows Installer gives a registry key path with a numeric root, such as "02:\SOFTWARE\...",
    // whose second character is a digit. The colon test drops these, and network paths as well.
    return path.size() > 3 && path[1] == L':';
}

std::wstring InstallerProductName(const std::wstring &code)
{
    wchar_t name[1024];
    DWORD length = 1024;
    if (MsiGetProductInfoW(code.c_str(), INSTALLPROPERTY_PRODUCTNAME, name, &length) != ERROR_SUCCESS)
        return std::wstring();
    return std::wstring(name, length < 1024 ? length : 1023);
}

} // namespace

void ToFolderPath(std::wstring &text)
{
    if (text.empty())
        return;
    text = Trimmed(text);
    // The first three characters, as in "C:\", are kept out of the cleaning, since a colon is not
    // valid in a file name.
    if (text.size() > 3) {
        std::wstring rest = text.substr(3);
        RemoveInvalidFileNameChars(rest);
        text = text.substr(0, 3) + rest;
    }
    // An existing folder is recognised first, so that a dot in its name does not make it look like
    // a file.
    if (IsDirectory(text)) {
        AppendBackslash(text);
    } else if (text.size() >= 5) {
        // A dot before a three-letter extension is enough, even if the file does not exist:
        // "C:\App\run.exe" has 14 characters and its dot at index 10, and becomes "C:\App\".
        if (text[text.size() - 4] == L'.' || PathFileExistsW(text.c_str())) {
            std::wstring folder = text;
            // PathRemoveFileSpecW shortens the buffer in place by writing a terminator; assigning
            // from c_str() then drops what follows it.
            folder.push_back(L'\0');
            PathRemoveFileSpecW(&folder[0]);
            text = folder.c_str();
            AppendBackslash(text);
        } else if (text.find(L'.') == std::wstring::npos) {
            // A path that does not exist and has no dot is taken for a folder. One with a dot
            // elsewhere is left unchanged.
            AppendBackslash(text);
        }
    }
}

ManualTarget DeriveManualTargetFrom(const std::wstring &targetPath, const std::wstring &productName,
                                    const std::wstring &description, const std::wstring &desktopLabel)
{
    ManualTarget target;
    target.path = targetPath;
    if (HasVisibleText(targetPath.c_str()) && targetPath.size() > 3) {
        std::wstring folder = targetPath;
        ToFolderPath(folder);
        if (IsProgramFolderScannable(folder.c_str()))
            target.folders.push_back(folder);
    }
    // The first text that is not empty is chosen before its length is tested, so a ProductName
    // "AB" gives no name even when the description is longer.
    std::wstring name = !productName.empty() ? productName : !description.empty() ? description : desktopLabel;
    if (HasNonBlankText(name.c_str()) && name.size() > 2)
        target.names.push_back(name);
    return target;
}

std::vector<std::wstring> InstallerProductsOwningFile(const std::wstring &path)
{
    std::vector<std::wstring> products;
    if (path.size() <= 3)
        return products;
    const std::wstring file = LongForm(path);
    // A shared folder (System32, Common Files) holds files of many products:
    // only a program's own folder tells who owns the files in it.
    const std::wstring folder = IsProgramFolderScannable((FolderOf(file) + L"\\").c_str()) ? FolderOf(file) : L"";
    wchar_t component[40];
    // Walks all components known to Windows Installer and the products using each, so the time
    // taken grows with what is installed, not with the target. Both indexes must start at 0 and
    // rise by one.
    for (DWORD i = 0; MsiEnumComponentsW(i, component) == ERROR_SUCCESS; ++i) {
        wchar_t product[40];
        for (DWORD j = 0; MsiEnumClientsW(component, j, product) == ERROR_SUCCESS; ++j) {
            std::wstring keyPath;
            if (!ComponentFilePath(product, component, keyPath))
                continue;
            // With a program's own folder, another file beside the target is enough: for
            // "C:\App\tool.exe" the key path "C:\App\main.exe" counts, but "C:\App\bin\x.dll" does
            // not. An empty folder leaves only the exact file.
            const bool owns = SameText(keyPath, file) || (!folder.empty() && SameText(FolderOf(keyPath), folder));
            // A product usually has many components, so its code is added only once. The order is
            // that of discovery.
            if (owns && std::find_if(products.begin(), products.end(), [&](const std::wstring &known) {
                            return SameText(known, product);
                        }) == products.end())
                products.push_back(product);
        }
    }
    return products;
}

ManualTarget DeriveManualTarget(const std::wstring &targetPath, const std::wstring &desktopLabel)
{
    std::wstring product, description;
    CVersion version(targetPath.c_str());
    // If no version data can be read, both texts stay empty and the desktop label supplies the
    // name.
    if (version.Read()) {
        version.GetProductName(product);
        version.GetFileDescription(description);
    }
    ManualTarget target = DeriveManualTargetFrom(targetPath, product, description, desktopLabel);
    target.installerProducts = InstallerProductsOwningFile(targetPath);
    // A file that names no program of its own is named by its package.
    if (target.names.empty() && !target.installerProducts.empty()) {
        // With several owners, the first one found gives the name.
        const std::wstring name = InstallerProductName(target.installerProducts.front());
        if (HasNonBlankText(name.c_str()) && name.size() > 2)
            target.names.push_back(name);
    }
    return target;
}

std::vector<const CInstalledAppData *> MatchingPrograms(const InstalledProgramList &programs,
                                                        const ManualTarget &target)
{
    return FindMatchingPrograms(programs, target.names, target.folders, target.installerProducts);
}

ForcedUninstallRequest PlanForcedUninstall(const ManualTarget &target, int scanMode)
{
    ForcedUninstallRequest request;
    if (!target.folders.empty())
        request.folder = target.folders.front();
    if (!target.names.empty())
        request.name = target.names.front();
    request.scanMode = scanMode;
    return request;
}

HunterNextPlan PlanHunterNext(const ManualTarget &target, const HunterNextChoice &choice)
{
    HunterNextPlan plan;
    // Mode 0 is no scan mode, so it and values outside 1 to 3 become 2. The request is filled in
    // for every action, even when no scan follows.
    plan.request = PlanForcedUninstall(target, choice.mode >= 1 && choice.mode <= 3 ? choice.mode : 2);
    if (!choice.anyMatched || !choice.runBuiltinChecked) {
        plan.action = HunterNextAction::ForcedNoBuiltin;
        return plan;
    }
    plan.program = choice.selected;
    // In the other modes a null selected program sets no action here, so the default Nothing
    // remains.
    if (choice.mode == 0)
        plan.action = HunterNextAction::RunBuiltinOnly;
    else if (choice.selected)
        plan.action = HunterNextAction::ForcedWithBuiltin;
    return plan;
}
