// The dialogs, modal and asynchronous: at once and on the console without a display, and through a recording
// backend (and a stand-in for zenity) with one.
#include "WindowTest.h"

#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/LoadSave.h"
#include "shell/Dialog_Async.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the player answers, in order: button indices, typed texts (none: cancel), chosen paths.
struct Script {
    // Taken from the front, one per dialog shown. Once it is empty FakeButtons answers -1, so a
    // test can also play a dialog closed without any button.
    std::vector<int32_t> buttons;
    std::vector<std::string> texts;
    std::vector<std::string> paths;
    // Holds the message for button dialogs but the offered default for text dialogs. It grows
    // before the answer is looked up, so its size also counts the dialogs that got no answer.
    std::vector<std::string> shownTexts;
    std::vector<std::string> offeredNames;
    // Asynchronous dialogs: what was opened, the answer of the player closing the open one, and take-aways.
    std::vector<std::string> opened;
    // Empty means the player has not closed the dialog yet. One poll uses it up, so it answers a
    // single dialog.
    std::optional<DialogAnswer> closeWith;
    int32_t takenAway = 0;
};
// The backend is a table of plain functions without a context argument, so script and recordings
// have to be global. SetUp replaces them for each test.
Script g_script;

int32_t FakeButtons(const char*, const char* text, const char* const*, int32_t, bool)
{
    g_script.shownTexts.push_back(text);
    if (g_script.buttons.empty())
        return -1;
    int32_t pressed = g_script.buttons.front();
    g_script.buttons.erase(g_script.buttons.begin());
    return pressed;
}

bool FakeText(const char*, const char*, const char* initial, std::string* answer)
{
    g_script.shownTexts.push_back(initial);
    if (g_script.texts.empty())
        return false;
    *answer = g_script.texts.front();
    g_script.texts.erase(g_script.texts.begin());
    return true;
}

bool FakeFile(const FileDialogRequest& request, std::string* path)
{
    g_script.offeredNames.push_back(request.name);
    if (g_script.paths.empty())
        return false;
    *path = g_script.paths.front();
    g_script.paths.erase(g_script.paths.begin());
    return true;
}

// Records "kind:caption:text:initial:password".
bool FakeOpen(const AsyncDialogRequest& r)
{
    // A missing password is recorded as "-", which keeps it apart from an empty one: a message
    // gives "2:Window Test:First::-", a login "3:Login::ada:offered".
    g_script.opened.push_back(std::to_string(r.kind) + ":" + r.caption + ":" + r.text + ":" + r.initial + ":" +
                              (r.password ? r.password : "-"));
    return true;
}

// Resets the answer after handing it out. Otherwise the next queued dialog would be closed by the
// same answer as soon as it was polled.
bool FakePoll(DialogAnswer* answer)
{
    if (!g_script.closeWith)
        return false;
    *answer = *g_script.closeWith;
    g_script.closeWith.reset();
    return true;
}

void FakeClose()
{
    ++g_script.takenAway;
}

const DialogBackend kFake{FakeButtons, FakeText, FakeFile, FakeOpen, FakePoll, FakeClose};

// The Dialog events delivered: the subtype and the map's entries as texts.
struct Delivered {
    int32_t subtype;
    std::map<std::string, std::string> entries;
};
std::vector<Delivered> g_delivered;

// Copies the load map's entries while the event runs, so tests can compare them later without
// touching the map. Keys the map lacks are skipped rather than stored empty, so comparing whole
// maps also proves that a message carries no "result".
void RecordEvent(int32_t subtype)
{
    Delivered event{subtype, {}};
    const CDS_Map* map = DsMap_Get(Async_GetLoadMap());
    for (const char* key : {"id", "status", "result", "value", "username", "password"}) {
        RValueLocal name;
        RValue_SetString(&name.v, key);
        const CDS_Map::Node* node = map ? map->Find(&name.v) : nullptr;
        if (!node)
            continue;
        const RValue& v = node->value;
        // Strings are kept as they are, with a null text as "", and anything else is printed as a
        // number. Result "12.5" and value 12.5 therefore compare as the same text.
        event.entries[key] = v.Kind() == VALUE_STRING ? std::string(v.str && v.str->text ? v.str->text : "")
                                                      : testing::PrintToString(v.val);
    }
    g_delivered.push_back(event);
}

