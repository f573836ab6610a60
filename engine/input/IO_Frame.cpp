#include "input/IO_Frame.h"

#include "core/Console.h"
#include "core/UTF8.h"
#include "input/Gamepad_Devices.h"
#include "input/IO_Hooks.h"
#include "input/IO_Startup.h"
#include "input/IO_Keyboard.h"
#include "input/IO_VirtualKeys.h"
#include "input/InputRecorder.h"
#include "platform/os/OpenBeneath.h"
#include "platform/window/KeyRecord.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void IO_StateFile_Close();
void IO_Frame_ReadBlock(const uint8_t block[kIO_FrameBlockSize]);

} // namespace

IO_FrameState g_IOFrame;

namespace {

constexpr int32_t kLeftShift = 160;
constexpr int32_t kRightShift = 161;
constexpr int32_t kShift = 16;
constexpr int32_t kMouseSlots = kIO_DeviceCount;

struct FrameModule {
    bool firstSnapshot = true;
    std::FILE* playbackFile = nullptr;
    OSWholeFile recording; // takes the file's name when the recording ends
    std::string recordingName;
    bool playing = false;
    char keyboardText[kIO_KeyboardStringLength * 4 + 1];
};

FrameModule g_frame;

bool ValidKey(int32_t key)
{
    return key >= 0 && key < kIO_KeyCount;
}

bool ValidButton(int32_t button, int32_t device)
{
    return button >= 1 && button <= kIO_ButtonCount && device >= 0 && device < kIO_DeviceCount;
}

bool ValidDevice(int32_t device)
{
    return device >= 0 && device < kIO_DeviceCount;
}

// One field of the recorded block: where it lies in the frame state and how many bytes it takes.
struct BlockField {
    size_t offset;
    size_t size;
};

#define FIELD(name) {offsetof(IO_FrameState, name), sizeof(IO_FrameState::name)}
const BlockField kBlock[] = {
    FIELD(lastChar),      FIELD(keyboardString), FIELD(lastKey),       FIELD(currentKey),     FIELD(keyDown),
    FIELD(keyReleased),   FIELD(keyPressed),     FIELD(lastButton),    FIELD(currentButton),  FIELD(buttonDown),
    FIELD(buttonReleased), FIELD(buttonPressed), FIELD(wheelUp),       FIELD(wheelDown),      FIELD(mouseX),
    FIELD(mouseY),
};
// The block's flags: keys, buttons and wheels, each a byte of 0 or 1.
const BlockField kBlockFlags[] = {
    FIELD(keyDown),       FIELD(keyReleased), FIELD(keyPressed), FIELD(buttonDown), FIELD(buttonReleased),
    FIELD(buttonPressed), FIELD(wheelUp),     FIELD(wheelDown),
};
#undef FIELD

// Where a field of the frame state lies in the block.
size_t BlockOffset(size_t stateOffset)
{
    size_t at = 0;
    for (const BlockField& field : kBlock) {
        if (field.offset == stateOffset)
            break;
        at += field.size;
    }
    return at;
}

constexpr size_t kBlockKeyboardString = sizeof(int32_t); // after the last character

// Why the block is none this runner writes (a flag other than 0 or 1, a keyboard string without its end), or empty.
std::string BlockFault(const uint8_t block[kIO_FrameBlockSize])
{
    char text[128];
    for (const BlockField& flags : kBlockFlags) {
        const size_t start = BlockOffset(flags.offset);
        for (size_t at = start; at < start + flags.size; ++at) {
            if (block[at] > 1) {
                std::snprintf(text, sizeof text, "byte %zu holds %d where a key, button or wheel state of 0 or 1 belongs",
                              at, block[at]);
                return text;
            }
        }
    }
    const uint8_t* string = block + kBlockKeyboardString;
    for (int32_t i = 0; i <= kIO_KeyboardStringLength; ++i) {
        uint32_t code;
        std::memcpy(&code, string + 4 * i, 4);
        if (code == 0)
            return {};
    }
    return "its keyboard string has no end";
}

void ClearFrameEdges()
{
    IO_FrameState& f = g_IOFrame;
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
    std::memset(f.buttonPressed, 0, sizeof f.buttonPressed);
    std::memset(f.buttonReleased, 0, sizeof f.buttonReleased);
    std::memset(f.wheelUp, 0, sizeof f.wheelUp);
    std::memset(f.wheelDown, 0, sizeof f.wheelDown);
}

// The first snapshot drops what arrived before it: the event side takes the frame side's values.
void DropEarlyEvents()
{
    IO_EventState& e = g_IOEvents;
    const IO_FrameState& f = g_IOFrame;
    std::memcpy(e.keyboardString, f.keyboardString, sizeof e.keyboardString);
    e.keyboardLength = 0;
    while (e.keyboardLength < kIO_KeyboardStringLength && e.keyboardString[e.keyboardLength] != 0)
        ++e.keyboardLength;
    e.lastChar = f.lastChar;
    e.lastKey = f.lastKey;
    e.currentKey = f.currentKey;
    std::memcpy(e.keyDown, f.keyDown, sizeof e.keyDown);
    std::memcpy(e.keyPressed, f.keyPressed, sizeof e.keyPressed);
    std::memcpy(e.keyReleased, f.keyReleased, sizeof e.keyReleased);
    e.lastButton = f.lastButton[0];
    e.currentButton = f.currentButton[0];
    std::memcpy(e.buttonDown, f.buttonDown[0], sizeof e.buttonDown);
    std::memcpy(e.buttonPressed, f.buttonPressed[0], sizeof e.buttonPressed);
    std::memcpy(e.buttonReleased, f.buttonReleased[0], sizeof e.buttonReleased);
    e.wheelUp = f.wheelUp[0];
    e.wheelDown = f.wheelDown[0];
    e.wheelDeltaX = f.wheelDeltaX[0];
    e.wheelDeltaY = f.wheelDeltaY[0];
}

// Left and right Shift are not told by the window: the platform's key record decides, while Shift is held.
void ShiftSides()
{
    IO_EventState& e = g_IOEvents;
    for (int32_t k : {kLeftShift, kRightShift}) {
        const bool down = KeyRecord_Held(k);
        const uint8_t was = g_IOFrame.keyDown[k];
        if (down && e.keyDown[kShift]) {
            e.keyDown[k] = 1;
            e.keyReleased[k] = 0;
            e.keyPressed[k] = was == 0;
        } else {
            e.keyDown[k] = 0;
            e.keyPressed[k] = 0;
            e.keyReleased[k] = was;
        }
    }
}

void SnapshotKeyboard()
{
    IO_FrameState& f = g_IOFrame;
    const IO_EventState& e = g_IOEvents;
    f.lastChar = e.lastChar;
    std::memcpy(f.keyboardString, e.keyboardString, sizeof f.keyboardString);
    f.lastKey = e.lastKey;
    f.currentKey = e.currentKey;
    std::memcpy(f.keyDown, e.keyDown, sizeof f.keyDown);
    for (int32_t k = 0; k < kIO_KeyCount; ++k) {
        f.keyPressed[k] |= e.keyPressed[k];
        f.keyReleased[k] |= e.keyReleased[k];
    }
}

void SnapshotMouse()
{
    IO_FrameState& f = g_IOFrame;
    const IO_EventState& e = g_IOEvents;
    f.lastButton[0] = e.lastButton;
    f.currentButton[0] = e.currentButton;
    std::memcpy(f.buttonDown[0], e.buttonDown, sizeof e.buttonDown);
    f.wheelUp[0] = e.wheelUp;
    f.wheelDown[0] = e.wheelDown;
    f.wheelDeltaX[0] = e.wheelDeltaX;
    f.wheelDeltaY[0] = e.wheelDeltaY;
    // The system cursor when the options ask for it and it can be read (the hook decides both).
    int32_t x = 0, y = 0;
    const auto read = IO_GetHooks().readCursor;
    const bool system = read && read(&x, &y);
    f.mouseX = system ? x : e.mouseX;
    f.mouseY = system ? y : e.mouseY;
}

// The mouse's device: its slot and device position follow the frame's mouse position; -1 while a touch pointer
// holds slot 0 and the mouse has none of its own.
int32_t PlaceMouseDevice()
{
    const IO_FrameState& f = g_IOFrame;
    int32_t d = -1;
    for (int32_t i = 0; i < kMouseSlots && d < 0; ++i) {
        PointerSlot& slot = g_PointerSlots[i];
        if (slot.state < 0 && slot.id == 0) {
            slot.x = f.mouseX;
            slot.y = f.mouseY;
            slot.state = kPointerMoved;
            d = i;
        }
    }
    if (d < 0) {
        if (g_PointerSlots[0].state < 0)
            return -1;
        d = 0;
    }
    g_IODevices.x[d] = f.mouseX;
    g_IODevices.y[d] = f.mouseY;
    return d;
}

// The mouse's device also takes the button edges of the event side.
void SnapshotMouseDevice()
{
    IO_FrameState& f = g_IOFrame;
    const int32_t d = PlaceMouseDevice();
    if (d < 0)
        return;
    for (int32_t b = 0; b < kIO_ButtonCount; ++b) {
        f.buttonPressed[d][b] |= g_IOEvents.buttonPressed[b];
        f.buttonReleased[d][b] |= g_IOEvents.buttonReleased[b];
    }
}

// Button 1 of every device from its held flag; a flag cleared by mouse_clear hides the release.
void SnapshotDeviceFlags()
{
    IO_FrameState& f = g_IOFrame;
    IO_EventState& e = g_IOEvents;
    for (int32_t d = 0; d < kIO_DeviceCount; ++d) {
        uint32_t flags = e.deviceFlags[d];
        const uint32_t changed = flags ^ e.previousDeviceFlags[d];
        if (flags & kDeviceHeld) {
            f.buttonDown[d][0] = 1;
            if (changed & kDeviceHeld)
                f.buttonPressed[d][0] = 1;
        } else {
            f.buttonDown[d][0] = 0;
            if ((changed & kDeviceHeld) && !(flags & kDeviceCleared))
                f.buttonReleased[d][0] = 1;
        }
        flags &= ~kDeviceCleared;
        e.deviceFlags[d] = e.previousDeviceFlags[d] = flags;
    }
}

void ClearEventEdges()
{
    IO_EventState& e = g_IOEvents;
    std::memset(e.keyPressed, 0, sizeof e.keyPressed);
    std::memset(e.keyReleased, 0, sizeof e.keyReleased);
    std::memset(e.buttonPressed, 0, sizeof e.buttonPressed);
    std::memset(e.buttonReleased, 0, sizeof e.buttonReleased);
    e.wheelUp = e.wheelDown = 0;
    e.wheelDeltaX = e.wheelDeltaY = 0;
}

// The ten frames after the lock changes report no movement; while locked the cursor goes back to the centre.
void MouseLockAndDelta()
{
    IO_FrameState& f = g_IOFrame;
    IO_MouseLockState& lock = g_IOMouseLock;
    const IO_Hooks& hooks = IO_GetHooks();
    if (hooks.mouseLocked && hooks.mouseLocked()) {
        int32_t width = 0, height = 0;
        IO_ClientSize(&width, &height);
        const int32_t cx = width / 2, cy = height / 2;
        if (lock.settleCount > 0) {
            --lock.settleCount;
            lock.deltaX = lock.deltaY = 0;
        } else {
            lock.deltaX = f.mouseX - cx;
            lock.deltaY = f.mouseY - cy;
        }
        if (hooks.setCursorToClientPoint)
            hooks.setCursorToClientPoint(cx, cy);
    } else {
        lock.deltaX = f.mouseX - f.previousMouseX;
        lock.deltaY = f.mouseY - f.previousMouseY;
    }
    f.previousMouseX = f.mouseX;
    f.previousMouseY = f.mouseY;
}

// "-playback": one block per frame while the file lasts; the frame keeps its last state after the end. The block's
// mouse position moves the mouse's device too, or a replay would show the pointer where it was to device readers
// (device_mouse_x and the GUI conversions) and at the block's place to the rest.
void PlayStateFileFrame()
{
    uint8_t block[kIO_FrameBlockSize];
    if (g_frame.playbackFile && std::fread(block, 1, sizeof block, g_frame.playbackFile) == sizeof block) {
        IO_Frame_ReadBlock(block);
        PlaceMouseDevice();
    }
}

// A file "-playback" takes: whole blocks, the first of them one this runner writes (the file has no header: its first
// frame stands for one). True with the stream at its start, else false with the reason on the release console.
bool IsInputStateFile(std::FILE* file, const char* name)
{
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        g_ReleaseConsole.Output("The input state file %s is no input recording: it is not a file\n", name);
        return false;
    }
    if (info.st_size % kIO_FrameBlockSize != 0) {
        g_ReleaseConsole.Output("The input state file %s is no input recording: its %lld bytes are no whole number of "
                                "%d-byte frames\n",
                                name, (long long)info.st_size, kIO_FrameBlockSize);
        return false;
    }
    uint8_t block[kIO_FrameBlockSize];
    if (info.st_size == 0 || std::fread(block, 1, sizeof block, file) != sizeof block)
        return std::fseek(file, 0, SEEK_SET) == 0;
    const std::string fault = BlockFault(block);
    if (!fault.empty()) {
        g_ReleaseConsole.Output("The input state file %s is no input recording: in its first frame %s\n", name,
                                fault.c_str());
        return false;
    }
    return std::fseek(file, 0, SEEK_SET) == 0;
}

