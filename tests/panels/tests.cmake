# Included by tests/CMakeLists.txt for this area, whose GoogleTest program is ${target}.
# The window suite drives a real window.
kestrane_add_xvfb_test(panels ${target} PanelsWindow.*)
