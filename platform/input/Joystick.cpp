/*
 * Opens SDL joysticks as handles and answers the game's questions about them: which devices are
 * attached, what a standard pad or raw joystick reads now, and how to rumble. Joystick_Start has
 * to succeed first, since Joystick_Pump and Joystick_List check its result in g_layer and give
 * nothing without it. Joystick_Pump then refreshes SDL's state and drains device events, and the
 * read functions fetch current values directly rather than from events. Callers hold instance ids,
 * which Joystick_Open turns into an SDL device index at the moment of use.
 */
#include "platform/input/Joystick.h"

#include <SDL.h>

#include <algorithm>
#include <iterator>

struct JoystickDevice {
    // Owned only when controller is null; otherwise it is borrowed from the controller and goes
    // away with it.
    SDL_Joystick* joystick;
    SDL_GameController* controller; // null for a raw joystick
};

namespace {

struct JoystickLayerState {
    // Kept apart from started so that a failed start is remembered and not attempted again.
    bool tried = false;
    bool started = false;
};

JoystickLayerState g_layer;

// The values are read when asked, so the events that carry them are never queued: without a window nothing would
// take them off the queue. The device events stay: they tell that the list changed.
constexpr uint32_t kStateEvents[] = {
    SDL_JOYAXISMOTION,          SDL_JOYBALLMOTION,         SDL_JOYHATMOTION,           SDL_JOYBUTTONDOWN,
    SDL_JOYBUTTONUP,            SDL_JOYBATTERYUPDATED,     SDL_CONTROLLERAXISMOTION,   SDL_CONTROLLERBUTTONDOWN,
    SDL_CONTROLLERBUTTONUP,     SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION, SDL_CONTROLLERTOUCHPADUP,
    SDL_CONTROLLERSENSORUPDATE,
};

// The standard pad's button bits, by bit position.
constexpr SDL_GameControllerButton kStandardButtons[16] = {
    SDL_CONTROLLER_BUTTON_DPAD_UP,       SDL_CONTROLLER_BUTTON_DPAD_DOWN,     SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,    SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,     SDL_CONTROLLER_BUTTON_RIGHTSTICK,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,       SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_A,             SDL_CONTROLLER_BUTTON_B,             SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
};

// SDL's joystick types as the other library's subtypes (index: SDL_JoystickType).
constexpr int32_t kSubtypes[] = {
    kJoystickSubtypeUnknown,     kJoystickSubtypeGamepad,  kJoystickSubtypeWheel,
    kJoystickSubtypeArcadeStick, kJoystickSubtypeFlightStick, kJoystickSubtypeDancePad,
    kJoystickSubtypeGuitar,      kJoystickSubtypeDrumKit,  kJoystickSubtypeArcadePad,
};

// Takes a device index, not an instance id. A controller that SDL can map but that is of another
// type is refused here, so it is listed as a raw joystick.
bool IsStandardPad(int index)
{
    if (!SDL_IsGameController(index))
        return false;
    SDL_GameControllerType type = SDL_GameControllerTypeForIndex(index);
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

// The result is not always the SDL number: a drum kit is type 7 in SDL and comes out as 8, an
// arcade pad is 8 and comes out as 19. The bounds check matters because SDL has types beyond the
// table, such as the throttle at 9, which become unknown.
int32_t SubtypeOf(int index)
{
    SDL_JoystickType type = SDL_JoystickGetDeviceType(index);
    return type >= 0 && size_t(type) < std::size(kSubtypes) ? kSubtypes[type] : kJoystickSubtypeUnknown;
}

// SDL's indices shift when devices come and go while instance ids do not, so the index found here
// is good only for immediate use and should not be stored.
int32_t DeviceIndexOf(int32_t id)
{
    for (int index = 0, count = SDL_NumJoysticks(); index < count; ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == id)
            return index;
    }
    return -1;
}

// Flips y (SDL's points down) without overflowing at -32768.
int16_t Upwards(int16_t y)
{
    // Negating -32768 gives 32768, which int16_t cannot hold, so full deflection becomes 32767
    // instead; -100 simply becomes 100.
    return y == INT16_MIN ? INT16_MAX : int16_t(-y);
}

} // namespace

bool Joystick_Start()
{
    if (g_layer.tried)
        return g_layer.started;
    g_layer.tried = true;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    g_layer.started = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    if (g_layer.started) {
        for (uint32_t type : kStateEvents)
            SDL_EventState(type, SDL_IGNORE);
    }
    return g_layer.started;
}

// The update runs before the queue is read so that devices it discovers are reported by this same
// call. A controller remapping also counts as a change, because it falls within the second range.
bool Joystick_Pump()
{
    if (!g_layer.started)
        return false;
    SDL_JoystickUpdate();
    SDL_Event events[16];
    bool changed = false;
    for (auto range : {std::pair{SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED},
                       std::pair{SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMAPPED}}) {
        // Each pass removes up to 16 matching events, so 20 waiting events take passes of 16 and 4
        // and then one that returns 0. Restricting the type range leaves window and keyboard
        // events queued for their own reader. A negative result, SDL's error, ends the loop too.
        while (SDL_PeepEvents(events, int(std::size(events)), SDL_GETEVENT, range.first, range.second) > 0)
            changed = true;
    }
    return changed;
}

bool Joystick_WindowActive()
{
    return SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetKeyboardFocus() != nullptr;
}

