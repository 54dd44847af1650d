#include "helper/Sources/HelperFeed.h"

#include <urlmon.h>
#include <wininet.h>

#include <rapidxml.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/CRegistry.h"
#include "core/deletion/DeletionGuard.h"
#include "core/FeedReader.h"
#include "core/FilesAndFolders.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "helper/Sources/CabinetExtract.h"
#include "helper/Sources/HelperGlobals.h"
#include "scanner/HandOverFiles.h"

namespace {

const wchar_t kHelperSection[] = L"Helper";
const wchar_t kFeedFileName[] = L"HelperConfig.xml";
const wchar_t kDefaultFeedServer[] = L"www.kajuuninstaller.com";
const wchar_t kOwnUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5D3F0C71-9A2E-4B68-A1C4-E07B3D92F816}_is1";
const wchar_t kLogSource[] = L"HelperFeed";
constexpr long long kDownloadGateSeconds = 60;
// The cabinet holds one small XML file; its download and what it unpacks to
// stay within these.
constexpr ULONG kMaxCabinetBytes = 1u << 20;
constexpr ULONGLONG kMaxUnpackedBytes = FeedReader::kMaxBytes;

using Node = rapidxml::xml_node<char>;

std::unique_ptr<FeedReader> Feed;
long long LastDownloadAttempt = 0;

// Stops a download that grows past kMaxCabinetBytes. Lives on its caller's
// stack (AddRef and Release do nothing).
class BoundedDownload : public IBindStatusCallback
{
public:
    bool tooLarge = false;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IBindStatusCallback)
        {
            *out = static_cast<IBindStatusCallback*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStartBinding(DWORD, IBinding*) override { return S_OK; }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return S_OK; }
    STDMETHODIMP OnProgress(ULONG progress, ULONG progressMax, ULONG, LPCWSTR) override
    {
        if (progress <= kMaxCabinetBytes && progressMax <= kMaxCabinetBytes)
            return S_OK;
        tooLarge = true;
        return E_ABORT;
    }
    STDMETHODIMP OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
    STDMETHODIMP GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
};

ULONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Downloads the feed cabinet; false (logged) when it fails or is too large.
bool DownloadCabinet(const std::wstring& address, const std::wstring& cabinet)
{
    BoundedDownload bound;
    const HRESULT result = URLDownloadToFileW(nullptr, address.c_str(), cabinet.c_str(), 0, &bound);
    if (bound.tooLarge || FileSize(cabinet) > kMaxCabinetBytes)
    {
        LogPrint(1, kLogSource, __LINE__, L"The feed cabinet is larger than %u bytes: refused", kMaxCabinetBytes);
        return false;
    }
    return SUCCEEDED(result);
}

std::wstring FromUtf8(const char* text, size_t size)
{
    if (!size)
        return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), &out[0], length);
    return out;
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
    return out;
}

std::string NodeText(const Node* node)
{
    return std::string(node->value(), node->value_size());
}

// The first element of that path below the document's "UNINSTALLER".
const Node* FindPath(std::initializer_list<const char*> names)
{
    if (!DownloadFeed())
        return nullptr;
    const Node* node = Feed->Root();
    for (const char* name : names)
    {
        if (!node)
            return nullptr;
        node = node->first_node(name);
    }
    return node;
}

std::wstring ReadInstalledVersion()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOwnUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, L"DisplayVersion", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? std::wstring(buffer) : std::wstring();
}

std::wstring TodayUtc()
{
    return DateText::FromTimeUtc(NowSeconds()).Text();
}

bool DownloadAndUnpack(const std::wstring& feedFile)
{
    const std::wstring cabinet = MakeHelperTempFileName();
    if (cabinet.empty())
        return false;
    bool parsed = false;
    if (!IsLinkedWritePath(cabinet))
    {
        const std::wstring address = FeedAddress();
        // A cached copy would be yesterday's feed.
        DeleteUrlCacheEntryW(address.c_str());
        parsed = DownloadCabinet(address, cabinet) && UnpackFeedCabinet(cabinet, feedFile);
    }
    DeleteOwnFile(cabinet);
    return parsed;
}

} // namespace

bool IsLinkedWritePath(const std::wstring& path)
{
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    for (const std::wstring& part : {folder, path})
    {
        if (IsLinkPath(part))
        {
            LogPrint(1, kLogSource, __LINE__, L"Refused to write through a link (reparse point): %s", part.c_str());
            return true;
        }
    }
    return false;
}

bool UnpackFeedCabinet(const std::wstring& cabinet, const std::wstring& feedFile)
{
    if (IsLinkedWritePath(feedFile))
        return false;
    const std::wstring folder = feedFile.substr(0, feedFile.rfind(L'\\'));
    Cabinet::CExtract extract;
    extract.SetMaxExtractedBytes(kMaxUnpackedBytes);
    // The feed is one cabinet: a set spanning several is no feed of ours.
    extract.SetChainsAllowed(false);
    extract.SetLinksRefused(true);
    extract.CreateFDIContext();
    if (!extract.HasContext())
        return false;
    // The old feed goes first; one the guard keeps is not unpacked over.
    if (!DeleteOwnFile(feedFile))
        return false;
    if (!extract.ExtractFile(cabinet, folder))
    {
        if (extract.ErrorCode() == Cabinet::ErrorTooLarge)
            LogPrint(1, kLogSource, __LINE__, L"The feed cabinet unpacks to more than %llu bytes: refused",
                     kMaxUnpackedBytes);
        else
            LogPrint(1, kLogSource, __LINE__, L"The feed cabinet was refused (error %u, %u)%s%s", extract.ErrorCode(),
                     extract.ErrorDetail(), extract.ErrorReason().empty() ? L"" : L": ",
                     extract.ErrorReason().c_str());
        return false;
    }
    return ParseFeedFile(feedFile);
}

