// Windows app packages made for a test, as the AppModel repository and the
// package folders hold them: a registry key per package, a package folder
// with a real AppxManifest.xml and logo PNGs, splash-screen keys.
#pragma once

#include <windows.h>

#include <string>

namespace winapps_test {

// The packages made by MakePackages, by full name.
extern const wchar_t* const kNotes;      // listed, logo only as .scale-200, colour #336699
extern const wchar_t* const kPaint;      // listed, 64-bit-per-pixel logo, transparent + #FFFFFF splash
extern const wchar_t* const kQuoted;     // listed, a full name with a quote and an ampersand
extern const wchar_t* const kFramework;  // framework package, not listed
extern const wchar_t* const kStore;      // display name "Store", not listed
extern const wchar_t* const kSecHealth;  // never loaded
extern const wchar_t* const kExtension;  // an Edge extension, listed

// The package root (C:\Program Files\WindowsApps); every package folder.
std::wstring PackageRoot();
std::wstring PackageFolder(const wchar_t* fullName);

// Writes an RGBA PNG of one colour; bitDepth 8 or 16 per channel.
bool WritePng(const std::wstring& path, int side, COLORREF colour, int bitDepth);

// Makes every package; false when something could not be written.
bool MakePackages();
void RemovePackages();

} // namespace winapps_test