std::vector<JoystickDeviceInfo> Joystick_List()
{
    std::vector<JoystickDeviceInfo> devices;
    if (!g_layer.started)
        return devices;
    for (int index = 0, count = SDL_NumJoysticks(); index < count; ++index) {
        JoystickDeviceInfo info{};
        info.id = SDL_JoystickGetDeviceInstanceID(index);
        // SDL answers -1 for an index that no longer has a device, and such an entry could not be
        // opened later.
        if (info.id < 0)
            continue;
        info.standardPad = IsStandardPad(index);
        info.subtype = SubtypeOf(index);
        SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
        std::copy(std::begin(guid.data), std::end(guid.data), info.guid);
        const char* name = SDL_JoystickNameForIndex(index);
        // SDL may return null for the name, which a std::string must not be assigned from.
        info.name = name ? name : "";
        devices.push_back(std::move(info));
    }
    return devices;
}

// The caller's flag picks the SDL interface; IsStandardPad is not consulted again. The returned
// handle belongs to the caller and is released with Joystick_Close.
JoystickDevice* Joystick_Open(int32_t id, bool standardPad)
{
    int32_t index = DeviceIndexOf(id);
    if (index < 0)
        return nullptr;
    if (standardPad) {
        SDL_GameController* controller = SDL_GameControllerOpen(index);
        return controller ? new JoystickDevice{SDL_GameControllerGetJoystick(controller), controller} : nullptr;
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    return joystick ? new JoystickDevice{joystick, nullptr} : nullptr;
}

void Joystick_Close(JoystickDevice* device)
{
    if (!device)
        return;
    // Exactly one of the two is closed: closing the controller also releases the joystick it
    // opened, so closing both would release it twice.
    if (device->controller)
        SDL_GameControllerClose(device->controller);
    else
        SDL_JoystickClose(device->joystick);
    delete device;
}

// On false the state is left untouched, so a caller must not take its contents for a fresh
// reading.
bool Joystick_ReadStandard(JoystickDevice* device, StandardPadState* state)
{
    SDL_GameController* c = device ? device->controller : nullptr;
    if (!c || !SDL_GameControllerGetAttached(c))
        return false;
    state->buttons = 0;
    for (int bit = 0; bit < 16; ++bit) {
        SDL_GameControllerButton button = kStandardButtons[bit];
        // The table position is the bit number: A is entry 12 and sets 0x1000, Start is entry 4
        // and sets 0x0010. Entries 10 and 11 are invalid, so those bits stay 0.
        if (button != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, button))
            state->buttons |= uint16_t(1u << bit);
    }
    state->leftTrigger = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    state->rightTrigger = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    state->thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    state->thumbLY = Upwards(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    state->thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    state->thumbRY = Upwards(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

void Joystick_Rumble(JoystickDevice* device, uint16_t low, uint16_t high)
{
    // Long enough to outlast a slow frame, short enough to stop soon after the game stops sending.
    constexpr uint32_t kHoldMs = 250;
    // Raw joysticks are silently ignored. A new call replaces the rumble in progress, so sending
    // zeros stops the motors without waiting for the hold to run out.
    if (device && device->controller)
        SDL_GameControllerRumble(device->controller, low, high, kHoldMs);
}

JoystickCounts Joystick_Counts(JoystickDevice* device)
{
    if (!device)
        return {0, 0, 0};
    // SDL reports failure as a negative count; clamping to 0 keeps callers from sizing arrays with
    // it.
    return {std::max(SDL_JoystickNumButtons(device->joystick), 0), std::max(SDL_JoystickNumAxes(device->joystick), 0),
            std::max(SDL_JoystickNumHats(device->joystick), 0)};
}

// The arrays must have room for the counts passed, which normally come from Joystick_Counts. On
// false none of them is written.
bool Joystick_ReadRaw(JoystickDevice* device, float* buttons, int32_t buttonCount, float* axes, int32_t axisCount,
                      int32_t* hats, int32_t hatCount)
{
    if (!device || !SDL_JoystickGetAttached(device->joystick))
        return false;
    SDL_Joystick* j = device->joystick;
    for (int32_t i = 0; i < buttonCount; ++i)
        buttons[i] = SDL_JoystickGetButton(j, i) ? 1.0f : 0.0f;
    // The negative side reaches one step further than the positive: -32768 / 32767 is slightly
    // below -1, so the clamp brings it back to -1.
    for (int32_t i = 0; i < axisCount; ++i)
        axes[i] = std::clamp(float(SDL_JoystickGetAxis(j, i)) / 32767.0f, -1.0f, 1.0f);
    // SDL's hat bits are the ones the mapping rows use: 1 up, 2 right, 4 down, 8 left.
    for (int32_t i = 0; i < hatCount; ++i)
        hats[i] = SDL_JoystickGetHat(j, i);
    return true;
}

std::vector<std::string> Joystick_BuiltinMappings()
{
    std::vector<std::string> rows;
    if (!Joystick_Start())
        return rows;
    for (int index = 0, count = SDL_GameControllerNumMappings(); index < count; ++index) {
        char* row = SDL_GameControllerMappingForIndex(index);
        if (!row)
            continue;
        // The row is copied before SDL_free, since SDL allocates each string for the caller to
        // release.
        rows.emplace_back(row);
        SDL_free(row);
    }
    return rows;
}
