// Entry point of kestrane. The window and its interface are not built yet: for now the program
// says so and exits, so that scripts and the desktop entry already have a program to start.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    std::fputs(
        "Kestrane cannot show its window yet: this build holds the settings, translation and "
        "catalog logic only.\n",
        stderr);
    return argc > 1 ? 1 : 0;
}
