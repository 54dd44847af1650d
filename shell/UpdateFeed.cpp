/*
 * Finds the feed address, turns the feed's XML into an UpdateFeed and answers questions about it.
 * ParseUpdateFeed and ReadUpdateFeedFile differ only in where the bytes come from; both have
 * FeedReader check the document and then let ReadFeedRoot copy it out. FeedText looks up texts by
 * language, with ENG as the second choice, and SelectPromoValues is built on it. Versions are
 * parsed into four numbers before IsNewerVersion compares them.
 */
#include "shell/UpdateFeed.h"
#include "shell/ShellCoreLink.h"
#include "shell/UpdateDownload.h"
#include "core/FeedReader.h"
#include "core/LogFile.h"
#include <shellapi.h>
#include <shlwapi.h>
#include <rapidxml.hpp>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <vector>

const wchar_t DefaultUpdateFeedUrl[] = L"https://www.kajuuninstaller.com/update.xml";

namespace {

std::wstring FromUtf8(const char *text, size_t size)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered beforehand.
    if (!size)
        return L"";
    int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), &out[0], n);
    return out;
}

// A missing element and an empty one both give an empty string.
std::wstring NodeText(const rapidxml::xml_node<> *node)
{
    return node ? FromUtf8(node->value(), node->value_size()) : L"";
}

std::wstring NodeName(const rapidxml::xml_node<> *node)
{
    return FromUtf8(node->name(), node->name_size());
}

// Missing elements leave their fields empty; StartVerifiedSetup takes an empty digest to mean that
// the feed gives none.
void ReadRelease(const rapidxml::xml_node<> *info, FeedRelease &release)
{
    release.version = NodeText(info->first_node("VERSION"));
    release.download = NodeText(info->first_node("DOWNLOAD"));
    release.downloadPro = NodeText(info->first_node("DOWNLOADPRO"));
    release.sha256 = NodeText(info->first_node("SHA256"));
    release.sha256Pro = NodeText(info->first_node("SHA256PRO"));
}

// The elements below the root: INFO is the release, every other element a
// language of texts.
void ReadFeedRoot(const rapidxml::xml_node<> *top, UpdateFeed &feed)
{
    for (auto *child = top->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element)
            continue;
        std::wstring name = NodeName(child);
        // Names are compared with case. If INFO occurs twice, the later one replaces the whole
        // release.
        if (name == L"INFO") {
            ReadRelease(child, feed.release);
            feed.hasRelease = true;
            continue;
        }
        // A language that occurs twice is merged into one entry, and a repeated text takes the
        // later value.
        FeedTexts &texts = feed.languages[name];
        for (auto *item = child->first_node(); item; item = item->next_sibling())
            if (item->type() == rapidxml::node_element)
                texts[NodeName(item)] = NodeText(item);
    }
}

bool RefuseFeed(const FeedReader &reader)
{
    LogPrint(LOG_LEVEL_ERROR, L"UpdateFeed", __LINE__, L"The update feed is refused: %s", reader.Error().c_str());
    return false;
}

} // namespace

std::wstring ReadUpdateFeedUrl()
{
    std::wstring url;
    if (!ReadMachineSettingString(L"General", L"Update Feed URL", url) || url.empty())
        return DefaultUpdateFeedUrl;
    // A refused address does not stop the update check; it goes on with the default address.
    if (!IsTrustedFeedAddress(url)) {
        LogPrint(LOG_LEVEL_WARNING, L"UpdateFeed", __LINE__, L"The feed address %s is neither https nor this machine's: "
                 L"the default is used", url.c_str());
        return DefaultUpdateFeedUrl;
    }
    return url;
}

std::wstring ReadWebLanguage()
{
    std::wstring language;
    if (!ReadGeneralString(L"WebLang", language) || language.empty()) {
        language = L"ENG";
        // Stored at once, so that later reads find a language.
        WriteGeneralString(L"WebLang", language.c_str());
    }
    return language;
}

// Reads up to four numbers parted by dots. The fourth field takes the rest of the text, where
// StrToIntW stops at the first character that is no digit: "4.2.1.7.9" gives 4, 2, 1, 7. With
// fewer fields, the remaining parts keep their initial values.
FeedVersion ParseFeedVersion(const std::wstring &text)
{
    FeedVersion version;
    size_t start = 0;
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        size_t dot = i < 3 ? text.find(L'.', start) : std::wstring::npos;
        std::wstring field = text.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
        version.part[i] = StrToIntW(field.c_str());
        if (dot == std::wstring::npos)
            break;
        start = dot + 1;
    }
    return version;
}

bool IsNewerVersion(const FeedVersion &feed, const WORD own[4])
{
    for (int i = 0; i < 4; ++i) {
        if (feed.part[i] != static_cast<int>(own[i]))
            return feed.part[i] > static_cast<int>(own[i]);
    }
    return false;
}

bool ParseUpdateFeed(const std::string &bytes, UpdateFeed &feed)
{
    // Cleared first, so that a refused document leaves nothing of an earlier feed behind.
    feed = UpdateFeed();
    FeedReader reader;
    if (!reader.Parse(bytes, "UNINSTALLER"))
        return RefuseFeed(reader);
    // The texts are copied into feed, because the nodes belong to the reader, which ends with this
    // function.
    ReadFeedRoot(reader.Root(), feed);
    return true;
}

bool ReadUpdateFeedFile(const std::wstring &path, UpdateFeed &feed)
{
    feed = UpdateFeed();
    FeedReader reader;
    if (!reader.ReadFile(path, "UNINSTALLER"))
        return RefuseFeed(reader);
    ReadFeedRoot(reader.Root(), feed);
    return true;
}

// The fallback works for each text, not for the whole language: if webLang has an entry but lacks
// this one text, the ENG text is used. An element that is present but empty counts as found and
// stops the search.
std::wstring FeedText(const UpdateFeed &feed, const std::wstring &webLang, const wchar_t *name, bool *found)
{
    for (const std::wstring &language : {webLang, std::wstring(L"ENG")}) {
        auto texts = feed.languages.find(language);
        if (texts == feed.languages.end())
            continue;
        auto item = texts->second.find(name);
        if (item != texts->second.end()) {
            if (found)
                *found = true;
            return item->second;
        }
    }
    if (found)
        *found = false;
    return L"";
}

// Each value is looked up separately, so the picture may come from one language and the caption
// from ENG. hasIcon and hasTarget record whether the element was there at all, which an empty
// string could not tell.
PromoValues SelectPromoValues(const UpdateFeed &feed, const std::wstring &webLang)
{
    PromoValues promo;
    promo.iconUrl = FeedText(feed, webLang, L"BUTTON_ICO", &promo.hasIcon);
    promo.caption = FeedText(feed, webLang, L"BUTTON_TEXT");
    promo.target = FeedText(feed, webLang, L"BUTTON_TARGET", &promo.hasTarget);
    promo.banner = FeedText(feed, webLang, L"BANNER_STATUS");
    promo.bannerTarget = FeedText(feed, webLang, L"BANNER_STATUS_TARGET");
    return promo;
}

bool OpenWebAddress(HWND owner, const std::wstring &url)
{
    // ShellExecuteW would also open files and programs, so anything IsWebAddress does not accept
    // is stopped here.
    if (!IsWebAddress(url)) {
        LogPrint(LOG_LEVEL_WARNING, L"UpdateFeed", __LINE__, L"Not a web address, not opened: %s", url.c_str());
        return false;
    }
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; smaller ones are error codes.
    return r > 32;
}
