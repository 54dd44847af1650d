/*
 * Loads icons from several kinds of source at a requested size and picks a useful one from a list
 * of candidates. LoadPicture turns a source into an icon the caller owns, and PicturePixels
 * renders an icon into an array so that pictures can be compared by content. CPictureChooser
 * renders the shell's generic pictures once, and Choose then compares each candidate with them
 * and, when distinct, with the pictures it has already given out.
 */
#include "ui/SystemPictures.h"

namespace ui {

namespace {

// The shell's plain document, document with text and window: what it shows
// for things it has no picture of.
const int kGenericShellPictures[] = {1, 2, 3};

std::wstring Shell32Path()
{
    wchar_t folder[MAX_PATH] = L"";
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // The call returns 0 on failure and the needed size when the buffer is too short; both fall
    // back to the bare file name.
    if (n == 0 || n >= MAX_PATH)
        return L"shell32.dll";
    return std::wstring(folder) + L"\\shell32.dll";
}

HICON ExtractAtSize(const std::wstring &file, int index, int side)
{
    HICON icon = nullptr;
    UINT id = 0;
    UINT got = PrivateExtractIconsW(file.c_str(), index, side, side, &icon, &id, 1, 0);
    // 0xFFFFFFFF reports a file that was not found and must not be read as a count.
    if (got == 0 || got == 0xFFFFFFFF || !icon)
        return nullptr;
    return icon;
}

// Windows XP has no stock icons: the function is looked up, not imported.
HICON StockAtSize(SHSTOCKICONID id, int side)
{
    using GetStockIconInfo = HRESULT(WINAPI *)(SHSTOCKICONID, UINT, SHSTOCKICONINFO *);
    // The lookup runs on the first call only, and a null result is kept as well.
    static const auto get = reinterpret_cast<GetStockIconInfo>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "SHGetStockIconInfo")));
    if (!get)
        return nullptr;
    SHSTOCKICONINFO info = {};
    info.cbSize = sizeof(info);
    if (FAILED(get(id, SHGSI_ICON | SHGSI_LARGEICON, &info)) || !info.hIcon)
        return nullptr;
    // The stock picture at the size asked for, from its file when it has one.
    HICON sized = nullptr;
    // The first call gives the icon in the system's large size only. The second asks for its file
    // and index, so that it can be extracted at the exact size; scaling the large icon is the
    // fallback. Both ways make a new icon, so the first one is destroyed.
    SHSTOCKICONINFO where = {};
    where.cbSize = sizeof(where);
    if (SUCCEEDED(get(id, SHGSI_ICONLOCATION, &where)) && where.szPath[0])
        sized = ExtractAtSize(where.szPath, where.iIcon, side);
    if (!sized)
        sized = static_cast<HICON>(CopyImage(info.hIcon, IMAGE_ICON, side, side, 0));
    DestroyIcon(info.hIcon);
    return sized;
}

} // namespace

HICON LoadPicture(const PictureSource &source, int side)
{
    switch (source.kind) {
    case PictureSource::Stock:
        return StockAtSize(static_cast<SHSTOCKICONID>(source.id), side);
    case PictureSource::Shell:
        // A negative index is taken as a resource id, so ShellPicture(3) extracts with -3.
        return ExtractAtSize(Shell32Path(), -source.id, side);
    case PictureSource::File:
        if (source.file.empty() || GetFileAttributesW(source.file.c_str()) == INVALID_FILE_ATTRIBUTES)
            return nullptr;
        return ExtractAtSize(source.file, source.id, side);
    case PictureSource::FileType: {
        SHFILEINFOW info = {};
        if (source.file.empty() || !SHGetFileInfoW(source.file.c_str(), 0, &info, sizeof(info), SHGFI_ICON) ||
            !info.hIcon)
            return nullptr;
        // The shell chooses the size of its icon, so a scaled copy is returned and the shell's
        // icon is freed here.
        HICON sized = static_cast<HICON>(CopyImage(info.hIcon, IMAGE_ICON, side, side, 0));
        DestroyIcon(info.hIcon);
        return sized;
    }
    case PictureSource::Resource:
        return static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(source.id), IMAGE_ICON, side, side, 0));
    }
    return nullptr;
}

std::vector<DWORD> PicturePixels(HICON icon, int side)
{
    std::vector<DWORD> pixels;
    if (!icon || side <= 0)
        return pixels;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    // A negative height stores the rows from the top down, so the first value is the top left
    // pixel.
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!canvas || !bits) {
        DeleteDC(dc);
        return pixels;
    }
    HGDIOBJ old = SelectObject(dc, canvas);
    const RECT all = {0, 0, side, side};
    // Transparent parts of the icon show this white, which keeps leftover canvas contents out of
    // the comparison.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
    // GDI may still hold the drawing in a batch; it must be finished before the bitmap memory is
    // read directly.
    GdiFlush();
    const DWORD *p = static_cast<const DWORD *>(bits);
    pixels.assign(p, p + side * side);
    // The top byte carries no colour in this format, so it is cleared to keep it from making equal
    // pictures differ.
    for (DWORD &pixel : pixels)
        pixel &= 0x00FFFFFF;
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    return pixels;
}

CPictureChooser::CPictureChooser(int side, bool distinct) : m_side(side), m_distinct(distinct)
{
    for (int id : kGenericShellPictures) {
        // Rendered at the chooser's own size, because arrays of different sizes would never
        // compare equal.
        HICON generic = LoadPicture(ShellPicture(id), side);
        if (!generic)
            continue;
        m_generic.push_back(PicturePixels(generic, side));
        DestroyIcon(generic);
    }
}

bool CPictureChooser::Useful(const std::vector<DWORD> &pixels) const
{
    for (const std::vector<DWORD> &generic : m_generic)
        if (pixels == generic)
            return false;
    if (m_distinct)
        for (const std::vector<DWORD> &taken : m_taken)
            if (pixels == taken)
                return false;
    return true;
}

HICON CPictureChooser::Choose(const std::vector<PictureSource> &candidates)
{
    // A picture that was not useful still beats none at all.
    HICON spare = nullptr;
    std::vector<DWORD> sparePixels;
    for (size_t i = 0; i < candidates.size(); ++i) {
        HICON icon = LoadPicture(candidates[i], m_side);
        if (!icon)
            continue;
        std::vector<DWORD> pixels = PicturePixels(icon, m_side);
        // The last candidate is accepted without a check. For a generic picture followed by a last
        // one that fails to load, the loop ends without a choice and the generic one is returned
        // as the spare.
        if (i + 1 == candidates.size() || Useful(pixels)) {
            if (spare)
                DestroyIcon(spare);
            if (m_distinct)
                m_taken.push_back(pixels);
            return icon;
        }
        // Only the first rejected icon is kept as the spare; later ones are destroyed at once, so
        // no icon but the returned one outlives the call.
        if (spare) {
            DestroyIcon(icon);
        } else {
            spare = icon;
            sparePixels = pixels;
        }
    }
    if (spare && m_distinct)
        m_taken.push_back(sparePixels);
    return spare;
}

} // namespace ui
