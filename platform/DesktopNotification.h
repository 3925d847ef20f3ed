#pragma once

#include <string_view>

// A desktop notification (org.freedesktop.Notifications on the session bus).
namespace platform {

// Hands the notification to the desktop's notification service and returns at once, without
// waiting for an answer. Where no session bus or no notification service runs, nothing happens.
void ShowDesktopNotification(std::string_view summary, std::string_view body);

}  // namespace platform
