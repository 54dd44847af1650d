/*
 * Builds the square bitmap shown for an app: it resolves the logo's file, decodes it, scales it
 * and blends it over the row's background colour. BuildWinAppTileBitmap runs these steps in turn.
 * PNG files go to libpng first and other formats to the Windows Imaging Component, and both
 * deliver an RgbaImage, so scaling and blending do not depend on the source. When no logo can be
 * loaded, the module's own icon is drawn on the colour instead.
 */
#include "inventory/WinAppTiles.h"

#include <shlwapi.h>
#include <wincodec.h>

#include <cstdio>
#include <utility>
#include <vector>

#include <png.h>

#include "core/ComScope.h"
#include "core/FilesAndFolders.h"
#include "core/SettingsStore.h"
#include "core/TextUtils.h"
#include "ui/Dpi.h"

namespace {

const int kDefaultAppIcon = 5520;
// Tried in this order; the first file that exists wins, even if a later one is closer to the
// tile's size.
const wchar_t* const kQualifiers[] = {L".scale-400", L".targetsize-256", L".targetsize-48", L".scale-200",
                                      L".scale-100"};

std::wstring InsertBeforeExtension(const std::wstring& path, const std::wstring& text)
{
    // Counts on an extension of three letters: "logo.png" with ".scale-200" becomes
    // "logo.scale-200.png". A path too short for that gets the text at its end.
    if (path.size() < 4)
        return path + text;
    return path.substr(0, path.size() - 4) + text + path.substr(path.size() - 4);
}

bool Exists(const std::wstring& path)
{
    return !path.empty() && PathExistsLong(path.c_str());
}

// Straight RGBA rows, top first.
struct RgbaImage
{
    int width = 0;
    int height = 0;
    // Four bytes per pixel without padding between rows, so pixel (x, y) starts at (y * width + x)
    // * 4.
    std::vector<unsigned char> pixels;
};

FILE* OpenForReading(const std::wstring& path)
{
    return _wfopen(path.c_str(), L"rb");
}

bool ReadPngHeader(FILE* file, png_structp& png, png_infop& info)
{
    unsigned char signature[8];
    if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8))
        return false;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info = png ? png_create_info_struct(png) : nullptr;
    // png may already exist at this point; ReadPngFile destroys whatever was created.
    if (!info)
        return false;
    png_init_io(png, file);
    // The signature has already been read from the file, so libpng must be told not to expect it
    // again.
    png_set_sig_bytes(png, 8);
    return true;
}

// Opens a PNG file and runs read(png, info) after its header; false when the
// file is missing or no PNG, libpng fails (it jumps back here) or read says so.
// What read fills must live outside it: a jump skips read's destructors.
template <typename Read>
bool ReadPngFile(const std::wstring& path, Read read)
{
    FILE* file = OpenForReading(path);
    if (!file)
        return false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool done = false;
    // setjmp may only run once png exists, hence the order. After a jump it returns non-zero, the
    // block is skipped with done still false, and the cleanup below runs as usual.
    if (ReadPngHeader(file, png, info) && !setjmp(png_jmpbuf(png))) {
        png_read_info(png, info);
        done = read(png, info);
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    fclose(file);
    return done;
}

bool LoadPng(const std::wstring& path, RgbaImage& image)
{
    // Kept outside the lambda so that a libpng jump cannot skip its destructor.
    std::vector<png_bytep> rows;
    return ReadPngFile(path, [&image, &rows](png_structp png, png_infop info) {
        // Together these requests turn palette, grey, 16-bit and alpha-less files into 8-bit RGBA,
        // with 0xFF as the alpha of files that have none. The row buffers below rely on exactly
        // four bytes per pixel.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        // Puts the requests into effect; it must come after them and before the rows are read.
        png_read_update_info(png, info);
        image.width = static_cast<int>(png_get_image_width(png, info));
        image.height = static_cast<int>(png_get_image_height(png, info));
        // Bounds the buffer: 4096 x 4096 x 4 bytes is 64 MB at most.
        if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096)
            return false;
        // Must have its final size before the row pointers are taken, since a later resize would
        // leave them dangling.
        image.pixels.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
        for (int y = 0; y < image.height; ++y)
            rows.push_back(&image.pixels[static_cast<size_t>(y) * image.width * 4]);
        png_read_image(png, rows.data());
        return true;
    });
}

