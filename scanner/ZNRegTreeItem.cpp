/*
 * Stores and loads one flattened tree node and tracks who frees the values it lists. Items that
 * ZNRegTree builds from nodes borrow their values; items read from an archive own theirs until
 * HandValuesTo moves them out. The destructor frees what is still owned.
 */
#include "scanner/ZNRegTreeItem.h"

#include <memory>

const ZNArchiveClass ZNRegTreeItem::Class = {"ZNRegTreeItem", 1};

ZNRegTreeItem::~ZNRegTreeItem() { ReleaseValues(); }

void ZNRegTreeItem::ReleaseValues()
{
    if (m_ownsValues) {
        for (ZNRegVal* value : m_values)
            delete value;
    }
    m_values.clear();
    m_ownsValues = false;
}

void ZNRegTreeItem::HandValuesTo(std::vector<std::unique_ptr<ZNRegVal>>& target)
{
    // Borrowed values stay with their node, and the target gets nothing.
    if (!m_ownsValues)
        return;
    // With room reserved, emplace_back cannot throw midway and leave a value with two owners.
    target.reserve(target.size() + m_values.size());
    for (ZNRegVal*& value : m_values) {
        target.emplace_back(value);
        value = nullptr;
    }
    m_values.clear();
}

BOOL ZNRegTreeItem::Serialize(ZNArchive& ar)
{
    if (ar.IsStoring()) {
        // Only the version-1 layout has fields; an item of another version
        // is written as it is read, with its value list alone.
        ar.WriteInt(m_version);
        if (m_version == kVersion) {
            ar.WriteString(m_name);
            ar.WriteInt(m_relation);
            ar.WriteInt(m_depth);
            ar.WriteInt(m_view);
            ar.WriteInt(m_state);
        }
        ar.WriteCount(static_cast<DWORD>(m_values.size()));
        for (ZNRegVal* value : m_values) {
            ar.WriteObjectHeader(ZNRegVal::Class);
            value->Serialize(ar);
        }
        return !ar.Failed();
    }
    ReleaseValues();
    // Set before any value is read, so a load that fails at the third value still frees the first
    // two.
    m_ownsValues = true;
    m_version = ar.ReadInt();
    if (m_version == kVersion) {
        ar.ReadString(m_name);
        m_relation = ar.ReadInt();
        m_depth = ar.ReadInt();
        m_view = ar.ReadInt();
        m_state = ar.ReadInt();
    }
    return LoadValues(ar);
}

BOOL ZNRegTreeItem::LoadValues(ZNArchive& ar)
{
    DWORD count = 0;
    if (!ar.ReadCount(count, ZNRegVal::kMinStoredBytes))
        return FALSE;
    for (DWORD i = 0; i < count; ++i) {
        if (!ar.ReadObjectHeader(ZNRegVal::Class))
            return FALSE;
        auto value = std::make_unique<ZNRegVal>();
        if (!value->Serialize(ar))
            return FALSE;
        // Listed before release, so if push_back throws, the unique_ptr still frees the value.
        m_values.push_back(value.get());
        value.release();
    }
    return TRUE;
}
