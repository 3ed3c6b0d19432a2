# Included by tests/CMakeLists.txt for this area, whose GoogleTest program is ${target}.
# The end-to-end suite drives a real window: it runs on its own X server.
find_program(KESTRANE_XVFB_RUN xvfb-run)
if(KESTRANE_XVFB_RUN)
    add_test(NAME gallery.under_xvfb
        COMMAND ${KESTRANE_XVFB_RUN} -a -s "-screen 0 1280x900x24"
            $<TARGET_FILE:${target}> --gtest_filter=EndToEnd.*)
    set_tests_properties(gallery.under_xvfb PROPERTIES
        LABELS gallery
        TIMEOUT 600
        ENVIRONMENT "KESTRANE_XVFB_TEST=1;KESTRANE_SCREENSHOTS=${CMAKE_CURRENT_BINARY_DIR}")
endif()
