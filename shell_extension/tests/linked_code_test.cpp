// Parts of the library tested in the test program's own copy of its code: the command line,
// the fault guard, and the start failure, whose report needs RoOriginateErrorW (which Wine
// lacks: this copy's originator is replaced by a recorder). This program has no kestrane.exe
// beside it, so its copy of the command cannot start one.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shell_extension/com_boundary.hpp"
#include "shell_extension/command_line.hpp"
#include "shell_extension/error_origin.hpp"
#include "shell_extension/open_folder_command.hpp"
#include "shell_extension/tests/shell_test_support.hpp"

namespace kestrane::shell {
namespace {

using testing::ComPtr;

// Splits a line with the system's own parser, so the quoting is judged by the rules a started
// program would meet. The array and its strings are one allocation, which is why everything is
// copied before LocalFree.
std::vector<std::wstring> parsed(const std::wstring& command_line) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(command_line.c_str(), &count);
    std::vector<std::wstring> result(arguments, arguments + count);
    LocalFree(arguments);
    return result;
}

TEST(CommandLine, ArgumentsAreQuotedSoThatTheyParseBackUnchanged) {
    struct Case {
        std::wstring argument;
        std::wstring written;
    };
    // Backslashes count as escapes only before a quote. `C:\My Photos\` needs quotes for its
    // space, so its last backslash is doubled or it would escape the closing quote, while `E:\`
    // needs none and stays as it is. In `a\"b c` the backslash is doubled and the quote gets one
    // of its own, making three. An empty argument is written as two quotes, or it would vanish
    // from the line.
    const Case cases[] = {
        {L"C:\\Photos", L"C:\\Photos"},
        {L"C:\\My Photos", L"\"C:\\My Photos\""},
        {L"C:\\Tab\there", L"\"C:\\Tab\there\""},
        {L"E:\\", L"E:\\"},
        {L"C:\\My Photos\\", L"\"C:\\My Photos\\\\\""},
        {L"C:\\My Photos\\\\", L"\"C:\\My Photos\\\\\\\\\""},
        {L"a\"b", L"a\\\"b"},
        {L"a\\\"b c", L"\"a\\\\\\\"b c\""},
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"", L"\"\""},
    };
    const std::wstring program = L"C:\\Program Files\\Kestrane\\kestrane.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(quote_argument(c.argument), c.written);
        const std::wstring line = command_line_for(program, c.argument);
        // The program path contains a space, so it comes back as one argument only if
        // `command_line_for` quotes it as well.
        EXPECT_EQ(parsed(line), (std::vector<std::wstring>{program, c.argument}));
    }
}

TEST(ComBoundary, FaultsAreAnsweredAsFailuresInsteadOfLeavingTheMethod) {
    EXPECT_EQ(guarded([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_EQ(guarded([]() -> HRESULT { throw std::length_error("too long"); }), E_UNEXPECTED);
    // An int is not a std::exception, so the guard has to catch every type. The last case checks
    // that a success code other than S_OK passes through unchanged.
    EXPECT_EQ(guarded([]() -> HRESULT { throw 7; }), E_UNEXPECTED);
    EXPECT_EQ(guarded([] { return S_FALSE; }), S_FALSE);
}

// What the originator was asked to attach; it also attaches the text to the thread's error
// information, as RoOriginateErrorW does.
struct Origination {
    int calls = 0;
    HRESULT error = S_OK;
    std::wstring message;
};
// A namespace variable because the originator is a plain function pointer, which can carry no
// state of its own.
Origination origination;

BOOL WINAPI record_origination(HRESULT error, UINT length, PCWSTR message) {
    ++origination.calls;
    origination.error = error;
    origination.message.assign(message, length);
    ICreateErrorInfo* created = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&created))) {
        created->SetDescription(const_cast<LPOLESTR>(origination.message.c_str()));
        IErrorInfo* info = nullptr;
        created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        // SetErrorInfo takes its own reference, so both references obtained here are released
        // afterwards and the object lives on with the thread.
        SetErrorInfo(0, info);
        info->Release();
        created->Release();
    }
    return TRUE;
}

// GetErrorInfo hands over the thread's error object and clears it, so a second call would return
// an empty text. With no object it answers S_FALSE, which counts as success; that is why the
// result is compared with S_OK.
std::wstring thread_error_description() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK) {
        return {};
    }
    BSTR description = nullptr;
    info->GetDescription(&description);
    // A null BSTR stands for an empty string, but std::wstring cannot be built from null.
    std::wstring text = description != nullptr ? description : L"";
    SysFreeString(description);
    info->Release();
    return text;
}

TEST(StartFailure, MissingProgramAnswersFailWithTheSystemsText) {
    const ErrorOriginator previous = replace_error_originator(&record_origination);
    origination = {};
    testing::TempFolder temp;
    const std::wstring folder = temp.make_folder(L"My Photos");

    ComPtr<IExplorerCommand> command;
    command.Attach(new OpenFolderCommand);
    LPWSTR icon = nullptr;
    ASSERT_EQ(command->GetIcon(nullptr, &icon), S_OK);
    EXPECT_EQ(testing::take_task_string(icon), testing::own_folder() + L"kestrane.exe,0")
        << "the icon is named whether or not the program is there";

    EXPECT_EQ(command->Invoke(testing::selection_of({folder}).Get(), nullptr), E_FAIL);
    replace_error_originator(previous);

    EXPECT_EQ(origination.calls, 1);
    EXPECT_EQ(origination.error, E_FAIL);
    const std::wstring suffix = L" (os error " + std::to_wstring(ERROR_FILE_NOT_FOUND) + L")";
    // Strictly longer than the suffix: some system text must come before the " (os error 2)" part.
    ASSERT_GT(origination.message.size(), suffix.size());
    EXPECT_TRUE(origination.message.ends_with(suffix)) << origination.message;
    // System messages usually end in a line break, which would otherwise sit between the text and
    // the suffix.
    EXPECT_EQ(origination.message.find(L'\n'), std::wstring::npos);
    EXPECT_EQ(thread_error_description(), origination.message)
        << "the caller finds the text on its thread";
}

}  // namespace
}  // namespace kestrane::shell
