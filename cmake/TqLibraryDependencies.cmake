# The system libraries the tqkit libraries link, each an imported target
# (SQLite::SQLite3, PkgConfig::YAJL, ...). Read by the build and, installed as
# tqkitDependencies.cmake, by the package's tqkitConfig.cmake, so that an
# application's find_package(tqkit) finds the same libraries again.
#
# The including file defines how a library is looked for:
#   tq_require(<find_package arguments>)
#   tq_require_pkg(<prefix> <pkg-config module>)   -> PkgConfig::<prefix>
tq_require(Threads)
tq_require(ZLIB)
tq_require(SQLite3)
tq_require(OpenSSL)
tq_require(CURL)
tq_require(ICU COMPONENTS uc i18n data)
tq_require(Boost 1.81)
tq_require(spdlog)
tq_require(tsl-ordered-map)
tq_require(JPEG)
tq_require(PkgConfig)
tq_require_pkg(YAJL yajl)
tq_require_pkg(UUID uuid)
tq_require_pkg(PLIST libplist-2.0)
tq_require_pkg(CAIRO cairo)
tq_require_pkg(PANGO pangocairo)
tq_require_pkg(ZXING zxing)
tq_require_pkg(PSL libpsl)

# The same libraries by their pkg-config names, for tqkit.pc (Boost's and
# tsl::ordered_map's headers need no flags of their own; threads are -pthread).
set(TQ_PKGCONFIG_REQUIRES
  zlib sqlite3 openssl libcurl icu-uc icu-i18n spdlog libjpeg
  yajl uuid libplist-2.0 cairo pangocairo zxing libpsl)
