// The leftover stage that runs instead of a scan mode for a Windows Store
// app: the package's registry traces and, for packages not of Microsoft, its
// package folder.
#pragma once

class ZNTrackFinder;

#include <string>

// Uses the engine's key name (package full name), the package name given
// below, its install folder (package root) and view; fills its result tree
// and found paths. Set as the engine's WindowsAppStage.
void RunWindowsAppStage(ZNTrackFinder& engine);
// The package name of the app an engine scans for (the engine has no field
// of its own for it); forgotten with ForgetWindowsAppPackage.
void SetWindowsAppPackage(const ZNTrackFinder& engine, const std::wstring& packageName);
void ForgetWindowsAppPackage(const ZNTrackFinder& engine);

// Where the deployment records of packages live below HKEY_LOCAL_MACHINE;
// its hits are recorded under this same key, so deleting them hits it.
extern const wchar_t* const kDeploymentPackagesKey;