void RecordStateFileFrame()
{
    if (!g_frame.recording.IsOpen() || g_frame.playing)
        return;
    uint8_t block[kIO_FrameBlockSize];
    IO_Frame_WriteBlock(block);
    g_frame.recording.Write(block, sizeof block);
}

// A block's characters past the last code point are dropped, as live typing drops them; a last character past it
// leaves the one of before.
void DropNonCharacters(int32_t lastChar)
{
    IO_FrameState& f = g_IOFrame;
    if (uint32_t(f.lastChar) > kIO_LastCodePoint)
        f.lastChar = lastChar;
    int32_t kept = 0;
    for (int32_t i = 0; i < kIO_KeyboardStringLength && f.keyboardString[i] != 0; ++i) {
        if (f.keyboardString[i] <= kIO_LastCodePoint)
            f.keyboardString[kept++] = f.keyboardString[i];
    }
    f.keyboardString[kept] = 0;
}

void ClearKeysBothSides()
{
    IO_FrameState& f = g_IOFrame;
    f.lastKey = f.currentKey = f.lastChar = 0;
    f.anyKeyDown = f.anyKeyPressed = f.anyKeyReleased = 0;
    std::memset(f.keyDown, 0, sizeof f.keyDown);
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
}

} // namespace

// --- the frame

