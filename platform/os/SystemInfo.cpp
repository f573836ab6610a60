/*
 * Answers questions about the user's locale from the environment, and about the network from the
 * interface list. The language and region functions take the locale as text, so they work on any
 * string in that form and need no earlier call.
 */
#include "platform/os/SystemInfo.h"

#include <cctype>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

// The prefix test takes in forms such as "C.UTF-8" too.
bool Portable(const std::string& locale)
{
    return locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
}

// Two ASCII letters at the position, in the given case; "" otherwise.
std::string TwoLetters(const std::string& text, size_t at, bool upper)
{
    if (at + 2 > text.size() || !std::isalpha(uint8_t(text[at])) || !std::isalpha(uint8_t(text[at + 1])))
        return std::string();
    // A third letter means a longer code: "fil_PH" gives no language here instead of a wrong "fi".
    if (at + 2 < text.size() && std::isalpha(uint8_t(text[at + 2])))
        return std::string();
    std::string letters = text.substr(at, 2);
    for (char& c : letters)
        c = char(upper ? std::toupper(uint8_t(c)) : std::tolower(uint8_t(c)));
    return letters;
}

} // namespace

std::string OS_GetUserLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to nothing is passed over, so the next one decides.
        if (value && *value)
            return value;
    }
    return std::string();
}

std::string OS_LocaleLanguage(const std::string& locale)
{
    if (Portable(locale))
        return "en";
    return TwoLetters(locale, 0, false);
}

std::string OS_LocaleRegion(const std::string& locale)
{
    size_t underscore = locale.find('_');
    if (Portable(locale) || underscore == std::string::npos)
        return std::string();
    // In "en_US.UTF-8" the underscore is at 2, so the letters at 3 and 4 are taken, and the dot at
    // 5 ends the code.
    return TwoLetters(locale, underscore + 1, true);
}

bool OS_IsInternetConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool connected = false;
    for (ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        const bool up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
        // An interface can be listed without an address, hence the null test.
        const int family = entry->ifa_addr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        connected = up && (family == AF_INET || family == AF_INET6);
    }
    freeifaddrs(list);
    return connected;
}
