// The helper's daily feed: "HelperConfig.xml", published packed in a cabinet
// on the maker's web server, fetched at most once per universal-time day,
// unpacked into the data folder and kept parsed in memory. It answers the
// latest version, the advert of the user's language and the advert colours.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class FeedReader;

struct UpdateInfo
{
    std::wstring latestVersion;
    std::wstring installedVersion;
};

struct Advertisement
{
    std::string pictureAddress;
    std::string link;
    std::wstring campaignName;
};

// Today's feed (downloaded when needed), or null. Valid until the next call.
const FeedReader* DownloadFeed();
// Reads and parses a feed file in place of the one in memory.
bool ParseFeedFile(const std::wstring& path);
// Frees the document in memory (shutdown).
void FreeFeedDocument();

bool ReadAdvertColor(COLORREF& out, const char* element);
std::shared_ptr<UpdateInfo> GetUpdateInfo();
std::shared_ptr<Advertisement> GetAdvertisement();
std::shared_ptr<Advertisement> GetAdvertIfDue();

// "https://" + HKEY_LOCAL_MACHINE settings Helper\"Feed Server" (default the
// maker's site) + "/kufhxml.cab".
std::wstring FeedAddress();
// The feed file's path in the data folder.
std::wstring FeedFilePath();
// The installed version as compared with the feed's ("4.0.1" -> "4.0.1.0").
std::wstring NormalisedInstalledVersion(const std::wstring& displayVersion);