namespace {

// The event side into the frame side; the first call of the process drops what the event side gathered before it.
void IO_Snapshot()
{
    if (g_frame.firstSnapshot) {
        DropEarlyEvents();
        g_frame.firstSnapshot = false;
    }
    ShiftSides();
    SnapshotKeyboard();
    SnapshotMouse();
    SnapshotMouseDevice();
    SnapshotDeviceFlags();
    ClearEventEdges();
}

} // namespace

void IO_Snapshot_Rearm()
{
    g_frame.firstSnapshot = true;
}

void IO_Update()
{
    ++g_IOFrame.frameCounter;
    ClearFrameEdges();
    if (g_frame.playing) {
        PlayStateFileFrame();
        return;
    }
    IO_Snapshot();
    MouseLockAndDelta();
    Gamepad_Update();
    IO_VirtualKeys_Update();
    InputRecorder_Frame();
    RecordStateFileFrame();
}

void IO_Frame_WriteBlock(uint8_t block[kIO_FrameBlockSize])
{
    const auto* state = reinterpret_cast<const uint8_t*>(&g_IOFrame);
    for (const BlockField& field : kBlock) {
        std::memcpy(block, state + field.offset, field.size);
        block += field.size;
    }
}

namespace {

// A frame's block read back; it needs all 5138 bytes.
void IO_Frame_ReadBlock(const uint8_t block[kIO_FrameBlockSize])
{
    const int32_t lastChar = g_IOFrame.lastChar;
    auto* state = reinterpret_cast<uint8_t*>(&g_IOFrame);
    for (const BlockField& field : kBlock) {
        std::memcpy(state + field.offset, block, field.size);
        block += field.size;
    }
    for (const BlockField& flags : kBlockFlags) {
        for (uint8_t* flag = state + flags.offset; flag < state + flags.offset + flags.size; ++flag)
            *flag = *flag != 0;
    }
    g_IOFrame.keyboardString[kIO_KeyboardStringLength] = 0;
    DropNonCharacters(lastChar);
}

} // namespace

