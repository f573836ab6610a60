// The dialogs: at once and on the console without a display, and through a recording backend (and a stand-in for
// zenity) with one.
#include "WindowTest.h"

#include "data/LoadSave.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <fstream>
#include <sys/stat.h>

namespace {

// What the player answers, in order: button indices, typed texts (none: cancel), chosen paths.
struct Script {
    std::vector<int32_t> buttons;
    std::vector<std::string> texts;
    std::vector<std::string> paths;
    std::vector<std::string> shownTexts;
    std::vector<std::string> offeredNames;
};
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

const DialogBackend kFake{FakeButtons, FakeText, FakeFile};

class Dialogs : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        g_script = Script{};
        g_RunOptions.headless = false;
        g_RunOptions.noErrors = false;
        Dialog_SetBackend(&kFake);
    }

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
    Dialog_SetBackend(&kFake);
    EXPECT_EQ(Ask("show_question", "Headless?"), 0);
    EXPECT_TRUE(g_script.shownTexts.empty()) << "headless, not even a backend is asked";
}

TEST_F(Dialogs, NumbersAndTextsAreTheTypedAnswers)
{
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
    g_script.buttons = {0, 1};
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
    EXPECT_EQ(Dialog_DefaultExtension("Text files|*.txt;*.log|All|*.*"), "txt");
    EXPECT_EQ(Dialog_DefaultExtension("No pattern"), "");
    TempFolder folder;
    setenv("XDG_DATA_HOME", folder.File("data").c_str(), 1);
    LoadSave_SetProjectName("DialogTest");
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
    g_script.buttons = {2, 3, 1}; // Copy, Clear, Ignore
    EXPECT_EQ(Dialog_ShowError("the long error", true), 0);
    ASSERT_EQ(g_script.shownTexts.size(), 3u);
    EXPECT_EQ(g_script.shownTexts[1], "the long error");
    EXPECT_EQ(g_script.shownTexts[2], " ") << "Clear leaves a blank";
    g_script.buttons = {1};
    EXPECT_EQ(Dialog_ShowError("again", false), 1) << "without Ignore the second button is Copy, then no answer";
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
        std::ofstream script(m_folder.File("zenity"));
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << m_folder.File("argv")
               << "'\nprintf 'typed answer\\n'\nexit 0\n";
        script.close();
        chmod(m_folder.File("zenity").c_str(), 0755);
    }
    void TearDown() override
    {
        setenv("PATH", m_path.c_str(), 1);
        WindowTest::TearDown();
    }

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
    EXPECT_TRUE(InputQuery_ShowModal("Caption", "Name <b>&$(id)", "$(touch x)", &answer));
    EXPECT_EQ(answer, "typed answer");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--entry", "--title=Caption", "--text=Name &lt;b&gt;&amp;$(id)",
                                                     "--entry-text=$(touch x)"}));
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_EQ(Dialog_GetOpenFileName("Images|*.png;*.jpg|All|*.*", "a.png", "/srv", "Pick"), "typed answer");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--title=Pick", "--filename=/srv/a.png",
                                                     "--file-filter=Images | *.png *.jpg", "--file-filter=All | *.*"}));
}

TEST_F(ZenityDialogs, WithoutZenityTextEntryIsCancelledWithAConsoleLine)
{
    setenv("PATH", "/nonexistent", 1);
    Dialog_SetBackend(&Dialog_SystemBackend());
    ConsoleCapture capture;
    std::string answer = "kept?";
    EXPECT_FALSE(InputQuery_ShowModal("Caption", "Name?", "", &answer));
    EXPECT_EQ(answer, "");
    EXPECT_NE(capture.Text().find("No dialog program (zenity) is installed: \"Name?\" is cancelled\n"),
              std::string::npos);
}

} // namespace
