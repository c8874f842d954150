# ImGui for the whole build, from Debian's libimgui-dev, imported once here:
#
#   nodeward::imgui
#     The library with the stb and FreeType it draws fonts with. Whatever
#     includes <imgui.h> links this one target.
#   nodeward_imgui_backend_sources(VAR)
#     The package's own sources of the GLFW and OpenGL 3 backends, for the one
#     library that compiles them (window/). Debian ships them as examples,
#     compressed or not; compressed ones are unpacked at build time into the
#     calling folder's build tree. Each one found is kept in the cache as
#     NODEWARD_IMGUI_SOURCE_<name>; set that to take it from elsewhere.
#   NODEWARD_IMGUI_BACKENDS_INCLUDE_DIR
#     Where their headers are.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(NODEWARD_IMGUI REQUIRED IMPORTED_TARGET imgui stb freetype2)
add_library(nodeward_imgui INTERFACE)
target_link_libraries(nodeward_imgui INTERFACE PkgConfig::NODEWARD_IMGUI)
add_library(nodeward::imgui ALIAS nodeward_imgui)

find_path(NODEWARD_IMGUI_BACKENDS_INCLUDE_DIR imgui_impl_glfw.h
  HINTS ${NODEWARD_IMGUI_INCLUDE_DIRS} PATH_SUFFIXES backends)
if(NOT NODEWARD_IMGUI_BACKENDS_INCLUDE_DIR)
  message(FATAL_ERROR "ImGui's backend headers (backends/imgui_impl_glfw.h) are not beside "
                      "ImGui's headers in ${NODEWARD_IMGUI_INCLUDE_DIRS}: is libimgui-dev installed?")
endif()

function(nodeward_imgui_backend_sources out_var)
  pkg_get_variable(prefix imgui prefix)
  if(NOT prefix)
    set(prefix /usr)
  endif()
  set(sources "")
  foreach(name imgui_impl_glfw imgui_impl_opengl3)
    find_file(NODEWARD_IMGUI_SOURCE_${name} NAMES ${name}.cpp ${name}.cpp.gz
      PATHS ${prefix}/share/doc/libimgui-dev
      PATH_SUFFIXES examples/backends backends
      NO_DEFAULT_PATH)
    set(found ${NODEWARD_IMGUI_SOURCE_${name}})
    if(NOT found)
      message(FATAL_ERROR "ImGui's ${name}.cpp (or .cpp.gz) is not among the examples of "
                          "libimgui-dev under ${prefix}/share/doc: is libimgui-dev installed? "
                          "Or set NODEWARD_IMGUI_SOURCE_${name} to the file")
    endif()
    if(found MATCHES "\\.gz$")
      find_program(NODEWARD_GZIP gzip REQUIRED)
      set(unpacked ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
      add_custom_command(OUTPUT ${unpacked}
        COMMAND ${NODEWARD_GZIP} -dc ${found} > ${unpacked}.part
        COMMAND ${CMAKE_COMMAND} -E rename ${unpacked}.part ${unpacked}
        DEPENDS ${found}
        COMMENT "Unpacking ImGui's ${name}.cpp"
        VERBATIM)
      list(APPEND sources ${unpacked})
    else()
      list(APPEND sources ${found})
    endif()
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
