// The playthrough's route: a text file of steps, one a line ('#' starts a comment), that the player bot works
// through in order. Each step names an action and its numbers:
//   room R            wait until the game is in room R
//   wait N            let N frames pass
//   point X Y         the pointer to (X, Y) of the 540 x 360 screen
//   click             the left button down for a frame, then up
//   walk X Y          steer with W A S D until the player stands within a few pixels of (X, Y)
//   press K           key K (a letter or digit) down for a frame, then up
//   until_gone O      wait until no instance of object O is left
//   aim O             from now on the pointer follows the instance of object O nearest the player (-1: stops)
//   right D           the right button held (1) or let go (0)
//   light D           the flashlight switched on (1) or off (0) with F, when it is not so already
//   fire O            aim at object O and shoot what comes within range until none is left near the player,
//                     reloading on an empty clip
//   fight O R N       wait for object O, then circle it about R pixels off, weaving through its bullets, shooting
//                     the nearest zombie-kind, taking health when low, until O is gone (or N frames passed, N > 0)
//   picture NAME      the frame as it stands kept as the reference picture NAME
//   end               wait until the game ends itself
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

enum class RouteAction { Room, Wait, Point, Click, Walk, Press, UntilGone, Aim, Right, Fire, Light, Fight, End, Picture };

struct RouteStep {
    RouteAction action;
    double a = 0, b = 0, c = 0;
    int32_t line = 0;
    std::string name;
};

// The steps of a route text; a line that does not parse is an error naming it.
inline std::vector<RouteStep> Route_Parse(const std::string& text)
{
    struct Form {
        RouteAction action;
        int32_t numbers;
    };
    static const std::map<std::string, Form> forms = {
        {"room", {RouteAction::Room, 1}},   {"wait", {RouteAction::Wait, 1}},
        {"point", {RouteAction::Point, 2}}, {"click", {RouteAction::Click, 0}},
        {"walk", {RouteAction::Walk, 2}},   {"press", {RouteAction::Press, 0}},
        {"until_gone", {RouteAction::UntilGone, 1}}, {"aim", {RouteAction::Aim, 1}},
        {"right", {RouteAction::Right, 1}},           {"fire", {RouteAction::Fire, 1}},
        {"light", {RouteAction::Light, 1}},           {"fight", {RouteAction::Fight, 3}},
        {"end", {RouteAction::End, 0}},             {"picture", {RouteAction::Picture, 0}},
    };
    std::vector<RouteStep> steps;
    std::istringstream lines(text);
    std::string line;
    for (int32_t number = 1; std::getline(lines, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string name;
        if (!(words >> name))
            continue;
        auto form = forms.find(name);
        if (form == forms.end())
            throw std::runtime_error("route line " + std::to_string(number) + ": unknown step \"" + name + "\"");
        RouteStep step{form->second.action, 0, 0, 0, number, {}};
        if (step.action == RouteAction::Press) {
            std::string key;
            if (!(words >> key) || key.size() != 1)
                throw std::runtime_error("route line " + std::to_string(number) + ": press needs one key");
            step.a = double(std::toupper(static_cast<unsigned char>(key[0])));
        }
        if (step.action == RouteAction::Picture && !(words >> step.name))
            throw std::runtime_error("route line " + std::to_string(number) + ": picture needs a name");
        double* numbers[] = {&step.a, &step.b, &step.c};
        for (int32_t i = 0; i < form->second.numbers; ++i)
            if (!(words >> *numbers[i]))
                throw std::runtime_error("route line " + std::to_string(number) + ": \"" + name + "\" needs " +
                                         std::to_string(form->second.numbers) + " numbers");
        std::string extra;
        if (words >> extra)
            throw std::runtime_error("route line " + std::to_string(number) + ": unexpected \"" + extra + "\"");
        steps.push_back(step);
    }
    return steps;
}

inline std::vector<RouteStep> Route_Load(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the route " + path);
    std::stringstream text;
    text << in.rdbuf();
    return Route_Parse(text.str());
}
