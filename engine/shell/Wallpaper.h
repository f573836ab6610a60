// Live-wallpaper mode's companion link: a TCP connection to the companion program on this machine, over which the
// game publishes its configuration definition, its configuration and its subscriptions, and receives configuration
// updates and subscription data as JSON messages. Every message, both ways, is a 32-bit little-endian byte count and
// that many bytes of UTF-8 JSON text (an object with a "type" and, for most types, a "value").
//
// The link is made once ("Wallpaper Network", only with "-wallpaper"), tried again every 10 s while there is none,
// pinged every 10 s and served once per frame as the last pass of the step. Scripts publish through
// wallpaper_set_config and wallpaper_set_subscriptions and read wallpaper_config and wallpaper_subscription_data;
// a change raises Other event 79 (configuration) or 81 (subscription data) on every active instance.
//
// Outside input: a message split across reads or frames is kept until it is whole; a message that announces more
// than 1 MiB closes the link (a new one is made at the next ping time); a message the runner cannot use is reported
// on the release console with its error text and dropped, and never ends the game. Main thread only.
#pragma once

#include <cstdint>

class ZZObjectBase;
struct RValue;

constexpr const char* kWallpaperHost = "localhost";
constexpr int32_t kWallpaperPort = 38183;
constexpr int32_t kWallpaperMaxMessage = 1024 * 1024;
constexpr int64_t kWallpaperPingMicros = 10000000;

// "Wallpaper Network": makes the link once and starts the connection.
void Wallpaper_StartLink(const char* host = kWallpaperHost, int32_t port = kWallpaperPort);
// The last pass of the step: the ping or a new connection when due, then every whole message received.
void Wallpaper_ServeLink();
// Closes the link and forgets what was published and received (the end of a test).
void Wallpaper_StopLink();

// The variables' getters: false while nothing was published.
bool Wallpaper_GetConfig(RValue* out);
bool Wallpaper_GetSubscriptionData(RValue* out);

// wallpaper_set_config and wallpaper_set_subscriptions, last in the multiplayer group.
void Wallpaper_RegisterBuiltins();
