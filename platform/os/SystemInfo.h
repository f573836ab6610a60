// What the system tells of itself: the user's language and region, and whether a network is up (its version:
// SystemVersion.h). Any thread.
#pragma once

#include <cstdint>
#include <string>

// The user's locale: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
std::string OS_GetUserLocale();
// Its language as the two-letter ISO 639 name and its region as the two-letter ISO 3166 name ("en_US.UTF-8" gives
// "en" and "US"). The portable locales "C" and "POSIX", and no locale, speak "en" and name no region ("").
std::string OS_LocaleLanguage(const std::string& locale);
std::string OS_LocaleRegion(const std::string& locale);

// Whether the system has an internet connection: an interface other than the loopback up and running with an IPv4
// or IPv6 address.
bool OS_IsInternetConnected();
