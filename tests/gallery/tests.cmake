# Included by tests/CMakeLists.txt for this area, whose GoogleTest program is ${target}.
# The end-to-end suite drives a real window.
kestrane_add_xvfb_test(gallery ${target} EndToEnd.*)
