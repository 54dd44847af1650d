// The update feed: its XML read into records, the version comparison, the
// promo values and pages chosen by web language, and the test that keeps
// addresses from the feed to web pages (http and https only).
#pragma once
#include <windows.h>
#include <map>
#include <string>

#include "core/TextUtils.h"

// The update check's feed address: General\"Update Feed URL" of the
// machine's settings (the elevated program starts the setup this feed
// names, so only administrators may choose it; the user's settings are not
// read), this default when it is missing or not an https address (or one
// of this machine).
extern const wchar_t DefaultUpdateFeedUrl[];
std::wstring ReadUpdateFeedUrl();

// major.minor.build.revision; a missing or unreadable part counts 0.
struct FeedVersion {
    int part[4] = {0, 0, 0, 0};
};
FeedVersion ParseFeedVersion(const std::wstring &text);
// Newer when the first part that differs, from major to revision, is greater.
bool IsNewerVersion(const FeedVersion &feed, const WORD own[4]);

// One INFO element.
struct FeedRelease {
    std::wstring version;
    std::wstring download;
    std::wstring downloadPro;
    // SHA-256 of each setup as 64 hex digits, where the feed gives one: the
    // setup then must match it too, besides its signature.
    std::wstring sha256;
    std::wstring sha256Pro;
};

// One language element: only the children present are in the map.
using FeedTexts = std::map<std::wstring, std::wstring>;

struct UpdateFeed {
    FeedRelease release;   // the last INFO read
    bool hasRelease = false;
    std::map<std::wstring, FeedTexts> languages;   // by element name (ENG, GER...)
};

// The feed document (UTF-8 bytes). False when it is not XML of this form.
bool ParseUpdateFeed(const std::string &bytes, UpdateFeed &feed);
bool ReadUpdateFeedFile(const std::wstring &path, UpdateFeed &feed);

// A text of the web-language element, else of ENG; empty when neither has it.
std::wstring FeedText(const UpdateFeed &feed, const std::wstring &webLang, const wchar_t *name,
                      bool *found = nullptr);

// The promo values of the main toolbar and the status banner.
struct PromoValues {
    std::wstring iconUrl, caption, target, banner, bannerTarget;
    bool hasIcon = false, hasTarget = false;
};
PromoValues SelectPromoValues(const UpdateFeed &feed, const std::wstring &webLang);

// ShellExecuteW "open" of a web address; other addresses are refused (logged).
bool OpenWebAddress(HWND owner, const std::wstring &url);

// General\"WebLang", "ENG" written when missing.
std::wstring ReadWebLanguage();
