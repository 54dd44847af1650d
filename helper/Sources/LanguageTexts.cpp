/*
 * Serves the helper's numbered texts from one process-wide store guarded by its own mutex.
 * GetHelperLangText compares the language setting with the name last applied on each request, runs
 * Load when they differ, and then asks GetText. The setting is read before the lock is taken.
 */
#include "helper/Sources/LanguageTexts.h"

#include <mutex>

#include "core/CIniData.h"
#include "core/SettingsStore.h"
#include "scanner/HelperUtils.h"

namespace {

struct Store
{
    CIniData texts;
    std::wstring appliedName;
    std::mutex lock;
};

Store& TheStore()
{
    static Store store;
    return store;
}

std::wstring LanguageFileSetting()
{
    std::wstring name;
    if (!ReadHelperString(L"General", L"Language file", name) || name.empty())
    {
        name = L"english.ini";
        WriteHelperString(L"General", L"Language file", name.c_str());
    }
    return name;
}

} // namespace

BOOL LanguageTexts::Load()
{
    const std::wstring name = LanguageFileSetting();
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.lock);
    if (name == store.appliedName)
        return TRUE;
    // Recorded before the file is looked for, so a missing file is not tried again on each text
    // request.
    store.appliedName = name;
    const std::wstring path = GetModuleFolder() + L"\\lang\\" + name;
    // A missing file keeps the texts of the previous one.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        store.texts.LoadFile(path.c_str());
    return TRUE;
}

std::wstring LanguageTexts::GetText(int id)
{
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.lock);
    std::wstring text;
    if (!store.texts.FindText(id, text))
        text = CIniData::LoadStringTableText(id);
    return text;
}

std::wstring GetHelperLangText(int id)
{
    const std::wstring name = LanguageFileSetting();
    bool differs;
    {
        // This scope frees the lock before Load and GetText take it themselves; std::mutex is not
        // recursive.
        Store& store = TheStore();
        std::lock_guard<std::mutex> guard(store.lock);
        differs = name != store.appliedName;
    }
    if (differs)
        LanguageTexts::Load();
    return LanguageTexts::GetText(id);
}