// --- the input state file

namespace {

bool IO_StateFile_Open(const IO_StateFileOptions& options)
{
    IO_StateFile_Close();
    if (!options.fileName || !(options.record || options.playback))
        return true;
    if (options.playback) {
        g_frame.playbackFile = std::fopen(options.fileName, "rb");
        if (!g_frame.playbackFile) {
            g_ReleaseConsole.Output("Unable to open the input state file %s\n", options.fileName);
            return false;
        }
        if (!IsInputStateFile(g_frame.playbackFile, options.fileName)) {
            IO_StateFile_Close();
            return false;
        }
        std::setvbuf(g_frame.playbackFile, nullptr, _IONBF, 0);
        g_frame.playing = true;
        return true;
    }
    // The name's folder as given, the file itself beside an earlier recording, which stays until this one ends.
    OSPathParts where = OS_SplitPath(options.fileName);
    if (g_frame.recording.Begin(where.folder.c_str(), where.name.c_str(), false) != OSBeneath::Opened) {
        g_ReleaseConsole.Output("Unable to open the input state file %s\n", options.fileName);
        return false;
    }
    g_frame.recordingName = options.fileName;
    return true;
}

void IO_StateFile_Close()
{
    if (g_frame.playbackFile)
        std::fclose(g_frame.playbackFile);
    g_frame.playbackFile = nullptr;
    if (g_frame.recording.IsOpen() && g_frame.recording.Commit() != OSBeneath::Opened)
        g_ReleaseConsole.Output("Unable to write the input state file %s (error %d)\n", g_frame.recordingName.c_str(),
                                g_frame.recording.Error());
    g_frame.recordingName.clear();
    g_frame.playing = false;
}

} // namespace

