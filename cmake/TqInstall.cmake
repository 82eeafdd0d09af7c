# Install rules: every packaged library (see tq_packaged_library), the headers
# of its folder under include/tqkit/<folder>/, the CMake package (tqkitConfig,
# tqkitConfigVersion, tqkitTargets with the tqkit:: names) and tqkit.pc.
# The libraries need no data files at run time beyond the system's (ICU data,
# fonts), so none are installed.
include(CMakePackageConfigHelpers)

set(TQ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tqkit)
get_property(tq_packaged GLOBAL PROPERTY TQ_PACKAGED_LIBRARIES)

install(TARGETS ${tq_packaged} EXPORT tqkitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(target IN LISTS tq_packaged)
  get_property(folders TARGET ${target} PROPERTY TQ_HEADER_FOLDER)
  get_property(test_helpers TARGET ${target} PROPERTY TQ_TEST_HELPERS)
  foreach(folder IN LISTS folders)
    # A folder's headers keep their include path: platform/ui/controllers/testing
    # goes to include/tqkit/ui/controllers/testing.
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
    string(REGEX REPLACE "^(platform|src)/" "" relative ${relative})
    if(test_helpers)
      install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tqkit/${relative}
        FILES_MATCHING PATTERN "*.h")
    else()
      # The testing/ folders' headers belong to tqkit::testing.
      install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tqkit/${relative}
        FILES_MATCHING PATTERN "*.h" PATTERN "testing" EXCLUDE)
    endif()
  endforeach()
  # Generated headers (tqkit/Version.h) go beside the folder's own.
  get_property(extra TARGET ${target} PROPERTY TQ_EXTRA_HEADERS)
  if(extra)
    get_filename_component(module ${folders} NAME)
    install(FILES ${extra} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tqkit/${module})
  endif()
endforeach()

install(EXPORT tqkitTargets NAMESPACE tqkit:: DESTINATION ${TQ_CMAKE_PACKAGE_DIR})
# The package's components: the libraries' export names (tq_store: store,
# tq_testing: testing).
set(TQ_PACKAGE_COMPONENTS "")
foreach(target IN LISTS tq_packaged)
  get_property(name TARGET ${target} PROPERTY EXPORT_NAME)
  list(APPEND TQ_PACKAGE_COMPONENTS ${name})
endforeach()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tqkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tqkitConfig.cmake INSTALL_DESTINATION ${TQ_CMAKE_PACKAGE_DIR})
# 0.x: a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tqkitConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/tqkitConfig.cmake
  ${PROJECT_BINARY_DIR}/tqkitConfigVersion.cmake
  DESTINATION ${TQ_CMAKE_PACKAGE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/TqLibraryDependencies.cmake
  DESTINATION ${TQ_CMAKE_PACKAGE_DIR} RENAME tqkitDependencies.cmake)

# tqkit.pc: the libraries from the highest layer down, as a static link wants
# them; the prefix is found relative to the file, so the package can move.
# The test helpers (tqkit::testing) are not among them: an application's
# tests link them through the CMake package.
set(tq_pc_libs "")
foreach(target IN LISTS tq_packaged)
  get_property(test_helpers TARGET ${target} PROPERTY TQ_TEST_HELPERS)
  if(NOT test_helpers)
    set(tq_pc_libs "-l${target} ${tq_pc_libs}")
  endif()
endforeach()
string(STRIP "${tq_pc_libs}" TQ_PC_LIBS)
list(JOIN TQ_PKGCONFIG_REQUIRES " " TQ_PC_REQUIRES)
file(RELATIVE_PATH TQ_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TQ_PC_PREFIX_FROM_PCDIR "${TQ_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tqkit.pc.in ${PROJECT_BINARY_DIR}/tqkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tqkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
