# Included by tests/CMakeLists.txt for this area, whose GoogleTest program is ${target}.
# The decoder-thread suites decode the photo files that the decoding suites make.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/decode/fixtures.cpp)
