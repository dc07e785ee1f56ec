# The Windows build (included by the top-level CMakeLists.txt when the target system is
# Windows): the PDF library, the batch engine (app/util, app/core), sealdoc-cli and the
# GoogleTest programs, all static, so that the programs need only Windows' own DLLs. Warnings are errors on the project's own targets.
set(SEALDOC_WERROR ON)

# libxml2 from its sources (third_party/libxml2): there is no MinGW package of it. A small
# static library: the XML parser, tree, XPath and output the XMP code uses.
enable_language(C)
set(BUILD_SHARED_LIBS OFF)
foreach(feature PYTHON TESTS PROGRAMS ICONV ZLIB LZMA DOCS HTTP ICU)
    set(LIBXML2_WITH_${feature} OFF CACHE BOOL "" FORCE)
endforeach()
add_subdirectory(third_party/libxml2/source ${CMAKE_BINARY_DIR}/libxml2 EXCLUDE_FROM_ALL)

# xxHash is header-only: its one header is copied from the build machine, whose include folder
# as a whole must not reach the cross compiler.
if(NOT XXHASH_INCLUDE_DIR)
    find_file(SEALDOC_HOST_XXHASH xxhash.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
              NO_DEFAULT_PATH REQUIRED)
    file(COPY ${SEALDOC_HOST_XXHASH} DESTINATION ${CMAKE_BINARY_DIR}/xxhash)
    set(XXHASH_INCLUDE_DIR ${CMAKE_BINARY_DIR}/xxhash CACHE PATH "Folder of xxhash.h" FORCE)
endif()

if(BUILD_TESTING)
    enable_testing()
    # GoogleTest from Debian's sources (googletest package), built with the cross compiler.
    set(SEALDOC_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${SEALDOC_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    include(GoogleTest)
endif()

# zlib's static archive, not the import library of its DLL.
set(ZLIB_USE_STATIC_LIBS ON)
add_subdirectory(pdf)
add_subdirectory(app)
add_subdirectory(cli)
if(BUILD_TESTING)
    add_subdirectory(tests)
endif()
