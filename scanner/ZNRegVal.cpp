#include "scanner/ZNRegVal.h"

const ZNArchiveClass ZNRegVal::Class = {"ZNRegVal", 1};

ZNRegVal::ZNRegVal(LPCWSTR name, LONG type, const BYTE* data, DWORD size)
    : m_name(name ? name : L""), m_type(type)
{
    if (data && size)
        m_data.assign(data, data + size);
}

BOOL ZNRegVal::Serialize(ZNArchive& ar)
{
    if (ar.IsStoring()) {
        // A value read with another version is written back as it was read:
        // the version and the two byte blocks.
        ar.WriteInt(m_version);
        if (m_version == kVersion) {
            ar.WriteString(m_name);
            ar.WriteInt(m_type);
            ar.WriteInt(m_extra);
            ar.WriteInt(m_state);
        }
        ar.WriteByteArray(m_data);
        ar.WriteByteArray(m_previousData);
        return !ar.Failed();
    }
    m_version = ar.ReadInt();
    if (m_version == kVersion) {
        ar.ReadString(m_name);
        m_type = ar.ReadInt();
        m_extra = ar.ReadInt();
        m_state = ar.ReadInt();
    }
    ar.ReadByteArray(m_data);
    ar.ReadByteArray(m_previousData);
    return !ar.Failed();
}
