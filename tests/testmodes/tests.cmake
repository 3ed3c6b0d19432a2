# Included by tests/CMakeLists.txt for this area, whose GoogleTest program is ${target}.
# The test modes of the real program, each on a generated folder under its own Xvfb server:
# the scripted self-test, the session probes on one probe directory, and the benchmark, whose
# report is printed without gating. The probes run store, restore, other: the other probe
# passes only when it has replaced the one saved resume point with its own folder's, which a
# restore after it could then never find.
add_executable(make_test_folders ${CMAKE_CURRENT_SOURCE_DIR}/testmodes/folders/make_test_folders.cpp)
target_link_libraries(make_test_folders PRIVATE kestrane_test_support)
kestrane_set_warnings(make_test_folders)
add_dependencies(${target} make_test_folders kestrane)

find_program(KESTRANE_XVFB_RUN xvfb-run)
if(KESTRANE_XVFB_RUN)
    set(run_mode ${CMAKE_CURRENT_SOURCE_DIR}/testmodes/run_test_mode.sh $<TARGET_FILE:kestrane>
        $<TARGET_FILE:make_test_folders> ${CMAKE_CURRENT_BINARY_DIR}/testmodes)
    foreach(mode diagnostic session-store session-restore session-other benchmark)
        add_test(NAME testmodes.${mode} COMMAND ${run_mode} ${mode})
        set_tests_properties(testmodes.${mode} PROPERTIES LABELS testmodes TIMEOUT 180)
    endforeach()
    # 65 stages at least 700 ms apart within the run's 60 seconds: the self-test runs alone.
    set_tests_properties(testmodes.diagnostic PROPERTIES RUN_SERIAL TRUE)
    set_tests_properties(testmodes.session-store PROPERTIES FIXTURES_SETUP session_stored)
    set_tests_properties(testmodes.session-restore PROPERTIES
        FIXTURES_REQUIRED session_stored FIXTURES_SETUP session_restored)
    set_tests_properties(testmodes.session-other PROPERTIES
        FIXTURES_REQUIRED "session_stored;session_restored")
    # The session folders are generated once, by the first probe; the benchmark alone may
    # run beside them.
    set_tests_properties(testmodes.session-store testmodes.session-other
        testmodes.session-restore PROPERTIES RESOURCE_LOCK testmodes_session)
endif()