bool IO_StateFile_Playing()
{
    return g_frame.playing;
}

// --- start, clears and the end

void IO_Init(const IO_StateFileOptions& options)
{
    IO_Clear();
    std::memset(g_PointerSlotsFrame, 0, sizeof g_PointerSlotsFrame);
    IO_KeyMap_Reset();
    IO_StateFile_Open(options);
    IO_VirtualKeys_Create();
}

void IO_Shutdown()
{
    Gamepad_ReleaseAll();
    IO_StateFile_Close();
    IO_VirtualKeys_Create();
    IO_ReleasePressedKeys();
}

void IO_Keys_Clear()
{
    ClearKeysBothSides();
    IO_EventState& e = g_IOEvents;
    e.lastKey = e.currentKey = e.previousCurrentKey = 0;
    e.lastChar = 0;
    std::memset(e.keyDown, 0, sizeof e.keyDown);
    std::memset(e.keyPressed, 0, sizeof e.keyPressed);
    std::memset(e.keyReleased, 0, sizeof e.keyReleased);
}

void IO_Device_ClearButtons(int32_t device)
{
    if (!ValidDevice(device))
        return;
    IO_FrameState& f = g_IOFrame;
    f.lastButton[device] = f.currentButton[device] = 0;
    std::memset(f.buttonDown[device], 0, sizeof f.buttonDown[device]);
    std::memset(f.buttonPressed[device], 0, sizeof f.buttonPressed[device]);
    std::memset(f.buttonReleased[device], 0, sizeof f.buttonReleased[device]);
    f.wheelUp[device] = f.wheelDown[device] = 0;
    IO_EventState& e = g_IOEvents;
    e.deviceFlags[device] = 0;
    if (device != 0)
        return;
    e.lastButton = e.currentButton = 0;
    std::memset(e.buttonDown, 0, sizeof e.buttonDown);
    std::memset(e.buttonPressed, 0, sizeof e.buttonPressed);
    std::memset(e.buttonReleased, 0, sizeof e.buttonReleased);
    e.wheelUp = e.wheelDown = 0;
}

void IO_Clear()
{
    IO_Keys_Clear();
    IO_Device_ClearButtons(0);
    g_IOEvents.keyboardLength = 0;
    g_IOEvents.keyboardString[0] = 0;
    g_IOFrame.keyboardString[0] = 0;
}

void IO_Key_Clear(int32_t key)
{
    if (!ValidKey(key))
        return;
    g_IOFrame.keyDown[key] = g_IOFrame.keyPressed[key] = g_IOFrame.keyReleased[key] = 0;
    g_IOEvents.keyDown[key] = g_IOEvents.keyPressed[key] = g_IOEvents.keyReleased[key] = 0;
}