// Runs the built-ins against kFake. Modal dialogs take their answers from the script's queues at
// once, while asynchronous ones stay open until Close supplies an answer and lets the requests be
// processed.
class Dialogs : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        g_script = Script{};
        // One test here switches headless on and leaves it so. In that state the backend is not
        // asked at all, and the recordings of the next test would stay empty.
        g_RunOptions.headless = false;
        g_RunOptions.noErrors = false;
        Dialog_SetBackend(&kFake);
        // This caption is the second field of the recorded requests, except for logins, which
        // bring their own.
        Window_SetCaption("Window Test", true);
        g_delivered.clear();
        AsyncHooks hooks{};
        hooks.instanceEvent = RecordEvent;
        Async_SetHooks(hooks);
    }

    void TearDown() override
    {
        // Requests a test left open or queued are dropped while the fixture is still whole, so
        // they cannot be delivered in the next test.
        Async_FreeAll();
        Async_SetHooks(AsyncHooks{});
        WindowTest::TearDown();
    }

    // The player closes the open dialog with the answer; the next poll delivers it.
    static void Close(DialogAnswer answer)
    {
        // The answer has to be in place before the requests are processed. That single call polls
        // it, runs RecordEvent and opens the next waiting dialog.
        g_script.closeWith = std::move(answer);
        Async_ProcessRequests();
    }

    // CallWith gets a pointer to the first argument and a count, so the prompt and the default
    // must be made by consecutive Text calls. An empty default still counts as a second argument;
    // only null leaves it out.
    double Ask(const char* name, const char* prompt, const char* initial = nullptr)
    {
        RValue* first = &Text(prompt);
        if (initial)
            Text(initial);
        return m_call.CallWith(name, first, initial ? 2 : 1);
    }
};

TEST_F(Dialogs, WithoutADisplayEveryDialogAnswersCancelAtOnce)
{
    // A null backend stands for having no display. The prompts then go to the console, which the
    // capture collects.
    Dialog_SetBackend(nullptr);
    ConsoleCapture capture;
    EXPECT_TRUE(std::isnan(Ask("get_integer", "How many?", "3")));
    EXPECT_EQ(m_call.LastResult().Kind(), uint32_t(VALUE_UNDEFINED));
    Ask("get_string", "Name?", "Ada");
    EXPECT_EQ(ResultText(), "");
    EXPECT_EQ(Ask("show_question", "Sure?"), 0);
    Ask("get_open_filename", "Text|*.txt", "a.txt");
    EXPECT_EQ(ResultText(), "");
    EXPECT_NE(capture.Text().find("How many?\n"), std::string::npos) << "the prompt goes to the console";
    g_RunOptions.headless = true;
    // The backend is put back so that the headless option alone has to keep it from being asked.
    Dialog_SetBackend(&kFake);
    EXPECT_EQ(Ask("show_question", "Headless?"), 0);
    EXPECT_TRUE(g_script.shownTexts.empty()) << "headless, not even a backend is asked";
}

TEST_F(Dialogs, NumbersAndTextsAreTheTypedAnswers)
{
    // Two answers for three questions: "12.5" gives 12.5, "no digits" gives 0, and the third finds
    // the queue empty, which FakeText reports as cancelled.
    g_script.texts = {"12.5", "no digits"};
    EXPECT_EQ(Ask("get_integer", "Value?", "7"), 12.5);
    EXPECT_EQ(g_script.shownTexts.back(), "7") << "the default is offered";
    EXPECT_EQ(Ask("get_integer", "Value?", "7"), 0);
    EXPECT_TRUE(std::isnan(Ask("get_integer", "Value?", "7"))) << "cancelled: undefined";
    g_script.texts = {std::string(9000, 'w')};
    Ask("get_string", "Long?", "");
    EXPECT_EQ(ResultText().size(), 8193u) << "an answer is cut to its buffer";
}

