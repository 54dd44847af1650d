#include "helper/Sources/HelperFeed.h"

#include <urlmon.h>
#include <wininet.h>

#include <rapidxml.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/CRegistry.h"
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
constexpr long long kDownloadGateSeconds = 60;

using Document = rapidxml::xml_document<char>;
using Node = rapidxml::xml_node<char>;

std::unique_ptr<Document> FeedDocument;
std::vector<char> FeedText;
long long LastDownloadAttempt = 0;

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
    Document* document = DownloadFeed();
    if (!document)
        return nullptr;
    const Node* node = document->first_node("UNINSTALLER");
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

bool DownloadAndUnpack(const std::wstring& feedFile, const std::wstring& folder)
{
    const std::wstring cabinet = MakeHelperTempFileName();
    if (cabinet.empty())
        return false;
    const std::wstring address = FeedAddress();
    // A cached copy would be yesterday's feed.
    DeleteUrlCacheEntryW(address.c_str());
    bool parsed = false;
    if (SUCCEEDED(URLDownloadToFileW(nullptr, address.c_str(), cabinet.c_str(), 0, nullptr)))
    {
        Cabinet::CExtract extract;
        extract.CreateFDIContext();
        if (extract.HasContext())
        {
            DeleteFileW(feedFile.c_str());
            parsed = extract.ExtractFile(cabinet, folder) && ParseFeedFile(feedFile);
        }
    }
    DeleteFileW(cabinet.c_str());
    return parsed;
}

} // namespace

std::wstring FeedAddress()
{
    std::wstring server;
    if (!ReadHelperString(kHelperSection, L"Feed Server", server) || server.empty())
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
    FeedDocument.reset();
    FeedText.clear();
}

bool ParseFeedFile(const std::wstring& path)
{
    if (!PathExistsLong(path.c_str()))
        return false;
    FeedText.clear();
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return false;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    std::vector<char> text(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
    const size_t read = size > 0 ? fread(text.data(), 1, static_cast<size_t>(size), file) : 0;
    fclose(file);
    FeedDocument.reset();
    if (read == 0)
        return false;
    text[read] = '\0';
    FeedText.swap(text);
    std::unique_ptr<Document> document(new Document);
    try
    {
        document->parse<0>(FeedText.data());
    }
    catch (const rapidxml::parse_error&)
    {
        FeedText.clear();
        return false;
    }
    FeedDocument = std::move(document);
    return true;
}

Document* DownloadFeed()
{
    const std::wstring today = TodayUtc();
    std::wstring lastDownload;
    const bool needed = !ReadHelperString(kHelperSection, L"Last Ad XML Download Time", lastDownload) ||
                        lastDownload != today;
    const std::wstring feedFile = FeedFilePath();
    if (!needed && PathExistsLong(feedFile.c_str()))
    {
        if (FeedDocument)
            return FeedDocument.get();
        if (ParseFeedFile(feedFile))
            return FeedDocument.get();
    }
    const long long now = NowSeconds();
    if (LastDownloadAttempt != 0 && now - LastDownloadAttempt < kDownloadGateSeconds)
        return nullptr;
    LastDownloadAttempt = now;
    const std::wstring folder = feedFile.substr(0, feedFile.rfind(L'\\'));
    if (!DownloadAndUnpack(feedFile, folder))
        return nullptr;
    WriteHelperString(kHelperSection, L"Last Ad XML Download Time", today.c_str());
    return FeedDocument.get();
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
