// Command, control and text ids of the main frame.
#pragma once

namespace frameid {

// Controls.
const int StatusBar = 59393;
const int MainToolBar = 0xE800;
const int ToolsToolBar = 11029;
const int DescriptionBar = 10200;
const int ChildView = 0xE900;

// Frame commands (large-icon id, small-icon id).
const int UninstallerLarge = 11070, UninstallerSmall = 11003;
const int WindowsAppsLarge = 11012, WindowsAppsSmall = 11013;
const int ToolsLarge = 11027, ToolsSmall = 11028;
const int HunterLarge = 11037, HunterSmall = 11038;
const int OptionsLarge = 11035, OptionsSmall = 11036;
const int HelpLarge = 11041, HelpSmall = 11042;
const int PromoLarge = 11147, PromoSmall = 11148;
const int FirstToolLarge = 11062, LastToolLarge = 11069;
const int FirstToolSmall = 11004, LastToolSmall = 11011;

// Help menu 11045 and the other help commands.
const int HelpMenu = 11045;
const int HelpFile = 11046, HomePage = 11047, OnlineSupport = 11048, Feedback = 11049, MobileApp = 11050,
          About = 11051, UpdateDialog = 11052;
const int HelpFileKey = 11074, AppHelp = 57670, HomePageKey = 11078, MobileAppKey = 11091,
          OnlineSupportKey = 11143, FeedbackKey = 11144;
const int AppExit = 57665;
const int NoOpA = 8938, NoOpB = 11043;

// Accelerators Ctrl+1 .. Ctrl+4 of the frame: log levels 0 .. 3.
const int FirstLogLevelKey = 1001, LastLogLevelKey = 1004;

// Language texts.
const int TextAlreadyRunning = 16112;
const int TextCloseBeforeImport = 16075;
const int TextOleFailed = 100;
const int TextMainToolbar = 16006, TextDescriptionPanel = 16007, TextStatusBar = 16008, TextToolsToolbar = 16009;
const int TextVersion = 18999;
const int TextHelpNeedsPdfReader = 15172;
const int TextLogLevelChanged = 15356;

} // namespace frameid