TEST_F(Dialogs, TheQuestionAnswersYesOrNoAndClearsTheInput)
{
    ConsoleCapture capture;
    // Button 0 is the yes that makes the built-in return 1, button 1 the no that returns 0.
    g_script.buttons = {0, 1};
    // The key is down before the dialog opens, so finding it up afterwards shows that the dialog
    // cleared the input state.
    IO_Key_Event_Down('K', false);
    EXPECT_EQ(Ask("show_question", "Continue?"), 1);
    EXPECT_EQ(g_IOEvents.keyDown['K'], 0) << "keys pressed in a dialog do not reach the game";
    EXPECT_EQ(Ask("show_question", "Continue?"), 0);
    EXPECT_NE(capture.Text().find("Finished dialog - IDOK\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("Finished dialog - IDCANCEL\n"), std::string::npos);
    m_call.CallWith("show_error", &Text("Broken save"), 1);
    EXPECT_EQ(m_call.error, "Broken save");
}

TEST_F(Dialogs, ASaveDialogOffersTheFiltersExtensionAndTheChosenFileMayBeWritten)
{
    // The extension comes from the first pattern of the first filter: "*.txt;*.log" gives "txt". A
    // filter without a pattern part gives an empty one.
    EXPECT_EQ(Dialog_DefaultExtension("Text files|*.txt;*.log|All|*.*"), "txt");
    EXPECT_EQ(Dialog_DefaultExtension("No pattern"), "");
    TempFolder folder;
    setenv("XDG_DATA_HOME", folder.File("data").c_str(), 1);
    LoadSave_SetProjectName("DialogTest");
    // The player picks a name without an extension, so the "out.txt" expected below can only come
    // from the filter.
    g_script.paths = {folder.File("out")};
    Ask("get_save_filename", "Text files|*.txt", "");
    EXPECT_EQ(ResultText(), folder.File("out.txt"));
    char path[1024];
    EXPECT_EQ(LoadSave_SavePath(path, sizeof path, folder.File("out.txt").c_str()), 0)
        << "the chosen path joins the write allow-list";
    EXPECT_NE(LoadSave_SavePath(path, sizeof path, folder.File("other.txt").c_str()), 0) << "exactly that path";
    LoadSave_Reset();
    unsetenv("XDG_DATA_HOME");
}

TEST_F(Dialogs, TheErrorDialogCopiesAndClearsUntilAbortOrIgnore)
{
    // Copy and Clear show the dialog again, Ignore ends it with 0. That makes three showings, the
    // third with the text already cleared.
    g_script.buttons = {2, 3, 1}; // Copy, Clear, Ignore
    EXPECT_EQ(Dialog_ShowError("the long error", true), 0);
    ASSERT_EQ(g_script.shownTexts.size(), 3u);
    EXPECT_EQ(g_script.shownTexts[1], "the long error");
    EXPECT_EQ(g_script.shownTexts[2], " ") << "Clear leaves a blank";
    // Index 1 means Copy here, so the dialog is shown a second time. The queue is then empty, and
    // the -1 from FakeButtons ends it as an abort, returning 1.
    g_script.buttons = {1};
    EXPECT_EQ(Dialog_ShowError("again", false), 1) << "without Ignore the second button is Copy, then no answer";
}

using Entries = std::map<std::string, std::string>;

TEST_F(Dialogs, AsyncDialogsAreShownOneAtATimeAndAnsweredInTheirOrder)
{
    const double first = Ask("show_message_async", "First");
    const double second = Ask("show_message_async", "Second");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(g_script.opened, (std::vector<std::string>{"2:Window Test:First::-"})) << "the second waits";
    // No answer is set, so FakePoll reports the dialog as still open and processing must neither
    // deliver an event nor open the second one.
    Async_ProcessRequests();
    EXPECT_TRUE(g_delivered.empty()) << "nothing until the player closes it";
    Close(DialogAnswer{true, "", ""});
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].subtype, ASYNC_DIALOG);
    EXPECT_EQ(g_delivered[0].entries, (Entries{{"id", testing::PrintToString(first)}, {"status", "1"}}));
    ASSERT_EQ(g_script.opened.size(), 2u) << "the next is shown once the first was delivered";
    EXPECT_EQ(g_script.opened[1], "2:Window Test:Second::-");
    Close(DialogAnswer{true, "", ""});
    ASSERT_EQ(g_delivered.size(), 2u);
    EXPECT_EQ(g_delivered[1].entries.at("id"), testing::PrintToString(second));
}

