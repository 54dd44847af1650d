// What one deleting run left alone, for the log and the user.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct GuardAnswer;

// The refused items of one deleting run, in order, with their reasons. Safe
// to fill from a worker thread while the window reads it.
class RefusedItems
{
public:
    // Records and logs one refused item.
    void Add(const std::wstring& item, const GuardAnswer& answer);
    size_t Count() const;
    std::vector<std::pair<std::wstring, std::wstring>> Items() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::wstring, std::wstring>> m_items;
};

// Asks the guard for a path and records a refusal; TRUE when allowed.
enum class DeletionPurpose;
// Asks the guard for a path and records a refusal; TRUE when allowed.
bool GuardPath(const std::wstring& path, RefusedItems* refused, DeletionPurpose purpose);
bool GuardPath(const std::wstring& path, RefusedItems* refused);

