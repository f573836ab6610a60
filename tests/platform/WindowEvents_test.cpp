// SDL's events as window messages, and the headless window's state. No display is needed.
#include "platform/window/OSDisplay.h"
#include "platform/window/OSWindow.h"
#include "platform/window/WindowEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs one event through the translation and returns just the messages it wrote, none for an
// ignored event. The default context is a 640 by 480 client area with no mouse capture; finger
// positions are scaled by that size.
std::vector<WindowMessage> Translate(const SDL_Event& event, WindowEventContext context = {640, 480, false})
{
    WindowMessage out[kMaxMessagesPerEvent];
    int32_t count = Window_TranslateEvent(event, context, out);
    return std::vector<WindowMessage>(out, out + count);
}

SDL_Event Key(uint32_t type, SDL_Scancode scancode, uint16_t mod = KMOD_NONE, bool repeat = false)
{
    SDL_Event e{};
    e.key.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

struct Expected {
    uint32_t message;
    uint64_t wParam;
    int64_t lParamBits; // bits that must be set in lParam (for keys), or lParam itself (else)
};

// Compares messages in order. With keyBits set, lParam is masked by the wanted bits, so a wanted 0
// accepts anything there, and bits that must be clear need a check of their own. WM_SYSCOMMAND is
// still compared whole, because its lParam carries a character code (13 for Enter) and not key
// flags.
void ExpectMessages(const std::vector<WindowMessage>& got, const std::vector<Expected>& want, bool keyBits,
                    const char* what)
{
    // A failed ASSERT leaves this helper before got is indexed out of range, but the calling test
    // goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].message, want[i].message) << what << " #" << i;
        EXPECT_EQ(got[i].wParam, want[i].wParam) << what << " #" << i;
        const bool bits = keyBits && want[i].message != WM_SYSCOMMAND;
        const int64_t gotBits = bits ? (got[i].lParam & want[i].lParamBits) : got[i].lParam;
        EXPECT_EQ(gotBits, want[i].lParamBits) << what << " #" << i;
    }
}

TEST(WindowEvents, KeysBecomeVirtualKeysWithTheSystemsFlags)
{
    struct Case {
        const char* what;
        SDL_Event event;
        std::vector<Expected> messages;
        int64_t notSet; // bits that must be clear in the first message's lParam
    };
    // Alt+F4 is expected to give its key message alone: the translation does not close the window,
    // the default procedure does.
    const Case cases[] = {
        {"right Ctrl: generic code, extended", Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, KMOD_RCTRL),
         {{WM_KEYDOWN, 0x11, kKeyExtended}}, kKeyWasDown},
        {"left Ctrl: not extended", Key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL), {{WM_KEYDOWN, 0x11, 0}},
         kKeyExtended},
        {"right Alt: a system key, extended", Key(SDL_KEYDOWN, SDL_SCANCODE_RALT, KMOD_RALT),
         {{WM_SYSKEYDOWN, 0x12, kKeyExtended}}, 0},
        {"a letter with Alt held is a system key", Key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LALT),
         {{WM_SYSKEYDOWN, 0x41, 0}}, 0},
        {"auto-repeat sets the previous-state bit", Key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE, true),
         {{WM_KEYDOWN, 0x41, kKeyWasDown}}, 0},
        {"key up sets both up bits", Key(SDL_KEYUP, SDL_SCANCODE_UP), {{WM_KEYUP, 0x26, kKeyWasDown | kKeyGoingUp}},
         0},
        {"Backspace also types its character", Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE),
         {{WM_KEYDOWN, 0x08, 0}, {WM_CHAR, 0x08, 0}}, 0},
        {"Alt+Enter asks for the key menu", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT),
         {{WM_SYSKEYDOWN, 0x0D, 0}, {WM_SYSCOMMAND, SC_KEYMENU, 13}}, 0},
        {"F4 with Alt held", Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT), {{WM_SYSKEYDOWN, 0x73, 0}}, 0},
        {"keypad Enter is extended", Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER),
         {{WM_KEYDOWN, 0x0D, kKeyExtended}, {WM_CHAR, 0x0D, 0}}, 0},
        {"a key without a virtual key gives nothing", Key(SDL_KEYDOWN, SDL_SCANCODE_POWER), {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<WindowMessage> got = Translate(c.event);
        ExpectMessages(got, c.messages, true, c.what);
        // Needed for the key that gives no messages, and when the helper has already failed on the
        // count.
        if (!got.empty()) {
            EXPECT_EQ(got[0].lParam & c.notSet, 0) << c.what;
        }
    }
}

