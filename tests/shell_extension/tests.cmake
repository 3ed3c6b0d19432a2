# Included by tests/CMakeLists.txt for this area, whose GoogleTest program is ${target}.
# The suite reads the file-manager actions where the build writes them.
target_compile_definitions(${target} PRIVATE
    KESTRANE_FILE_MANAGER_ACTIONS="${PROJECT_BINARY_DIR}/shell_extension/linux")

add_test(NAME shell_extension.launcher_is_a_valid_desktop_entry
    COMMAND desktop-file-validate ${PROJECT_BINARY_DIR}/shell_extension/linux/kestrane.desktop)
set_tests_properties(shell_extension.launcher_is_a_valid_desktop_entry
    PROPERTIES LABELS shell_extension)

# The Windows command: cross-built with MinGW-w64 and run under Wine, when both are installed.
find_program(KESTRANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(KESTRANE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KESTRANE_MINGW_CXX AND KESTRANE_WINE)
    add_test(NAME shell_extension.windows_command_under_wine
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/test_shell_extension.sh)
    set_tests_properties(shell_extension.windows_command_under_wine
        PROPERTIES LABELS shell_extension TIMEOUT 600)
endif()
