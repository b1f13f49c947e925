# Package files and Debian packages.
#
# Installs the pkg-config file and the CMake package of the library (the
# targets themselves are installed next to their definitions), and sets up
# CPack to make four Debian packages from the install components:
#   runtime      -> libgifanim1      the shared library
#   development  -> libgifanim-dev   header, static library, .so link,
#                                    pkg-config file, CMake package
#   gifsplit     -> gifsplit         the command and its manual page
#   gifjoin      -> gifjoin          the command and its manual page
# and, with the Allegro 5 add-on (GIFANIM_ALLEGRO5), two more:
#   runtime5     -> libgifanim5-1    its shared library
#   development5 -> libgifanim5-dev  header, static library, .so link,
#                                    pkg-config file, CMake package (gifanim5)
# Build them with:  cpack -G DEB   (in the build directory)
include(CMakePackageConfigHelpers)

set(gifanim_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/gifanim)

# ---------------------------------------------------------------- pkg-config

# The pkg-config file names the installed directories plainly
# (includedir=/usr/include), so it is written at install time, for the
# prefix of that install (install_pc.cmake.in). Its directories are given
# relative to ${prefix} where GNUInstallDirs gives relative ones, so that a
# tree moved as a whole needs only a new prefix line.
foreach(_kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
    set(GIFANIM_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
  else()
    set(GIFANIM_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
  endif()
endforeach()
# A static link also needs the C++ runtime (see allegro4/CMakeLists.txt) and
# the thread library.
set(GIFANIM_PC_LIBS_PRIVATE "")
foreach(_lib ${GIFANIM_CXX_RUNTIME} pthread)
  string(APPEND GIFANIM_PC_LIBS_PRIVATE " -l${_lib}")
endforeach()
string(STRIP "${GIFANIM_PC_LIBS_PRIVATE}" GIFANIM_PC_LIBS_PRIVATE)
set(GIFANIM_PC_NAME gifanim)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_pc.cmake.in
  ${PROJECT_BINARY_DIR}/install_pc.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install_pc.cmake COMPONENT development)
if(GIFANIM_ALLEGRO5)
  set(GIFANIM_PC_NAME gifanim5)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install_pc.cmake.in
    ${PROJECT_BINARY_DIR}/install_pc5.cmake @ONLY)
  install(SCRIPT ${PROJECT_BINARY_DIR}/install_pc5.cmake COMPONENT development5)
endif()

# ---------------------------------------------------------------- CMake package

install(EXPORT gifanimTargets NAMESPACE gifanim::
  DESTINATION ${gifanim_cmake_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/gifanimConfig.cmake.in
  ${PROJECT_BINARY_DIR}/gifanimConfig.cmake
  INSTALL_DESTINATION ${gifanim_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gifanimConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/gifanimConfig.cmake
    ${PROJECT_BINARY_DIR}/gifanimConfigVersion.cmake
  DESTINATION ${gifanim_cmake_dir} COMPONENT development)

# The add-on's package, gifanim5: its own, so that finding it needs no
# Allegro 4 (gifanim's package looks for Allegro 4 first).
if(GIFANIM_ALLEGRO5)
  set(gifanim5_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/gifanim5)
  install(EXPORT gifanim5Targets NAMESPACE gifanim::
    DESTINATION ${gifanim5_cmake_dir} COMPONENT development5)
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/gifanim5Config.cmake.in
    ${PROJECT_BINARY_DIR}/gifanim5Config.cmake
    INSTALL_DESTINATION ${gifanim5_cmake_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/gifanim5ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES
      ${PROJECT_BINARY_DIR}/gifanim5Config.cmake
      ${PROJECT_BINARY_DIR}/gifanim5ConfigVersion.cmake
    DESTINATION ${gifanim5_cmake_dir} COMPONENT development5)
endif()

# ---------------------------------------------------------------- CPack

set(CPACK_PACKAGE_NAME gifanim)
set(CPACK_PACKAGE_VENDOR "gifanim developers")
set(CPACK_PACKAGE_CONTACT "gifanim developers <gifanim@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's synopsis is the first line of its component description.
# CPack's Debian generator puts any summary other than its default in front
# of every description, so the summary is left at that default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENTS_ALL runtime development gifsplit gifjoin)
if(GIFANIM_ALLEGRO5)
  list(APPEND CPACK_COMPONENTS_ALL runtime5 development5)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The Debian names of what the packages need from Allegro 4.
set(gifanim_deb_allegro_runtime "liballegro4.4 (>= 2:4.4.3)")
set(gifanim_deb_allegro_dev "liballegro4-dev")
set(gifanim_deb_self "libgifanim1 (= ${PROJECT_VERSION})")
# And the add-on's from Allegro 5.
set(gifanim_deb_allegro5_runtime "liballegro5.2 (>= 2:5.2)")
set(gifanim_deb_allegro5_dev "liballegro5-dev")
set(gifanim_deb_self5 "libgifanim5-${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")

set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "gifanim shared library")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "GIF images and animations as Allegro 4 bitmaps - shared library\n\
Loads static and animated GIF files as Allegro 4 BITMAPs. An animated GIF\n\
becomes one bitmap that always shows the current frame and moves on by\n\
itself on a 100 Hz frame clock.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libgifanim1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "gifanim development files")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "GIF images and animations as Allegro 4 bitmaps - development files\n\
The header gifanim.h, the static library, the pkg-config file (gifanim)\n\
and the CMake package (find_package(gifanim), target gifanim::gifanim).")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libgifanim-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${gifanim_deb_self}, ${gifanim_deb_allegro_dev}")

set(CPACK_COMPONENT_RUNTIME5_DISPLAY_NAME "gifanim5 shared library")
set(CPACK_COMPONENT_RUNTIME5_DESCRIPTION
  "GIF images and animations for Allegro 5 - shared library\n\
An Allegro 5 add-on: al_load_bitmap() and al_identify_bitmap() of GIF\n\
files, animations with every frame as an ALLEGRO_BITMAP and the frame to\n\
show at a given time, and a reader that goes through a GIF frame by frame.")
set(CPACK_DEBIAN_RUNTIME5_PACKAGE_NAME libgifanim5-${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME5_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME5_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_COMPONENT_DEVELOPMENT5_DISPLAY_NAME "gifanim5 development files")
set(CPACK_COMPONENT_DEVELOPMENT5_DESCRIPTION
  "GIF images and animations for Allegro 5 - development files\n\
The header gifanim5.h, the static library, the pkg-config file (gifanim5)\n\
and the CMake package (find_package(gifanim5), target gifanim::gifanim5).")
set(CPACK_DEBIAN_DEVELOPMENT5_PACKAGE_NAME libgifanim5-dev)
set(CPACK_DEBIAN_DEVELOPMENT5_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT5_PACKAGE_DEPENDS "${gifanim_deb_self5}, ${gifanim_deb_allegro5_dev}")

set(CPACK_COMPONENT_GIFSPLIT_DISPLAY_NAME "gifsplit command")
set(CPACK_COMPONENT_GIFSPLIT_DESCRIPTION
  "split an animated GIF into one BMP file per frame\n\
gifsplit writes every frame of an animated GIF as a BMP file and an INFO\n\
file with the frame count and each frame's delay in hundredths of a second.")
set(CPACK_DEBIAN_GIFSPLIT_PACKAGE_NAME gifsplit)
set(CPACK_DEBIAN_GIFSPLIT_PACKAGE_SECTION graphics)

set(CPACK_COMPONENT_GIFJOIN_DISPLAY_NAME "gifjoin command")
set(CPACK_COMPONENT_GIFJOIN_DESCRIPTION
  "join the frame files of gifsplit back into an animated GIF\n\
gifjoin reads the frame files and the INFO file that gifsplit writes (after\n\
any editing) and writes them as one animated GIF, magic pink transparent.")
set(CPACK_DEBIAN_GIFJOIN_PACKAGE_NAME gifjoin)
set(CPACK_DEBIAN_GIFJOIN_PACKAGE_SECTION graphics)

# ---------------------------------------------------------------- licence

# A full install puts the licence at PREFIX/share/doc/gifanim/LICENSE, in a
# component of its own that no package takes. Each package carries it as
# its Debian copyright file, /usr/share/doc/PACKAGE/copyright, installed
# only when its component is installed on its own (as CPack does).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
set(_gifanim_package_components RUNTIME DEVELOPMENT GIFSPLIT GIFJOIN)
if(GIFANIM_ALLEGRO5)
  list(APPEND _gifanim_package_components RUNTIME5 DEVELOPMENT5)
endif()
foreach(_component ${_gifanim_package_components})
  string(TOLOWER ${_component} _component_name)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${_component}_PACKAGE_NAME}
    RENAME copyright COMPONENT ${_component_name} EXCLUDE_FROM_ALL)
endforeach()

# With dpkg-shlibdeps the runtime dependencies of the library and of the
# commands are computed from their ELF files (Allegro, libc, libstdc++); the
# commands' own library is found in the build tree and named explicitly.
# Without it the Allegro runtime package is named by hand.
find_program(GIFANIM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(GIFANIM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_RUNTIME5_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_GIFSPLIT_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_GIFJOIN_PACKAGE_SHLIBDEPS ON)
  get_target_property(_gifanim_dir gifanim LIBRARY_OUTPUT_DIRECTORY)
  if(NOT _gifanim_dir)
    get_target_property(_gifanim_dir gifanim BINARY_DIR)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_gifanim_dir})
  set(CPACK_DEBIAN_GIFSPLIT_PACKAGE_DEPENDS "${gifanim_deb_self}")
  set(CPACK_DEBIAN_GIFJOIN_PACKAGE_DEPENDS "${gifanim_deb_self}")
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${gifanim_deb_allegro_runtime}")
  set(CPACK_DEBIAN_RUNTIME5_PACKAGE_DEPENDS "${gifanim_deb_allegro5_runtime}")
  set(CPACK_DEBIAN_GIFSPLIT_PACKAGE_DEPENDS "${gifanim_deb_self}, ${gifanim_deb_allegro_runtime}")
  set(CPACK_DEBIAN_GIFJOIN_PACKAGE_DEPENDS "${gifanim_deb_self}, ${gifanim_deb_allegro_runtime}")
endif()

include(CPack)
