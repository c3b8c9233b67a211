// Opens a web address in the user's browser: the command named by the
// environment variable BROWSER when it is set, else xdg-open.
#pragma once

#include <string>

namespace zelvane::platform {

// Starts the browser command directly (no shell) with `url` as its one
// argument and no open descriptor beyond standard input, output and error,
// and waits for the command to end. Failures are ignored: the
// caller has nothing to do about a browser that cannot be opened.
void open_browser(const std::string& url);

}  // namespace zelvane::platform
