#pragma once
// The profile: WebKit's context and settings for one user-data folder, which
// every view made in it shares.
#include <functional>
#include <string>

#include "Engine.h"

namespace vcl::webkit {

// Makes the folder and then the environment, from the main loop; completed
// hears how it went there, never inside this call.
void StartEnvironment(std::string folder, std::string language, engine::EnvironmentCompleted completed);

// Writes "selvara-browser: <failed>: <the message of the exception being
// handled>" to stderr. Only inside a catch block.
void ReportCaughtException(const char* failed);

// Runs fn once from the main loop, whatever thread asks. What fn lets
// escape is reported, never let into GLib.
void PostToMainLoop(std::function<void()> fn);

}  // namespace vcl::webkit
