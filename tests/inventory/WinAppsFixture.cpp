/*
 * Writes a handful of app packages to the registry and the disk, so that the loader and the view
 * run against real data. MakePackages drives it: it records the package root, has MakePackage
 * create a folder, a manifest and a repository key for each name, then adds the logos and extra
 * values that single tests need. Its steps are chained on one flag, so the first failure skips the
 * rest. PackageFolder builds the paths for the writer and the tests alike, which keeps both sides
 * in agreement. RemovePackages takes back the per-user registry part and leaves the folders and
 * the root value.
 */
#include "WinAppsFixture.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include "inventory/CWinAppsList.h"

namespace winapps_test {

const wchar_t* const kNotes = L"Contoso.Notes_1.2.3.0_x86__8wekyb3d8bbwe";
const wchar_t* const kPaint = L"Fabrikam.Paint_2.0.0.0_x86__abcdefghjkmnp";
// The registry key keeps this name as it stands, while PackageFolder turns its last part into
// qxxcalc for the disk.
const wchar_t* const kQuoted = L"Evil.App_1.0.0.0_x86__q'&calc";
const wchar_t* const kFramework = L"Contoso.Runtime_1.0.0.0_x86__8wekyb3d8bbwe";
const wchar_t* const kStore = L"Microsoft.WindowsStore_11.0.0.0_x86__8wekyb3d8bbwe";
const wchar_t* const kSecHealth = L"Microsoft.SecHealthUI_1.0.0.0_x86__8wekyb3d8bbwe";
const wchar_t* const kExtension = L"Contoso.Blocker_3.1.0.0_neutral__8wekyb3d8bbwe";

namespace {

const wchar_t* const kEdgeStore =
    L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppContainer\\Storage\\"
    L"microsoft.microsoftedge_8wekyb3d8bbwe\\MicrosoftEdge\\ExtensionsStore\\datastore\\Config\\";

// The key is created with its parents or opened if it exists, so several calls can add values to
// one package. A null name only makes sure that the key is there. Registry calls return 0 on
// success, hence the negations.
bool SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    HKEY key;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr))
        return false;
    // The size of REG_SZ data is in bytes and includes the terminating null: "Store" takes (5 + 1)
    // * 2 = 12.
    bool ok = !name || !RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return ok;
}

bool SetDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value)
{
    HKEY key;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr))
        return false;
    bool ok = !RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return ok;
}

bool WriteText(const std::wstring& path, const std::string& text)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose writes out what is still buffered, so its result counts too. It stands first in the
    // expression so that the file is closed after a short write as well.
    return fclose(file) == 0 && ok;
}

// Cuts each wide character to one char, which keeps the text only while it is ASCII, as the
// package names are.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string Manifest(const std::wstring& fullName, const char* publisher, const char* executable,
                     const char* logo, const char* colour)
{
    const std::string identity = Narrow(fullName.substr(0, fullName.find(L'_')));
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<Package xmlns=\"http://schemas.microsoft.com/appx/manifest/foundation/windows10\" "
                      "xmlns:uap=\"http://schemas.microsoft.com/appx/manifest/uap/windows10\">\n"
                      "  <Identity Name=\"" + identity + "\" Version=\"1.2.3.0\" Publisher=\"CN=Test\"/>\n"
                      "  <Properties><DisplayName>ms-resource:AppName</DisplayName>"
                      "<PublisherDisplayName>x</PublisherDisplayName></Properties>\n";
    // PublisherDisplayName is read as an attribute of Properties.
    xml.replace(xml.find("<Properties>"), 12, std::string("<Properties PublisherDisplayName=\"") + publisher + "\">");
    // MakePackages repeats this Id in the Capabilities subkey of the notes package and after the
    // "!" of the splash-screen key; the three must stay equal.
    xml += "  <Applications>\n    <Application Id=\"App\"";
    // A null executable or colour leaves its attribute out altogether, which is not the same input
    // for the manifest reader as an empty one.
    if (executable)
        xml += std::string(" Executable=\"") + executable + "\"";
    xml += ">\n      <uap:VisualElements DisplayName=\"x\" Square44x44Logo=\"" + std::string(logo) + "\"";
    if (colour)
        xml += std::string(" BackgroundColor=\"") + colour + "\"";
    xml += "/>\n    </Application>\n  </Applications>\n</Package>\n";
    return xml;
}

bool MakePackage(const wchar_t* fullName, const wchar_t* displayName, const char* publisher, const char* executable,
                 const char* logoName, const char* colour, DWORD capabilities)
{
    const std::wstring folder = PackageFolder(fullName);
    // Asking for Assets also creates the package folder above it, which the manifest needs.
    if (SHCreateDirectoryExW(nullptr, (folder + L"\\Assets").c_str(), nullptr) != ERROR_SUCCESS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    const std::wstring key = std::wstring(kWinAppPackagesKey) + fullName;
    // PackageRootFolder ties the registry record to the folder just filled. The manifest comes
    // first, so a failed write leaves no new record behind.
    return WriteText(folder + L"\\AppxManifest.xml", Manifest(fullName, publisher, executable, logoName, colour)) &&
           SetString(HKEY_CURRENT_USER, key, L"PackageRootFolder", folder) &&
           SetString(HKEY_CURRENT_USER, key, L"DisplayName", displayName) &&
           SetDword(HKEY_CURRENT_USER, key, L"CapabilityCount", capabilities);
}

} // namespace