TEST_F(Dialogs, AsyncInputAndQuestionsCarryTheirAnswerAsTextAndNumber)
{
    struct Case {
        const char* builtin;
        DialogAnswer answer;
        Entries expected; // without the id
    };
    // The value is the text read as a number, 0 when it has no digits. Cancelling discards what
    // was typed: "typed" arrives as an empty result with value and status 0.
    const Case cases[] = {
        {"get_integer_async", {true, "12.5", ""}, {{"result", "12.5"}, {"value", "12.5"}, {"status", "1"}}},
        {"get_string_async", {true, "no digits", ""}, {{"result", "no digits"}, {"value", "0"}, {"status", "1"}}},
        {"get_string_async", {false, "typed", ""}, {{"result", ""}, {"value", "0"}, {"status", "0"}}},
        {"show_question_async", {true, "", ""}, {{"result", "1"}, {"value", "1"}, {"status", "1"}}},
        {"show_question_async", {false, "", ""}, {{"result", ""}, {"value", "0"}, {"status", "0"}}},
    };
    for (const Case& c : cases) {
        g_delivered.clear();
        const bool question = std::string(c.builtin) == "show_question_async";
        const double id = question ? Ask(c.builtin, "Sure?") : Ask(c.builtin, "How many?", "7");
        EXPECT_EQ(g_script.opened.back(), question ? "1:Window Test:Sure?::-" : "0:Window Test:How many?:7:-");
        // A modal dialog meanwhile keeps its own answer.
        g_script.texts = {"modal"};
        // Asked while the asynchronous dialog is still open. It must neither consume that dialog's
        // answer nor deliver its event, which Close checks next by expecting exactly one.
        Ask("get_string", "Meanwhile?", "");
        EXPECT_EQ(ResultText(), "modal");
        Close(c.answer);
        ASSERT_EQ(g_delivered.size(), 1u) << c.builtin;
        Entries expected = c.expected;
        expected["id"] = testing::PrintToString(id);
        EXPECT_EQ(g_delivered[0].entries, expected) << c.builtin << " " << c.answer.text;
    }
}

