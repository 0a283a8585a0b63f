# Every outside library, found once; libraries link the imported targets by these names.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(VX_TESTS)
    find_package(GTest REQUIRED)
endif()

pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(XML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n icu-io)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-cpp)
# poppler's cairo output, which draws pages for less than the C++ interface's own rasteriser.
pkg_check_modules(POPPLER_GLIB REQUIRED IMPORTED_TARGET poppler-glib)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0
                  gstreamer-pbutils-1.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(DNSSD REQUIRED IMPORTED_TARGET avahi-compat-libdns_sd)
pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET duktape)
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
# The desktop's services over the session bus (portals, the screen saver).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-unix-2.0)

# Standalone Asio, its non-template code compiled once here rather than in every file that includes
# it. The defines are public so that every user sees the same declarations (one allocation scheme,
# and no inline copies of what this library defines): without ASIO_DISABLE_STD_ALIGNED_ALLOC, asio
# picks aligned_alloc or operator new depending on which header a file happens to include first, and
# a handler block recycled across files is freed with the wrong function.
add_library(vx_asio STATIC ${PROJECT_SOURCE_DIR}/cmake/asio/Asio.cpp)
target_compile_definitions(vx_asio PUBLIC
    ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC ASIO_SEPARATE_COMPILATION)
target_link_libraries(vx_asio PUBLIC Threads::Threads)
add_library(vx_asio_ssl STATIC ${PROJECT_SOURCE_DIR}/cmake/asio/AsioSsl.cpp)
target_link_libraries(vx_asio_ssl PUBLIC vx_asio PkgConfig::OPENSSL)

find_library(CUPS_LIBRARY cups REQUIRED)
add_library(vx_cups INTERFACE)
target_link_libraries(vx_cups INTERFACE ${CUPS_LIBRARY})

# The renderer: text through pango on cairo, icons from SVG through librsvg.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
