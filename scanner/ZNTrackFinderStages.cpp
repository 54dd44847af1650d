// Stages of the modes whose searches are not part of this engine yet. Each
// keeps its place in the stage order of every mode and finds nothing.
#include "scanner/ZNTrackFinder.h"

BOOL ZNTrackFinder::ScanInstallerData()
{
    return FALSE;
}

void ZNTrackFinder::ScanClasses()
{
}

void ZNTrackFinder::ScanInstallerRegistration()
{
}

void ZNTrackFinder::ScanSoftwareAreas()
{
}

void ZNTrackFinder::ScanServices(const LONG* view)
{
    (void)view;
}
