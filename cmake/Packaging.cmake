# Install rules and the Debian package sealdoc_<version>_<arch>.deb (scripts/package builds it,
# scripts/check-package checks it): both programs, the user guide, the desktop entry with its
# icon, the AppStream entry, the manual pages and the bash completion of sealdoc-cli, from
# packaging/.
if(NOT TARGET sealdoc)
    message(STATUS "Packaging: no desktop program (Qt 6 missing), so no install rules")
    return()
endif()

set(packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_build ${PROJECT_BINARY_DIR}/packaging)

# Folders the install makes are 0755 whatever the umask (files: 0644, programs: 0755).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The manual pages (*.in: the project's version put in) and the changelog, gzipped as Debian
# wants them: -9, and -n for neither name nor time stamp, so the bytes depend on the text only.
find_program(SEALDOC_GZIP gzip REQUIRED)
set(gzipped)
foreach(source sealdoc.1.in sealdoc-cli.1.in changelog)
    if(source MATCHES "\\.in$")
        string(REGEX REPLACE "\\.in$" "" name ${source})
        configure_file(${packaging_source}/${source} ${packaging_build}/${name} @ONLY)
    else()
        set(name ${source})
        configure_file(${packaging_source}/${source} ${packaging_build}/${name} COPYONLY)
    endif()
    add_custom_command(OUTPUT ${packaging_build}/${name}.gz
        COMMAND ${SEALDOC_GZIP} -9nkf ${packaging_build}/${name}
        DEPENDS ${packaging_build}/${name}
        COMMENT "Compressing ${name}" VERBATIM)
    list(APPEND gzipped ${packaging_build}/${name}.gz)
endforeach()

# The icon's PNG sizes, drawn from its SVG.
set(icon_sizes 16 32 48 64 128 256)
find_program(SEALDOC_RSVG_CONVERT rsvg-convert)
set(icons)
if(SEALDOC_RSVG_CONVERT)
    foreach(size ${icon_sizes})
        set(png ${packaging_build}/icons/${size}x${size}/sealdoc.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/icons/${size}x${size}
            COMMAND ${SEALDOC_RSVG_CONVERT} --width=${size} --height=${size}
                --output=${png} ${packaging_source}/sealdoc.svg
            DEPENDS ${packaging_source}/sealdoc.svg
            COMMENT "Drawing the ${size}x${size} icon" VERBATIM)
        list(APPEND icons ${png})
        install(FILES ${png}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
else()
    message(WARNING "rsvg-convert not found (apt-get install librsvg2-bin): the package gets "
        "only the scalable icon")
endif()
add_custom_target(sealdoc_packaging_files ALL DEPENDS ${gzipped} ${icons})

install(TARGETS sealdoc sealdoc-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The user guide with everything in its folder, where the desktop program looks for it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/ui/help/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${packaging_source}/copyright ${packaging_build}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${packaging_source}/sealdoc.doc-base
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base RENAME sealdoc)
install(FILES ${packaging_build}/sealdoc.1.gz ${packaging_build}/sealdoc-cli.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_source}/sealdoc.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_source}/sealdoc.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging_source}/sealdoc-cli.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sealdoc-cli)
if(EXISTS ${packaging_source}/sealdoc.lintian-overrides)
    install(FILES ${packaging_source}/sealdoc.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME sealdoc)
endif()

# The newest changelog entry names the version being packaged.
file(STRINGS ${packaging_source}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^sealdoc \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog: the newest entry is not for version "
        "${PROJECT_VERSION}: ${changelog_head}")
endif()

# The AppStream entry, named after its id (the maker's web address reversed), with the
# version and the date of the newest changelog entry as its release.
file(STRINGS ${packaging_source}/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) " release_match "${changelog_trailer}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month_index)
math(EXPR month "${month_index} + 1")
string(LENGTH "${CMAKE_MATCH_1}" day_length)
set(day ${CMAKE_MATCH_1})
if(day_length EQUAL 1)
    set(day "0${day}")
endif()
if(month LESS 10)
    set(month "0${month}")
endif()
set(SEALDOC_RELEASE_DATE "${CMAKE_MATCH_3}-${month}-${day}")
set(appstream_id example.keelwise.sealdoc)
configure_file(${packaging_source}/sealdoc.metainfo.xml.in
    ${packaging_build}/${appstream_id}.metainfo.xml @ONLY)
install(FILES ${packaging_build}/${appstream_id}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package.
set(SEALDOC_PACKAGE_MAINTAINER "Keelwise <${SEALDOC_MAKER_SUPPORT_ADDRESS}>" CACHE STRING
    "Maintainer of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sealdoc)
set(CPACK_PACKAGE_VENDOR Keelwise)
set(CPACK_PACKAGE_CONTACT ${SEALDOC_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "protect PDF documents in batches with passwords and permissions")
# The long description: lines of at most 79 characters in the control file, and no double
# quotes (CPack's configuration file would lose them).
set(CPACK_PACKAGE_DESCRIPTION
    "sealdoc encrypts PDF documents in batches: collect files one by one, a whole
folder with its subfolders, by drag and drop or with Open With in the file
manager, type a user password and an owner password, pick 40-bit RC4, 128-bit
RC4, 128-bit AES or 256-bit AES and the permissions readers keep, and run.
Every file is read by sealdoc's own PDF library and written as a complete new
file that every PDF reader opens with the password; sources are never touched
unless asked for.

The package holds the desktop program sealdoc (Qt 6) and its command-line twin
sealdoc-cli for scripts and servers, with the user guide, manual pages and bash
completion.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SEALDOC_MAKER_WEB_ADDRESS})
# Depends: from the shared libraries the programs really load (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# QtKeychain opens libsecret at run time (dlopen), so dpkg-shlibdeps cannot see it: without it
# the remembered passwords stay in the protected form instead of the secret store. A secret
# service itself belongs to the desktop, so it is only recommended.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
# The completion of sealdoc-cli works where bash-completion loads it, and "Open Folder" and the
# user guide open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | libkf5wallet-bin, bash-completion, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