std::wstring PackageRoot()
{
    wchar_t programs[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programs);
    return std::wstring(programs) + L"\\WindowsApps";
}

std::wstring PackageFolder(const wchar_t* fullName)
{
    // A folder name cannot hold a quote on every system: the folder of the
    // quoted package has a plain name.
    std::wstring name = fullName;
    // Names that differ only in these two characters would share one folder.
    for (wchar_t& c : name)
        if (c == L'\'' || c == L'&')
            c = L'x';
    return PackageRoot() + L"\\" + name;
}

bool WritePng(const std::wstring& path, int side, COLORREF colour, int bitDepth)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero result, so everything written
    // after this point shares this one cleanup path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, side, side, bitDepth, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // 1 or 2 bytes per channel: a 16-bit row of 44 pixels takes 44 * 4 * 2 = 352 bytes.
    const int bytes = bitDepth / 8;
    std::vector<unsigned char> row(static_cast<size_t>(side) * 4 * bytes);
    const unsigned char channel[4] = {GetRValue(colour), GetGValue(colour), GetBValue(colour), 0xFF};
    // At 16 bits the channel byte is written twice: 0xC0 becomes 0xC0C0, the same share of full
    // brightness, and the byte order does not matter.
    for (int x = 0; x < side; ++x)
        for (int c = 0; c < 4; ++c)
            for (int b = 0; b < bytes; ++b)
                row[(static_cast<size_t>(x) * 4 + c) * bytes + b] = channel[c];
    for (int y = 0; y < side; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}

bool MakePackages()
{
    // Writing under HKEY_LOCAL_MACHINE normally needs an elevated process; without it nothing
    // after this step is made.
    bool ok = SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Appx", L"PackageRoot",
                        PackageRoot());
    ok = ok && MakePackage(kNotes, L"Contoso Notes", "Contoso Ltd", "Notes.exe", "Assets\\Logo.png", "#336699", 0);
    // The manifest names Logo.png, but only this variant is on disk, at 88 = 2 * 44 pixels, so the
    // logo has to be found by its scale.
    ok = ok && WritePng(PackageFolder(kNotes) + L"\\Assets\\Logo.scale-200.png", 88, RGB(0xE0, 0x20, 0x20), 8);
    ok = ok && SetString(HKEY_CURRENT_USER, std::wstring(kWinAppPackagesKey) + kNotes + L"\\App\\Capabilities",
                         L"ApplicationDescription", L"Takes notes");
    ok = ok && MakePackage(kPaint, L"Fabrikam Paint", "ms-resource:PublisherName", nullptr, "Assets\\Tile.png",
                           "transparent", 0);
    ok = ok && WritePng(PackageFolder(kPaint) + L"\\Assets\\Tile.png", 44, RGB(0x20, 0xC0, 0x20), 16);
    const std::wstring splash = std::wstring(kWinAppSystemAppDataKey) + L"Fabrikam.Paint_abcdefghjkmnp\\SplashScreen\\"
                                L"Fabrikam.Paint_abcdefghjkmnp!App";
    ok = ok && SetString(HKEY_CURRENT_USER, splash, L"BackgroundColor", L"#FFFFFF");
    ok = ok && MakePackage(kQuoted, L"Quoted App", "Evil", "Evil.exe", "Assets\\Logo.png", "#000000", 2);
    ok = ok && MakePackage(kFramework, L"Contoso Runtime", "Contoso Ltd", nullptr, "Assets\\Logo.png", nullptr, 0);
    // The value is 0, yet the tests expect a framework package: its presence is what counts.
    ok = ok && SetDword(HKEY_CURRENT_USER, std::wstring(kWinAppPackagesKey) + kFramework, L"Framework", 0);
    ok = ok && MakePackage(kStore, L"Store", "Microsoft", "Store.exe", "Assets\\Logo.png", nullptr, 5);
    ok = ok && MakePackage(kSecHealth, L"Security", "Microsoft", "Sec.exe", "Assets\\Logo.png", nullptr, 5);
    ok = ok && MakePackage(kExtension, L"Contoso Blocker", "Contoso Ltd", "Blocker.exe", "Assets\\Logo.png",
                           "#804000", 5);
    // The full name inside the Source path is what links this store entry to the package; nothing
    // is created under C:\x.
    ok = ok && SetString(HKEY_CURRENT_USER, std::wstring(kEdgeStore) + L"blocker", L"Source",
                         std::wstring(L"C:\\x\\") + kExtension + L"\\manifest.json");
    return ok;
}

// Deletes the current user's whole AppModel branch, including keys that were not made here.
void RemovePackages()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                                      L"CurrentVersion\\AppModel");
    RegDeleteTreeW(HKEY_CURRENT_USER, kEdgeStore);
}

} // namespace winapps_test