TEST(WindowEvents, TheKeyTableCoversTheBlocksOfTheKeyboard)
{
    const struct {
        SDL_Scancode scancode;
        int32_t vk;
        bool extended;
    } cases[] = {
        {SDL_SCANCODE_A, 0x41, false},     {SDL_SCANCODE_Z, 0x5A, false},     {SDL_SCANCODE_1, 0x31, false},
        {SDL_SCANCODE_0, 0x30, false},     {SDL_SCANCODE_F1, 0x70, false},    {SDL_SCANCODE_F12, 0x7B, false},
        {SDL_SCANCODE_F24, 0x87, false},   {SDL_SCANCODE_LEFT, 0x25, true},   {SDL_SCANCODE_DELETE, 0x2E, true},
        {SDL_SCANCODE_KP_0, 0x60, false},  {SDL_SCANCODE_KP_9, 0x69, false},  {SDL_SCANCODE_KP_DIVIDE, 0x6F, true},
        {SDL_SCANCODE_SEMICOLON, 0xBA, false}, {SDL_SCANCODE_GRAVE, 0xC0, false}, {SDL_SCANCODE_RSHIFT, 0x10, false},
        {SDL_SCANCODE_RGUI, 0x5C, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a call that left the flag unwritten
        // would fail.
        bool extended = !c.extended;
        EXPECT_EQ(Window_VirtualKey(c.scancode, &extended), c.vk) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(extended, c.extended) << SDL_GetScancodeName(c.scancode);
    }
}

TEST(WindowEvents, TextAndPointersArriveAsTheSystemSendsThem)
{
    SDL_Event text{};
    text.text.type = SDL_TEXTINPUT;
    // UTF-8 sequences of one, two and four bytes. Each becomes one WM_CHAR with the whole code
    // point, so F0 9F 98 80 arrives as 0x1F600 and not as two surrogate halves.
    std::strcpy(text.text.text, "a\xC3\xA9\xF0\x9F\x98\x80"); // a, é, and one beyond 16 bits
    ExpectMessages(Translate(text), {{WM_CHAR, 'a', 1}, {WM_CHAR, 0xE9, 1}, {WM_CHAR, 0x1F600, 1}}, false, "text");

    SDL_Event button{};
    button.button = {SDL_MOUSEBUTTONDOWN, 0, 1, 0, SDL_BUTTON_X2, SDL_PRESSED, 1, 0, 10, -3};
    // The high word of wParam tells which extra button it was, 2 for X2. The point packs x and y
    // into lParam, and y must come back signed, since a position above the client area is
    // negative.
    ExpectMessages(Translate(button), {{WM_XBUTTONDOWN, 2u << 16, Message_PackPoint(10, -3)}}, false, "X2");
    EXPECT_EQ(Message_HighSigned(Message_PackPoint(10, -3)), -3);

    SDL_Event touchMouse = button;
    // SDL marks the mouse events it makes up from touches with this id; passing them on would
    // report the same touch twice.
    touchMouse.button.which = SDL_TOUCH_MOUSEID;
    EXPECT_TRUE(Translate(touchMouse).empty()) << "a touch arrives as a pointer, not as the mouse too";

    SDL_Event wheel{};
    wheel.wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseY = 1.0f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    // One notch is 120 and the flipped direction negates it. The cast to 16 bits keeps the sign
    // from spreading: -120 becomes 0xFF88 in the high word, with nothing above it.
    ExpectMessages(Translate(wheel), {{WM_MOUSEWHEEL, uint64_t(uint16_t(-120)) << 16, 0}}, false, "flipped wheel");

    SDL_Event finger{};
    finger.tfinger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 0x12345;
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    // The finger id is cut to its low 16 bits, 0x12345 to 0x2345. SDL gives touch positions as
    // fractions of the window: 0.5 * 640 = 320 and 0.25 * 480 = 120.
    ExpectMessages(Translate(finger), {{WM_POINTERDOWN, 0x2345, Message_PackPoint(320, 120)}}, false, "finger");
}

TEST(WindowEvents, FocusAndClosingGiveTheActivationSequenceAndTheClose)
{
    SDL_Event lost{};
    lost.window.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // The true says the mouse is captured, so the loss of capture is expected first, ahead of the
    // deactivation messages, with WM_KILLFOCUS last.
    ExpectMessages(Translate(lost, {640, 480, true}),
                   {{WM_CAPTURECHANGED, 0, 0}, {WM_NCACTIVATE, 0, 0}, {WM_ACTIVATE, 0, 0}, {WM_ACTIVATEAPP, 0, 0},
                    {WM_KILLFOCUS, 0, 0}},
                   false, "focus lost while capturing");
    // Copying the event keeps its SDL_WINDOWEVENT type, so just the window event code has to
    // change.
    SDL_Event minimised = lost;
    minimised.window.event = SDL_WINDOWEVENT_MINIMIZED;
    ExpectMessages(Translate(minimised), {{WM_SIZE, 1, 0}}, false, "minimised");

    SDL_Event close = lost;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    std::vector<WindowMessage> got = Translate(close);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_CLOSE);
    EXPECT_TRUE(got[0].toWindow);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    got = Translate(quit);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_CLOSE);
    EXPECT_FALSE(got[0].toWindow) << "a signal's quit is a message without a window";
}