void IO_Button_Clear(int32_t button, int32_t device)
{
    if (!ValidButton(button, device))
        return;
    const int32_t b = button - 1;
    g_IOFrame.buttonDown[device][b] = g_IOFrame.buttonPressed[device][b] = g_IOFrame.buttonReleased[device][b] = 0;
    if (device == 0)
        g_IOEvents.buttonDown[b] = g_IOEvents.buttonPressed[b] = g_IOEvents.buttonReleased[b] = 0;
    uint32_t& flags = g_IOEvents.deviceFlags[device];
    flags = (flags & ~(1u << b)) | kDeviceCleared;
}

// --- getters and setters

int32_t IO_Key_Down(int32_t key)
{
    return ValidKey(key) ? g_IOFrame.keyDown[key] : 0;
}

int32_t IO_Key_Pressed(int32_t key)
{
    return ValidKey(key) ? g_IOFrame.keyPressed[key] : 0;
}

int32_t IO_Key_Released(int32_t key)
{
    return ValidKey(key) ? g_IOFrame.keyReleased[key] : 0;
}

int32_t IO_Button_Down(int32_t button, int32_t device)
{
    return ValidButton(button, device) ? g_IOFrame.buttonDown[device][button - 1] : 0;
}

int32_t IO_Button_Pressed(int32_t button, int32_t device)
{
    return ValidButton(button, device) ? g_IOFrame.buttonPressed[device][button - 1] : 0;
}

int32_t IO_Button_Released(int32_t button, int32_t device)
{
    return ValidButton(button, device) ? g_IOFrame.buttonReleased[device][button - 1] : 0;
}

int32_t IO_GetCurrentKey()
{
    return g_IOFrame.currentKey;
}

int32_t IO_GetLastKey()
{
    return g_IOFrame.lastKey;
}

void IO_SetCurrentKey(int32_t key)
{
    if (ValidKey(key))
        g_IOFrame.currentKey = key;
}

void IO_SetLastKey(int32_t key)
{
    g_IOFrame.lastKey = g_IOEvents.lastKey = key;
    g_IOEvents.currentKey = 0;
}

int32_t IO_GetLastChar()
{
    return g_IOFrame.lastChar;
}

void IO_SetLastChar(int32_t code)
{
    g_IOFrame.lastChar = g_IOEvents.lastChar = code;
}

int32_t IO_GetMouseButton(int32_t device)
{
    return ValidDevice(device) ? g_IOFrame.currentButton[device] : 0;
}

int32_t IO_GetLastMouseButton(int32_t device)
{
    return ValidDevice(device) ? g_IOFrame.lastButton[device] : 0;
}

void IO_SetMouseButton(int32_t button, int32_t device)
{
    if (ValidButton(button, device))
        g_IOFrame.currentButton[device] = button;
}

void IO_SetLastMouseButton(int32_t button, int32_t device)
{
    if (ValidButton(button, device))
        g_IOFrame.lastButton[device] = button;
}

int32_t IO_WheelUp(int32_t device)
{
    return ValidDevice(device) ? g_IOFrame.wheelUp[device] : 0;
}

int32_t IO_WheelDown(int32_t device)
{
    return ValidDevice(device) ? g_IOFrame.wheelDown[device] : 0;
}

float IO_GetWheelDeltaX(int32_t device)
{
    return ValidDevice(device) ? g_IOFrame.wheelDeltaX[device] : 0;
}

float IO_GetWheelDeltaY(int32_t device)
{
    return ValidDevice(device) ? g_IOFrame.wheelDeltaY[device] : 0;
}

const char* IO_GetKeyboardString()
{
    UTF8Writer writer{g_frame.keyboardText};
    for (int32_t i = 0; i < kIO_KeyboardStringLength && g_IOFrame.keyboardString[i] != 0; ++i)
        UTF8_WriteChar(&writer, g_IOFrame.keyboardString[i]);
    *writer.cursor = '\0';
    return g_frame.keyboardText;
}

void IO_SetKeyboardString(const char* text)
{
    int32_t count = 0;
    while (text && *text && count < kIO_KeyboardStringLength)
        g_IOFrame.keyboardString[count++] = UTF8_ReadChar(&text);
    g_IOFrame.keyboardString[count] = 0;
    g_IOEvents.keyboardLength = count;
    std::memcpy(g_IOEvents.keyboardString, g_IOFrame.keyboardString, sizeof g_IOEvents.keyboardString);
}
