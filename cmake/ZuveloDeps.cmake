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
# MyHTML (Debian's libmodest) parses the pages; it ships no pkg-config file. Its math uses libm.
find_path(MODEST_INCLUDE_DIR myhtml/api.h REQUIRED)
find_library(MODEST_LIBRARY modest REQUIRED)
add_library(Modest::modest UNKNOWN IMPORTED)
set_target_properties(Modest::modest PROPERTIES
  IMPORTED_LOCATION "${MODEST_LIBRARY}"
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
