// The logo files of Windows app packages and the square tile bitmaps the
// Windows apps view shows for them.
#pragma once

#include <windows.h>

#include <string>

// Replaces the path by its first existing contrast-black variant.
void FindContrastBlackLogo(std::wstring& logoPath);
// An existing file for the manifest's logo (scale and target-size variants
// looked for), or the logo path unchanged.
std::wstring ResolveLogoFile(const std::wstring& logoPath, const std::wstring& searchRoot);
// Bits per pixel of a PNG (bit depth times channels).
BOOL GetImageBitsPerPixel(const std::wstring& imagePath, UINT& bits);

// What a tile is drawn from; the logo path is rewritten to the file drawn,
// or emptied when the default icon stands in.
struct WinAppTileSource
{
    std::wstring logoPath;
    std::wstring colour;
    std::wstring rootFolder;
};

// A new 32-bit bitmap of side pixels (owned by the caller): the logo, or the
// default app icon, alpha-blended over the tile colour.
HBITMAP BuildWinAppTileBitmap(WinAppTileSource& row, int side);
// The tile side: 16 or 32 (View\"Small Icons in Details") times the DPI factor.
int WinAppTileSide();
