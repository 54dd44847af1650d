#include "uninstall/ManualUninstallPlan.h"

#include "core/CVersion.h"
#include "core/ProgramFolderTest.h"
#include "core/TextUtils.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwctype>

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

std::wstring Trimmed(const std::wstring &text)
{
    size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return L"";
    size_t last = text.find_last_not_of(L' ');
    return text.substr(first, last - first + 1);
}

std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return (wchar_t)std::towlower(c); });
    return text;
}

bool ContainsNoCase(const std::wstring &text, const std::wstring &part)
{
    return !part.empty() && Lower(text).find(Lower(part)) != std::wstring::npos;
}

} // namespace

void ToFolderPath(std::wstring &text)
{
    if (text.empty())
        return;
    text = Trimmed(text);
    if (text.size() > 3) {
        std::wstring rest = text.substr(3);
        RemoveInvalidFileNameChars(rest);
        text = text.substr(0, 3) + rest;
    }
    if (IsDirectory(text)) {
        AppendBackslash(text);
    } else if (text.size() >= 5) {
        if (text[text.size() - 4] == L'.' || PathFileExistsW(text.c_str())) {
            std::wstring folder = text;
            folder.push_back(L'\0');
            PathRemoveFileSpecW(&folder[0]);
            text = folder.c_str();
            AppendBackslash(text);
        } else if (text.find(L'.') == std::wstring::npos) {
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
    std::wstring name = !productName.empty() ? productName : !description.empty() ? description : desktopLabel;
    if (HasNonBlankText(name.c_str()) && name.size() > 2)
        target.names.push_back(name);
    return target;
}

ManualTarget DeriveManualTarget(const std::wstring &targetPath, const std::wstring &desktopLabel)
{
    std::wstring product, description;
    CVersion version(targetPath.c_str());
    if (version.Read()) {
        version.GetProductName(product);
        version.GetFileDescription(description);
    }
    return DeriveManualTargetFrom(targetPath, product, description, desktopLabel);
}

bool ProgramLooksLikeTarget(const CInstalledAppData &program, const ManualTarget &target)
{
    for (const std::wstring &name : target.names)
        if (ContainsNoCase(program.m_strDisplayName, name))
            return true;
    for (const std::wstring &folder : target.folders)
        if (ContainsNoCase(program.m_strInstallLocation, folder) || ContainsNoCase(program.m_strUninstallString, folder))
            return true;
    return false;
}

std::vector<const CInstalledAppData *> MatchingPrograms(const InstalledProgramList &programs,
                                                        const ManualTarget &target)
{
    std::vector<const CInstalledAppData *> matches;
    for (const CInstalledAppData *program : programs)
        if (program && ProgramLooksLikeTarget(*program, target))
            matches.push_back(program);
    return matches;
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
    plan.request = PlanForcedUninstall(target, choice.mode >= 1 && choice.mode <= 3 ? choice.mode : 2);
    if (!choice.anyMatched || !choice.runBuiltinChecked) {
        plan.action = HunterNextAction::ForcedNoBuiltin;
        return plan;
    }
    plan.program = choice.selected;
    if (choice.mode == 0)
        plan.action = HunterNextAction::RunBuiltinOnly;
    else if (choice.selected)
        plan.action = HunterNextAction::ForcedWithBuiltin;
    return plan;
}