TEST_F(Dialogs, ALoginsStatusIsTheUserNamesLengthPlusOne)
{
    struct Case {
        DialogAnswer answer;
        Entries expected; // without the id
    };
    // The length is counted in bytes: "jo" gives 3, and the last accepted name has three letters
    // but four bytes in UTF-8, so 5. An accepted empty name gives 0 like a cancelled login, but
    // still delivers its password.
    const Case cases[] = {
        {{true, "jo", "s3cret"}, {{"username", "jo"}, {"password", "s3cret"}, {"status", "3"}}},
        {{true, "", "s3cret"}, {{"username", ""}, {"password", "s3cret"}, {"status", "0"}}},
        {{true, "\xC3\xA9va", ""}, {{"username", "\xC3\xA9va"}, {"password", ""}, {"status", "5"}}},
        {{false, "jo", "s3cret"}, {{"username", ""}, {"password", ""}, {"status", "0"}}},
    };
    for (const Case& c : cases) {
        g_delivered.clear();
        RValue* args = &Text("ada");
        Text("offered");
        const double id = m_call.CallWith("get_login_async", args, 2);
        EXPECT_EQ(g_script.opened.back(), "3:Login::ada:offered");
        Close(c.answer);
        ASSERT_EQ(g_delivered.size(), 1u);
        Entries expected = c.expected;
        expected["id"] = testing::PrintToString(id);
        EXPECT_EQ(g_delivered[0].entries, expected) << c.answer.text;
    }
}

TEST_F(Dialogs, WithoutADisplayAsyncDialogsAnswerCancelAtOnceAndNeverPrintAPassword)
{
    g_RunOptions.headless = true;
    ConsoleCapture capture;
    Ask("show_message_async", "Saved.");
    Ask("get_integer_async", "How many?", "3");
    RValue* args = &Text("ada");
    Text("hunter2");
    m_call.CallWith("get_login_async", args, 2);
    EXPECT_TRUE(g_script.opened.empty());
    // No answer was scripted and no dialog was opened, so the cancelled answers were already
    // waiting when this call delivers all three.
    Async_ProcessRequests();
    ASSERT_EQ(g_delivered.size(), 3u) << "one poll delivers them, one after the other";
    EXPECT_EQ(g_delivered[0].entries.at("status"), "0");
    EXPECT_EQ(g_delivered[1].entries.at("result"), "");
    EXPECT_EQ(g_delivered[2].entries.at("password"), "");
    // The whole output is compared, so a printed user name, default or password would fail here.
    // The login leaves only its caption.
    EXPECT_EQ(capture.Text(), "Saved.\nHow many?\nLogin\n");
}

TEST_F(Dialogs, TheEndOfTheGameTakesTheOpenDialogAwayAndTheNextGameStartsAfresh)
{
    Ask("show_message_async", "Left open");
    Ask("show_message_async", "Never shown");
    // The first message is open and the second still queued, so the backend has just one dialog to
    // take away. Neither may deliver an event later: the test ends with a single event, that of
    // the next game.
    Async_FreeAll();
    EXPECT_EQ(g_script.takenAway, 1);
    Ask("show_message_async", "Next game");
    EXPECT_EQ(g_script.opened.back(), "2:Window Test:Next game::-") << "shown at once: nothing is pending";
    Close(DialogAnswer{true, "", ""});
    ASSERT_EQ(g_delivered.size(), 1u);
}

