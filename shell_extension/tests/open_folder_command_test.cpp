// The command as the file manager uses it, through the library: its labels in the stored or
// the system's language, its fixed answers, its state, and starting kestrane.exe.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell_extension/command_line.hpp"
#include "shell_extension/interface_ids.hpp"
#include "shell_extension/tests/shell_test_support.hpp"

namespace kestrane::shell {
namespace {

using testing::ComPtr;
using testing::ShellLibrary;
using testing::wide;

const std::wstring english_title = L"Open with Kestrane";
const std::wstring french_title = L"Ouvrir avec Kestrane";
const std::wstring english_tooltip = L"Open this photo folder in Kestrane";
const std::wstring french_tooltip = L"Ouvrir ce dossier de photos dans Kestrane";

struct Labels {
    std::wstring title;
    std::wstring tooltip;
};

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. If a
// call fails and writes nothing, its pointer stays null, `take_task_string` turns that into an
// empty text, and the caller's comparison fails as well.
Labels labels_of(IExplorerCommand* command) {
    LPWSTR title = nullptr;
    LPWSTR tooltip = nullptr;
    EXPECT_EQ(command->GetTitle(nullptr, &title), S_OK);
    EXPECT_EQ(command->GetToolTip(nullptr, &tooltip), S_OK);
    return {testing::take_task_string(title), testing::take_task_string(tooltip)};
}

void expect_language(IExplorerCommand* command, bool french) {
    const Labels labels = labels_of(command);
    EXPECT_EQ(labels.title, french ? french_title : english_title);
    EXPECT_EQ(labels.tooltip, french ? french_tooltip : english_tooltip);
}

// TearDown also runs after a failed or skipped test, so a stored language does not reach the tests
// that follow. The value lives in the registry of the user who runs the suite.
class StoredLanguage : public ::testing::Test {
  protected:
    void TearDown() override { testing::remove_stored_language(); }
};

// One command object throughout: the language is asked afresh on every request.
TEST_F(StoredLanguage, LabelsFollowTheStoredName) {
    ComPtr<IExplorerCommand> command = ShellLibrary::get().command();
    struct Case {
        const char* stored;
        bool french;
    };
    // Up to "fr-CA" the expected language changes with every row, so a command that kept its
    // previous answer would fail. The rows cover letter case, full names, surrounding spaces and
    // region suffixes. The last literal is split because a hex escape takes in every hex digit
    // after it: unsplit, the "a" of "ais" would become part of the escape.
    const Case cases[] = {
        {"fr", true},
        {"en", false},
        {"FR", true},
        {"English", false},
        {" french ", true},
        {"en-GB", false},
        {"fr-CA", true},
        {"fran\xC3\xA7"
         "ais",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        testing::store_language_text(wide(c.stored));
        expect_language(command.Get(), c.french);
    }
}

// Whatever the stored value cannot decide, the system's interface language decides. The script
// runs this test once with a French and once with an English system and names the one it set.
TEST_F(StoredLanguage, SystemLanguageDecidesWithoutAUsableName) {
    const char* expected = std::getenv("KESTRANE_EXPECTED_SYSTEM_LANGUAGE");
    if (expected == nullptr) {
        GTEST_SKIP() << "run by scripts/test_shell_extension.sh, which sets the system language";
    }
    // Only "fr" means French; any other value makes the test expect English labels.
    const bool system_french = std::string(expected) == "fr";
    ComPtr<IExplorerCommand> command = ShellLibrary::get().command();

    // A row holds an action and not a value, because removing the value, storing text and storing
    // a number are different registry calls. Lambdas without captures convert to this pointer
    // type.
    struct Case {
        const char* name;
        void (*store)();
    };
    // The last row is "fr" and 30 spaces: 32 characters, or 33 with the terminator. Since it
    // begins with "fr", a reader that used a cut-off text would answer French, which the run on an
    // English system exposes.
    const Case cases[] = {
        {"no value", [] { testing::remove_stored_language(); }},
        {"unknown language", [] { testing::store_language_text(L"de"); }},
        {"empty text", [] { testing::store_language_text(L""); }},
        {"a number", [] { testing::store_language_number(1); }},
        {"too long for its buffer",
         [] { testing::store_language_text(L"fr" + std::wstring(30, L' ')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        expect_language(command.Get(), system_french);
    }
    // The longest text that still fits decides by itself.
    testing::store_language_text(L"fr" + std::wstring(29, L' '));
    // 31 characters and the terminator make 32, one fewer than the row refused above. Both
    // languages are tried because one of them always agrees with the system's and would prove
    // nothing alone.
    expect_language(command.Get(), true);
    testing::store_language_text(L"en" + std::wstring(29, L' '));
    expect_language(command.Get(), false);
}

TEST(OpenFolderCommand, FixedAnswersAndNullPointers) {
    ComPtr<IExplorerCommand> command = ShellLibrary::get().command();

    LPWSTR icon = nullptr;
    ASSERT_EQ(command->GetIcon(nullptr, &icon), S_OK);
    EXPECT_EQ(testing::take_task_string(icon), ShellLibrary::get().folder() + L"kestrane.exe,0");

    GUID name = {};
    EXPECT_EQ(command->GetCanonicalName(&name), S_OK);
    EXPECT_EQ(name, open_folder_command_class);

    // Not the expected value, so a method that returned S_OK without writing the flags would fail.
    EXPCMDFLAGS flags = 7;
    EXPECT_EQ(command->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, ECF_DEFAULT);

    IEnumExplorerCommand* commands = nullptr;
    EXPECT_EQ(command->EnumSubCommands(&commands), E_NOTIMPL);

    // The missing selection is not what is refused here: the same methods accept a null selection
    // when they have somewhere to write the result.
    EXPECT_EQ(command->GetTitle(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(command->GetIcon(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(command->GetToolTip(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(command->GetCanonicalName(nullptr), E_POINTER);
    EXPECT_EQ(command->GetState(nullptr, FALSE, nullptr), E_POINTER);
    EXPECT_EQ(command->GetFlags(nullptr), E_POINTER);
}

TEST(OpenFolderCommand, StateAndInvokeRefusals) {
    ComPtr<IExplorerCommand> command = ShellLibrary::get().command();
    testing::TempFolder temp;
    const std::wstring first = temp.make_folder(L"first");
    const std::wstring second = temp.make_folder(L"second");
    const std::wstring file = temp.make_file(L"photo.jpg");

    struct Case {
        const char* name;
        ComPtr<IShellItemArray> selection;
        EXPCMDSTATE state;
        HRESULT invoked;
    };
    // The state and the start are judged separately. A missing selection is answered differently
    // from an unsuitable one, and a single file is shown as enabled although starting with it is
    // refused.
    const Case cases[] = {
        {"no selection", nullptr, ECS_HIDDEN, E_POINTER},
        {"two folders", testing::selection_of({first, second}), ECS_HIDDEN, E_INVALIDARG},
        // The kind of item is not looked at for the state, only when starting.
        {"one file", testing::selection_of({file}), ECS_ENABLED, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects ECS_DISABLED, so a state left unwritten is noticed.
        EXPCMDSTATE state = ECS_DISABLED;
        EXPECT_EQ(command->GetState(c.selection.Get(), TRUE, &state), S_OK);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(command->Invoke(c.selection.Get(), nullptr), c.invoked);
    }
}

// The computer folder is a virtual item with no place in the file system, so asking it for a file
// path fails inside the shell.
TEST(OpenFolderCommand, InvokeOnAnItemWithoutAPathAnswersTheShellsFailure) {
    ComPtr<IExplorerCommand> command = ShellLibrary::get().command();
    ComPtr<IShellItem> computer;
    ASSERT_EQ(SHGetKnownFolderItem(FOLDERID_ComputerFolder, KF_FLAG_DEFAULT, nullptr,
                                   IID_PPV_ARGS(&computer)),
              S_OK);
    LPWSTR path = nullptr;
    // The expected code is taken from the shell itself, so the test does not depend on which
    // failure a given system reports. The next line makes sure that it is one.
    const HRESULT expected = computer->GetDisplayName(SIGDN_FILESYSPATH, &path);
    ASSERT_TRUE(FAILED(expected));
    EXPECT_EQ(command->Invoke(testing::selection_of(computer.Get()).Get(), nullptr), expected);
}

// The stand-in kestrane.exe beside the library records how it was started.
TEST(OpenFolderCommand, InvokeStartsKestraneWithTheFolderAsItsOnlyArgument) {
    ComPtr<IExplorerCommand> command = ShellLibrary::get().command();
    testing::TempFolder temp;
    const std::wstring program = ShellLibrary::get().folder() + L"kestrane.exe";
    // A plain name, one with a space, one with accents and a surrogate pair, and a drive root,
    // whose closing backslash must survive the quoting.
    const std::wstring folders[] = {
        temp.make_folder(L"Photos"),
        temp.make_folder(L"My Photos"),
        temp.make_folder(wide("\xC3\x89t\xC3\xA9 2024 \xF0\x9F\x93\xB7")),
        L"C:\\",
    };
    for (const std::wstring& folder : folders) {
        SCOPED_TRACE(folder);
        testing::StartRecorder recorder;
        ASSERT_EQ(command->Invoke(testing::selection_of({folder}).Get(), nullptr), S_OK);
        const auto record = recorder.wait();
        ASSERT_TRUE(record.has_value()) << "kestrane.exe was not started";
        // The program is quoted in each case, the folder only where `quote_argument` finds it
        // necessary; the drive root ends the line as a bare `C:\`.
        EXPECT_EQ(record->command_line, L"\"" + program + L"\" " + quote_argument(folder));
        ASSERT_EQ(record->arguments.size(), 2u);
        EXPECT_EQ(record->arguments[1], folder);
        EXPECT_FALSE(record->inherited_probe_handle) << "the file manager's handles leaked";
    }
}

// A copy of the library and the stand-in in a folder whose name is not ASCII: the path goes from
// the system to the icon text and to the started program unchanged.
TEST(OpenFolderCommand, TheLibrarysOwnPathIsKeptExactly) {
    testing::TempFolder temp;
    // Accents and a character outside the 16-bit range, written as a surrogate pair. (A lone
    // surrogate would show a lossy conversion best, but Wine's file names cannot hold one.)
    const std::wstring folder =
        temp.make_folder(wide("Kestrane \xC3\x89t\xC3\xA9 \xF0\x9F\x93\xB7")) + L"\\";
    const std::wstring& bin = ShellLibrary::get().folder();
    ASSERT_TRUE(CopyFileW((bin + L"kestrane_shell.dll").c_str(),
                          (folder + L"kestrane_shell_copy.dll").c_str(), TRUE));
    ASSERT_TRUE(
        CopyFileW((bin + L"kestrane.exe").c_str(), (folder + L"kestrane.exe").c_str(), TRUE));
    HMODULE copy = LoadLibraryW((folder + L"kestrane_shell_copy.dll").c_str());
    ASSERT_NE(copy, nullptr);
    // The copy is a second module with its own code and counts, so its objects must come from its
    // own export; those of `ShellLibrary` belong to the first module.
    const auto get_class_object =
        reinterpret_cast<HRESULT(STDAPICALLTYPE*)(const CLSID&, const IID&, void**)>(
            reinterpret_cast<void*>(GetProcAddress(copy, "DllGetClassObject")));
    {
        // The block releases the factory and the command before FreeLibrary below. A release after
        // that would call into code no longer in memory.
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(get_class_object(open_folder_command_class, IID_PPV_ARGS(&factory)), S_OK);
        ComPtr<IExplorerCommand> command;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&command)), S_OK);

        LPWSTR icon = nullptr;
        ASSERT_EQ(command->GetIcon(nullptr, &icon), S_OK);
        EXPECT_EQ(testing::take_task_string(icon), folder + L"kestrane.exe,0");

        testing::StartRecorder recorder(folder);
        const std::wstring photos = temp.make_folder(L"Photos");
        ASSERT_EQ(command->Invoke(testing::selection_of({photos}).Get(), nullptr), S_OK);
        const auto record = recorder.wait();
        ASSERT_TRUE(record.has_value()) << "kestrane.exe was not started";
        EXPECT_EQ(record->command_line, L"\"" + folder + L"kestrane.exe\" " + photos);
    }
    FreeLibrary(copy);
}

}  // namespace
}  // namespace kestrane::shell