std::wstring FeedAddress()
{
    // The elevated helper fetches from this host: only administrators may
    // change it, so it is read from the machine's settings, never the user's.
    std::wstring server;
    ReadMachineSettingString(kHelperSection, L"Feed Server", server);
    if (server.empty())
        server = kDefaultFeedServer;
    return L"https://" + server + L"/kufhxml.cab";
}

std::wstring FeedFilePath()
{
    std::wstring folder;
    ResolveDataFolder(folder);
    return folder + L"\\" + kFeedFileName;
}

void FreeFeedDocument()
{
    Feed.reset();
}

bool ParseFeedFile(const std::wstring& path)
{
    Feed.reset();
    if (!PathExistsLong(path.c_str()))
        return false;
    std::unique_ptr<FeedReader> reader(new FeedReader);
    if (!reader->ReadFile(path, "UNINSTALLER"))
    {
        LogPrint(1, kLogSource, __LINE__, L"The feed file is refused: %s", reader->Error().c_str());
        return false;
    }
    Feed = std::move(reader);
    return true;
}

const FeedReader* DownloadFeed()
{
    const std::wstring today = TodayUtc();
    std::wstring lastDownload;
    const bool needed = !ReadHelperString(kHelperSection, L"Last Ad XML Download Time", lastDownload) ||
                        lastDownload != today;
    const std::wstring feedFile = FeedFilePath();
    if (!needed && PathExistsLong(feedFile.c_str()))
    {
        if (Feed)
            return Feed.get();
        if (ParseFeedFile(feedFile))
            return Feed.get();
    }
    const long long now = NowSeconds();
    if (LastDownloadAttempt != 0 && now - LastDownloadAttempt < kDownloadGateSeconds)
        return nullptr;
    LastDownloadAttempt = now;
    if (!DownloadAndUnpack(feedFile))
        return nullptr;
    WriteHelperString(kHelperSection, L"Last Ad XML Download Time", today.c_str());
    return Feed.get();
}

bool ReadAdvertColor(COLORREF& out, const char* element)
{
    const Node* colour = FindPath({"KUHELPER_AD", "COLORS", element});
    if (!colour)
        return false;
    const Node* red = colour->first_node("R");
    const Node* green = colour->first_node("G");
    const Node* blue = colour->first_node("B");
    if (!red || !green || !blue)
        return false;
    const int r = atoi(NodeText(red).c_str()) & 0xFF;
    const int g = atoi(NodeText(green).c_str()) & 0xFF;
    const int b = atoi(NodeText(blue).c_str()) & 0xFF;
    out = RGB(r, g, b);
    return true;
}

std::wstring NormalisedInstalledVersion(const std::wstring& displayVersion)
{
    size_t dots = 0;
    for (wchar_t c : displayVersion)
        dots += c == L'.';
    return dots < 3 ? displayVersion + L".0" : displayVersion;
}

std::shared_ptr<UpdateInfo> GetUpdateInfo()
{
    const Node* version = FindPath({"INFO", "VERSION"});
    if (!version)
        return nullptr;
    auto info = std::make_shared<UpdateInfo>();
    for (char c : NodeText(version))
        info->latestVersion += static_cast<wchar_t>(static_cast<unsigned char>(c));
    info->installedVersion = NormalisedInstalledVersion(ReadInstalledVersion());
    if (info->latestVersion == info->installedVersion)
        return nullptr;
    return info;
}

std::shared_ptr<Advertisement> GetAdvertisement()
{
    std::wstring language;
    ReadHelperString(L"General", L"WebLang", language);
    const std::string code = ToUtf8(language);
    const Node* root = FindPath({});
    if (!root)
        return nullptr;
    const Node* local = code.empty() ? nullptr : root->first_node(code.c_str());
    if (!local)
        local = root->first_node("ENG");
    if (!local)
        return nullptr;
    const Node* picture = local->first_node("KUH_AD_IMG");
    const Node* link = local->first_node("KUH_AD_LINK");
    if (!picture || !link)
        return nullptr;
    auto advert = std::make_shared<Advertisement>();
    advert->pictureAddress = NodeText(picture);
    advert->link = NodeText(link);
    return advert;
}

std::shared_ptr<Advertisement> GetAdvertIfDue()
{
    // The close of an advert writes the local date: compared the same way.
    const std::wstring today = DateText::FromTime(NowSeconds()).Text();
    std::wstring lastAdvert;
    if (ReadHelperString(kHelperSection, L"LastAdvertDate", lastAdvert) && lastAdvert == today)
        return nullptr;
    DWORD starts = 0;
    if (!ReadSettingDword(L"General", L"Times Started SLA", starts))
        starts = 0;
    if (starts < 3)
        return nullptr;
    const Node* name = FindPath({"KUHELPER_AD", "NAME"});
    if (!name)
        return nullptr;
    const std::wstring campaign = FromUtf8(name->value(), name->value_size());
    if (campaign.empty())
        return nullptr;
    std::wstring lastCampaign;
    if (ReadHelperString(kHelperSection, L"LastCampaignName", lastCampaign) && lastCampaign == campaign)
        return nullptr;
    std::shared_ptr<Advertisement> advert = GetAdvertisement();
    if (advert)
        advert->campaignName = campaign;
    return advert;
}