TEST(WindowEvents, AltF4IsClosedByTheDefaultProcedure)
{
    // Messages left in the queue by earlier code would otherwise be polled here as if the default
    // procedure had posted them.
    OSWindow_ClearMessages();
    OSWindow_DefaultProcedure({WM_SYSKEYDOWN, 0x41, 0, true});
    WindowMessage message;
    EXPECT_FALSE(OSWindow_PollMessage(&message)) << "only F4 closes";
    // 0x73 is the virtual key of F4. WM_SYSKEYDOWN already implies that Alt is held, so the key
    // code alone decides, and the close is queued rather than carried out at once.
    OSWindow_DefaultProcedure({WM_SYSKEYDOWN, 0x73, 0, true});
    ASSERT_TRUE(OSWindow_PollMessage(&message));
    EXPECT_EQ(message.message, WM_CLOSE);
    EXPECT_TRUE(message.toWindow);
}

TEST(HeadlessWindow, KeepsItsStateAndHoldsTheSizeLimits)
{
    OSWindowDesc desc;
    desc.x = 100;
    desc.y = 50;
    std::unique_ptr<OSWindow> window = OSWindow_CreateHeadless(desc);
    EXPECT_EQ(window->SDLWindow(), nullptr);
    EXPECT_FALSE(window->Visible()) << "hidden until shown";
    // The least width is 320 and the greatest height 200; the zeros set no limit. The request for
    // 100 by 900 therefore ends as 320 by 200.
    window->SetSizeLimits(320, 0, 0, 200);
    window->SetClientSize(100, 900);
    int32_t w = 0, h = 0;
    window->GetClientSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    window->Minimise();
    window->GetClientSize(&w, &h);
    EXPECT_EQ(w, 0) << "a minimised window has no client area";
    window->Restore();
    // The position is relative to the client area while the cursor is read in desktop coordinates:
    // 100 + 5 = 105 and 50 + 6 = 56.
    window->WarpMouse(5, 6);
    int32_t x = 0, y = 0;
    OSDisplay_GetCursor(&x, &y);
    EXPECT_EQ(x, 105);
    EXPECT_EQ(y, 56);
}

} // namespace
