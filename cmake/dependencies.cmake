# Every third-party library, found once. The Debian packages that provide them are listed in
# deps/debian-packages.txt.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

pkg_check_modules(KESTRANE_PKG REQUIRED IMPORTED_TARGET
    icu-uc
    icu-i18n
    libcrypto
    libpng
    libturbojpeg
    libtiff-4
    libwebp
    libwebpdemux
    libgif
    libjxl
    libjxl_threads
    libheif
    libraw_r)

add_library(kestrane_core_dependencies INTERFACE)
target_link_libraries(kestrane_core_dependencies INTERFACE
    PkgConfig::KESTRANE_PKG nlohmann_json::nlohmann_json Threads::Threads)
add_library(kestrane::core_dependencies ALIAS kestrane_core_dependencies)

if(KESTRANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(KESTRANE_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
