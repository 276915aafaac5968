// Opening a web address or a file in the user's browser (or the program the desktop
// associates with it). Headless runs only say what they would open.
#pragma once
#include <string>

namespace brova::platform {

// Starts xdg-open with the target as one argument (no shell reads it); headless, writes
// "browser: TARGET" to stderr instead. False when it could not be started.
bool OpenInBrowser(const std::string& target);

} // namespace brova::platform