template <class T> void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Any image format the Windows Imaging Component decodes (BMP, GIF, JPEG,
// TIFF, PNG, icons): the first frame as straight RGBA.
bool LoadWithImagingComponent(const std::wstring& path, RgbaImage& image)
{
    // Must outlive the interfaces, which are therefore released by hand before the function
    // returns.
    ComScope com;
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT width = 0, height = 0;
    // The chain stops at the first failure; pointers not reached stay null, which Release accepts.
    bool loaded =
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                     &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&width, &height)) && width > 0 && height > 0 && width <= 4096 && height <= 4096;
    if (loaded) {
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.pixels.resize(static_cast<size_t>(width) * height * 4);
        loaded = SUCCEEDED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()),
                                                 image.pixels.data()));
        // BGRA to the RGBA order the tile code blends.
        for (size_t i = 0; loaded && i < image.pixels.size(); i += 4)
            std::swap(image.pixels[i], image.pixels[i + 2]);
    }
    Release(converter);
    Release(frame);
    Release(decoder);
    Release(factory);
    return loaded;
}

// Bilinear scaling to side by side.
RgbaImage Scale(const RgbaImage& source, int side)
{
    // Width and height are scaled independently, so a logo that is not square is stretched to fill
    // the tile.
    if (source.width == side && source.height == side)
        return source;
    RgbaImage out;
    out.width = out.height = side;
    out.pixels.resize(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        // Maps pixel centres: from 4 rows to 2, row 0 gives 0.5 * 4 / 2 - 0.5 = 0.5, an even mix
        // of source rows 0 and 1. When enlarging from 2 to 4, row 0 gives -0.25, which is held at
        // source row 0.
        double sy = (y + 0.5) * source.height / side - 0.5;
        int y0 = sy < 0 ? 0 : static_cast<int>(sy);
        // At the bottom edge the last row is paired with itself, so nothing past the image is
        // read.
        int y1 = y0 + 1 < source.height ? y0 + 1 : y0;
        double fy = sy < 0 ? 0 : sy - y0;
        for (int x = 0; x < side; ++x) {
            double sx = (x + 0.5) * source.width / side - 0.5;
            int x0 = sx < 0 ? 0 : static_cast<int>(sx);
            int x1 = x0 + 1 < source.width ? x0 + 1 : x0;
            double fx = sx < 0 ? 0 : sx - x0;
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int px, int py) {
                    return source.pixels[(static_cast<size_t>(py) * source.width + px) * 4 + c];
                };
                double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                // Adding 0.5 makes the cast round to the nearest value instead of down.
                out.pixels[(static_cast<size_t>(y) * side + x) * 4 + c] =
                    static_cast<unsigned char>(top * (1 - fy) + bottom * fy + 0.5);
            }
        }
    }
    return out;
}

HBITMAP CreateTileDib(int side, unsigned char*& bits)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    // A negative height makes the rows run top first, as in RgbaImage.
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    // The pixel memory belongs to the bitmap, so bits is valid only until the bitmap is deleted.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    bits = static_cast<unsigned char*>(memory);
    return bitmap;
}

void FillOpaque(unsigned char* bits, int side, int red, int green, int blue)
{
    for (int i = 0; i < side * side; ++i) {
        // A 32-bit DIB stores blue first.
        bits[i * 4 + 0] = static_cast<unsigned char>(blue);
        bits[i * 4 + 1] = static_cast<unsigned char>(green);
        bits[i * 4 + 2] = static_cast<unsigned char>(red);
        bits[i * 4 + 3] = 0xFF;
    }
}

// Per-pixel alpha over the opaque tile.
void BlendOnto(unsigned char* bits, const RgbaImage& image)
{
    // One index walks both buffers, so the image must have exactly the tile's size, which Scale
    // provides.
    for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
        const unsigned char* p = &image.pixels[i * 4];
        const unsigned alpha = p[3];
        for (int c = 0; c < 3; ++c) {
            unsigned char& target = bits[i * 4 + c];
            // Turns RGBA into the tile's blue-first order: c = 0 reads blue from p[2].
            const unsigned value = p[2 - c];
            // Adding 127 rounds the division: value 200 with alpha 128 over 100 gives (25600 +
            // 12700 + 127) / 255 = 150.
            target = static_cast<unsigned char>((value * alpha + target * (255 - alpha) + 127) / 255);
        }
    }
}

void DrawDefaultIcon(HBITMAP tile, int side)
{
    const int iconSide = ui::ScaleByDpi(32);
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDefaultAppIcon),
                                               IMAGE_ICON, iconSide, iconSide, LR_DEFAULTCOLOR));
    if (!icon)
        return;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, tile);
    DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
    // The tile must be out of the device context before the caller can select or delete it.
    SelectObject(dc, old);
    DeleteDC(dc);
    DestroyIcon(icon);
}

bool IsPng(const std::wstring& path)
{
    return lstrcmpiW(PathFindExtensionW(path.c_str()), L".png") == 0;
}

} // namespace

