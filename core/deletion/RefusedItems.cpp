#include "core/deletion/RefusedItems.h"

#include "core/LogFile.h"
#include "core/deletion/DeletionGuard.h"

void RefusedItems::Add(const std::wstring& item, const GuardAnswer& answer)
{
    LogPrint(LOG_LEVEL_WARNING, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, item.c_str(),
             answer.reason.c_str());
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.emplace_back(item, answer.reason);
}

size_t RefusedItems::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items.size();
}

std::vector<std::pair<std::wstring, std::wstring>> RefusedItems::Items() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items;
}

void RefusedItems::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.clear();
}

bool GuardPath(const std::wstring& path, RefusedItems* refused)
{
    return GuardPath(path, refused, DeletionPurpose::Found);
}

bool GuardPath(const std::wstring& path, RefusedItems* refused, DeletionPurpose purpose)
{
    const GuardAnswer answer = MayDeletePath(path, purpose);
    if (!answer && refused)
        refused->Add(path, answer);
    else if (!answer)
        LogPrint(LOG_LEVEL_WARNING, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, path.c_str(),
                 answer.reason.c_str());
    return answer.allowed;
}
