# Built-in assets of the application: the application icon, the bundled
# fonts and the licence notices of every bundled component.
#
# Fonts and their licence texts come from the asset cache that
# scripts/fetch-fonts fills; whatever is missing there is left out without
# error. Run as a script (cmake -P) this file writes the notices text.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Libraries the program links, each with the Debian packages whose copyright
# files hold its licence text. Packages of one component that share a source
# carry the same file; it is written once.
set(_HVX_NOTICE_LIBRARIES
  "Qt 6=libqt6core6,libqt6qml6,libqt6statemachine6,qml6-module-qt5compat-graphicaleffects,libqt6shadertools6"
  "FFmpeg=libavcodec-dev,libavformat-dev,libavutil-dev,libswresample-dev,libswscale-dev"
  "SoundTouch=libsoundtouch-dev,libsoundtouch1"
  "RtAudio=librtaudio-dev,librtaudio6"
  "RtMidi=librtmidi-dev,librtmidi6"
  "hidapi=libhidapi-dev,libhidapi-hidraw0"
  "libebur128=libebur128-dev,libebur128-1"
  "stb=libstb-dev,libstb0"
  "nlohmann-json=nlohmann-json3-dev"
  "QCoro=qcoro-qt6-dev,libqcoro6core0"
  "qtkeychain=qtkeychain-qt6-dev,libqt6keychain1"
  "OpenSSL=libssl-dev,libssl3"
  "SRT (libsrt)=libsrt-gnutls-dev,libsrt1.5-gnutls,libsrt-openssl-dev,libsrt1.5-openssl")

set(_HVX_NOTICES_PREAMBLE
"Halvorix contains the open-source libraries and fonts listed below.
Each section names one component and reproduces its copyright notice and
licence terms as its authors distribute them.")

# The copyright files present on this machine for one library entry.
function(_hvx_library_copyrights entry out_var)
  string(REGEX REPLACE "^[^=]*=" "" packages "${entry}")
  string(REPLACE "," ";" packages "${packages}")
  set(files "")
  foreach(package IN LISTS packages)
    set(file "/usr/share/doc/${package}/copyright")
    if(EXISTS "${file}")
      list(APPEND files "${file}")
    endif()
  endforeach()
  set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

# Every file the notices are made from, so the build writes them again when
# one changes.
function(_hvx_notice_inputs license_dir out_var)
  set(inputs "")
  foreach(entry IN LISTS _HVX_NOTICE_LIBRARIES)
    _hvx_library_copyrights("${entry}" files)
    list(APPEND inputs ${files})
  endforeach()
  file(GLOB licenses CONFIGURE_DEPENDS "${license_dir}/*.txt")
  list(APPEND inputs ${licenses})
  set(${out_var} "${inputs}" PARENT_SCOPE)
endfunction()

function(_hvx_write_notices out license_dir)
  set(rule "================================================================")
  set(text "${_HVX_NOTICES_PREAMBLE}\n")
  set(sections "")

  foreach(entry IN LISTS _HVX_NOTICE_LIBRARIES)
    string(REGEX REPLACE "=.*$" "" name "${entry}")
    _hvx_library_copyrights("${entry}" files)
    set(body "")
    set(seen "")
    foreach(file IN LISTS files)
      file(READ "${file}" content)
      string(SHA1 hash "${content}")
      if(NOT hash IN_LIST seen)
        list(APPEND seen ${hash})
        string(APPEND body "${content}\n")
      endif()
    endforeach()
    if(NOT body STREQUAL "")
      string(APPEND text "\n${rule}\n${name}\n${rule}\n\n${body}")
    endif()
  endforeach()

  file(GLOB licenses "${license_dir}/*.txt")
  list(SORT licenses)
  foreach(file IN LISTS licenses)
    get_filename_component(name "${file}" NAME_WLE)
    file(READ "${file}" content)
    string(APPEND text "\n${rule}\n${name}\n${rule}\n\n${content}\n")
  endforeach()

  file(WRITE "${out}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT HVX_NOTICES_OUT OR NOT DEFINED HVX_LICENSE_DIR)
    message(FATAL_ERROR "usage: cmake -DHVX_NOTICES_OUT=<file> -DHVX_LICENSE_DIR=<folder> -P HvxAssets.cmake")
  endif()
  _hvx_write_notices("${HVX_NOTICES_OUT}" "${HVX_LICENSE_DIR}")
  return()
endif()

set(HVX_ASSET_CACHE "${PROJECT_SOURCE_DIR}/.cache/assets" CACHE PATH
    "Folder that scripts/fetch-fonts fills with the bundled fonts and their licences")

# hvx_add_font_assets(<target>)
# Adds :/assets/fonts/<name> to the target's resources for each font in the
# asset cache.
function(hvx_add_font_assets target)
  # Globbed at build time too, so fonts fetched after configuring get in.
  set(font_dir "${HVX_ASSET_CACHE}/fonts")
  file(GLOB fonts CONFIGURE_DEPENDS "${font_dir}/*.ttf" "${font_dir}/*.otf")
  if(fonts)
    qt_add_resources(${target} hvx_fonts PREFIX "/assets/fonts" BASE "${font_dir}" FILES ${fonts})
  else()
    message(STATUS "No bundled fonts in ${font_dir}: run scripts/fetch-fonts")
  endif()
endfunction()

# hvx_add_assets(<target>)
# Adds to the target's resources:
#   :/assets/icons/logo.ico, logo.png, logo64.png
#   :/legal/THIRD-PARTY-NOTICES.txt, written by the build
function(hvx_add_assets target)
  set(icon_dir "${PROJECT_SOURCE_DIR}/assets/icons")
  set(icons "")
  foreach(name logo.ico logo.png logo64.png)
    if(EXISTS "${icon_dir}/${name}")
      list(APPEND icons "${icon_dir}/${name}")
    endif()
  endforeach()
  if(icons)
    qt_add_resources(${target} hvx_icons PREFIX "/assets/icons" BASE "${icon_dir}" FILES ${icons})
  endif()

  set(license_dir "${HVX_ASSET_CACHE}/licenses")
  set(legal_dir "${CMAKE_CURRENT_BINARY_DIR}/legal")
  set(notices "${legal_dir}/THIRD-PARTY-NOTICES.txt")
  _hvx_notice_inputs("${license_dir}" inputs)
  # A changed input list alone would not make the build write the notices
  # again (a removed licence leaves all remaining inputs older than the
  # output), so the list itself is an input. Written only when it changes.
  string(REPLACE ";" "\n" listing "${inputs}")
  file(CONFIGURE OUTPUT "${legal_dir}/notice-inputs.txt" CONTENT "${listing}\n" @ONLY)
  add_custom_command(
    OUTPUT "${notices}"
    COMMAND "${CMAKE_COMMAND}" "-DHVX_NOTICES_OUT=${notices}" "-DHVX_LICENSE_DIR=${license_dir}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" "${legal_dir}/notice-inputs.txt" ${inputs}
    COMMENT "Writing THIRD-PARTY-NOTICES.txt"
    VERBATIM)
  qt_add_resources(${target} hvx_legal PREFIX "/legal" BASE "${legal_dir}" FILES "${notices}")
endfunction()
