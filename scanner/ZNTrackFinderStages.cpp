// Stages of the modes whose searches are not part of this engine yet. Each
// keeps its place in the stage order of every mode and finds nothing.
#include "scanner/ZNTrackFinder.h"

void ZNTrackFinder::ApplySpecialCases()
{
}

BOOL ZNTrackFinder::ApplyRegistrySpecialCases()
{
    return FALSE;
}

void ZNTrackFinder::AddVendorFolderLeftovers(std::wstring& folder)
{
    (void)folder;
}

BOOL ZNTrackFinder::ScanSoftwareKeys()
{
    return FALSE;
}

BOOL ZNTrackFinder::ScanSoftwareKeysByDisplayWords()
{
    return FALSE;
}

BOOL ZNTrackFinder::ScanSoftwareKeysByKeyNameWords()
{
    return FALSE;
}

void ZNTrackFinder::ScanFileSystem(const NameList& names)
{
    (void)names;
}

void ZNTrackFinder::CheckPinnedTaskbar(BOOL matchProgramFolders)
{
    (void)matchProgramFolders;
}

BOOL ZNTrackFinder::FindNamedEntries(LPCWSTR folder, const NameList& names, BOOL matchFolders, NameList* out,
                                     BOOL recurse, BOOL exact, int depth, BOOL stopAtFirst)
{
    (void)folder, (void)names, (void)matchFolders, (void)out, (void)recurse, (void)exact, (void)depth,
        (void)stopAtFirst;
    return FALSE;
}
