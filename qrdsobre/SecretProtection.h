#pragma once
// The settings key holds the pre-shared keys, the access code and the client
// key's pass phrase, and client.key holds the client's private key: both are
// kept readable by administrators and the system only (the tunnel's service,
// which reads the same values and the same key, runs as the system). Their
// contents and formats stay as they are.
#include <windows.h>

#include <string>

namespace qrd {

// The security attributes for a new settings key: an access list of
// Administrators and SYSTEM only, protected from inheritance. Valid while
// the object lives.
class AdminsOnlyKeyAttributes {
public:
    AdminsOnlyKeyAttributes();
    ~AdminsOnlyKeyAttributes();
    AdminsOnlyKeyAttributes(const AdminsOnlyKeyAttributes&) = delete;
    AdminsOnlyKeyAttributes& operator=(const AdminsOnlyKeyAttributes&) = delete;

    // Null when the descriptor could not be made.
    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// Sets the administrators-and-system list on a key just created with those
// attributes, through its handle (opened with WRITE_DAC): some systems'
// registries (Wine's) drop the security attributes given at creation.
bool RestrictCreatedKey(HKEY key);

enum class Protection {
    Protected,  // now holds the administrators-and-system list
    Kept,       // already had an access list of its own (not inherited): left as it is
    Absent,     // nothing there
    Refused,    // not a plain file (a link, a folder, a file of several names): left alone
    Failed,
};

// An existing settings key (32-bit view) whose access list is still the
// inherited one gets the administrators-and-system list.
Protection ProtectSettingsKey();

// Likewise the file at the path, when it is a plain file of one name; a
// link or a hard link could point the new access list at another file.
Protection ProtectKeyFile(const std::string& path);

} // namespace qrd
