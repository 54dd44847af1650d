// Opens an advert's web link as the signed-in user. The helper runs elevated;
// a browser started by it would run elevated too, so the link is handed to
// the desktop's shell (Explorer, the user's unelevated process), which opens
// it with its own rights.
#pragma once

#include <string>

// True when the current process runs with an elevated (full administrator)
// token.
bool IsProcessElevated();
// Opens link (http:// or https:// only) unelevated: directly when this
// process is not elevated, else through the desktop shell's window. Nothing
// is opened (false, logged) when neither way is at hand.
bool OpenLinkAsShellUser(const std::string& link);
