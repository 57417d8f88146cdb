# Every outside library, found once here so targets just link the imported names.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# MyHTML (Debian's libmodest) parses the pages; it ships no pkg-config file. Its archive is
# linked with its memcpy calls renamed to a memmove of ours: its text merge copies between
# overlapping ranges, which memcpy leaves undefined (libs/html/document.cpp). Its math uses libm.
find_path(MODEST_INCLUDE_DIR myhtml/api.h REQUIRED)
find_library(MODEST_ARCHIVE libmodest.a REQUIRED)
find_program(ZL_OBJCOPY NAMES objcopy REQUIRED)
set(ZL_MODEST_ARCHIVE "${CMAKE_BINARY_DIR}/libmodest-zl.a")
add_custom_command(OUTPUT "${ZL_MODEST_ARCHIVE}"
  COMMAND "${ZL_OBJCOPY}" --redefine-sym memcpy=zl_html_parser_copy "${MODEST_ARCHIVE}"
    "${ZL_MODEST_ARCHIVE}"
  DEPENDS "${MODEST_ARCHIVE}" VERBATIM)
add_custom_target(modest_archive DEPENDS "${ZL_MODEST_ARCHIVE}")
add_library(Modest::modest STATIC IMPORTED)
set_target_properties(Modest::modest PROPERTIES
  IMPORTED_LOCATION "${ZL_MODEST_ARCHIVE}"
  INTERFACE_INCLUDE_DIRECTORIES "${MODEST_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES m)
# gumbo stays only as the reference the tests compare the page readers against.
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
if(ZL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