void FindContrastBlackLogo(std::wstring& logoPath)
{
    // For C:\a\logo.png the candidates are C:\a\logo_contrast-black.png,
    // C:\a\contrast-black\logo.png and C:\a\contrast-black\logo_contrast-black.png. If none
    // exists, logoPath keeps its value.
    const std::wstring first = InsertBeforeExtension(logoPath, L"_contrast-black");
    std::wstring folder = logoPath, name = logoPath;
    size_t slash = logoPath.rfind(L'\\');
    if (slash != std::wstring::npos) {
        folder = logoPath.substr(0, slash);
        name = logoPath.substr(slash + 1);
    }
    const std::wstring second = folder + L"\\contrast-black\\" + name;
    const std::wstring third = InsertBeforeExtension(second, L"_contrast-black");
    for (const std::wstring& candidate : {first, second, third})
        if (Exists(candidate)) {
            logoPath = candidate;
            return;
        }
}

// Returns logoPath itself when nothing is found, so the result may not exist and the caller has to
// test it.
std::wstring ResolveLogoFile(const std::wstring& logoPath, const std::wstring& searchRoot)
{
    if (Exists(logoPath))
        return logoPath;
    for (const wchar_t* qualifier : kQualifiers) {
        std::wstring candidate = InsertBeforeExtension(logoPath, qualifier);
        // Only this size prefers a contrast-black variant; without one the candidate stays as it
        // is.
        if (lstrcmpW(qualifier, L".targetsize-48") == 0)
            FindContrastBlackLogo(candidate);
        if (Exists(candidate))
            return candidate;
    }
    size_t slash = logoPath.rfind(L'\\');
    if (slash == std::wstring::npos || slash == 0 || searchRoot.empty())
        return logoPath;
    const std::wstring file = logoPath.substr(slash + 1);
    size_t dot = file.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return logoPath;
    const std::wstring base = file.substr(0, dot);
    // One search per qualifier keeps the order of preference across the whole folder tree.
    for (const wchar_t* qualifier : kQualifiers) {
        std::vector<std::wstring> found;
        FindFoldersByName(searchRoot.c_str(), {base + qualifier}, FALSE, &found, FALSE, -1, TRUE);
        if (!found.empty())
            return found.front();
    }
    return logoPath;
}

BOOL GetImageBitsPerPixel(const std::wstring& imagePath, UINT& bits)
{
    const bool read = ReadPngFile(imagePath, [&bits](png_structp png, png_infop info) {
        // Describes the file as stored, before any conversion: 8-bit RGBA gives 32, 16-bit RGB
        // gives 48. bits is untouched if the header cannot be read.
        bits = png_get_bit_depth(png, info) * png_get_channels(png, info);
        return true;
    });
    return read ? TRUE : FALSE;
}

int WinAppTileSide()
{
    DWORD small = 0;
    // A missing setting is written back as 0, so it exists from then on and means large icons.
    if (!ReadSettingDword(L"View\\", L"Small Icons in Details", small))
        WriteSettingDword(L"View\\", L"Small Icons in Details", 0);
    return ui::ScaleByDpi(small ? 16 : 32);
}

HBITMAP BuildWinAppTileBitmap(WinAppTileSource& row, int side)
{
    RgbaImage image;
    bool loaded = false;
    const std::wstring file = row.logoPath.empty() ? std::wstring() : ResolveLogoFile(row.logoPath, row.rootFolder);
    if (Exists(file) && IsPng(file)) {
        // A PNG deeper than 32 bits per pixel is not drawn; one that libpng
        // cannot read goes to the general loader.
        UINT bits = 0;
        if (GetImageBitsPerPixel(file, bits) && bits <= 32)
            loaded = LoadPng(file, image) || LoadWithImagingComponent(file, image);
    } else if (Exists(file)) {
        loaded = LoadWithImagingComponent(file, image);
    }
    // The row remembers the file that was really drawn. After a failure it is empty, so another
    // build for the same row goes straight to the default icon.
    row.logoPath = loaded ? file : std::wstring();
    int red = 0, green = 0, blue = 0;
    ParseHtmlColor(row.colour.c_str(), red, green, blue);
    unsigned char* bits = nullptr;
    HBITMAP tile = CreateTileDib(side, bits);
    if (!tile)
        return nullptr;
    FillOpaque(bits, side, red, green, blue);
    if (loaded)
        BlendOnto(bits, Scale(image, side));
    else
        DrawDefaultIcon(tile, side);
    // GDI may still hold the icon drawing in its batch; flushing makes the pixels final before
    // anyone reads them directly. The caller owns the returned bitmap.
    GdiFlush();
    return tile;
}
