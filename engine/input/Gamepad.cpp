/*
 * Keeps the current and previous input values of each pad and answers level, press and release
 * questions from the two. A device reader sizes a pad with SetCounts and then feeds it through
 * Update, which moves the current values to the previous ones; script constants are first turned
 * into input codes for their slot, and the value methods decode those. Pads are found through one
 * global table, whose first read may run a hook that fills it. Connection changes leave as
 * asynchronous events that carry the pad's slot.
 */
#include "input/Gamepad.h"

#include "core/Console.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "input/GamepadMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <utility>

namespace {

// Declared ahead because SetConnected needs it before the table functions are defined.
int32_t Gamepad_SlotOf(const CGamepad* pad);

constexpr int32_t kCodeHalfAxis = 0x1000; // button ops: an axis half; AxisValue: a button
constexpr int32_t kCodeNegativeHalf = 0x2000;
// All three bits are stripped to get the axis index, so 0x3002 is the negative half of axis 2.
constexpr int32_t kCodeHalfAxisBits = 0x1000 | 0x2000 | 0x4000;
constexpr int32_t kCodeNegate = 0x8000;

// The standard pads' button bits for the constants 0x8001 .. 0x8010.
constexpr int32_t kStandardButtons[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
// The standard pads' axis codes for 0x8011 .. 0x8014: the vertical axes point up, the constants down.
constexpr int32_t kStandardAxes[] = {0, kCodeNegate | 1, 2, kCodeNegate | 3};

constexpr int32_t kFirstButtonConstant = 0x8001;
constexpr int32_t kLastFaceConstant = 0x8010;
constexpr int32_t kFirstExtraConstant = 0x801F;
constexpr int32_t kLastExtraConstant = 0x802A;
constexpr int32_t kFirstExtraButton = 16;
constexpr int32_t kFirstAxisConstant = 0x8011;
constexpr int32_t kLastAxisConstant = 0x8014;

// Plain pointers: shrinking the table or overwriting a slot does not delete the pad.
std::vector<CGamepad*> g_pads;
GamepadFirstReadHook g_firstRead = nullptr;

// Both arrays change together and new elements are zero in each, so a button that appears by
// growing starts without a press or release.
template <typename T>
void Resize(std::vector<T>& current, std::vector<T>& previous, int32_t count)
{
    if (int32_t(current.size()) == count)
        return;
    current.resize(size_t(count));
    previous.resize(size_t(count));
}

// The source must hold as many values as the current array. With a null source both arrays end up
// equal, so a held button stays down but no longer counts as just pressed.
template <typename T>
void Shift(std::vector<T>& current, std::vector<T>& previous, const T* source)
{
    previous = current;
    if (source)
        std::copy(source, source + current.size(), current.begin());
}

} // namespace

CGamepad::CGamepad(int32_t buttons, int32_t axes) : m_buttonCount(buttons), m_axisCount(axes)
{
    m_buttons.assign(size_t(buttons), 0.0f);
    m_previousButtons.assign(size_t(buttons), 0.0f);
    m_axes.assign(size_t(axes), 0.0f);
    m_previousAxes.assign(size_t(axes), 0.0f);
}

CGamepad::~CGamepad()
{
    ReplaceMapping(nullptr);
    for (GamepadOption& option : m_options)
        RValue_Free(&option.value);
}

// Gives the deflection as a positive number, without the rescaling AxisValue does. With a dead
// zone of 0.2 and axis 1 at -0.6, code 0x3001 gives 0.6 and code 0x1001 gives 0.
float CGamepad::HalfAxis(int32_t code, const std::vector<float>& axes) const
{
    const int32_t index = code & ~kCodeHalfAxisBits;
    if (index >= m_axisCount)
        return 0.0f;
    const float v = axes[size_t(index)];
    if (code & kCodeNegativeHalf)
        return v < -axisDeadZone ? std::fabs(v) : 0.0f;
    return v > axisDeadZone ? v : 0.0f;
}

// Callers turn negative codes away first; only the upper bound is checked here.
float CGamepad::ButtonLevel(int32_t code, bool previous) const
{
    if (code & kCodeHalfAxis)
        return HalfAxis(code, previous ? m_previousAxes : m_axes);
    if (code >= m_buttonCount)
        return 0.0f;
    return (previous ? m_previousButtons : m_buttons)[size_t(code)];
}

float CGamepad::AxisValue(int32_t code) const
{
    if (code < 0)
        return 0.0f;
    if (code & kCodeHalfAxis) {
        const int32_t button = code & ~kCodeHalfAxis;
        return button < m_buttonCount ? m_buttons[size_t(button)] : 0.0f;
    }
    const float sign = (code & kCodeNegate) ? -1.0f : 1.0f;
    const int32_t index = code & ~kCodeNegate;
    if (index >= m_axisCount)
        return 0.0f;
    const float v = m_axes[size_t(index)];
    const float dz = axisDeadZone;
    float value = v;
    // Rescales what lies beyond the dead zone so that the value starts from 0 at its edge and
    // still reaches 1. With 0.2 and an axis at -0.6 this is -(0.6 - 0.2) / 0.8 = -0.5, or 0.5 when
    // the code negates. A dead zone of 1 or more skips the division, which would be by zero at 1.
    if (dz > 0.0f) {
        const float s = v >= 0.0f ? 1.0f : -1.0f;
        if (std::fabs(v) < dz)
            value = 0.0f;
        else
            value = dz < 1.0f ? s * (std::fabs(v) - dz) / (1.0f - dz) : s;
    }
    return value * sign;
}

bool CGamepad::ButtonDown(int32_t code) const
{
    if (code < 0)
        return false;
    // A missing button has level 0, which would count as down if the threshold were 0, so it is
    // refused before the comparison.
    if (!(code & kCodeHalfAxis) && code >= m_buttonCount)
        return false;
    return ButtonLevel(code, false) >= buttonThreshold;
}

// Compares the two latest updates, so the answer holds until the next Update; a second Update
// before scripts look would hide the press.
bool CGamepad::ButtonPressed(int32_t code) const
{
    if (code < 0 || (!(code & kCodeHalfAxis) && code >= m_buttonCount))
        return false;
    return ButtonLevel(code, false) >= buttonThreshold && ButtonLevel(code, true) < buttonThreshold;
}

bool CGamepad::ButtonReleased(int32_t code) const
{
    if (code < 0 || (!(code & kCodeHalfAxis) && code >= m_buttonCount))
        return false;
    return ButtonLevel(code, false) < buttonThreshold && ButtonLevel(code, true) >= buttonThreshold;
}

float CGamepad::ButtonValue(int32_t code) const
{
    return code < 0 ? 0.0f : ButtonLevel(code, false);
}

int32_t CGamepad::HatValue(int32_t hat) const
{
    return hat >= 0 && hat < m_hatCount ? m_hats[size_t(hat)] : 0;
}

// The stored count survives a disconnection, so it shows again on reconnecting without another
// SetCounts.
int32_t CGamepad::ButtonCount() const
{
    return m_connected ? m_buttonCount : 0;
}

int32_t CGamepad::AxisCount() const
{
    return m_connected ? m_axisCount : 0;
}

int32_t CGamepad::HatCount() const
{
    return m_connected ? m_hatCount : 0;
}

void CGamepad::SetConnected(bool connected)
{
    const bool changed = connected != m_connected;
    m_connected = connected;
    // The slot is looked up now, so the pad must already be in the table; otherwise the event
    // carries -1.
    if (changed)
        Gamepad_PostConnection(Gamepad_SlotOf(this), connected);
    if (connected)
        return;
    // Current and previous values are cleared together, so a button held while the pad is lost
    // reports no release.
    for (auto* values : {&m_buttons, &m_previousButtons, &m_axes, &m_previousAxes})
        std::fill(values->begin(), values->end(), 0.0f);
    std::fill(m_hats.begin(), m_hats.end(), 0);
    std::fill(m_previousHats.begin(), m_previousHats.end(), 0);
    for (GamepadOption& option : m_options) {
        RValue_SetUndefined(&option.value);
    }
}

void CGamepad::SetDescription(const char* text)
{
    // Only the first 511 bytes are compared, as no more are ever stored; a longer text with the
    // same beginning counts as unchanged.
    if (!text || std::strncmp(text, m_description, kGamepadDescriptionSize - 1) == 0)
        return;
    std::strncpy(m_description, text, kGamepadDescriptionSize - 1);
    m_description[kGamepadDescriptionSize - 1] = '\0';
}

void CGamepad::SetVibration(float left, float right)
{
    m_leftMotor = std::clamp(left, 0.0f, 1.0f);
    m_rightMotor = std::clamp(right, 0.0f, 1.0f);
}

void CGamepad::Update(const float* buttons, const float* axes)
{
    Shift(m_buttons, m_previousButtons, buttons);
    Shift(m_axes, m_previousAxes, axes);
}

void CGamepad::UpdateWithHats(const float* buttons, const float* axes, const int32_t* hats)
{
    Update(buttons, axes);
    Shift(m_hats, m_previousHats, hats);
}

// The counts are the bounds the value methods check before indexing, so they must match the array
// sizes.
void CGamepad::SetCounts(int32_t buttons, int32_t axes)
{
    Resize(m_buttons, m_previousButtons, buttons);
    Resize(m_axes, m_previousAxes, axes);
    m_buttonCount = buttons;
    m_axisCount = axes;
}

void CGamepad::SetCountsWithHats(int32_t buttons, int32_t axes, int32_t hats)
{
    SetCounts(buttons, axes);
    Resize(m_hats, m_previousHats, hats);
    m_hatCount = hats;
}

// The mapping being replaced is freed, unless the same pointer comes in again and stays in use. A
// pad without a mapping passes null to GamepadMapping_Free when it gets its first one.
void CGamepad::ReplaceMapping(GamepadMapping* mapping)
{
    if (m_mapping != mapping)
        GamepadMapping_Free(m_mapping);
    m_mapping = mapping;
}

void CGamepad::AttachMappingByGUID(const uint8_t guid[16])
{
    m_guid = GamepadMapping_GUIDText(guid);
    GamepadMapping* mapping = GamepadMapping_FindByGUID(guid);
    if (!mapping)
        g_DebugConsole.Output("No gamepad mapping found for GUID %s\n", m_guid.c_str());
    // Runs for a null result too, so a mapping from an earlier device does not linger.
    ReplaceMapping(mapping);
}

void CGamepad::SetMapping(const char* text)
{
    ReplaceMapping(GamepadMapping_ParseRow(text));
}

void CGamepad::RemoveMapping()
{
    ReplaceMapping(nullptr);
}

bool CGamepad::GetMappingText(std::string* text) const
{
    if (!m_mapping)
        return false;
    *text = m_mapping->ToString();
    return true;
}

GamepadOption* CGamepad::FindOption(const char* name)
{
    for (GamepadOption& option : m_options) {
        if (name && strcasecmp(option.name.c_str(), name) == 0)
            return &option;
    }
    return nullptr;
}

bool CGamepad::SetOption(const char* name, const RValue& value)
{
    GamepadOption* option = FindOption(name);
    if (!option)
        return false;
    option->value = value;
    // Raised on every successful set, even when the value is the same as before.
    if (option->changed)
        *option->changed = true;
    return true;
}

namespace {

// Taken off before it runs: what it does may read the table again.
void RunFirstReadHook()
{
    if (GamepadFirstReadHook hook = std::exchange(g_firstRead, nullptr))
        hook();
}

} // namespace

void Gamepad_SetFirstReadHook(GamepadFirstReadHook hook)
{
    g_firstRead = hook;
}

int32_t Gamepad_Count()
{
    RunFirstReadHook();
    return int32_t(g_pads.size());
}

void Gamepad_SetCount(int32_t count)
{
    // Reads the size directly, not through Gamepad_Count, so setting the count does not set off
    // the first-read hook.
    if (count < 0 || count == int32_t(g_pads.size()))
        return;
    g_ReleaseConsole.Output("Attempting to set gamepadcount to %d\n", count);
    g_pads.resize(size_t(count), nullptr);
}

CGamepad* Gamepad_Get(int32_t slot)
{
    // Gamepad_Count may run the hook, and the table is indexed only afterwards, so pads the hook
    // installs are found by this very call. A negative slot returns null without running it.
    return slot >= 0 && slot < Gamepad_Count() ? g_pads[size_t(slot)] : nullptr;
}

void Gamepad_Set(int32_t slot, CGamepad* pad)
{
    if (slot >= 0 && slot < int32_t(g_pads.size()))
        g_pads[size_t(slot)] = pad;
}

namespace {

// The pad's slot, or -1.
int32_t Gamepad_SlotOf(const CGamepad* pad)
{
    auto at = std::find(g_pads.begin(), g_pads.end(), pad);
    return at == g_pads.end() ? -1 : int32_t(at - g_pads.begin());
}

} // namespace

void Gamepad_PostConnection(int32_t slot, bool connected)
{
    // Each pair is a key, a number and a text; the text is null where the number is meant.
    const int32_t map = DsMap_CreateFromPairs(2, "event_type", 0.0, connected ? "gamepad discovered" : "gamepad lost",
                                              "pad_index", double(slot), nullptr);
    Async_PostMapEvent(map, ASYNC_SYSTEM_EVENT);
}

// Constant 0x8001 becomes bit 12 in slot 0 but index 0 in slot 5. The extra constants 0x801F to
// 0x802A become 16 to 27 in raw slots, the end of the 28-button layout, and -1 in standard slots,
// which reads as not pressed.
int32_t Gamepad_Map_Button_Constant(int32_t slot, int32_t constant)
{
    if (constant < 0x8000)
        return constant;
    const bool face = constant >= kFirstButtonConstant && constant <= kLastFaceConstant;
    if (slot >= 0 && slot < kGamepadStandardSlots)
        return face ? kStandardButtons[constant - kFirstButtonConstant] : -1;
    if (face)
        return constant - kFirstButtonConstant;
    if (constant >= kFirstExtraConstant && constant <= kLastExtraConstant)
        return kFirstExtraButton + constant - kFirstExtraConstant;
    return constant;
}

// For 0x8012, slot 0 gives 0x8001, axis 1 negated, while slot 4 gives plain axis 1.
int32_t Gamepad_Map_Axis_Constant(int32_t slot, int32_t constant)
{
    if (constant < 0x8000)
        return constant;
    const bool stick = constant >= kFirstAxisConstant && constant <= kLastAxisConstant;
    if (slot >= 0 && slot < kGamepadStandardSlots)
        return stick ? kStandardAxes[constant - kFirstAxisConstant] : 0;
    return stick ? constant - kFirstAxisConstant : constant;
}
