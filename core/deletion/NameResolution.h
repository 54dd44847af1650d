// What a file name really names. The guard judges the object a name
// resolves to, never its spelling: the same folder can be written with a
// trailing "\." or "..", trailing dots and spaces, a short 8.3 name, forward
// slashes, a "\\?\" prefix, another drive letter (subst, a DOS device, a
// mapped drive) or through a link, and every spelling must get the answer
// the folder itself gets.
#pragma once

#include <windows.h>

#include <string>

namespace deletion {

// The full local form of a path ("X:\..." without a closing backslash), or
// empty when the text is no such path: relative, on a share or a device,
// holding NUL or wildcards. Text only: nothing is opened and drive letters
// stay as written.
std::wstring NormalizeGuardPath(const std::wstring& text);

// A name after resolution.
struct ResolvedName
{
    // FALSE: the name cannot be judged (problem says why) and is refused.
    bool resolved = false;
    std::wstring problem;
    // The full path of the object the name names: "X:\..." on a volume of
    // its own, "\\server\share\..." on a share; no closing backslash. For a
    // link, the link's own place (never its target).
    std::wstring path;
    bool exists = false;
    bool folder = false;
    // The object is a junction or symbolic link itself.
    bool link = false;
    // ... and this system opens the link's target even when asked for the
    // link (Wine's host links): deleting or overwriting it acts on the
    // target, so the link cannot be removed as a link here.
    bool linkFollowed = false;
    std::wstring linkTarget;
    // A folder above the object is a junction or symbolic link: path is
    // where the name really leads.
    bool throughLink = false;
    // folder and link are read (ResolveOpenedPlace leaves them unread).
    bool kindKnown = false;
};

// Resolves a name: the text normalised (slashes, "\\?\", "." and "..",
// trailing dots and spaces of every part), drive letters mapped to what they
// name, then the object opened without following a last-part link and its
// final path read from the handle. A name that does not exist yet is its
// deepest existing folder's final path with the rest appended. Refused:
// streams (":" after the drive), devices, wildcards, a drive letter whose
// target cannot be told, a name that cannot be opened for another reason.
ResolvedName ResolveName(const std::wstring& text);

// The same for an object the caller holds open (opened without following a
// link, from the spelled name): acting on that handle acts on the object
// judged.
ResolvedName ResolveOpenedName(const std::wstring& spelled, HANDLE handle);
// Only where the object is (its kind unread), for a caller that may not
// need more; ReadObjectKind adds whether it is a folder or a link.
ResolvedName ResolveOpenedPlace(const std::wstring& spelled, HANDLE handle);
void ReadObjectKind(HANDLE handle, ResolvedName& name);

// The first step of ResolveName: the normalised text with drive letters
// mapped, or empty with problem set. The form to open the object with.
std::wstring SpellName(const std::wstring& text, std::wstring& problem);

// Opens the object a spelled name names without following a link in its
// last part (FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS),
// with the access given and every share mode; long names get "\\?\".
HANDLE OpenUnfollowed(const std::wstring& spelled, DWORD access);

// The final path of an open object, in the form ResolvedName::path uses;
// empty when the system cannot tell.
std::wstring FinalPathOf(HANDLE handle);

// Forgets the drive letters' targets read so far (they are kept for a few
// seconds): for a caller that has just changed one.
void ForgetDriveTargets();

} // namespace deletion