// A stand-in for zenity on PATH that records its arguments and answers.
class ZenityDialogs : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        g_RunOptions.headless = false;
        g_RunOptions.noErrors = false;
        m_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (m_folder.Path() + ":" + m_path).c_str(), 1);
        WriteZenity("typed answer\\n");
    }

    // The stand-in records its arguments, one a line, and prints the output (printf's format).
    void WriteZenity(const char* output)
    {
        std::ofstream script(m_folder.File("zenity"));
        // The quoted "$@" keeps an argument with spaces on one line. The file is overwritten on
        // each run, so Arguments shows the latest call only. The output lands inside single quotes
        // as a printf format, so it must contain neither a quote nor a stray percent sign.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << m_folder.File("argv")
               << "'\nprintf '" << output << "'\nexit 0\n";
        // Closed before it is made executable and run, so that the whole script is on disk by
        // then.
        script.close();
        chmod(m_folder.File("zenity").c_str(), 0755);
    }
    void TearDown() override
    {
        setenv("PATH", m_path.c_str(), 1);
        WindowTest::TearDown();
    }

    // An argument that itself contains a line break would come back as several entries, and
    // without a recorded run the list is empty.
    std::vector<std::string> Arguments()
    {
        std::ifstream file(m_folder.File("argv"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    TempFolder m_folder;
    std::string m_path;
};

TEST_F(ZenityDialogs, TextsAndFiltersAreArgumentsNeverShellText)
{
    Dialog_SetBackend(&Dialog_SystemBackend());
    std::string answer;
    // The prompt is escaped because zenity reads its text as markup, while the default is passed
    // on unchanged. The $(...) parts must arrive literally; had a shell expanded the default, a
    // file named x would now exist, which is checked below.
    EXPECT_TRUE(InputQuery_ShowModal("Caption", "Name <b>&$(id)", "$(touch x)", &answer));
    EXPECT_EQ(answer, "typed answer");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--entry", "--title=Caption", "--text=Name &lt;b&gt;&amp;$(id)",
                                                     "--entry-text=$(touch x)"}));
    EXPECT_FALSE(std::filesystem::exists("x"));
    // Folder and name are joined into one path, and the semicolons between patterns become the
    // spaces zenity expects: "*.png;*.jpg" turns into "*.png *.jpg".
    EXPECT_EQ(Dialog_GetOpenFileName("Images|*.png;*.jpg|All|*.*", "a.png", "/srv", "Pick"), "typed answer");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--title=Pick", "--filename=/srv/a.png",
                                                     "--file-filter=Images | *.png *.jpg", "--file-filter=All | *.*"}));
}

TEST_F(ZenityDialogs, WithoutZenityTextEntryIsCancelledWithAConsoleLine)
{
    setenv("PATH", "/nonexistent", 1);
    Dialog_SetBackend(&Dialog_SystemBackend());
    ConsoleCapture capture;
    // Filled beforehand to show that a cancelled entry empties the caller's string instead of
    // leaving it alone.
    std::string answer = "kept?";
    EXPECT_FALSE(InputQuery_ShowModal("Caption", "Name?", "", &answer));
    EXPECT_EQ(answer, "");
    EXPECT_NE(capture.Text().find("No dialog program (zenity) is installed: \"Name?\" is cancelled\n"),
              std::string::npos);
}

TEST_F(ZenityDialogs, ALoginIsAMaskedFormThatNeverSeesThePasswordAndKeepsWhatWasOffered)
{
    Dialog_SetBackend(&Dialog_SystemBackend());
    g_RunOptions.headless = false;
    std::vector<std::string> events;
    AsyncHooks hooks{};
    hooks.instanceEvent = RecordEvent;
    Async_SetHooks(hooks);
    g_delivered.clear();
    // The form's output has one line per field: "jo" as the user name, then an empty line for the
    // password.
    WriteZenity("jo\\n\\n");
    Login_ShowAsync("ada", "offered-secret");
    // The program runs as a process of its own, so its answer arrives at some later poll. 4000
    // tries of 5 ms allow about 20 seconds before the test gives up.
    for (int tries = 0; tries < 4000 && g_delivered.empty(); ++tries) {
        usleep(5000);
        Async_ProcessRequests();
    }
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].entries.at("username"), "jo");
    EXPECT_EQ(g_delivered[0].entries.at("password"), "offered-secret") << "an empty field keeps what was offered";
    const std::vector<std::string> arguments = Arguments();
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 5),
              (std::vector<std::string>{"--forms", "--title=Login", "--text=Login", "--add-entry=Username",
                                        "--add-password=Password"}));
    // Command lines can be read by other processes, so the offered password must not appear in any
    // argument, including those after the five compared above.
    for (const std::string& argument : arguments)
        EXPECT_EQ(argument.find("offered-secret"), std::string::npos) << argument;
    // Unlike Dialogs, this fixture does not clean up asynchronous requests in TearDown, so the
    // test drops them and its hook itself.
    Async_FreeAll();
    Async_SetHooks(AsyncHooks{});
}

} // namespace
